// The portable kernel set: 64-bit words for any processor, and the reference that the tests hold
// every other set to.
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
#include "simd/target.h"

namespace flat::simd::portable {

#include "simd/portable/vec.h"

inline constexpr const char* kName = "portable";
inline constexpr std::uint32_t kNeeds = 0;
// A shuffle of one byte at a time is slower than the copies of the fields.
inline constexpr bool kFastShuffle = false;
inline constexpr bool kWideSteps = false;
using Shuffle32 = Shuffle16;  // never used: no wide steps

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "simd/generic/convert.h"
#include "simd/generic/kernels.h"

}  // namespace flat::simd::portable
