// Rearranging the first 32 bytes of a line into up to 32 bytes of output in one step, for the
// short records that so many fixed-width files hold: every field, separator and line end of such
// a record in two shuffles and two stores. SSSE3's PSHUFB does it where the processor has it,
// which is asked at run time (the 32-bit Windows build's floor is SSE2, which lacks it); a byte
// loop does the same on any processor, for the tests to hold the other to.
#ifndef FLATCSV_PLATFORM_BYTE_SHUFFLE_H_
#define FLATCSV_PLATFORM_BYTE_SHUFFLE_H_

#include <cstddef>
#include <cstdint>

#include "platform/byte_mask.h"

#if FLATCSV_HAVE_SSE2 && (defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER))
#define FLATCSV_HAVE_SSSE3 1
#include <tmmintrin.h>
#endif

// Marks the functions that apply the shuffle: compiled for SSSE3 whatever the build's floor, and
// called only where has_byte_shuffle() says so. (MSVC compiles every intrinsic without it.)
#if FLATCSV_HAVE_SSSE3 && (defined(__GNUC__) || defined(__clang__))
#define FLATCSV_SHUFFLE_TARGET __attribute__((target("ssse3")))
#else
#define FLATCSV_SHUFFLE_TARGET
#endif

namespace flat::platform {

// Whether this processor can apply a ByteShuffle (has SSSE3).
bool has_byte_shuffle();

// Output byte j is constant[j], or'ed with input byte source[j] where source[j] < kWidth.
struct ShufflePlan {
  static constexpr std::size_t kWidth = 32;
  static constexpr std::uint8_t kNone = 0x80;
  std::uint8_t source[kWidth];
  char constant[kWidth];
};

class ByteShuffle {
 public:
  ByteShuffle();  // every output byte 0
  explicit ByteShuffle(const ShufflePlan& plan);

  // Writes out[0, 32) from in[0, 32) as the plan says, on any processor.
  void apply_portable(const char* in, char* out) const;

#if FLATCSV_HAVE_SSSE3
  // The same with two shuffles of each half; only where has_byte_shuffle().
  FLATCSV_SHUFFLE_TARGET void apply(const char* in, char* out) const {
    const auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    const auto mask = [](const std::uint8_t* p) {
      return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i low = load(in), high = load(in + 16);
    for (std::size_t half = 0; half < 2; ++half) {
      const std::size_t at = 16 * half;
      const __m128i bytes = _mm_or_si128(_mm_shuffle_epi8(low, mask(from_low_ + at)),
                                         _mm_shuffle_epi8(high, mask(from_high_ + at)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                       _mm_or_si128(bytes, mask(constant_ + at)));
    }
  }
#else
  void apply(const char* in, char* out) const { apply_portable(in, out); }
#endif

 private:
  // For output byte j: the input byte in the first 16 (from_low_) or the last 16 (from_high_)
  // to take, or a byte with its top bit set for none, as PSHUFB reads them.
  alignas(16) std::uint8_t from_low_[ShufflePlan::kWidth];
  alignas(16) std::uint8_t from_high_[ShufflePlan::kWidth];
  alignas(16) std::uint8_t constant_[ShufflePlan::kWidth];
};

}  // namespace flat::platform

#endif  // FLATCSV_PLATFORM_BYTE_SHUFFLE_H_
