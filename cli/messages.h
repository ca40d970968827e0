// The tool's one-line messages: what a failed conversion was doing and why it failed.
#ifndef FLATCSV_CLI_MESSAGES_H_
#define FLATCSV_CLI_MESSAGES_H_

#include <string>
#include <string_view>

#include "convert/entry_points.h"
#include "platform/file.h"

namespace flat::cli {

// The files of one call as a person reads them: "data file 'in.dat'", "standard input", ...
struct CallFiles {
  std::string data;
  std::string output;
  std::string layout;
  std::string schema;  // empty for flatsep, which writes none
};

// `kind` and the path in quotes: "data file 'in.dat'".
std::string file_named(std::string_view kind, std::string_view path);

// The system's text for an error code.
std::string error_text(platform::Error error);

// Why the call failed, in one line without the program's name: "cannot open data file 'in.dat':
// No such file or directory".
std::string failure_message(const CallOutcome& outcome, const CallFiles& files);

// Prints "flatcsv: " and `message` as one line on standard error.
void print_error(const std::string& message);

}  // namespace flat::cli

#endif  // FLATCSV_CLI_MESSAGES_H_
