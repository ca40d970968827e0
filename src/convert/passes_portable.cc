// The conversion's passes compiled for the portable kernel set (simd/portable/set.h says what it is),
// behind the table of convert/passes.h.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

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

namespace flat::passes::portable {

using namespace ::flat::simd;

#include "simd/portable/set.h"

#include "simd/generic/scan.h"
#include "simd/generic/shuffle.h"
#include "convert/generic/passes.h"

extern const Passes table;
const Passes table = {
    .name = kName,
    .write_lines = write_lines,
    .write_line = write_line,
    .append_line = append_line,
};

}  // namespace flat::passes::portable
