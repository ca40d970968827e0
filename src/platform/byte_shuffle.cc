#include "platform/byte_shuffle.h"

#include <atomic>

#if FLATCSV_HAVE_SSSE3 && defined(_MSC_VER)
#include <intrin.h>
#elif FLATCSV_HAVE_SSSE3
#include <cpuid.h>
#endif

namespace flat::platform {

namespace {

bool processor_shuffles() {
#if FLATCSV_HAVE_SSSE3 && defined(_MSC_VER)
  int info[4];
  __cpuid(info, 1);
  return (info[2] & (1 << 9)) != 0;
#elif FLATCSV_HAVE_SSSE3
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
#else
  return false;
#endif
}

}  // namespace

bool has_byte_shuffle() {
  // Asked of the processor once per process: in a virtual machine CPUID traps to the hypervisor,
  // which takes microseconds, as long as a whole small call otherwise. A constant-initialised
  // atomic needs no guard; threads that ask at once all store the same answer.
  static std::atomic<int> known{-1};
  int answer = known.load(std::memory_order_relaxed);
  if (answer < 0) {
    answer = processor_shuffles() ? 1 : 0;
    known.store(answer, std::memory_order_relaxed);
  }
  return answer != 0;
}

ByteShuffle::ByteShuffle() {
  for (std::size_t j = 0; j < ShufflePlan::kWidth; ++j) {
    from_low_[j] = from_high_[j] = ShufflePlan::kNone;
    constant_[j] = 0;
  }
}

ByteShuffle::ByteShuffle(const ShufflePlan& plan) {
  constexpr std::size_t kHalf = ShufflePlan::kWidth / 2;
  for (std::size_t j = 0; j < ShufflePlan::kWidth; ++j) {
    const std::uint8_t source = plan.source[j];
    from_low_[j] = source < kHalf ? source : ShufflePlan::kNone;
    from_high_[j] = source >= kHalf && source < ShufflePlan::kWidth
                        ? static_cast<std::uint8_t>(source - kHalf)
                        : ShufflePlan::kNone;
    constant_[j] = static_cast<std::uint8_t>(plan.constant[j]);
  }
}

void ByteShuffle::apply_portable(const char* in, char* out) const {
  constexpr std::size_t kHalf = ShufflePlan::kWidth / 2;
  for (std::size_t j = 0; j < ShufflePlan::kWidth; ++j) {
    unsigned byte = constant_[j];
    if (from_low_[j] < kHalf) byte |= static_cast<unsigned char>(in[from_low_[j]]);
    if (from_high_[j] < kHalf) byte |= static_cast<unsigned char>(in[kHalf + from_high_[j]]);
    out[j] = static_cast<char>(byte);
  }
}

}  // namespace flat::platform
