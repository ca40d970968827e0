// The byte kernels of the portable set (simd/portable/set.h says what it is), behind the table of
// kernels.h.
#define FLATCSV_SET portable
#define FLATCSV_SET_HEADER "simd/portable/set.h"
#include "simd/generic/kernels_of_set.h"
