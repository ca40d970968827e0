#include "convert/numbers.h"

#include <array>
#include <bit>
#include <cstring>

#include "hex.h"

namespace flat {
namespace {

// Writes the text of a number whose `count` digits are digit(0) to digit(count - 1), most
// significant first, the last `scale` of them after the point, and digit(first) the first that is
// not 0 (`count` when all are): '-' when negative and not zero, the integer digits from the first
// that is not 0 (a lone '0' when there are none), then '.' and the scale digits. Each character
// goes straight to its place at `out`, and nothing written is read again. Returns the text's size.
template <typename Digit>
std::size_t write_decimal(std::size_t count, std::size_t first, unsigned scale, bool negative,
                          const Digit& digit, char* out) {
  char* p = out;
  if (negative && first < count) *p++ = '-';
  const std::size_t point = count - scale;
  if (first >= point) *p++ = '0';
  for (std::size_t i = first; i < point; ++i) *p++ = digit(i);
  if (scale > 0) {
    *p++ = '.';
    for (std::size_t i = point; i < count; ++i) *p++ = digit(i);
  }
  return static_cast<std::size_t>(p - out);
}

constexpr NumberText fault(NumberFault why, std::size_t at) {
  return {0, why, static_cast<std::uint32_t>(at)};
}

// Zoned decimal.

constexpr std::uint8_t kNoDigit = 0xFF;

enum Sign : std::uint8_t { kNoSign, kPlus, kMinus };

struct SignedDigit {
  std::uint8_t digit = 0;
  Sign sign = kNoSign;
};

// The value of each byte that is a plain digit, kNoDigit for the others.
constexpr std::array<std::uint8_t, 256> digit_table(unsigned char zero) {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNoDigit);
  for (std::uint8_t d = 0; d < 10; ++d) table[zero + d] = d;
  return table;
}
constexpr std::array<std::uint8_t, 256> kEbcdicDigit = digit_table(0xF0);
constexpr std::array<std::uint8_t, 256> kAsciiDigit = digit_table(0x30);

// The digit and the sign of each byte that may carry an overpunched sign.
constexpr std::array<SignedDigit, 256> overpunch_table(bool ebcdic) {
  std::array<SignedDigit, 256> table{};
  for (std::uint8_t d = 0; d < 10; ++d) {
    if (ebcdic) {
      table[0xF0 + d] = {d, kPlus};
      table[0xC0 + d] = {d, kPlus};
      table[0xD0 + d] = {d, kMinus};
    } else {
      table[0x30 + d] = {d, kPlus};
      table[0x70 + d] = {d, kMinus};  // 'p' to 'y'
      if (d > 0) {
        table['A' + d - 1] = {d, kPlus};
        table['J' + d - 1] = {d, kMinus};
      }
    }
  }
  if (!ebcdic) {
    table['{'] = {0, kPlus};
    table['}'] = {0, kMinus};
  }
  return table;
}
constexpr std::array<SignedDigit, 256> kEbcdicOverpunch = overpunch_table(true);
constexpr std::array<SignedDigit, 256> kAsciiOverpunch = overpunch_table(false);

struct ZonedCode {
  const std::array<std::uint8_t, 256>& digit;
  const std::array<SignedDigit, 256>& overpunch;  // also gives every plain digit's value
  unsigned char plus, minus, blank;
};
constexpr ZonedCode kEbcdicZoned{kEbcdicDigit, kEbcdicOverpunch, 0x4E, 0x60, 0x40};
constexpr ZonedCode kAsciiZoned{kAsciiDigit, kAsciiOverpunch, '+', '-', ' '};

NumberText write_zoned(const FieldType& type, const ZonedCode& code, const unsigned char* bytes,
                       char* out) {
  const std::size_t size = type.size;
  const std::size_t digits = type.digits;
  // Where the sign is: a byte of its own before or after the digits, or overpunched on the
  // first digit (SIGN LEADING) or the last (which in a field without S may carry a positive one).
  constexpr std::size_t kNowhere = ~std::size_t{0};
  const bool separate = type.is_signed && type.sign_separate;
  const bool leading = type.is_signed && type.sign_leading;
  const std::size_t sign_at = separate ? (leading ? 0 : size - 1) : kNowhere;
  const std::size_t punched = separate ? kNowhere : leading ? 0 : size - 1;
  const std::size_t from = separate && leading ? 1 : 0;  // the first digit's byte
  // The digits, as the overpunch table reads every digit (and a blank as 0).
  const auto digit = [&](std::size_t i) {
    return static_cast<char>('0' + code.overpunch[bytes[from + i]].digit);
  };
  if (type.blank_when_zero && bytes[0] == code.blank) {
    std::size_t i = 1;
    while (i < size && bytes[i] == code.blank) ++i;
    if (i == size) return {write_decimal(digits, digits, type.scale, false, digit, out)};
  }
  bool negative = false;
  std::size_t first = digits;  // the first digit that is not 0
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char byte = bytes[i];
    std::uint8_t value;
    if (i == sign_at) {
      if (byte != code.plus && byte != code.minus) return fault(NumberFault::bad_sign, i);
      negative = byte == code.minus;
      continue;
    }
    if (i == punched) {
      const SignedDigit sign = code.overpunch[byte];
      if (sign.sign == kNoSign)
        return fault(type.is_signed ? NumberFault::bad_sign : NumberFault::not_a_digit, i);
      negative = sign.sign == kMinus;
      if (negative && !type.is_signed) return fault(NumberFault::negative_unsigned, i);
      value = sign.digit;
    } else {
      value = code.digit[byte];
      if (value == kNoDigit) return fault(NumberFault::not_a_digit, i);
    }
    if (value != 0 && first == digits) first = i - from;
  }
  return {write_decimal(digits, first, type.scale, negative, digit, out)};
}

// Packed decimal.

// Each byte's two nibbles as ASCII digits, for the bytes whose nibbles are both digits.
constexpr std::array<std::array<char, 2>, 256> kNibblePairs = [] {
  std::array<std::array<char, 2>, 256> pairs{};
  for (int b = 0; b < 256; ++b)
    pairs[b] = {static_cast<char>('0' + (b >> 4)), static_cast<char>('0' + (b & 15))};
  return pairs;
}();

// Which bytes hold two digit nibbles (kDigits), and a digit nibble then a sign (kDigitSign).
constexpr std::uint8_t kDigits = 1, kDigitSign = 2;
constexpr std::array<std::uint8_t, 256> kPackedBytes = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (int b = 0; b < 256; ++b)
    if ((b >> 4) <= 9) kinds[b] = (b & 15) <= 9 ? kDigits : kDigitSign;
  return kinds;
}();

// Writes the nibbles [from, to) of `bytes` (nibble 0 the first byte's high one) as digits at
// `p`, two at a time where a byte holds both; returns the end of what it wrote.
char* put_nibbles(const unsigned char* bytes, std::size_t from, std::size_t to, char* p) {
  if (from < to && (from & 1) != 0) *p++ = kNibblePairs[bytes[from++ >> 1]][1];
  for (; from + 2 <= to; from += 2, p += 2)
    std::memcpy(p, kNibblePairs[bytes[from >> 1]].data(), 2);
  if (from < to) *p++ = kNibblePairs[bytes[from >> 1]][0];
  return p;
}

NumberText write_packed(const FieldType& type, const unsigned char* bytes, char* out) {
  const std::size_t size = type.size;
  // Every byte but the last holds two digits; the last a digit and the sign.
  unsigned all = kDigits;
  for (std::size_t i = 0; i + 1 < size; ++i) all &= kPackedBytes[bytes[i]];
  const unsigned last = kPackedBytes[bytes[size - 1]];
  if (all == 0 || last != kDigitSign) {
    for (std::size_t i = 0; i + 1 < size; ++i)
      if (kPackedBytes[bytes[i]] != kDigits) return fault(NumberFault::digit_nibble, i);
    return fault(last == 0 ? NumberFault::digit_nibble : NumberFault::sign_nibble, size - 1);
  }
  // The digits are the nibbles [spare, end): an even number of them leaves the first to spare.
  const std::size_t end = 2 * size - 1;
  const std::size_t spare = end - type.digits;
  if (spare != 0 && (bytes[0] >> 4) != 0) return fault(NumberFault::too_many_digits, 0);
  const unsigned sign = bytes[size - 1] & 15u;
  const bool negative = sign == 0xB || sign == 0xD;
  if (negative && !type.is_signed) return fault(NumberFault::negative_unsigned, size - 1);
  // The first digit that is not 0, from the first byte that is not 0.
  std::size_t first = end;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned byte = i + 1 < size ? bytes[i] : bytes[i] & 0xF0u;
    if (byte != 0) {
      first = 2 * i + ((byte >> 4) == 0 ? 1 : 0);
      break;
    }
  }
  const std::size_t point = end - type.scale;
  char* p = out;
  if (negative && first < end) *p++ = '-';
  if (first >= point) {
    *p++ = '0';
  } else {
    p = put_nibbles(bytes, first, point, p);
  }
  if (type.scale > 0) {
    *p++ = '.';
    p = put_nibbles(bytes, point, end, p);
  }
  return {static_cast<std::size_t>(p - out)};
}

// Binary.

constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

constexpr std::array<std::uint64_t, 20> kPowersOf10 = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// Writes the digits of `value` to end just before `end`, two at a time.
void put_digits(std::uint32_t value, char* end) {
  while (value >= 100) {
    const std::uint32_t rest = value / 100;
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (value - rest * 100)], 2);
    value = rest;
  }
  if (value >= 10) {
    std::memcpy(end - 2, &kDigitPairs[2 * value], 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

// Writes the eight digits of `value` (below 10^8), zeros first, to end just before `end`.
void put_eight_digits(std::uint32_t value, char* end) {
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t rest = value / 100;
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (value - rest * 100)], 2);
    value = rest;
  }
}

// The same for 64 bits, in pieces of eight digits that 32 bits hold, so that a 32-bit target
// divides 64 bits only once or twice.
void put_digits(std::uint64_t value, char* end) {
  while (value > UINT32_MAX) {
    const std::uint64_t rest = value / 100000000u;
    put_eight_digits(static_cast<std::uint32_t>(value - rest * 100000000u), end);
    end -= 8;
    value = rest;
  }
  put_digits(static_cast<std::uint32_t>(value), end);
}

// The number of decimal digits of `value` (1 for 0).
unsigned decimal_digits(std::uint64_t value) {
  if (value == 0) return 1;
  // log10(2) is about 1233 / 4096: a first guess from the bit count, one too small at most.
  const unsigned guess = (static_cast<unsigned>(std::bit_width(value)) * 1233) >> 12;
  return guess + (value >= kPowersOf10[guess] ? 1 : 0);
}

// The binary field's value: its magnitude, and whether it is negative.
struct BinaryValue {
  std::uint64_t magnitude;
  bool negative;
};

BinaryValue binary_value(const FieldType& type, const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < type.size; ++i) value = value << 8 | bytes[i];
  const unsigned bits = 8 * type.size;
  if (!type.is_signed || (value >> (bits - 1)) == 0) return {value, false};
  // Two's complement: the magnitude of the negative value, within the field's bits.
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  return {(~value + 1) & mask, true};
}

NumberText write_binary(const FieldType& type, const unsigned char* bytes, char* out) {
  const BinaryValue value = binary_value(type, bytes);
  if (!type.full_range && value.magnitude >= kPowersOf10[type.digits])
    return fault(NumberFault::too_many_digits, 0);
  // The digits go straight to their places, from the last: the scale's digits (with the zeros
  // before a small value's) after the point, the integer's before it.
  const unsigned scale = type.scale;
  const unsigned length = decimal_digits(value.magnitude);
  const unsigned whole = length > scale ? length - scale : 1;
  char* p = out;
  if (value.negative && value.magnitude != 0) *p++ = '-';
  char* const point = p + whole;
  if (scale == 0) {
    put_digits(value.magnitude, point);
    return {static_cast<std::size_t>(point - out)};
  }
  const std::uint64_t unit = kPowersOf10[scale];
  const std::uint64_t integer = value.magnitude / unit;
  char* const end = point + 1 + scale;
  std::memset(point + 1, '0', scale);
  put_digits(value.magnitude - integer * unit, end);
  *point = '.';
  put_digits(integer, point);
  return {static_cast<std::size_t>(end - out)};
}

// Whether `type` is a number whose size its digits give, as the copybook reader makes them: the
// decoders read nothing else.
bool readable(const FieldType& type) {
  if (type.kind == FieldKind::text || type.digits == 0 || type.digits > kMaxDigits ||
      type.scale > type.digits)
    return false;
  return type.size == number_size(type.kind, type.digits, type.is_signed && type.sign_separate);
}

}  // namespace

NumberText write_number(const FieldType& type, bool ebcdic, std::string_view field, char* out) {
  if (field.empty()) return {};
  if (field.size() < type.size) return fault(NumberFault::cut_short, field.size());
  if (!readable(type)) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
  switch (type.kind) {
    case FieldKind::zoned:
      return write_zoned(type, ebcdic ? kEbcdicZoned : kAsciiZoned, bytes, out);
    case FieldKind::packed:
      return write_packed(type, bytes, out);
    case FieldKind::binary:
      return write_binary(type, bytes, out);
    case FieldKind::text:
      break;
  }
  return {};
}

std::string number_fault_message(const FieldType& type, bool ebcdic, std::string_view field,
                                 const NumberText& result) {
  if (result.fault == NumberFault::cut_short)
    return "the record ends after " + std::to_string(result.at) + " of the field's " +
           std::to_string(type.size) + " bytes";
  if (result.at >= field.size()) return "the field is malformed";
  const auto byte = static_cast<unsigned char>(field[result.at]);
  const std::string where =
      "byte " + hex_byte(byte) + " at offset " + std::to_string(result.at) + " of the field ";
  switch (result.fault) {
    case NumberFault::none:
    case NumberFault::cut_short:
      break;
    case NumberFault::not_a_digit:
      return where + (ebcdic ? "is no digit (F0-F9)" : "is no digit (0x30-0x39)");
    case NumberFault::bad_sign:
      if (type.sign_separate)
        return where + (ebcdic ? "is no sign ('+' 0x4E or '-' 0x60)" : "is no sign ('+' or '-')");
      return where + (ebcdic ? "is no digit with a sign (zones C, D and F)"
                             : "is no digit with a sign (a digit, '{', 'A'-'I', '}', 'J'-'R' or "
                               "'p'-'y')");
    case NumberFault::digit_nibble:
      return where + "holds a digit nibble above 9";
    case NumberFault::sign_nibble:
      return where + "ends in no sign nibble (A to F)";
    case NumberFault::negative_unsigned:
      return where + "holds a negative sign, which the picture without S has no room for";
    case NumberFault::too_many_digits:
      if (type.kind == FieldKind::binary) {
        const BinaryValue value =
            binary_value(type, reinterpret_cast<const unsigned char*>(field.data()));
        return "the value " + std::string(value.negative ? "-" : "") +
               std::to_string(value.magnitude) + " has more digits than the picture's " +
               std::to_string(type.digits) + " (COMP-5 takes the whole range of its bytes)";
      }
      return where + "holds a digit in the nibble that the picture's " +
             std::to_string(type.digits) + " digits leave unused";
  }
  return "the field is malformed";
}

}  // namespace flat
