// The byte kernels of the portable set (simd/portable/set.h says what it is), behind the table of
// kernels.h.
#include "simd/generic/headers.h"

namespace flat::simd::portable {

#include "simd/portable/set.h"

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "simd/generic/kernels.h"

}  // namespace flat::simd::portable
