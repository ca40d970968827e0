// What the processor offers the kernels: asked once, in one place, as a set of flags.
#ifndef FLATCSV_SIMD_CPU_H_
#define FLATCSV_SIMD_CPU_H_

#include <cstdint>

namespace flat::simd {

enum Feature : std::uint32_t {
  kSse2 = 1u << 0,
  kSsse3 = 1u << 1,
  // AVX2 with the bit instructions that come with it (BMI1, BMI2, LZCNT, POPCNT), and a system
  // that saves the 32-byte registers.
  kAvx2 = 1u << 2,
};

// The features of this processor and system, asked of the processor the first time only: in a
// virtual machine CPUID traps to the hypervisor, which takes microseconds, as long as a whole
// small call otherwise.
std::uint32_t cpu_features();

}  // namespace flat::simd

#endif  // FLATCSV_SIMD_CPU_H_
