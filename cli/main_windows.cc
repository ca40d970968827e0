// The tool's entry point on Windows: wmain (the program is linked with -municode), so that the
// arguments come as the system holds them, in UTF-16, split by the C runtime's rules as main()'s
// always were. Each becomes the library's form (WTF-8), which reaches every file whatever its
// name; the ANSI arguments of main() lose every character that the ANSI code page lacks, or turn
// it into a look-alike that names another file.
#include <new>
#include <string>
#include <vector>

#include "platform/text.h"
#include "report.h"
#include "tool_main.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  std::vector<char*> pointers;
  try {
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.push_back(flat::platform::from_wide(argv[i]));
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    flat::cli::print_error("out of memory");
    return 1;
  }
  return flat::cli::tool_main(argc, pointers.data());
}
