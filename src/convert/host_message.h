// The one line of a message as a host's buffer takes it: NUL-terminated, in the host's form, and
// cut to fit between two characters.
#ifndef FLATCSV_CONVERT_HOST_MESSAGE_H_
#define FLATCSV_CONVERT_HOST_MESSAGE_H_

#include <string_view>

namespace flat {

// Copies `text` (the library's form, UTF-8) into the 8-bit host's buffer of `size` bytes,
// NUL-terminated and in the host's form (Windows: the ANSI code page); text that does not fit is
// cut before the first character that would not fit whole. Nothing for a null buffer.
void give_message(std::string_view text, char* message, int size) noexcept;

#if defined(_WIN32)
// The same into the Unicode host's buffer of `size` UTF-16 units: no lone half of a surrogate
// pair is left at the cut.
void give_wide_message(std::string_view text, wchar_t* message, int size) noexcept;
#endif

}  // namespace flat

#endif  // FLATCSV_CONVERT_HOST_MESSAGE_H_
