// The conversion's passes compiled for the AVX2 kernel set (simd/avx2/set.h says what it is),
// behind the table of convert/passes.h.
#include "simd/target.h"

#if FLATCSV_X86
#include <immintrin.h>

#include "convert/generic/passes_headers.h"

FLATCSV_TARGET_REGION_AVX2
namespace flat::passes::avx2 {

using namespace ::flat::simd;

#include "simd/avx2/set.h"

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "convert/generic/passes.h"
#include "convert/generic/passes_table.h"

}  // namespace flat::passes::avx2
FLATCSV_END_TARGET_REGION
#endif
