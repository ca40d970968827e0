// What the passes of every kernel set are compiled with, included before the set's target region
// opens (convert/generic/passes_of_set.h): no header is included inside one.
#ifndef FLATCSV_CONVERT_GENERIC_PASSES_HEADERS_H_
#define FLATCSV_CONVERT_GENERIC_PASSES_HEADERS_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ascii.h"
#include "convert/passes.h"
#include "convert/plan.h"
#include "convert/transcode.h"
#include "convert/typed_fields.h"
#include "io/block_writer.h"
#include "io/framing.h"
#include "io/line_reader.h"
#include "simd/cpu.h"
#include "simd/kernels.h"
#include "simd/padding.h"
#include "simd/shuffle.h"
#include "simd/target.h"

#endif  // FLATCSV_CONVERT_GENERIC_PASSES_HEADERS_H_
