// Finding one byte value in 32 bytes at once, the step that the line scan (src/io/byte_scan.h)
// is built on. This is the one place that picks the processor's vector instructions: SSE2 where
// the build has it (every x86-64 processor, and 32-bit x86 builds made with SSE2, which every
// Windows since Windows 8 requires), 64-bit words elsewhere. Both versions are always compiled,
// so that the tests and fuzz targets hold the word version to the same results on every build.
// Beside them, an AVX2 version for code compiled for AVX2 and run only where the processor and
// the system have it (has_wide_byte_mask(), asked at run time).
#ifndef FLATCSV_PLATFORM_BYTE_MASK_H_
#define FLATCSV_PLATFORM_BYTE_MASK_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define FLATCSV_HAVE_SSE2 1
#include <immintrin.h>
#endif

// Marks a function compiled for AVX2 whatever the build's floor, to be called only where
// has_wide_byte_mask() says so. (MSVC compiles every intrinsic without it.)
#if FLATCSV_HAVE_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define FLATCSV_AVX2_TARGET __attribute__((target("avx2")))
#else
#define FLATCSV_AVX2_TARGET
#endif

// Marks a scan that is compiled into each caller, also into one compiled for a higher processor
// level (where a call to the build floor's code would cost a change of the vector state).
#if defined(__GNUC__) || defined(__clang__)
#define FLATCSV_SCAN_INLINE __attribute__((always_inline)) inline
#else
#define FLATCSV_SCAN_INLINE inline
#endif

namespace flat::platform {

// Whether this processor has AVX2 and its system saves the 32-byte registers: Avx2ByteMask may
// run (and byte_shuffle.h's WideShuffle). Defined in byte_shuffle.cc, beside the other questions
// to the processor.
bool has_wide_byte_mask();

// Each version: equal(p, byte) reads p[0, kWidth) and returns a mask whose bit i is set where
// p[i] == byte; any_equal(p, byte) reads p[0, 2 * kWidth) and says whether any byte there is
// `byte`, for skipping fast over bytes that hold none; count_unless(p, n, byte, other) says how
// many bytes of p[0, n) are `byte`, or kMetOther where any of them is `other`, reading whole
// 16-byte pieces (up to 15 bytes past p + n); any_of(p, n, a, b, c) says whether any byte of
// p[0, n) is a, b or c, reading as count_unless() does.
inline constexpr std::size_t kMetOther = static_cast<std::size_t>(-1);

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

  static std::size_t count_unless(const char* p, std::size_t n, char byte, char other) {
    std::size_t total = 0;
    std::uint32_t met = 0;
    for (; n >= kWidth; n -= kWidth, p += kWidth) {
      total += static_cast<std::size_t>(std::popcount(equal(p, byte)));
      met |= equal(p, other);
    }
    for (std::size_t i = 0; i < n; ++i) {
      total += p[i] == byte;
      met |= p[i] == other;
    }
    return met != 0 ? kMetOther : total;
  }

  static bool any_of(const char* p, std::size_t n, char a, char b, char c) {
    for (; n >= kWidth; n -= kWidth, p += kWidth)
      if ((equal(p, a) | equal(p, b) | equal(p, c)) != 0) return true;
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] == a || p[i] == b || p[i] == c) return true;
    return false;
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

  // Every 64 bytes, the matches of each lane (0 to 4) are subtracted from its count as -1 each:
  // 63 rounds at most before the lanes are summed. The bytes that are `other` are gathered in one
  // vector, looked at once at the end.
  FLATCSV_SCAN_INLINE static std::size_t count_unless(const char* p, std::size_t n, char byte,
                                                      char other) {
    const __m128i pattern = _mm_set1_epi8(byte);
    const __m128i stop = _mm_set1_epi8(other);
    __m128i met = _mm_setzero_si128();
    const auto matches = [pattern, stop, &met](const char* at, __m128i inside) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      met = _mm_or_si128(met, _mm_and_si128(_mm_cmpeq_epi8(bytes, stop), inside));
      return _mm_and_si128(_mm_cmpeq_epi8(bytes, pattern), inside);
    };
    const __m128i all = _mm_set1_epi8(-1);
    const auto sum = [](__m128i lanes) {
      const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
      return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    };
    std::size_t total = 0;
    while (n >= 64) {
      const std::size_t rounds = n / 64 < 63 ? n / 64 : 63;
      const char* const stop_at = p + 64 * rounds;
      __m128i lanes = _mm_setzero_si128();
      for (; p != stop_at; p += 64) {
        const __m128i low = _mm_add_epi8(matches(p, all), matches(p + 16, all));
        const __m128i high = _mm_add_epi8(matches(p + 32, all), matches(p + 48, all));
        lanes = _mm_sub_epi8(lanes, _mm_add_epi8(low, high));
      }
      total += sum(lanes);
      n -= 64 * rounds;
    }
    __m128i lanes = _mm_setzero_si128();
    for (; n >= 16; n -= 16, p += 16) lanes = _mm_sub_epi8(lanes, matches(p, all));
    if (n > 0) {
      // The lanes of the last piece that lie inside p[0, n).
      const __m128i inside =
          _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)),
                         _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
      lanes = _mm_sub_epi8(lanes, matches(p, inside));
    }
    return _mm_movemask_epi8(met) != 0 ? kMetOther : total + sum(lanes);
  }

  // The matches of 32 bytes at a time are gathered in one vector, looked at once at the end.
  FLATCSV_SCAN_INLINE static bool any_of(const char* p, std::size_t n, char a, char b, char c) {
    const __m128i pa = _mm_set1_epi8(a), pb = _mm_set1_epi8(b), pc = _mm_set1_epi8(c);
    const auto matches = [pa, pb, pc](const char* at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, pa), _mm_cmpeq_epi8(bytes, pb)),
                          _mm_cmpeq_epi8(bytes, pc));
    };
    __m128i found = _mm_setzero_si128();
    for (; n >= 32; n -= 32, p += 32)
      found = _mm_or_si128(found, _mm_or_si128(matches(p), matches(p + 16)));
    if (n >= 16) {
      found = _mm_or_si128(found, matches(p));
      n -= 16;
      p += 16;
    }
    int mask = _mm_movemask_epi8(found);
    if (n > 0) mask |= _mm_movemask_epi8(matches(p)) & ((1 << n) - 1);
    return mask != 0;
  }
};
using ByteMask = Sse2ByteMask;

// One 32-byte compare; the same reads as Sse2ByteMask's. Only where has_wide_byte_mask(). The
// scans of byte_scan.h are compiled into their callers, so that in a caller compiled for AVX2
// they run with these inlined.
struct Avx2ByteMask {
  static constexpr std::size_t kWidth = 32;

  FLATCSV_AVX2_TARGET static std::uint32_t equal(const char* p, char byte) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(byte))));
  }

  FLATCSV_AVX2_TARGET static bool any_equal(const char* p, char byte) {
    const __m256i pattern = _mm256_set1_epi8(byte);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(low, pattern),
                                                _mm256_cmpeq_epi8(high, pattern))) != 0;
  }

  // As Sse2ByteMask's, 64 bytes a round in 32-byte lanes, and its last piece the same.
  FLATCSV_AVX2_TARGET static std::size_t count_unless(const char* p, std::size_t n, char byte,
                                                      char other) {
    const __m256i pattern = _mm256_set1_epi8(byte);
    const __m256i stop = _mm256_set1_epi8(other);
    __m256i met = _mm256_setzero_si256();
    std::size_t total = 0;
    while (n >= 64) {
      const std::size_t rounds = n / 64 < 127 ? n / 64 : 127;
      const char* const stop_at = p + 64 * rounds;
      __m256i lanes = _mm256_setzero_si256();
      for (; p != stop_at; p += 64)
        lanes = _mm256_sub_epi8(lanes, _mm256_add_epi8(matches(p, pattern, stop, &met),
                                                       matches(p + 32, pattern, stop, &met)));
      const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
      const __m128i halves =
          _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
      total += static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
               static_cast<std::size_t>(_mm_extract_epi16(halves, 4));
      n -= 64 * rounds;
    }
    if (n >= 32) {
      total += static_cast<std::size_t>(std::popcount(
          static_cast<std::uint32_t>(_mm256_movemask_epi8(matches(p, pattern, stop, &met)))));
      n -= 32;
      p += 32;
    }
    if (_mm256_movemask_epi8(met) != 0) return kMetOther;
    const std::size_t rest = Sse2ByteMask::count_unless(p, n, byte, other);
    return rest == kMetOther ? kMetOther : total + rest;
  }

  FLATCSV_AVX2_TARGET static bool any_of(const char* p, std::size_t n, char a, char b, char c) {
    const __m256i pa = _mm256_set1_epi8(a), pb = _mm256_set1_epi8(b), pc = _mm256_set1_epi8(c);
    __m256i found = _mm256_setzero_si256();
    for (; n >= 32; n -= 32, p += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      found = _mm256_or_si256(
          found, _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, pa),
                                                 _mm256_cmpeq_epi8(bytes, pb)),
                                 _mm256_cmpeq_epi8(bytes, pc)));
    }
    return _mm256_movemask_epi8(found) != 0 || Sse2ByteMask::any_of(p, n, a, b, c);
  }

 private:
  // The bytes of p[0, 32) that are `pattern`'s, with those that are `stop`'s added to *met.
  FLATCSV_AVX2_TARGET static __m256i matches(const char* at, __m256i pattern, __m256i stop,
                                             __m256i* met) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    *met = _mm256_or_si256(*met, _mm256_cmpeq_epi8(bytes, stop));
    return _mm256_cmpeq_epi8(bytes, pattern);
  }
};
#else
using ByteMask = WordByteMask;
// No AVX2 without SSE2: has_wide_byte_mask() is false there, and this only keeps the code that
// names it compiling.
using Avx2ByteMask = WordByteMask;
#endif

}  // namespace flat::platform

#endif  // FLATCSV_PLATFORM_BYTE_MASK_H_
