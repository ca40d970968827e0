// The column layout: a layout file names the columns of a fixed-width data line, one per line as
// "name;start;width", and read_layout() turns it into the ColumnTable that the conversion cuts
// fields by and the schema writer describes.
#ifndef FLATCSV_LAYOUT_LAYOUT_H_
#define FLATCSV_LAYOUT_LAYOUT_H_

#include <cstdint>

#include "platform/file.h"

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

// The longest layout line that is read; a longer one ends the reading.
inline constexpr int kMaxLayoutLine = 59;

struct LayoutRead {
  enum Result {
    ok,                // the table holds every column read (possibly none)
    open_failed,       // the layout file did not open; error says why
    read_failed,       // reading the layout file failed; error says why
    too_many_columns,  // the file has more column lines than the table holds
  };
  Result result;
  platform::Error error;
};

// Reads layout lines from `source` into `table`. Line ends follow Windows text mode (CR LF or LF,
// a Ctrl-Z ends the file). Per line, at most 59 characters: a longer line ends the reading and the
// entries before it stand. A NUL ends a line's text. The fields are split at `separator`: the name
// (at most 49 characters; a longer one is cut, and that entry's start and width are 0), then the
// start and the width (at most 3 characters each, read like atoi; a longer one is cut and the
// fields after it are empty). Text after a third separator is ignored; a blank line adds a column
// with an empty name.
LayoutRead read_layout(platform::ByteSource& source, char separator, ColumnTable* table);

// Opens the layout file at `layout_path`, reads it as above, and remembers the file's identity
// in `*id` when `id` is not null.
LayoutRead read_layout(const char* layout_path, char separator, ColumnTable* table,
                       platform::FileId* id = nullptr);

}  // namespace flat

#endif  // FLATCSV_LAYOUT_LAYOUT_H_
