// The conversion's passes compiled for the AVX2 kernel set (simd/avx2/set.h says what it is),
// behind the table of convert/passes.h.
#include "simd/target.h"

#if FLATCSV_X86
#include <immintrin.h>

#define FLATCSV_SET avx2
#define FLATCSV_SET_HEADER "simd/avx2/set.h"
#define FLATCSV_SET_REGION FLATCSV_TARGET_REGION_AVX2
#include "convert/generic/passes_of_set.h"
#endif
