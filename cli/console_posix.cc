// POSIX implementation of the tool's terminal and size queries.
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"

namespace flat::cli {

void write_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

bool standard_error_is_terminal() { return ::isatty(2) == 1; }

bool standard_output_is_terminal() { return ::isatty(1) == 1; }

bool regular_file_size(const char* path, std::uint64_t* size) {
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool standard_input_bytes_left(std::uint64_t* size) {
  struct stat st;
  if (::fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The shell may hand over a file that was partly read already.
  off_t at = ::lseek(0, 0, SEEK_CUR);
  if (at < 0) at = 0;
  if (at > st.st_size) at = st.st_size;
  *size = static_cast<std::uint64_t>(st.st_size - at);
  return true;
}

}  // namespace flat::cli
