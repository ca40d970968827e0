// The tool's work, once its arguments are in the library's form (platform/text.h): each
// platform's entry point (main_posix.cc, main_windows.cc) hands them over and returns the exit
// status that this gives.
#ifndef FLATCSV_CLI_TOOL_MAIN_H_
#define FLATCSV_CLI_TOOL_MAIN_H_

namespace flat::cli {

int tool_main(int argc, char** argv);

}  // namespace flat::cli

#endif  // FLATCSV_CLI_TOOL_MAIN_H_
