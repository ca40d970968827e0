// What the tool's progress line asks of the system: whether the standard streams are terminals,
// and how many bytes a data file holds. One file per platform, as the library's file layer.
#ifndef FLATCSV_CLI_CONSOLE_H_
#define FLATCSV_CLI_CONSOLE_H_

#include <cstdint>

namespace flat::cli {

// Whether standard error, or standard output, is a terminal (on Windows, a console).
bool standard_error_is_terminal();
bool standard_output_is_terminal();

// Whether `path` names a regular file, and if so its size in `*size`. Pipes, devices, folders
// and paths that do not exist give false.
bool regular_file_size(const char* path, std::uint64_t* size);

// Whether standard input reads a regular file, and if so how many bytes are left in it from
// where it stands, in `*size`. False wherever the tool does not read standard input.
bool standard_input_bytes_left(std::uint64_t* size);

}  // namespace flat::cli

#endif  // FLATCSV_CLI_CONSOLE_H_
