// The byte kernels compiled for one kernel set, in a namespace and target region of its own. The
// set's file (simd/<set>.cc) defines FLATCSV_SET (the set's namespace), FLATCSV_SET_HEADER (its
// set.h) and, for a set above the portable one, FLATCSV_SET_REGION (its target region,
// simd/target.h), then includes this once (no include guard: see simd/target.h).
#include "simd/generic/headers.h"

#ifdef FLATCSV_SET_REGION
FLATCSV_SET_REGION
#endif
namespace flat::simd::FLATCSV_SET {

#include FLATCSV_SET_HEADER

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "simd/generic/kernels.h"

}  // namespace flat::simd::FLATCSV_SET
#ifdef FLATCSV_SET_REGION
FLATCSV_END_TARGET_REGION
#endif
