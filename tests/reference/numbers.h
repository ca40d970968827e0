// A plain reference model of the number decoders, for differential tests and fuzzers: it reads a
// field's bytes through their hex spelling and lists of characters, does its arithmetic on
// decimal strings, and shares no code with the library.
#ifndef FLATCSV_TESTS_REFERENCE_NUMBERS_H_
#define FLATCSV_TESTS_REFERENCE_NUMBERS_H_

#include <cstdio>
#include <string>

#include "convert/numbers.h"
#include "layout/field_type.h"

namespace flat::reference {

struct Number {
  std::string text;  // the number as text, when fault is none
  NumberFault fault = NumberFault::none;
  std::size_t at = 0;
};

inline std::string hex_digits(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", c);
    hex += two;
  }
  return hex;
}

inline bool decimal_char(char c) { return c >= '0' && c <= '9'; }

// `digits` (decimal, most significant first) as the decoders write it: a '-' when negative and
// not zero, the integer part without leading zeros ("0" for none), then '.' and `scale` digits.
inline std::string decimal_text(std::string digits, unsigned scale, bool negative) {
  while (digits.size() < scale + 1u) digits.insert(digits.begin(), '0');
  std::string whole = digits.substr(0, digits.size() - scale);
  const std::string fraction = digits.substr(digits.size() - scale);
  whole.erase(0, whole.find_first_not_of('0'));
  if (whole.empty()) whole = "0";
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  return (negative && !zero ? "-" : "") + whole + (scale > 0 ? "." + fraction : "");
}

// Decimal string arithmetic for binary values.
inline std::string times_add(const std::string& decimal, unsigned factor, unsigned add) {
  std::string out;
  unsigned carry = add;
  for (auto it = decimal.rbegin(); it != decimal.rend(); ++it) {
    const unsigned value = static_cast<unsigned>(*it - '0') * factor + carry;
    out.insert(out.begin(), static_cast<char>('0' + value % 10));
    carry = value / 10;
  }
  for (; carry > 0; carry /= 10) out.insert(out.begin(), static_cast<char>('0' + carry % 10));
  out.erase(0, out.find_first_not_of('0'));
  return out.empty() ? "0" : out;
}

inline std::string minus(const std::string& a, const std::string& b) {  // a >= b
  std::string out = a;
  int borrow = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t ai = out.size() - 1 - i;
    int digit = out[ai] - '0' - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    borrow = digit < 0 ? 1 : 0;
    out[ai] = static_cast<char>('0' + (digit + 10) % 10);
  }
  out.erase(0, out.find_first_not_of('0'));
  return out.empty() ? "0" : out;
}

inline Number malformed(NumberFault fault, std::size_t at) { return {"", fault, at}; }

// EBCDIC zoned: through the two hex digits of each byte.
struct ZonedByte {
  bool digit = false;  // a digit at all (with any sign)
  int value = 0;
  bool plain = false;  // a digit without sign (zone F)
  bool positive = false, negative = false;
};

inline ZonedByte ebcdic_zoned(unsigned char byte) {
  const std::string hex = hex_digits(std::string(1, static_cast<char>(byte)));
  ZonedByte out;
  if (!decimal_char(hex[1])) return out;
  out.value = hex[1] - '0';
  out.plain = hex[0] == 'F';
  out.positive = hex[0] == 'C' || hex[0] == 'F';
  out.negative = hex[0] == 'D';
  out.digit = out.positive || out.negative;
  return out;
}

// ASCII zoned: through lists of the characters of each convention.
inline ZonedByte ascii_zoned(unsigned char byte) {
  static const std::string kPlain = "0123456789";
  static const std::string kPositive = "{ABCDEFGHI";
  static const std::string kNegative = "}JKLMNOPQR";
  static const std::string kNegativeLow = "pqrstuvwxy";
  ZonedByte out;
  const char c = static_cast<char>(byte);
  for (const std::string* list : {&kPlain, &kPositive, &kNegative, &kNegativeLow}) {
    const std::size_t at = list->find(c);
    if (at == std::string::npos) continue;
    out.digit = true;
    out.value = static_cast<int>(at);
    out.plain = list == &kPlain;
    out.positive = list == &kPlain || list == &kPositive;
    out.negative = !out.positive;
  }
  return out;
}

inline Number zoned(const FieldType& type, bool ebcdic, const std::string& bytes) {
  const auto read = [ebcdic](char c) {
    return ebcdic ? ebcdic_zoned(static_cast<unsigned char>(c))
                  : ascii_zoned(static_cast<unsigned char>(c));
  };
  const char blank = ebcdic ? '\x40' : ' ';
  if (type.blank_when_zero && bytes.find_first_not_of(blank) == std::string::npos)
    return {decimal_text("0", type.scale, false)};
  std::string digits;
  bool negative = false;
  if (type.is_signed && type.sign_separate) {
    const char plus = ebcdic ? '\x4E' : '+', minus_sign = ebcdic ? '\x60' : '-';
    const std::size_t sign_at = type.sign_leading ? 0 : bytes.size() - 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i == sign_at) {
        if (bytes[i] != plus && bytes[i] != minus_sign) return malformed(NumberFault::bad_sign, i);
        negative = bytes[i] == minus_sign;
        continue;
      }
      const ZonedByte b = read(bytes[i]);
      if (!b.plain) return malformed(NumberFault::not_a_digit, i);
      digits += static_cast<char>('0' + b.value);
    }
    return {decimal_text(digits, type.scale, negative)};
  }
  const std::size_t sign_at = type.is_signed && type.sign_leading ? 0 : bytes.size() - 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const ZonedByte b = read(bytes[i]);
    if (i != sign_at) {
      if (!b.plain) return malformed(NumberFault::not_a_digit, i);
    } else if (!b.digit) {
      return malformed(type.is_signed ? NumberFault::bad_sign : NumberFault::not_a_digit, i);
    } else if (b.negative && !type.is_signed) {
      return malformed(NumberFault::negative_unsigned, i);
    } else {
      negative = b.negative;
    }
    digits += static_cast<char>('0' + b.value);
  }
  return {decimal_text(digits, type.scale, negative)};
}

// Packed: the hex spelling is the digits and, last, the sign.
inline Number packed(const FieldType& type, const std::string& bytes) {
  const std::string hex = hex_digits(bytes);
  for (std::size_t i = 0; i + 1 < hex.size(); ++i)
    if (!decimal_char(hex[i])) return malformed(NumberFault::digit_nibble, i / 2);
  const char sign = hex.back();
  if (decimal_char(sign)) return malformed(NumberFault::sign_nibble, bytes.size() - 1);
  std::string digits = hex.substr(0, hex.size() - 1);
  if (digits.size() > type.digits) {
    if (digits[0] != '0') return malformed(NumberFault::too_many_digits, 0);
    digits.erase(0, 1);
  }
  const bool negative = sign == 'B' || sign == 'D';
  if (negative && !type.is_signed)
    return malformed(NumberFault::negative_unsigned, bytes.size() - 1);
  return {decimal_text(digits, type.scale, negative)};
}

// Binary: the value in decimal, byte by byte, and a negative one's magnitude as 256^n less it.
inline Number binary(const FieldType& type, const std::string& bytes) {
  std::string value = "0", range = "1";
  for (unsigned char c : bytes) {
    value = times_add(value, 256, c);
    range = times_add(range, 256, 0);
  }
  const bool negative = type.is_signed && (static_cast<unsigned char>(bytes[0]) & 0x80) != 0;
  const std::string magnitude = negative ? minus(range, value) : value;
  if (!type.full_range && magnitude.size() > type.digits && magnitude != "0")
    return malformed(NumberFault::too_many_digits, 0);
  return {decimal_text(magnitude, type.scale, negative)};
}

inline Number number(const FieldType& type, bool ebcdic, const std::string& bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() < type.size) return malformed(NumberFault::cut_short, bytes.size());
  const std::string field = bytes.substr(0, type.size);
  switch (type.kind) {
    case FieldKind::zoned:
      return zoned(type, ebcdic, field);
    case FieldKind::packed:
      return packed(type, field);
    case FieldKind::binary:
      return binary(type, field);
    case FieldKind::text:
      break;
  }
  return {};
}

}  // namespace flat::reference

#endif  // FLATCSV_TESTS_REFERENCE_NUMBERS_H_
