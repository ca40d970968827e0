// The entry points' work, with the cause of a failure kept, for the library's own tools and tests.
// The exported C functions (include/flatcsv.h) run these and answer 0 or 1.
#ifndef FLATCSV_CONVERT_ENTRY_POINTS_H_
#define FLATCSV_CONVERT_ENTRY_POINTS_H_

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
  bool ok() const { return failure == none; }
};

// What flatsep() does.
CallOutcome run_flatsep(const char* input_path, const char* output_path, const char* separator,
                        const char* layout_path) noexcept;

// What flatcsv() does, or flatcsvcpt() with `with_counter`.
CallOutcome run_flatcsv(const char* input_path, const char* file_name, const char* directory,
                        const char* layout_path, bool with_counter) noexcept;

}  // namespace flat

#endif  // FLATCSV_CONVERT_ENTRY_POINTS_H_
