// The one place that asks the processor what it has.
#include "simd/cpu.h"

#include <atomic>

#include "simd/target.h"

#if FLATCSV_X86 && defined(_MSC_VER)
#include <intrin.h>
#elif FLATCSV_X86
#include <cpuid.h>
#endif

namespace flat::simd {
namespace {

#if FLATCSV_X86
// CPUID leaf 1's ECX bits and leaf 7's EBX bits that the kernel sets need.
constexpr std::uint32_t kCpuidSsse3 = 1u << 9;
constexpr std::uint32_t kCpuidPopcnt = 1u << 23;
constexpr std::uint32_t kCpuidOsxsave = 1u << 27;
constexpr std::uint32_t kCpuidAvx = 1u << 28;
constexpr std::uint32_t kCpuidSse2 = 1u << 26;  // leaf 1, EDX
constexpr std::uint32_t kCpuidBmi1 = 1u << 3;
constexpr std::uint32_t kCpuidAvx2 = 1u << 5;
constexpr std::uint32_t kCpuidBmi2 = 1u << 8;
constexpr std::uint32_t kCpuidLzcnt = 1u << 5;  // leaf 0x80000001, ECX

struct Registers {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Leaf `leaf` (subleaf 0); all zero where the processor has no such leaf.
Registers cpuid(std::uint32_t leaf) {
  Registers r;
#if defined(_MSC_VER)
  int info[4];
  __cpuid(info, static_cast<int>(leaf & 0x80000000u));
  if (static_cast<std::uint32_t>(info[0]) < leaf) return r;
  __cpuidex(info, static_cast<int>(leaf), 0);
  r = {static_cast<std::uint32_t>(info[0]), static_cast<std::uint32_t>(info[1]),
       static_cast<std::uint32_t>(info[2]), static_cast<std::uint32_t>(info[3])};
#else
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (static_cast<std::uint32_t>(__get_cpuid_max(leaf & 0x80000000u, nullptr)) < leaf) return r;
  __cpuid_count(leaf, 0, eax, ebx, ecx, edx);
  r = {eax, ebx, ecx, edx};
#endif
  return r;
}

// Whether the system saves the 16-byte and 32-byte register state (XGETBV's bits 1 and 2),
// readable once CPUID says OSXSAVE.
bool system_saves_ymm() {
#if defined(_MSC_VER)
  return (_xgetbv(0) & 6) == 6;
#else
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6) == 6;
#endif
}

std::uint32_t ask_processor() {
  const Registers basic = cpuid(1);
  std::uint32_t features = 0;
  if ((basic.edx & kCpuidSse2) != 0) features |= kSse2;
  if ((features & kSse2) != 0 && (basic.ecx & kCpuidSsse3) != 0) features |= kSsse3;
  const Registers extended = cpuid(7);
  const Registers amd = cpuid(0x80000001u);
  const bool avx2 = (features & kSsse3) != 0 && (basic.ecx & kCpuidOsxsave) != 0 &&
                    (basic.ecx & kCpuidAvx) != 0 && (basic.ecx & kCpuidPopcnt) != 0 &&
                    (extended.ebx & kCpuidAvx2) != 0 && (extended.ebx & kCpuidBmi1) != 0 &&
                    (extended.ebx & kCpuidBmi2) != 0 && (amd.ecx & kCpuidLzcnt) != 0 &&
                    system_saves_ymm();
  if (avx2) features |= kAvx2;
  return features;
}
#else
std::uint32_t ask_processor() { return 0; }
#endif

}  // namespace

std::uint32_t cpu_features() {
  // A constant-initialised atomic needs no guard; threads that ask at once store the same answer.
  static std::atomic<std::uint32_t> known{~0u};
  std::uint32_t features = known.load(std::memory_order_relaxed);
  if (features == ~0u) {
    features = ask_processor();
    known.store(features, std::memory_order_relaxed);
  }
  return features;
}

}  // namespace flat::simd
