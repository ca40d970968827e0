// The byte kernels of the SSSE3 set (simd/ssse3/set.h says what it is), behind the table of
// kernels.h.
#include "simd/target.h"

#if FLATCSV_X86
#include <immintrin.h>

#include "simd/generic/headers.h"

FLATCSV_TARGET_REGION_SSSE3
namespace flat::simd::ssse3 {

#include "simd/ssse3/set.h"

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "simd/generic/kernels.h"

}  // namespace flat::simd::ssse3
FLATCSV_END_TARGET_REGION
#endif
