// Windows implementation of the tool's terminal and size queries. Paths are in the library's form
// (WTF-8) and reach the system as the file layer hands them on (platform::system_path).
#include "platform/windows_api.h"

#include <algorithm>
#include <cstdio>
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

void write_text(std::FILE* stream, std::string_view text) {
  const DWORD which = stream == stderr ? STD_ERROR_HANDLE
                      : stream == stdout ? STD_OUTPUT_HANDLE
                                         : 0;
  if (which == 0 || !is_console(which)) {
    // A file or a pipe gets UTF-8, as on every other platform.
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // A console shows the bytes of a narrow write in its own code page (the OEM one, 437 or 850 on
  // a Western system), which holds neither UTF-8 nor most characters of a file name: it is given
  // the characters themselves.
  std::fflush(stream);
  const std::wstring wide = platform::to_wide(text);
  const HANDLE console = GetStdHandle(which);
  // Pieces of at most 8 KiB characters, which every console takes in one call.
  constexpr std::size_t kPiece = 8192;
  for (std::size_t done = 0; done < wide.size();) {
    const DWORD piece = static_cast<DWORD>(std::min(wide.size() - done, kPiece));
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + done, piece, &written, nullptr) || written == 0)
      return;
    done += written;
  }
}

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

bool standard_input_bytes_left(std::uint64_t* size) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER length, at, nowhere;
  nowhere.QuadPart = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK ||
      !GetFileSizeEx(input, &length) || length.QuadPart < 0)
    return false;
  // The shell may hand over a file that was partly read already.
  if (!SetFilePointerEx(input, nowhere, &at, FILE_CURRENT) || at.QuadPart < 0) at.QuadPart = 0;
  if (at.QuadPart > length.QuadPart) at.QuadPart = length.QuadPart;
  *size = static_cast<std::uint64_t>(length.QuadPart - at.QuadPart);
  return true;
}

}  // namespace flat::cli
