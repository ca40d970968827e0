// The standard streams where the tool does not offer them (Windows): "-" stays an ordinary file
// name there, so nothing here is ever called.
#include "standard_streams.h"

namespace flat::cli {
namespace {

// What every call answers: the operation is not supported (ERROR_NOT_SUPPORTED on Windows).
constexpr platform::Error kNotSupported = 50;

}  // namespace

bool has_standard_streams() { return false; }

// Windows gives a file that the tool opens a handle of its own, never the place of a closed
// standard stream, and the tool's writes to a closed stream go nowhere.
void keep_standard_streams_open() {}
bool standard_stream_closed(int) { return false; }

platform::Error standard_stream_id(StandardStream, platform::FileId*, bool* is_file) {
  *is_file = false;
  return kNotSupported;
}

Status StandardInput::read(char*, std::size_t, std::size_t* got) {
  *got = 0;
  return Status::read_failed(File::data, kNotSupported);
}

std::uint64_t StandardInput::size_hint() const { return kUnknownSize; }

Status StandardOutput::write(const char*, std::size_t) {
  return Status::write_failed(File::output, kNotSupported);
}

}  // namespace flat::cli
