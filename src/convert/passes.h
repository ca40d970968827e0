// The conversion's passes: the loops that cut the buffered lines by a plan and write them out,
// written once (convert/generic/passes.h) and compiled for each kernel set over its vectors
// (passes_portable.cc, passes_ssse3.cc, passes_avx2.cc). A plan takes the passes of the kernel
// set that it runs with.
#ifndef FLATCSV_CONVERT_PASSES_H_
#define FLATCSV_CONVERT_PASSES_H_

#include <span>
#include <string>
#include <string_view>

#include "io/line_reader.h"
#include "simd/kernels.h"
#include "status.h"

namespace flat {

class Plan;
struct LineState;
namespace io {
class BlockWriter;
}

struct Passes {
  const char* name;  // the kernel set's
  // Converts the complete lines of `batch` into `out` for as long as each one's bound fits
  // before `limit`, and returns the end of what it wrote. A line that cannot be converted (see
  // LineState) stops the pass before it.
  char* (*write_lines)(const Plan& plan, io::LineBatch& batch, LineState& state, char* out,
                       char* limit);
  // Converts one line into `out`, which has room for plan.bound(line.size()) bytes and the
  // padding after them; returns the end of what it wrote, or nullptr if the line cannot be
  // converted (see LineState).
  char* (*write_line)(const Plan& plan, std::string_view line, LineState& state, char* out);
  // The same through the block writer, piece by piece, for a line too long to be gathered in
  // one block.
  Status (*append_line)(const Plan& plan, std::string_view line, LineState& state,
                        io::BlockWriter& writer);
  // The header line: the columns' `names` as the fields of a line, shaped as the lines are
  // (trimmed and quoted as the options ask), after the record number's column, `number_name`,
  // where the lines have the record number; with its line end.
  std::string (*header_line)(const Plan& plan, std::span<const std::string_view> names,
                             std::string_view number_name);
};

// The passes compiled for the kernel set `set`.
const Passes& passes_for(const simd::Kernels& set);

}  // namespace flat

#endif  // FLATCSV_CONVERT_PASSES_H_
