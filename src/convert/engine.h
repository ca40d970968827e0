// The conversion: every line of the data, as its framing makes them, cut by a plan's columns and
// written out, in blocks, however large the data and however long its lines.
#ifndef FLATCSV_CONVERT_ENGINE_H_
#define FLATCSV_CONVERT_ENGINE_H_

#include <cstdint>

#include "convert/plan.h"
#include "platform/file.h"
#include "status.h"

namespace flat {

// Converts every line of `data` into `output` by `plan`: the header line first, if the plan has
// one; then for each line the record number (if asked), every column in order, joined by the
// separator, and the line end. A field is the part of the line that Column::bounds() gives;
// the options shape it as the plan says.
//
// Output goes out in blocks; every complete line is handed to `output` before the next read of
// `data` and before the call returns. Memory stays at a few blocks: a line longer than a block is
// streamed, its fixed columns cut from its first bytes and a column that takes the rest of it
// copied (or decoded) as it is read. Only a layout with two columns that take the rest of the
// line, or one such column with trimming or quoting, holds such a line whole (their fields
// depend on bytes still to come); that may throw std::bad_alloc for a line that does not fit in
// memory.
// Returns the first failure of a read or a write (the lines before it stay written).
//
// `resume` says where a conversion begun elsewhere goes on: after how many lines (the record
// numbers go on from there), whether the header is already written, and whether `data` starts
// the whole data (where a byte order mark is dropped, if the plan's framing drops one) or goes on
// after a start that was read elsewhere, which dropped a mark or not.
struct Resume {
  std::uint64_t lines = 0;
  bool header_written = false;
  bool at_start = true;
  bool dropped_bom = false;  // when not at_start: a byte order mark was dropped at the start
};

// What a conversion counted, where it is asked: the lines converted (those of `resume` not
// counted), and the U+FFFDs written for bytes that no character stands for.
struct Counts {
  std::uint64_t lines = 0;
  std::uint64_t replaced = 0;
};

// A line that cannot be converted (a byte that its encoding does not hold, a width that cuts a
// character) ends the conversion before it: the Status names it (convert/transcode.h).
Status convert(platform::ByteSource& data, platform::ByteSink& output, const Plan& plan,
               const Tuning& tuning = {}, const Resume& resume = {}, Counts* counts = nullptr);

}  // namespace flat

#endif  // FLATCSV_CONVERT_ENGINE_H_
