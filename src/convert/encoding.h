// The text encodings that data may come in, found by name, and what the conversion needs to turn
// them into UTF-8: for each single-byte code page a table that gives every byte's character as
// UTF-8, which bytes end lines, and checks, counts and steps over UTF-8 text.
//
// The tables come from scripts/generate_code_pages.py (src/convert/code_pages.inc): each byte
// becomes the character that Python's codec of the same name decodes it to, and cp1047, which
// Python lacks, as glibc's iconv decodes IBM1047. Nothing here asks the system for a table.
#ifndef FLATCSV_CONVERT_ENCODING_H_
#define FLATCSV_CONVERT_ENCODING_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace flat {

// A code page's table: one entry for each byte value, the byte's character as UTF-8.
//
//   bits  0- 7  the first byte of the character's UTF-8
//   bits  8-15  the second byte (0 when the character has fewer)
//   bits 16-23  the third byte (0 when the character has fewer)
//   bits 24-31  the number of UTF-8 bytes: 1 to 3; 0 when the byte has no character in the page
//
// The characters of these pages all lie in the Basic Multilingual Plane, so three bytes are
// enough and the count has the top byte to itself. Stored as four little-endian bytes (see
// store_utf8()), an entry writes the character's bytes in their order, then bytes that the next
// character overwrites: a decoder advances its output by the count alone. An entry of 0 is the
// only one with a count of 0; byte 0x00 itself is 0x01000000 (U+0000, one byte).
using CodePageTable = std::array<std::uint32_t, 256>;

// The most UTF-8 bytes that one byte of a code page becomes.
inline constexpr std::size_t kMaxCodePageUtf8 = 3;

// The number of UTF-8 bytes of an entry, 0 when its byte has no character.
constexpr std::size_t utf8_length(std::uint32_t entry) { return entry >> 24; }

// Writes the four bytes of `entry` to `out` (which needs room for four), the character's UTF-8
// first: the first utf8_length(entry) bytes at `out` are the character.
inline void store_utf8(char* out, std::uint32_t entry) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &entry, 4);
  } else {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(entry >> (8 * i));
  }
}

struct Encoding {
  std::string_view name;                      // canonical: lower case, as find_encoding() folds
  std::span<const std::string_view> aliases;  // the other names it is found by, folded alike
  const CodePageTable* code_page;             // nullptr for UTF-8
  // EBCDIC: lines end at 0x25 (LF) or 0x15 (NL). Otherwise the page is ASCII-based: bytes 0x00
  // to 0x7F are the ASCII characters themselves (the generator checks it, so pure ASCII may be
  // copied as it is), and lines end at 0x0A.
  bool ebcdic;

  bool utf8() const { return code_page == nullptr; }
};

// The encoding named `name` (its canonical name or an alias), in any ASCII letter case and with
// '_' read as '-' ("UTF_8", "Windows-1252", "IBM037"); nullptr for a name that none has.
const Encoding* find_encoding(std::string_view name);

// Every encoding, in the order that lists show them: utf-8 first, the ASCII-based code pages,
// then the EBCDIC ones.
std::span<const Encoding> all_encodings();

struct Decoded {
  std::size_t read;     // bytes of the input decoded
  std::size_t written;  // UTF-8 bytes written for them
};

// Writes the UTF-8 of each byte of `bytes`, its character in `page`, to `out`, which needs room
// for kMaxCodePageUtf8 * bytes.size() bytes; stops before the first byte that has no character
// (`read` is then its offset, else bytes.size()). Bytes of `out` past `written` may have changed.
Decoded decode_code_page(const CodePageTable& page, std::string_view bytes, char* out);

// UTF-8, as RFC 3629 defines it: no overlong forms, no surrogates (U+D800 to U+DFFF), nothing
// above U+10FFFF.

// U+FFFD, which stands in for a byte that cannot be decoded.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Whether `byte` can only continue a sequence (10xxxxxx): in well-formed text, an offset falls
// between two characters exactly when the byte there is no continuation byte.
constexpr bool utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length (1 to 4) of the well-formed sequence that `text` starts with; 0 when `text` is empty,
// starts with a byte that begins none, or ends before the sequence does.
constexpr std::size_t utf8_sequence_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  // The range of the second byte, which rules out the overlong forms (E0, F0), the surrogates
  // (ED) and what lies above U+10FFFF (F4); later bytes are any continuation byte.
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;  // a continuation byte, C0 or C1 (overlong by any follower), or F5 to FF
  }
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!utf8_continuation(text[i])) return 0;
  return length;
}

// The offset of the first byte of `text` that begins no well-formed sequence (a sequence cut
// short by the end of `text` included), or text.size() when the whole of `text` is well-formed.
std::size_t utf8_find_invalid(std::string_view text);

// Whether `text` is a well-formed sequence cut short: 1 to 3 bytes that more bytes could make
// into a character ("\xC3", "\xE2\x82", "\xF0\x9F\x98"), as where a width ends inside a
// character, or a block of input ends inside one. False for an empty `text`.
bool utf8_truncated(std::string_view text);

// Characters are counted alike in any text: one begins at offset 0 and at every byte that is no
// continuation byte. In well-formed text they are its code points; a stray continuation byte
// counts with the character before it (or as one of its own at offset 0).

// The number of characters of `text`.
std::size_t utf8_count(std::string_view text);

// The offset just past the first `characters` characters of `text`: where the next one begins,
// or text.size() when `text` has no more. utf8_advance(text, utf8_count(text)) is text.size(),
// and in well-formed text every offset that it returns falls between two characters.
std::size_t utf8_advance(std::string_view text, std::size_t characters);

}  // namespace flat

#endif  // FLATCSV_CONVERT_ENCODING_H_
