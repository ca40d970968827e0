// Plain reference models of decoded conversions, for the tests and fuzzers of the encodings:
// UTF-8 cut by code points, and single-byte code pages cut by bytes and decoded field by field.
// Written the obvious way; they take a code page's characters from its table (which the tests
// hold to Python's codecs on their own) and share no code with the conversion.
#ifndef FLATCSV_TESTS_REFERENCE_TEXT_H_
#define FLATCSV_TESTS_REFERENCE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/encoding.h"
#include "reference/reference.h"

namespace flat::reference {

// The code points of well-formed UTF-8, and back.
inline std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

inline std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

template <typename Text>
Text trimmed(Text text) {
  const auto blank = [](auto c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  return text.substr(first);
}

// The field of `c` in a line of code points, by the rule of field_of().
inline std::u32string field_of_points(const Column& c, const std::u32string& line) {
  if (c.start < 0 || static_cast<std::size_t>(c.start) >= line.size()) return {};
  if (c.width < 0) return line.substr(static_cast<std::size_t>(c.start));
  return line.substr(static_cast<std::size_t>(c.start), static_cast<std::size_t>(c.width));
}

// Well-formed UTF-8 text data cut by code points: each line decoded, each field taken from its
// code points, encoded again; the record number first, with the separator after it.
inline std::string cut_by_code_points(const std::vector<Column>& columns, const std::string& data,
                                      const std::string& separator, bool counter, bool trim,
                                      const std::string& line_end = "\n") {
  std::string out;
  std::uint64_t number = 0;
  for (const std::string& line : lines_of(data)) {
    if (counter) out += std::to_string(++number) + separator;
    const std::u32string points = code_points(line);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += separator;
      const std::u32string field = field_of_points(columns[i], points);
      out += utf8_of(trim ? trimmed(field) : field);
    }
    out += line_end;
  }
  return out;
}

// Bytes of a single-byte page as UTF-8, through its table; a byte that it has no character for
// as U+FFFD.
inline std::string decoded(const Encoding& encoding, std::string_view bytes) {
  std::string out;
  for (const char byte : bytes) {
    const std::uint32_t entry = (*encoding.code_page)[static_cast<unsigned char>(byte)];
    if (entry == 0) {
      out += kReplacementCharacter;
      continue;
    }
    char utf8[4];
    store_utf8(utf8, entry);
    out.append(utf8, utf8_length(entry));
  }
  return out;
}

// The lines of code page data as its framing makes them: N-byte records, or lines that end at
// the page's line feeds (a CR before one belongs to the line end). No Ctrl-Z ends the data in
// EBCDIC; in the pages on ASCII the first one does.
inline std::vector<std::string> page_lines(const Encoding& encoding, const std::string& data,
                                           std::uint64_t record_length) {
  std::vector<std::string> lines;
  if (record_length > 0) {
    for (std::size_t from = 0; from < data.size(); from += record_length)
      lines.push_back(data.substr(from, record_length));
    return lines;
  }
  if (!encoding.ebcdic) return lines_of(data);
  std::size_t from = 0;
  while (from < data.size()) {
    std::size_t end = from;
    while (end < data.size() && data[end] != '\x25' && data[end] != '\x15') ++end;
    std::string line = data.substr(from, end - from);
    if (end < data.size() && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

// A code page's data cut by bytes and decoded field by field, trimmed of blanks after decoding,
// the record number first with the separator after it.
inline std::string cut_and_decode(const Encoding& encoding, const std::vector<Column>& columns,
                                  const std::string& data, const std::string& separator,
                                  bool counter = false, bool trim = false,
                                  std::uint64_t record_length = 0,
                                  const std::string& line_end = "\n") {
  std::string out;
  std::uint64_t number = 0;
  for (const std::string& line : page_lines(encoding, data, record_length)) {
    if (counter) out += std::to_string(++number) + separator;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += separator;
      const std::string field = decoded(encoding, field_of(columns[i], line));
      out += trim ? trimmed(field) : field;
    }
    out += line_end;
  }
  return out;
}

}  // namespace flat::reference

#endif  // FLATCSV_TESTS_REFERENCE_TEXT_H_
