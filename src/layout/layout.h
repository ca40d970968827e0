// The column layout: a layout file names the columns of a fixed-width data line, one per line as
// "name;start;width", and read_layout() turns it into the ColumnTable that the conversion cuts
// fields by and the schema writer describes.
#ifndef FLATCSV_LAYOUT_LAYOUT_H_
#define FLATCSV_LAYOUT_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file.h"
#include "status.h"

namespace flat {

// One column of the layout.
struct ColumnSpec {
  char name[50];       // at most 49 characters and a terminating NUL
  std::int32_t start;  // offset of the column's first byte in a data line, counted from 0
  std::int32_t width;  // number of bytes the column takes
};

// The columns of one layout, in the order of the layout file's lines. Each call owns its own.
struct ColumnTable {
  static constexpr int kCapacity = 255;
  ColumnSpec entries[kCapacity];
  std::int32_t count = 0;  // entries[0, count) are filled
};

// The separator of every layout file.
inline constexpr char kLayoutSeparator = ';';

// The reading's limits: the longest layout line that is read (a longer one ends the reading),
// the most characters of a name and of a start or a width that are kept (a longer one is cut).
inline constexpr int kMaxLayoutLine = 59;
inline constexpr std::size_t kMaxLayoutName = sizeof(ColumnSpec::name) - 1;
inline constexpr std::size_t kMaxLayoutNumber = 3;

// A start or a width as the reader reads it, as the C library's atoi() does: leading white
// space, a sign, then decimal digits up to the first other character; no digits (`digits`
// false) give 0. The text holds at most kMaxLayoutNumber characters: the value cannot overflow.
struct LayoutNumber {
  std::int32_t value;
  bool digits;
};
LayoutNumber read_layout_number(std::string_view text);

// One field of a layout line as the reader split it.
struct LayoutField {
  enum End {
    separator,  // the field ended at a separator, which was consumed
    line_end,   // the field ran to the end of the line's text
    cut,        // the field was longer than its buffer: only the first characters were kept
    not_read,   // an earlier field was cut or reached the end of the line: this one is empty
  };
  std::string_view text;  // the characters kept
  End end;
};

// What the reader met on one column line.
struct LayoutLine {
  std::int64_t number;      // the line's number in the file, counted from 1
  std::string_view raw;     // the whole line, without its line end
  bool has_nul;             // raw holds a NUL byte, which ended the line's text
  std::string_view text;    // raw up to its first NUL
  LayoutField name, start, width;
  const ColumnSpec& column;  // the column as read from the line
};

// Told what the reader meets, for tools that explain a layout to a person. Observing changes
// nothing that is read into the table.
class LayoutObserver {
 public:
  virtual ~LayoutObserver() = default;
  // Every column line, also those past the table's capacity.
  virtual void line(const LayoutLine& line) = 0;
  // Line `number` holds `length` characters, more than kMaxLayoutLine: the reading ends there and
  // the `ignored` lines after it are not read.
  virtual void stopped(std::int64_t number, std::uint64_t length, std::int64_t ignored) = 0;
};

// Reads layout lines from `source` into `table`. Line ends follow Windows text mode (CR LF or LF,
// a Ctrl-Z ends the file). Per line, at most kMaxLayoutLine characters: a longer line ends the
// reading and the entries before it stand. A NUL ends a line's text. The fields are split at
// `separator`: the name (at most kMaxLayoutName characters; a longer one is cut, and that entry's
// start and width are 0), then the start and the width (at most kMaxLayoutNumber characters
// each, read by read_layout_number(); a longer one is cut and the fields after it are empty).
// Text after a third separator is ignored; a blank line adds a column with an empty name.
//
// Returns the source's read failure, or for a file with more column lines than the table holds
// Status::too_many_columns() with the number of its column lines (the first kCapacity stand in
// the table). An `observer` is told every line that the reading meets, and where and why it
// stops.
Status read_layout(platform::ByteSource& source, char separator, ColumnTable* table,
                   LayoutObserver* observer = nullptr);

// Opens the layout file at `layout_path`, reads it as above, and remembers the file's identity
// in `*id` when `id` is not null.
Status read_layout(const char* layout_path, char separator, ColumnTable* table,
                   platform::FileId* id = nullptr, LayoutObserver* observer = nullptr);

}  // namespace flat

#endif  // FLATCSV_LAYOUT_LAYOUT_H_
