// WTF-8: UTF-8 widened to spell the lone surrogates that a sequence of UTF-16 code units may
// hold, so that every such sequence, well-formed or not, has exactly one 8-bit spelling and
// converts back to the very same units.
//
// Windows file names are such sequences: the system checks no pairing, and a name that holds a
// lone surrogate must reach the system as it is, or it names another file (a conversion that
// gives U+FFFD in its place opens the file whose name holds U+FFFD). The library keeps its
// Windows paths in this form (platform/text.h).
//
// A surrogate pair is spelled as the 4-byte UTF-8 of its code point, a lone surrogate as the
// 3-byte sequence of its value (ED A0 80 to ED BF BF). A high surrogate's sequence directly before
// a low surrogate's is not WTF-8: that pair has its 4-byte spelling. Well-formed UTF-8 is
// well-formed WTF-8 with the same meaning.
//
// The conversions are templates on the 16-bit code unit (wchar_t on Windows, char16_t anywhere),
// so that the tests of every platform run them.
#ifndef FLATCSV_PLATFORM_WTF8_H_
#define FLATCSV_PLATFORM_WTF8_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace flat::platform {

// The two halves of a surrogate pair: a high surrogate, then a low one.
constexpr bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

namespace wtf8_detail {

constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

inline void append_code_point(std::uint32_t point, std::string* out) {
  if (point < 0x80) {
    out->push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (point >> 6)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// The sequence that starts `text`: its code point (a lone surrogate's value too) and its length;
// a length of 0 means no well-formed sequence starts there, and `*skip` (at least 1) says how many
// bytes the ill-formed part takes: the lead byte and the continuation bytes that could still have
// completed it.
struct Decoded {
  std::uint32_t point = 0;
  std::size_t length = 0;
  std::size_t skip = 1;
};

inline Decoded decode(std::string_view text) {
  const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  Decoded result;
  if (lead < 0x80) {
    result.point = lead;
    result.length = 1;
    return result;
  }
  // The length, the bits of the lead byte, and the range of the second byte, which rules out
  // the overlong forms (E0, F0) and what lies above U+10FFFF (F4). Unlike UTF-8, ED takes the
  // surrogates A0 to BF too.
  std::size_t length;
  std::uint32_t point;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return result;  // a continuation byte, C0 or C1 (overlong by any follower), or F5 to FF
  }
  std::size_t i = 1;
  for (; i < length && i < text.size(); ++i) {
    const unsigned char byte = at(i);
    if (i == 1 ? (byte < low || byte > high) : !is_continuation(byte)) break;
    point = (point << 6) | (byte & 0x3Fu);
  }
  if (i < length) {
    result.skip = i;
    return result;
  }
  result.point = point;
  result.length = length;
  return result;
}

}  // namespace wtf8_detail

// The WTF-8 spelling of `units`: exact for every sequence of 16-bit units.
template <typename Unit>
std::string wtf8_from_utf16(std::basic_string_view<Unit> units) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  using namespace wtf8_detail;
  std::string out;
  out.reserve(units.size() + units.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = static_cast<std::uint16_t>(units[i]);
    if (is_high_surrogate(unit) && i + 1 < units.size()) {
      const std::uint32_t next = static_cast<std::uint16_t>(units[i + 1]);
      if (is_low_surrogate(next)) {
        append_code_point(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), &out);
        ++i;
        continue;
      }
    }
    append_code_point(unit, &out);  // a lone surrogate included
  }
  return out;
}

// The UTF-16 units that the WTF-8 `text` spells, into `*out`. Returns whether `text` is
// well-formed WTF-8; each ill-formed part of it (a byte that starts no sequence, a sequence cut
// short, a high surrogate's sequence directly before a low one's) becomes one U+FFFD.
template <typename Unit>
bool utf16_from_wtf8(std::string_view text, std::basic_string<Unit>* out) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  using namespace wtf8_detail;
  out->clear();
  out->reserve(text.size());
  bool well_formed = true;
  bool after_high = false;  // the last sequence was a lone high surrogate's
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded decoded = decode(text.substr(i));
    if (decoded.length == 0) {
      out->push_back(static_cast<Unit>(0xFFFD));
      well_formed = false;
      after_high = false;
      i += decoded.skip;
      continue;
    }
    const std::uint32_t point = decoded.point;
    if (is_low_surrogate(point) && after_high) {
      // A pair spelled as two surrogates: the high one stands for U+FFFD, so that no pair has
      // two spellings.
      out->back() = static_cast<Unit>(0xFFFD);
      well_formed = false;
    }
    if (point >= 0x10000) {
      out->push_back(static_cast<Unit>(0xD800 + ((point - 0x10000) >> 10)));
      out->push_back(static_cast<Unit>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<Unit>(point));
    }
    after_high = is_high_surrogate(point);
    i += decoded.length;
  }
  return well_formed;
}

}  // namespace flat::platform

#endif  // FLATCSV_PLATFORM_WTF8_H_
