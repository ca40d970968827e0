// Windows implementation of the library's text conversions (platform/text.h): the system's own
// code page conversions for the ANSI and OEM code pages, WTF-8 for UTF-16.
#include "platform/windows_api.h"

#include <climits>
#include <new>

#include "platform/text.h"
#include "platform/wtf8.h"

namespace flat::platform {
namespace {

// The whole of `text` in `code_page` as UTF-16, as the system converts it (an ill-formed byte
// becomes the code page's default character).
std::wstring widen(std::string_view text, UINT code_page) {
  if (text.empty()) return {};
  if (text.size() > INT_MAX) throw std::bad_alloc();
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  const int n = MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), needed);
  wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return wide;
}

// The units `wide` in `code_page`; `*exact` is cleared unless every unit came through as itself.
std::string narrow(const std::wstring& wide, UINT code_page, bool* exact) {
  if (wide.empty()) return {};
  if (wide.size() > INT_MAX) throw std::bad_alloc();
  const int size = static_cast<int>(wide.size());
  // No best fit: a character that the code page lacks becomes the default character, and the
  // system says that it used it.
  BOOL used_default = FALSE;
  int needed = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                   nullptr, &used_default);
  std::string out;
  if (needed > 0) {
    out.resize(static_cast<std::size_t>(needed));
    used_default = FALSE;
    const int n = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                      out.data(), needed, nullptr, &used_default);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (used_default || n <= 0) *exact = false;
  } else {
    // A code page that takes neither the flag nor the question (UTF-8 as the ANSI code page):
    // converted plainly, and exact where the way back gives the same units.
    needed = WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
      *exact = false;
      return {};
    }
    out.resize(static_cast<std::size_t>(needed));
    const int n = WideCharToMultiByte(code_page, 0, wide.data(), size, out.data(), needed, nullptr,
                                      nullptr);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  // The way back must give the very units: what the system maps one way only is no exact spelling.
  if (*exact && widen(out, code_page) != wide) *exact = false;
  return out;
}

bool starts_with(const std::wstring& text, std::wstring_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string from_host_path(std::string_view path) {
  return from_wide(widen(path, AreFileApisANSI() ? CP_ACP : CP_OEMCP));
}

std::string to_ansi(std::string_view text, bool* lossless) {
  bool exact = true;
  const std::wstring wide = to_wide(text, &exact);
  std::string out = narrow(wide, CP_ACP, &exact);
  if (lossless != nullptr) *lossless = exact;
  return out;
}

bool separator_bytes(std::string_view separator, std::string* bytes) {
  bool exact = false;
  *bytes = to_ansi(separator, &exact);
  if (!exact) bytes->clear();
  return exact;
}

std::string ansi_lacks_phrase() {
  return "holds characters that the ANSI code page (" + std::to_string(GetACP()) +
         ") cannot hold";
}

std::string from_ansi(std::string_view text) { return from_wide(widen(text, CP_ACP)); }

std::string from_wide(std::wstring_view text) { return wtf8_from_utf16(text); }

std::wstring to_wide(std::string_view text, bool* well_formed) {
  std::wstring wide;
  const bool ok = utf16_from_wtf8(text, &wide);
  if (!ok && well_formed != nullptr) *well_formed = false;
  return wide;
}

bool system_path(std::string_view path, std::wstring* out) {
  if (!utf16_from_wtf8(path, out)) return false;
  // A path that already names the system's own namespaces goes as it is.
  if (starts_with(*out, L"\\\\?\\") || starts_with(*out, L"\\\\.\\") || starts_with(*out, L"\\??\\"))
    return true;
  // The length of the full path, its NUL included; 0 where the system finds none, and then the
  // call that takes the path gives the system's own answer.
  const DWORD needed = GetFullPathNameW(out->c_str(), 0, nullptr, nullptr);
  if (needed == 0 || (needed <= MAX_PATH && out->size() < MAX_PATH)) return true;
  std::wstring full(needed, L'\0');
  const DWORD n = GetFullPathNameW(out->c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return true;
  full.resize(n);
  if (full.size() < MAX_PATH || starts_with(full, L"\\\\.\\") || starts_with(full, L"\\\\?\\")) {
    // A long spelling of a short path, or a device: as the system itself resolves it.
    *out = std::move(full);
  } else if (starts_with(full, L"\\\\")) {
    *out = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    *out = L"\\\\?\\" + full;
  }
  return true;
}

}  // namespace flat::platform
