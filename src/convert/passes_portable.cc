// The conversion's passes compiled for the portable kernel set (simd/portable/set.h says what it is),
// behind the table of convert/passes.h.
#include "simd/target.h"

#include "convert/generic/passes_headers.h"

namespace flat::passes::portable {

using namespace ::flat::simd;

#include "simd/portable/set.h"

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "convert/generic/passes.h"
#include "convert/generic/passes_table.h"

}  // namespace flat::passes::portable
