// The byte kernels of the SSSE3 set (simd/ssse3/set.h says what it is), behind the table of
// kernels.h.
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

#include "simd/cpu.h"
#include "simd/kernels.h"
#include "simd/padding.h"
#include "simd/shuffle.h"

FLATCSV_TARGET_REGION_SSSE3
namespace flat::simd::ssse3 {

#include "simd/ssse3/set.h"

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "simd/generic/kernels.h"

}  // namespace flat::simd::ssse3
FLATCSV_END_TARGET_REGION
#endif
