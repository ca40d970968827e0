// The AVX2 kernel set: 32-byte vectors, and the byte shuffle two 16-byte steps at a time, for
// x86 processors (and systems) that have AVX2.
#include "simd/target.h"

#if FLATCSV_X86
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/plan.h"
#include "io/block_writer.h"
#include "io/line_reader.h"
#include "simd/cpu.h"
#include "simd/kernels.h"
#include "simd/padding.h"
#include "simd/shuffle.h"

FLATCSV_TARGET_REGION_AVX2
namespace flat::simd::avx2 {

#include "simd/avx2/vec.h"
#include "simd/ssse3/shuffle.h"

inline constexpr const char* kName = "avx2";
inline constexpr std::uint32_t kNeeds = kSse2 | kSsse3 | kAvx2;
inline constexpr bool kFastShuffle = true;
inline constexpr bool kWideSteps = true;

void apply_wide(const WideShuffle& shuffle, const char* in, char* out);
char* apply_wide_lines(const WideShuffle& shuffle, const char* in, std::size_t stride, char* out,
                       std::size_t out_size, std::size_t lines);
inline constexpr auto kWideShuffleApply = apply_wide;
inline constexpr auto kWideShuffleLines = apply_wide_lines;

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "simd/generic/convert.h"

void apply_wide(const WideShuffle& shuffle, const char* in, char* out) {
  FixedShuffle<Shuffle32, 0>::apply(shuffle.begin(), shuffle.end(), in, out);
}

char* apply_wide_lines(const WideShuffle& shuffle, const char* in, std::size_t stride, char* out,
                       std::size_t out_size, std::size_t lines) {
  return with_fixed_steps<Shuffle32, 3>(shuffle, [&](const auto& fixed) {
    return fixed.apply_lines(in, stride, out, out_size, lines);
  });
}

#include "simd/generic/kernels.h"

}  // namespace flat::simd::avx2
FLATCSV_END_TARGET_REGION
#endif
