// How the tool tells a person what went wrong: one line on standard error.
#ifndef FLATCSV_CLI_REPORT_H_
#define FLATCSV_CLI_REPORT_H_

#include <cstdio>
#include <string>

namespace flat::cli {

// Prints "flatcsv: " and `message` as one line on standard error.
inline void print_error(const std::string& message) {
  std::fprintf(stderr, "flatcsv: %s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace flat::cli

#endif  // FLATCSV_CLI_REPORT_H_
