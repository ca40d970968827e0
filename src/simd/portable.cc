// The byte kernels of the portable set (simd/portable/set.h says what it is), behind the table of
// kernels.h.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "simd/cpu.h"
#include "simd/kernels.h"
#include "simd/padding.h"
#include "simd/shuffle.h"
#include "simd/target.h"

namespace flat::simd::portable {

#include "simd/portable/set.h"

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "simd/generic/kernels.h"

}  // namespace flat::simd::portable
