// What a conversion is asked to do beyond cutting and joining: the options of the tool's sep and
// csv commands, and the option words of flatcsv_convert(), which name them alike.
#ifndef FLATCSV_CONVERT_OPTIONS_H_
#define FLATCSV_CONVERT_OPTIONS_H_

#include <cstddef>
#include <string_view>

#include "status.h"

namespace flat {

struct Options {
  bool header = false;  // a first line with the columns' names, joined by the separator
  bool trim = false;    // fields (and names) lose their leading and trailing spaces and tabs
  bool quote = false;   // RFC 4180: a field that could not be read back is written in quotes
  bool crlf = false;    // every line ends with CR LF, on every platform
  bool number = false;  // the record number (1, 2, ...) first on every line, as flatcsvcpt
  bool schema = false;  // schema.ini in the output's folder, as flatcsv
};

// Why `separator` cannot be used with `options`, as a phrase ("is empty", ...), or nullptr when
// it can. Only quoting limits it: a separator that is empty, or holds a double quote, a CR or a
// LF, would give output that no CSV reader splits back into the fields.
const char* separator_problem(const Options& options, std::string_view separator);

}  // namespace flat

#endif  // FLATCSV_CONVERT_OPTIONS_H_
