// The loop that every conversion runs over its data, in blocks: the buffered lines that end
// before the output's next block boundary in one pass, then the line that crosses it one at a
// time, and every complete line handed to the output before the next read of the data.
#ifndef FLATCSV_CONVERT_LINE_LOOP_H_
#define FLATCSV_CONVERT_LINE_LOOP_H_

#include <string_view>

#include "convert/convert.h"
#include "io/block_writer.h"
#include "io/line_reader.h"
#include "platform/file.h"

namespace flat {

// Runs the conversion of `reader`'s data into `writer`:
// - write_buffered(out, limit) converts complete buffered lines into out for as long as they fit
//   before limit, and returns the end of what it wrote;
// - write_line(line) converts one line that such a pass left, making room for it in `writer` (or
//   appending it piece by piece), and returns the output's error;
// - refilled() is called after every read of the data.
template <typename WriteBuffered, typename WriteLine, typename Refilled>
Converted stream_lines(io::LineReader& reader, io::BlockWriter& writer,
                       WriteBuffered&& write_buffered, WriteLine&& write_line,
                       Refilled&& refilled) {
  for (;;) {
    writer.advance(write_buffered(writer.cursor(), writer.cursor() + writer.room_to_boundary()));

    // Then what the pass left: the line that crosses the boundary, the last line, or the end of
    // the buffered data.
    std::string_view line;
    switch (reader.next(&line)) {
      case io::LineReader::Next::line:
        break;
      case io::LineReader::Next::more:
      case io::LineReader::Next::too_long:
        // Every complete line goes out before the next wait for input.
        if (platform::Error error = writer.flush(); error != 0)
          return {Converted::write_failed, error};
        if (platform::Error error = reader.fill(); error != 0)
          return {Converted::read_failed, error};
        refilled();
        continue;
      case io::LineReader::Next::end:
        if (platform::Error error = writer.flush(); error != 0)
          return {Converted::write_failed, error};
        return {Converted::ok, 0};
    }
    platform::Error error = write_line(line);
    if (error == 0) error = writer.flush_to_boundary();
    if (error != 0) return {Converted::write_failed, error};
  }
}

}  // namespace flat

#endif  // FLATCSV_CONVERT_LINE_LOOP_H_
