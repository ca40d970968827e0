// POSIX implementation of the library's text conversions (platform/text.h): paths and names are
// bytes here, taken and handed on as they are.
#include "platform/text.h"

namespace flat::platform {

std::string from_host_path(std::string_view path) { return std::string(path); }

std::string to_ansi(std::string_view text, bool* lossless) {
  if (lossless != nullptr) *lossless = true;
  return std::string(text);
}

bool separator_bytes(std::string_view separator, std::string* bytes) {
  bytes->assign(separator);
  return true;
}

// Never needed here: every text converts exactly.
std::string ansi_lacks_phrase() { return "holds characters that the host's code page cannot hold"; }

}  // namespace flat::platform
