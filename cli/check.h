// The check command: reads a layout with the library's own reader, prints the column table as a
// conversion will use it, and explains everything that may make the result differ from what the
// layout's author meant. With a data file, it also streams that file and reports what its lines
// will do to the conversion.
#ifndef FLATCSV_CLI_CHECK_H_
#define FLATCSV_CLI_CHECK_H_

#include <cstdio>

#include "convert/messages.h"
#include "convert/options.h"

namespace flat::cli {

// Exit statuses of the check command.
enum CheckStatus {
  check_clean = 0,       // nothing to report
  check_findings = 1,    // at least one finding
  check_unreadable = 2,  // a file could not be read
};

// The files of a check as its failures name them, to the tool's user: the layout file (or
// copybook) and DATA, where there is one ("-": standard input).
CallFiles check_files(const char* layout_path, const char* data_path, const Options& options);

// Prints the column table and the findings to `out`, a failure to read a file to standard
// error. `data_path` may be null; "-" reads standard input. The data is read as `options` say
// (its encoding, characters or bytes, fixed-length records).
CheckStatus run_check(const char* layout_path, const char* data_path, const Options& options,
                      std::FILE* out);

}  // namespace flat::cli

#endif  // FLATCSV_CLI_CHECK_H_
