// The entry points' work, with the cause of a failure kept, for the library's own tools and tests.
// The exported C functions (include/flatcsv.h) run these and answer 0 or 1.
#ifndef FLATCSV_CONVERT_ENTRY_POINTS_H_
#define FLATCSV_CONVERT_ENTRY_POINTS_H_

#include <cstdint>

#include "convert/format.h"
#include "io/output_file.h"
#include "platform/file.h"

namespace flat {

struct CallOutcome {
  enum Failure {
    none,              // the conversion ran
    null_argument,     // an argument was null: nothing was touched
    layout_open,       // the layout file did not open
    layout_read,       // reading the layout file failed
    too_many_columns,  // the layout has more than 255 column lines
    schema_is_input,   // schema.ini is the data or layout file
    data_open,         // the data file did not open
    output_open,       // the output file did not open
    output_is_input,   // the output file is the data or layout file
    data_read,         // reading the data file failed
    output_write,      // writing, flushing or closing the output failed
    out_of_memory,     // a line did not fit in memory
    internal_error,    // an unexpected exception, stopped at the interface
  };
  Failure failure = none;
  platform::Error error = 0;  // the system's error code, where the system reported one
  io::Input input = io::Input::data;  // schema_is_input, output_is_input: which input it is
  std::int64_t column_lines = 0;      // too_many_columns: how many column lines the layout has
  platform::Error schema_error = 0;   // schema.ini could not be written (the call went on)
  bool ok() const { return failure == none; }
};

// A data source that the caller opened, used in place of the data path (the library's own tool
// reads standard input this way). `id`, where known, names the file behind it, so that no output
// of the call can be that file.
struct DataStream {
  platform::ByteSource* source = nullptr;
  const platform::FileId* id = nullptr;
};

// An output sink that the caller opened, used in place of the output path and written as it
// stands, never emptied. `id`, where known, names the file behind it, which must be no input.
struct OutputStream {
  platform::ByteSink* sink = nullptr;
  const platform::FileId* id = nullptr;
};

// What flatsep() does; a `data` or `output` stream, when given, replaces that path. `format`
// shapes the output as convert_formatted() says (the default leaves it flatsep()'s), and an
// `observer` is told of every read of the data.
CallOutcome run_flatsep(const char* input_path, const char* output_path, const char* separator,
                        const char* layout_path, DataStream data = {}, OutputStream output = {},
                        const FormatOptions& format = {},
                        ReadObserver* observer = nullptr) noexcept;

// What flatcsv() does, or flatcsvcpt() with `with_counter`; a `data` stream, when given,
// replaces the data path, and an `observer` is told of every read of the data.
CallOutcome run_flatcsv(const char* input_path, const char* file_name, const char* directory,
                        const char* layout_path, bool with_counter, DataStream data = {},
                        ReadObserver* observer = nullptr) noexcept;

}  // namespace flat

#endif  // FLATCSV_CONVERT_ENTRY_POINTS_H_
