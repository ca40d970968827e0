// The standard streams where the tool does not offer them (Windows): "-" stays an ordinary file
// name there, so nothing here is ever called.
#include "platform/standard_streams.h"

namespace flat::platform {
namespace {

// What every call answers: the operation is not supported (ERROR_NOT_SUPPORTED on Windows).
constexpr Error kNotSupported = 50;

}  // namespace

bool has_standard_streams() { return false; }

Error standard_stream_id(StandardStream, FileId*, bool* is_file) {
  *is_file = false;
  return kNotSupported;
}

Error StandardInput::read(char*, std::size_t, std::size_t* got) {
  *got = 0;
  return kNotSupported;
}

Error StandardOutput::write(const char*, std::size_t) { return kNotSupported; }

}  // namespace flat::platform
