// The conversion's passes compiled for one kernel set, in a namespace and target region of its
// own, over that set's vectors. The set's file (convert/passes_<set>.cc) defines FLATCSV_SET
// (the set's namespace), FLATCSV_SET_HEADER (its set.h) and, for a set above the portable one,
// FLATCSV_SET_REGION (its target region, simd/target.h), then includes this once (no include
// guard: see simd/target.h).
#include "convert/generic/passes_headers.h"

#ifdef FLATCSV_SET_REGION
FLATCSV_SET_REGION
#endif
namespace flat::passes::FLATCSV_SET {

using namespace ::flat::simd;

#include FLATCSV_SET_HEADER

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "convert/generic/passes.h"
#include "convert/generic/passes_table.h"

}  // namespace flat::passes::FLATCSV_SET
#ifdef FLATCSV_SET_REGION
FLATCSV_END_TARGET_REGION
#endif
