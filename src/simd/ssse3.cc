// The SSSE3 kernel set: 16-byte vectors (SSE2) and the byte shuffle (PSHUFB), for x86 processors
// that have SSSE3, which the 32-bit Windows build's floor (SSE2) does not.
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

FLATCSV_TARGET_REGION_SSSE3
namespace flat::simd::ssse3 {

#include "simd/ssse3/vec.h"
#include "simd/ssse3/shuffle.h"

inline constexpr const char* kName = "ssse3";
inline constexpr std::uint32_t kNeeds = kSse2 | kSsse3;
inline constexpr bool kFastShuffle = true;
inline constexpr bool kWideSteps = false;
using Shuffle32 = Shuffle16;  // never used: no wide steps

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "simd/generic/convert.h"
#include "simd/generic/kernels.h"

}  // namespace flat::simd::ssse3
FLATCSV_END_TARGET_REGION
#endif
