// The conversion's passes compiled for the portable kernel set (simd/portable/set.h says what it
// is), behind the table of convert/passes.h.
#define FLATCSV_SET portable
#define FLATCSV_SET_HEADER "simd/portable/set.h"
#include "convert/generic/passes_of_set.h"
