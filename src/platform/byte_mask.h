// Finding one byte value in 32 bytes at once, the step that the line scan (src/io/byte_scan.h)
// is built on. This is the one place that picks the processor's vector instructions: SSE2 where
// the build has it (every x86-64 processor, and 32-bit x86 builds made with SSE2, which every
// Windows since Windows 8 requires), 64-bit words elsewhere. Both versions are always compiled,
// so that the tests and fuzz targets hold the word version to the same results on every build.
#ifndef FLATCSV_PLATFORM_BYTE_MASK_H_
#define FLATCSV_PLATFORM_BYTE_MASK_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define FLATCSV_HAVE_SSE2 1
#include <emmintrin.h>
#endif

namespace flat::platform {

// Each version: equal(p, byte) reads p[0, kWidth) and returns a mask whose bit i is set where
// p[i] == byte; any_equal(p, byte) reads p[0, 2 * kWidth) and says whether any byte there is
// `byte`, for skipping fast over bytes that hold none.

// On 64-bit words, for any processor.
struct WordByteMask {
  static constexpr std::size_t kWidth = 32;

  static std::uint32_t equal(const char* p, char byte) {
    std::uint32_t mask = 0;
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kOnes = 0x0101010101010101;
      constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
      const std::uint64_t pattern = kOnes * static_cast<unsigned char>(byte);
      for (std::size_t word = 0; word < kWidth / 8; ++word) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p + 8 * word, 8);
        const std::uint64_t x = bytes ^ pattern;  // a zero byte where p matches
        // 0x80 in exactly the bytes of x that are zero (no carry crosses a byte).
        const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
        // The eight flags, one per byte at bits 7, 15, ..., 63, gathered into bits 0 to 7: the
        // multiplication moves byte k's flag to bit 56 + k and adds nothing else there.
        const std::uint64_t gathered = ((zero >> 7) * 0x0102040810204080) >> 56;
        mask |= static_cast<std::uint32_t>(gathered) << (8 * word);
      }
    } else {
      for (std::size_t i = 0; i < kWidth; ++i)
        mask |= static_cast<std::uint32_t>(p[i] == byte) << i;
    }
    return mask;
  }

  static bool any_equal(const char* p, char byte) {
    return (equal(p, byte) | equal(p + kWidth, byte)) != 0;
  }
};

#if FLATCSV_HAVE_SSE2
// Two 16-byte compares.
struct Sse2ByteMask {
  static constexpr std::size_t kWidth = 32;

  static std::uint32_t equal(const char* p, char byte) {
    const __m128i pattern = _mm_set1_epi8(byte);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const auto low_mask =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, pattern)));
    const auto high_mask =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, pattern)));
    return low_mask | high_mask << 16;
  }

  static bool any_equal(const char* p, char byte) {
    const __m128i pattern = _mm_set1_epi8(byte);
    const auto at = [p, pattern](std::size_t offset) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset)), pattern);
    };
    const __m128i any = _mm_or_si128(_mm_or_si128(at(0), at(16)), _mm_or_si128(at(32), at(48)));
    return _mm_movemask_epi8(any) != 0;
  }
};
using ByteMask = Sse2ByteMask;
#else
using ByteMask = WordByteMask;
#endif

}  // namespace flat::platform

#endif  // FLATCSV_PLATFORM_BYTE_MASK_H_
