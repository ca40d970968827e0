#include "platform/byte_shuffle.h"

#if FLATCSV_HAVE_SSSE3 && defined(_MSC_VER)
#include <intrin.h>
#elif FLATCSV_HAVE_SSSE3
#include <cpuid.h>
#endif

namespace flat::platform {

bool has_byte_shuffle() {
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
