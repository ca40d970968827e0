// The byte kernels of the AVX2 set (simd/avx2/set.h says what it is), behind the table of
// kernels.h.
#include "simd/target.h"

#if FLATCSV_X86
#include <immintrin.h>

#include "simd/generic/headers.h"

FLATCSV_TARGET_REGION_AVX2
namespace flat::simd::avx2 {

#include "simd/avx2/set.h"

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "simd/generic/kernels.h"

}  // namespace flat::simd::avx2
FLATCSV_END_TARGET_REGION
#endif
