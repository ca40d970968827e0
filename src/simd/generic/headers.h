// What the byte kernels of every kernel set are compiled with, included before the set's target
// region opens (simd/generic/kernels_of_set.h): no header is included inside one.
#ifndef FLATCSV_SIMD_GENERIC_HEADERS_H_
#define FLATCSV_SIMD_GENERIC_HEADERS_H_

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

#endif  // FLATCSV_SIMD_GENERIC_HEADERS_H_
