// The conversion: every line of the data, as its framing makes them, cut by a plan's columns and
// written out, in blocks, however large the data and however long its lines.
//
// One engine serves every way in: a Conversion takes its input as it comes (read from a file by
// convert(), pushed from memory by the stream object, or given whole, a block of lines at a time,
// by the threads of convert/parallel.h) and converts what it holds each time run() is called.
#ifndef FLATCSV_CONVERT_ENGINE_H_
#define FLATCSV_CONVERT_ENGINE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "convert/plan.h"
#include "convert/transcode.h"
#include "io/block_writer.h"
#include "io/line_reader.h"
#include "platform/file.h"
#include "status.h"

namespace flat {

// Where a conversion's input stands in the whole data: a piece of it, or a block of the threads,
// converts as the same lines converted with the whole data would.
struct Start {
  // The lines of the data before this input: the record numbers (and the line numbers of
  // messages) go on from there.
  std::uint64_t lines_before = 0;
  bool header = true;      // writes the plan's header line, if it has one
  bool data_start = true;  // the input begins the data: a byte order mark may start it

  // Where first-line=N puts the input: after N - 1 lines.
  static Start after_first_line(const Options& options) {
    Start start;
    if (options.first_line > 0) start.lines_before = options.first_line - 1;
    return start;
  }
};

// What a conversion counted.
struct Counts {
  std::uint64_t lines = 0;     // the lines converted (those before its Start not counted)
  std::uint64_t replaced = 0;  // the U+FFFDs written for bytes that no character stands for
  std::uint64_t emptied = 0;   // a copybook's malformed numbers written empty
  bool ctrl_z = false;         // a Ctrl-Z ended the data: nothing after it was converted
};

// One conversion in progress: the header line first, if the plan has one (and the Start asks for
// it); then for each line the record number (if asked), every column in order, joined by the
// separator, and the line end. A field is the part of the line that Column::bounds() gives; the options
// shape it as the plan says.
//
// Output goes out in blocks; every complete line is handed to the output before run() returns
// to wait for more input. Memory stays at a few blocks: a line longer than a block is streamed,
// its fixed columns cut from its first bytes and a column that takes the rest of it copied (or
// decoded) as it is read. Only a layout with two columns that take the rest of the line, or one
// such column with trimming or quoting, holds such a line whole (their fields depend on bytes
// still to come); that may throw std::bad_alloc for a line that does not fit in memory.
//
// A line that cannot be converted (a byte that its encoding does not hold, a width that cuts a
// character, a copybook's malformed number) ends the conversion before it: the Status names it
// (convert/transcode.h, convert/typed_fields.h); so does an impossible record descriptor word of
// variable-length records. After a failure the conversion takes no more input and run() returns
// the same failure.
class Conversion {
 public:
  // Input that comes in parts (room() and added()), output to `output`; `size_hint` is what the
  // input says it holds, for sizing the buffers.
  Conversion(const Plan& plan, platform::ByteSink& output, const Start& start = {},
             std::uint64_t size_hint = platform::ByteSource::kUnknownSize);

  // Input given whole: `data`, followed by simd::kPadding readable bytes and kept unchanged by
  // the caller while the conversion lives; output kept in memory (io::BlockWriter::Keep), in
  // `buffer` where it is large enough, and handed to no sink: output() gives it.
  Conversion(const Plan& plan, std::string_view data, io::BlockWriter::Keep keep,
             simd::PaddedBuffer buffer, const Start& start);

  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Where the next bytes of input go, and how many were put there (0: the input has ended).
  // Called when run() has returned ok and finished() is false.
  std::span<char> room() { return reader_.room(); }
  void added(std::size_t size) { reader_.added(size); }
  // Whether the conversion takes no more input: it has finished, failed, or met the Ctrl-Z that
  // ends the data (its last lines then still come out of run()).
  bool takes_no_input() const { return finished_ || !status_.ok() || reader_.input_ended(); }

  // Converts every line that the input holds now and hands the output on. Returns ok when it
  // needs more input, or has converted the whole input (finished()).
  Status run();

  // Input from memory: feed() copies `size` bytes in and converts what they complete (bytes
  // after a Ctrl-Z that ends the data are ignored); finish_input() ends the input and converts
  // the rest.
  Status feed(const char* data, std::size_t size);
  Status finish_input();
  bool finished() const { return finished_; }

  Counts counts() const;
  // A conversion of input given whole: its output, output().size() bytes from the buffer's start.
  io::BlockWriter& output() { return writer_; }

 private:
  Status convert_lines();
  // The line that the reader found too long for a block: begun from its first bytes, then given
  // as the reader gives it (each call ends with `*ended` true when its end was read).
  Status begin_long_line();
  Status go_on_with_long_line(bool* ended);
  // Ends the conversion at the line that cannot be converted: the lines before it go out.
  Status stop_at_problem();

  const Plan& plan_;
  io::LineReader reader_;
  io::BlockWriter writer_;
  LineState state_;
  Start start_;
  bool header_written_ = false;
  bool finished_ = false;
  Status status_;  // the conversion's failure, once it has failed

  // The line too long for a block that is being streamed, if any.
  bool in_long_line_ = false;
  io::LineReader::LongLine long_line_;
  std::string head_;               // its first bytes, and the padding after them
  std::size_t streamed_ = kNoColumn;  // its column that is streamed, or kNoColumn: the rest
                                      // is skipped
  const char* text_ = nullptr;     // where its fixed fields are cut from
  const Column::Bounds* decoded_ = nullptr;  // with an encoding, where they lie in text_
  std::optional<FieldStream> field_;         // with an encoding, the streamed column's decoder
};

// Converts every line of `data` into `output` by `plan`, on the caller's thread. Returns the
// first failure of a read or a write (the lines before it stay written), or the line that cannot
// be converted; sets `*counts` where asked.
Status convert(platform::ByteSource& data, platform::ByteSink& output, const Plan& plan,
               const Start& start = {}, Counts* counts = nullptr);

}  // namespace flat

#endif  // FLATCSV_CONVERT_ENGINE_H_
