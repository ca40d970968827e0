// The conversion's passes compiled for the SSSE3 kernel set (simd/ssse3/set.h says what it is),
// behind the table of convert/passes.h.
#include "simd/target.h"

#if FLATCSV_X86
#include <immintrin.h>

#define FLATCSV_SET ssse3
#define FLATCSV_SET_HEADER "simd/ssse3/set.h"
#define FLATCSV_SET_REGION FLATCSV_TARGET_REGION_SSSE3
#include "convert/generic/passes_of_set.h"
#endif
