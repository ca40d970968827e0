// What the tool's sep command adds to the conversion that the exported functions run: a header
// line with the columns' names, fields without their padding, quoting that CSV readers read
// back, and CR LF line ends; and a watch on the reads of the data, for a progress line.
#ifndef FLATCSV_CONVERT_FORMAT_H_
#define FLATCSV_CONVERT_FORMAT_H_

#include <cstddef>
#include <string_view>

#include "convert/convert.h"
#include "layout/layout.h"
#include "platform/file.h"

namespace flat {

struct FormatOptions {
  bool header = false;  // a first line with the columns' names, joined by the separator
  bool trim = false;    // fields (and names) lose their leading and trailing spaces and tabs
  bool quote = false;   // RFC 4180: a field that could not be read back is written in quotes
  bool crlf = false;    // every line ends with CR LF, on every platform

  // No option set: the output is the exported functions' own, byte for byte.
  bool plain() const { return !header && !trim && !quote && !crlf; }
};

// Why `separator` cannot be used with `options`, as a phrase ("is empty", ...), or nullptr when
// it can. Only quoting limits it: a separator that is empty, or holds a double quote, a CR or a
// LF, would give output that no CSV reader splits back into the fields.
const char* separator_problem(const FormatOptions& options, std::string_view separator);

// Converts every line of `data` into `output` as convert_lines() does (same lines, same cutting
// rules, no record number), shaped by `options`:
// - header: before the first line, the names of `table`'s columns joined by `separator`, as
//   fields of their own (trimmed and quoted like the data's), even when `data` is empty;
// - trim: each field loses its leading and trailing spaces and tabs;
// - quote: a field that holds a double quote, a CR, a LF or the separator is written between
//   double quotes, each double quote in it doubled; so is a field whose last bytes, with the
//   separator after it, hold the separator before the field's end (a field "a|" before the
//   separator "||": a reader would split at "a"). With a single column, an empty field is
//   written as "" so that its line is not blank (CSV readers drop blank lines). Other fields are
//   written as they are. The separator must pass separator_problem();
// - crlf: CR LF after every line, in place of `conversion.line_end`.
// Output goes out in blocks as convert_lines() sends it: every complete line is handed to
// `output` before the next read of `data`. May throw std::bad_alloc for a line that does not fit
// in memory.
Converted convert_formatted(platform::ByteSource& data, platform::ByteSink& output,
                            const ColumnTable& table, std::string_view separator,
                            const FormatOptions& options, const ConvertOptions& conversion = {});

// Told of every read of the data, with the number of bytes that it gave (0 at the end).
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  virtual void read(std::size_t bytes) = 0;
};

// A data source that passes every read on to `source` and tells `observer` what it gave.
class ObservedSource final : public platform::ByteSource {
 public:
  ObservedSource(platform::ByteSource& source, ReadObserver& observer)
      : source_(source), observer_(observer) {}

  platform::Error read(char* buffer, std::size_t capacity, std::size_t* got) override {
    const platform::Error error = source_.read(buffer, capacity, got);
    if (error == 0) observer_.read(*got);
    return error;
  }

 private:
  platform::ByteSource& source_;
  ReadObserver& observer_;
};

}  // namespace flat

#endif  // FLATCSV_CONVERT_FORMAT_H_
