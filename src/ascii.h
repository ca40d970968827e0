// The ASCII rules that the readers of names and words share: letter case, where names compare
// or fold without regard to it (option words, encodings, COBOL words, Windows file names), and
// blanks, which trim takes off a field's ends and the option words' reader off each word.
#ifndef FLATCSV_ASCII_H_
#define FLATCSV_ASCII_H_

#include <string>
#include <string_view>

namespace flat {

// A to Z as a to z, and the other way round; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

inline std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

inline std::string ascii_uppered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Whether `a` and `b` are the same but for the letter case of A to Z.
constexpr bool same_in_any_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// A blank: a space or a tab.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// `text` without its leading and trailing blanks.
constexpr std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// White space as the C library's isspace() finds it in the "C" locale, which atoi() skips: a
// space, a tab, LF, VT, FF or CR.
constexpr bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace flat

#endif  // FLATCSV_ASCII_H_
