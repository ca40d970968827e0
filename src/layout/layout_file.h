// What a call's layout file holds: the column table of a layout file ("name;start;width" lines,
// layout/layout.h), or, where the call says that the file is a COBOL copybook, the record that
// the copybook describes (layout/copybook.h). Every way into the library reads its layout here.
#ifndef FLATCSV_LAYOUT_LAYOUT_FILE_H_
#define FLATCSV_LAYOUT_LAYOUT_FILE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "layout/copybook.h"
#include "layout/layout.h"
#include "platform/file.h"
#include "status.h"

namespace flat {

struct LayoutFile {
  ColumnTable table;                       // a layout file's columns (none for a copybook)
  std::optional<CopybookLayout> copybook;  // a copybook's record
};

// How to read a layout file.
struct LayoutKind {
  bool copybook = false;    // the file is a COBOL copybook
  std::string_view record;  // of a copybook: the 01 record to resolve, by name; empty: the first
};

// Reads the layout file at `path` as `kind` says into `*layout`, and remembers the file's
// identity in `*id` where `id` is not null. A layout file is read as read_layout() reads it (its
// failures are those of read_layout()); a copybook is read whole (up to one byte past
// kMostCopybookBytes) and resolved by read_copybook(): one that cannot be is Status::bad_layout()
// with the copybook's line and what is wrong (CopybookError).
Status read_layout_file(const char* path, const LayoutKind& kind, LayoutFile* layout,
                        platform::FileId* id = nullptr);

// The same from the layout file's text.
Status read_layout_text(std::string_view text, const LayoutKind& kind, LayoutFile* layout);

}  // namespace flat

#endif  // FLATCSV_LAYOUT_LAYOUT_FILE_H_
