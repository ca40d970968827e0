#include "convert/host_message.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "convert/encoding.h"
#include "platform/text.h"
#include "platform/wtf8.h"

namespace flat {

void give_message(std::string_view text, char* message, int size) noexcept {
  if (message == nullptr || size <= 0) return;
  const auto room = static_cast<std::size_t>(size) - 1;
  std::string host;
  try {
    // Every character gives at least one byte: no more than `room` of them can fit.
    std::string_view cut = text;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < cut.size(); ++i) {
      if (!utf8_continuation(cut[i]) && characters++ == room) {
        cut = cut.substr(0, i);
        break;
      }
    }
    for (;;) {
      host = platform::to_ansi(cut, nullptr);
      if (host.size() <= room) break;
      std::size_t end = cut.size() - 1;
      while (end > 0 && utf8_continuation(cut[end])) --end;
      cut = cut.substr(0, end);
    }
  } catch (...) {
    host.clear();
  }
  std::memcpy(message, host.data(), host.size());
  message[host.size()] = '\0';
}

#if defined(_WIN32)
void give_wide_message(std::string_view text, wchar_t* message, int size) noexcept {
  if (message == nullptr || size <= 0) return;
  std::wstring wide;
  try {
    wide = platform::to_wide(text);
  } catch (...) {
  }
  std::size_t length = wide.size();
  if (length >= static_cast<std::size_t>(size)) {
    length = static_cast<std::size_t>(size) - 1;
    if (length > 0 && platform::is_low_surrogate(wide[length]) &&
        platform::is_high_surrogate(wide[length - 1]))
      --length;
  }
  std::wmemcpy(message, wide.data(), length);
  message[length] = L'\0';
}
#endif

}  // namespace flat
