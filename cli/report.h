// How the tool tells a person what went wrong: one line on standard error.
#ifndef FLATCSV_CLI_REPORT_H_
#define FLATCSV_CLI_REPORT_H_

#include <cstdio>
#include <string>

#include "console.h"

namespace flat::cli {

// Prints "flatcsv: " and `message` as one line on standard error (see write_text()).
inline void print_error(const std::string& message) {
  write_text(stderr, "flatcsv: " + message + "\n");
  std::fflush(stderr);
}

}  // namespace flat::cli

#endif  // FLATCSV_CLI_REPORT_H_
