// The byte kernels of the AVX2 set (simd/avx2/set.h says what it is), behind the table of
// kernels.h.
#include "simd/target.h"

#if FLATCSV_X86
#include <immintrin.h>

#define FLATCSV_SET avx2
#define FLATCSV_SET_HEADER "simd/avx2/set.h"
#define FLATCSV_SET_REGION FLATCSV_TARGET_REGION_AVX2
#include "simd/generic/kernels_of_set.h"
#endif
