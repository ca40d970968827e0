// The schema file: the schema.ini that the Microsoft Text driver reads from the folder of a text
// file it opens as a table, describing one semicolon-separated output file and its columns.
#ifndef FLATCSV_SCHEMA_SCHEMA_H_
#define FLATCSV_SCHEMA_SCHEMA_H_

#include <string>
#include <string_view>
#include <vector>

#include "io/output_file.h"
#include "layout/layout.h"
#include "layout/layout_file.h"

namespace flat {

// The separator of the files that flatcsv() and flatcsvcpt() write (and the tool's csv), which
// schema.ini names for the Text driver: Format=Delimited(;).
inline constexpr std::string_view kCsvSeparator = ";";

// The name of the record number's column, in the header line and in schema.ini: CPTENR, as
// flatcsvcpt's schema.ini has always named it.
inline constexpr std::string_view kRecordNumberName = "CPTENR";

enum class SchemaVariant {
  plain,               // the table's columns only
  with_record_number,  // a first column, kRecordNumberName, for the record number, then the columns
};

// How the described file is written, as far as the driver must know it. flatcsv() and
// flatcsvcpt() write the plain semicolon file of the variant; flatcsv_convert() may add a header
// line, another separator and UTF-8.
struct SchemaFormat {
  SchemaVariant variant = SchemaVariant::plain;
  bool header = false;   // ColNameHeader=True: the file's first line names the columns
  char delimiter = kCsvSeparator[0];  // Format=Delimited(x); a tab is Format=TabDelimited
  bool utf8 = false;     // CharacterSet=65001 (UTF-8) in place of ANSI
  SchemaFormat(SchemaVariant v = SchemaVariant::plain) : variant(v) {}  // NOLINT: a variant is a format
};

// Whether `separator` can be named by a schema's Format line: one byte, and neither a double
// quote (the driver's text delimiter) nor a CR, LF or NUL.
bool schema_can_name(std::string_view separator);

// One column as the schema file describes it: its name and its width in characters.
struct SchemaColumn {
  std::string_view name;
  long long width;
};

// The columns of a layout file: each entry's name and width as the table holds them; or a
// copybook's fields, each with the widest text of its value (CopybookField::width).
std::vector<SchemaColumn> schema_columns(const ColumnTable& table);
std::vector<SchemaColumn> schema_columns(const LayoutFile& layout);

// The schema file's text for `file_name` and `columns`, each line ended by `line_end`: one
// section named after the file, the driver's settings for `format`, and one
// "colN=name Char Width W" line per column.
std::string schema_text(const char* file_name, const SchemaFormat& format,
                        const std::vector<SchemaColumn>& columns, std::string_view line_end);
inline std::string schema_text(const char* file_name, const SchemaFormat& format,
                               const ColumnTable& table, std::string_view line_end) {
  return schema_text(file_name, format, schema_columns(table), line_end);
}

// Why `file_name` cannot name a section of schema.ini, as a phrase ("holds ']'", ...), or
// nullptr when it can (Status::bad_section() carries the phrase): a "]" would end the section's
// name early, and a CR or LF (or any control character) would start a line of the name's choosing.
const char* unfit_section_name(std::string_view file_name);

// The name of the section that describes the output named `file_name` (the library's form of the
// name), as schema.ini spells it, into `*out`: `given` as it is where it is not null (the bytes
// that an 8-bit host gave for the name, so that an 8-bit call writes what it always has); else
// `file_name` in the ANSI code page (platform::to_ansi), since the Microsoft Text driver reads
// schema.ini in that code page and finds a table's section by its file name. bad_section, with
// platform::ansi_lacks_phrase(), where that code page cannot hold the name exactly: a look-alike
// or a '?' would name another file's section.
Status section_name(const char* file_name, const char* given, std::string* out);

// Replaces the schema file at `path` (schema.ini in the output's folder) with the schema text,
// whole and in one step (io::replace_file(): the Microsoft Text driver, and any other program,
// reads the old file or the new one, never a part), and sets `*written` (if not null) to the
// identity of the file it wrote. Any sections it held for other files are gone afterwards. A
// schema.ini that is the data or layout file is left untouched and the Status says so (the call
// must fail); one that cannot be written (a missing folder, read-only, a directory of that name,
// held by another program, a full disk, an I/O error), or a file name that cannot name its section,
// leaves it as it was, byte for byte, which does the call no harm.
Status write_schema(const char* path, const char* file_name, const SchemaFormat& format,
                    const std::vector<SchemaColumn>& columns, const io::InputFiles& inputs,
                    platform::FileId* written = nullptr);
inline Status write_schema(const char* path, const char* file_name, const SchemaFormat& format,
                           const ColumnTable& table, const io::InputFiles& inputs,
                           platform::FileId* written = nullptr) {
  return write_schema(path, file_name, format, schema_columns(table), inputs, written);
}

}  // namespace flat

#endif  // FLATCSV_SCHEMA_SCHEMA_H_
