// Text as the library holds it, and as hosts and the system hand it over.
//
// Inside the library every path and every name is an 8-bit string, on every platform. On POSIX it
// is the bytes that the system takes. On Windows it is WTF-8 (platform/wtf8.h): UTF-8 that also
// spells lone surrogates, so that every name the system can hold has one spelling, which
// converts back to the very UTF-16 it came from. The 8-bit entry points convert their strings
// into this form where they take them, the Unicode ones (Windows) theirs, and the file layer
// turns it into what the system's ...W functions take. The conversions live here.
#ifndef FLATCSV_PLATFORM_TEXT_H_
#define FLATCSV_PLATFORM_TEXT_H_

#include <string>
#include <string_view>

namespace flat::platform {

// A path (or file name) that an 8-bit entry point was given, in the library's form. Windows: read
// as the system's ...A file functions read it, in the ANSI code page, or in the OEM code page
// while the process has called SetFileApisToOEM(). Elsewhere: the bytes as they are.
std::string from_host_path(std::string_view path);

// `text` (the library's form) as an 8-bit host spells it. Windows: in the ANSI code page, where a
// character that the code page lacks, a lone surrogate or an ill-formed byte becomes the code
// page's default character ('?'), never a look-alike (no best fit). Elsewhere: the bytes as they
// are. `*lossless`, if not null, tells whether every character came through exactly.
std::string to_ansi(std::string_view text, bool* lossless);

// The separator of a call that was given Unicode strings (flatsepW, the tool on Windows): the
// bytes that the 8-bit call would be given, to_ansi(separator). False where the ANSI code page
// cannot hold it exactly: the call must then fail before it touches any file. Elsewhere: the
// bytes as they are.
bool separator_bytes(std::string_view separator, std::string* bytes);

// The same for a call whose output is UTF-8 where `utf8_output` (it names an encoding): then the
// separator's own UTF-8, which that output holds whatever it is.
inline bool separator_bytes(std::string_view separator, bool utf8_output, std::string* bytes) {
  if (!utf8_output) return separator_bytes(separator, bytes);
  bytes->assign(separator);
  return true;
}

// Why a text that to_ansi() cannot carry exactly cannot be used, as a phrase to follow its name:
// "holds characters that the ANSI code page (1252) cannot hold".
std::string ansi_lacks_phrase();

#if defined(_WIN32)
// Text in the ANSI code page (CP_ACP), in the library's form.
std::string from_ansi(std::string_view text);

// UTF-16 in the library's form: exact, lone surrogates included.
std::string from_wide(std::wstring_view text);

// The library's form as UTF-16: exact for well-formed WTF-8 (everything that from_ansi(),
// from_wide() and from_host_path() give); each ill-formed part becomes U+FFFD, and then
// `*well_formed`, if not null, is set to false.
std::wstring to_wide(std::string_view text, bool* well_formed = nullptr);

// A path as the system's ...W functions take it: UTF-16, with the prefix \\?\ (\\?\UNC\ before
// \\server\share) on a full path (GetFullPathNameW) of MAX_PATH characters or more, which they
// would refuse without it. Every other path is passed on as it is, so that the system reads it as
// it always has (the prefix would turn off its handling of "..", "/", trailing dots and device
// names). False for a path that is not well-formed WTF-8: no file has that name.
bool system_path(std::string_view path, std::wstring* out);
#endif

}  // namespace flat::platform

#endif  // FLATCSV_PLATFORM_TEXT_H_
