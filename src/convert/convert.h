// The line conversion that every entry point shares: each data line is cut into the columns of a
// ColumnTable and written out with the fields joined by a separator.
#ifndef FLATCSV_CONVERT_CONVERT_H_
#define FLATCSV_CONVERT_CONVERT_H_

#include <cstddef>
#include <string_view>

#include "io/block_writer.h"
#include "io/line_reader.h"
#include "layout/layout.h"
#include "platform/file.h"

namespace flat {

struct ConvertOptions {
  std::size_t read_block = io::LineReader::kDefaultBlock;
  std::size_t write_block = io::BlockWriter::kDefaultBlock;
  std::string_view line_end = platform::line_end();  // written after every output line
  // Whether short lines may be cut by a byte shuffle where the processor has one; the tests
  // turn it off to hold the other ways of cutting them to the same results.
  bool shuffle = true;
  // Whether that shuffle may take its steps two at a time (32 bytes) where the processor can;
  // the tests turn it off to hold the 16-byte steps to the same results.
  bool wide_shuffle = true;
  // Whether runs of lines of one length may be cut at constant strides, after a check of each
  // group of them; the tests turn it off to hold the line-by-line way to the same results.
  bool runs = true;
};

struct Converted {
  enum Result {
    ok,
    read_failed,   // reading the data failed; the lines before it were written
    write_failed,  // the output refused bytes; what it took stays
  };
  Result result;
  platform::Error error;
};

// Converts every line of `data` (text-mode lines: CR LF or LF, a Ctrl-Z ends the data) into
// `output`. For each line: with `with_counter`, the record number (1, 2, ...) and ";"; then every
// column of `table` in order, joined by `separator`; then the line end. A field is the part of the
// line from the column's start, at most width bytes of it, or fewer where the line ends first; a
// width below 0 takes the rest of the line, and a column that starts at or past the line's end or
// below 0 gives an empty field. Fields are copied exactly: no trimming, quoting or escaping.
//
// Output goes out in blocks; every complete line is handed to `output` before the next read of
// `data` and before the call returns. May throw std::bad_alloc for a line that does not fit in
// memory.
Converted convert_lines(platform::ByteSource& data, platform::ByteSink& output,
                        const ColumnTable& table, std::string_view separator, bool with_counter,
                        const ConvertOptions& options = {});

}  // namespace flat

#endif  // FLATCSV_CONVERT_CONVERT_H_
