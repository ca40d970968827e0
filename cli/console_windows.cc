// Windows implementation of the tool's terminal and size queries. Paths are in the library's form
// (WTF-8) and reach the system as the file layer hands them on (platform::system_path).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "console.h"
#include "platform/text.h"

namespace flat::cli {
namespace {

// A console answers GetConsoleMode; a file, a pipe or the NUL device do not.
bool is_console(DWORD which) {
  DWORD mode;
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool standard_error_is_terminal() { return is_console(STD_ERROR_HANDLE); }

bool standard_output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

bool regular_file_size(const char* path, std::uint64_t* size) {
  std::wstring wide;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!platform::system_path(path, &wide) ||
      !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return false;
  *size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return true;
}

// The tool reads no standard input on Windows.
bool standard_input_bytes_left(std::uint64_t*) { return false; }

}  // namespace flat::cli
