// Target regions: the code between FLATCSV_TARGET_REGION_<SET> and FLATCSV_END_TARGET_REGION is
// compiled for that instruction set whatever the build's floor, and may run only where cpu.h
// says that the processor has it. Each kernel set is one such region in a file of its own
// (portable.cc, ssse3.cc, avx2.cc), holding the generic kernels in a namespace of its own, so
// that no function compiled for one set is ever linked in place of another's. Headers of the
// standard library and of the intrinsics are included before a region opens, never inside it.
#ifndef FLATCSV_SIMD_TARGET_H_
#define FLATCSV_SIMD_TARGET_H_

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define FLATCSV_X86 1
#else
#define FLATCSV_X86 0
#endif

#define FLATCSV_PRAGMA(text) _Pragma(#text)

#if FLATCSV_X86 && defined(__clang__)
#define FLATCSV_TARGET_REGION(isa) \
  FLATCSV_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define FLATCSV_END_TARGET_REGION FLATCSV_PRAGMA(clang attribute pop)
#elif FLATCSV_X86 && defined(__GNUC__)
#define FLATCSV_TARGET_REGION(isa) FLATCSV_PRAGMA(GCC push_options) FLATCSV_PRAGMA(GCC target(isa))
#define FLATCSV_END_TARGET_REGION FLATCSV_PRAGMA(GCC pop_options)
#else
// MSVC compiles every intrinsic without being asked; other processors have no regions.
#define FLATCSV_TARGET_REGION(isa)
#define FLATCSV_END_TARGET_REGION
#endif

// The instruction sets of the kernel sets above the portable one, as the regions name them. The
// AVX2 set also takes the bit instructions that every processor with AVX2 has.
#define FLATCSV_TARGET_REGION_SSSE3 FLATCSV_TARGET_REGION("ssse3")
#define FLATCSV_TARGET_REGION_AVX2 FLATCSV_TARGET_REGION("avx2,bmi,bmi2,lzcnt,popcnt")

// Marks a kernel that is compiled into every caller, so that the loops of a region run with the
// vector steps of that region inlined.
#if defined(__GNUC__) || defined(__clang__)
#define FLATCSV_INLINE __attribute__((always_inline)) inline
#else
#define FLATCSV_INLINE __forceinline
#endif

#endif  // FLATCSV_SIMD_TARGET_H_
