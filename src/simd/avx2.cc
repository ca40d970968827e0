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
#include <type_traits>

#include "convert/plan.h"
#include "convert/transcode.h"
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


#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "simd/generic/convert.h"

#include "simd/generic/kernels.h"

}  // namespace flat::simd::avx2
FLATCSV_END_TARGET_REGION
#endif
