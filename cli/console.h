// What the tool's progress line asks of the system: whether the standard streams are terminals,
// and how many bytes a data file holds. One file per platform, as the library's file layer.
#ifndef FLATCSV_CLI_CONSOLE_H_
#define FLATCSV_CLI_CONSOLE_H_

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace flat::cli {

// Writes `text` (the library's form of text: UTF-8) to `stream`, standard output or standard
// error, so that a person can read it: on a Windows console as UTF-16 (WriteConsoleW), whatever
// the console's code page; everywhere else (a POSIX terminal, a file or a pipe on any platform) as
// the text's own bytes, UTF-8. What the stream held before is written first.
void write_text(std::FILE* stream, std::string_view text);

// Whether standard error, or standard output, is a terminal (on Windows, a console).
bool standard_error_is_terminal();
bool standard_output_is_terminal();

// Whether `path` names a regular file, and if so its size in `*size`. Pipes, devices, folders
// and paths that do not exist give false.
bool regular_file_size(const char* path, std::uint64_t* size);

// Whether standard input reads a regular file, and if so how many bytes are left in it from
// where it stands, in `*size`. False for a pipe, a terminal or a device.
bool standard_input_bytes_left(std::uint64_t* size);

}  // namespace flat::cli

#endif  // FLATCSV_CLI_CONSOLE_H_
