// The byte kernels of the SSSE3 set (simd/ssse3/set.h says what it is), behind the table of
// kernels.h.
#include "simd/target.h"

#if FLATCSV_X86
#include <immintrin.h>

#define FLATCSV_SET ssse3
#define FLATCSV_SET_HEADER "simd/ssse3/set.h"
#define FLATCSV_SET_REGION FLATCSV_TARGET_REGION_SSSE3
#include "simd/generic/kernels_of_set.h"
#endif
