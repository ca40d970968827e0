// The schema file: the schema.ini that the Microsoft Text driver reads from the folder of a text
// file it opens as a table, describing one semicolon-separated output file and its columns.
#ifndef FLATCSV_SCHEMA_SCHEMA_H_
#define FLATCSV_SCHEMA_SCHEMA_H_

#include <string>

#include "io/output_file.h"
#include "layout/layout.h"

namespace flat {

enum class SchemaVariant {
  plain,         // the table's columns only
  with_counter,  // a first column CPTENR for the record number, then the table's columns
};

// The schema file's text for `file_name` and the columns of `table`, each line ended by
// `line_end`: one section named after the file, the driver's fixed settings, and one
// "colN=name Char Width W" line per column.
std::string schema_text(const char* file_name, SchemaVariant variant, const ColumnTable& table,
                        std::string_view line_end);

// Replaces schema.ini in `directory` with the schema text. Any sections it held for other files
// are gone afterwards. A schema.ini that is the data or layout file is left untouched and the
// Status says so (the call must fail); one that cannot be written (a missing folder, read-only, a
// directory of that name) is left as it was, which does the call no harm.
Status write_schema(const char* directory, const char* file_name, SchemaVariant variant,
                    const ColumnTable& table, const io::InputFiles& inputs);

}  // namespace flat

#endif  // FLATCSV_SCHEMA_SCHEMA_H_
