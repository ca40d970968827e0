#include "convert/numbers.h"

#include <array>
#include <bit>
#include <cstring>

#include "hex.h"

namespace flat {
namespace {

// A number's digits as ASCII, most significant first, ending at kDigitsEnd with '0' before them,
// so that every decoder writes its digits right-aligned and one formatter takes them from there.
// The bytes after kDigitsEnd let the formatter copy in fixed-size pieces.
constexpr std::size_t kDigitsEnd = 32;
constexpr std::size_t kMostDigits = 20;  // 2^64 - 1

struct Digits {
  char at[64];
  Digits() { std::memset(at, '0', sizeof at); }
  char* last(std::size_t count) { return at + kDigitsEnd - count; }
};

// Writes the digits as the text of a number with `scale` digits after the point: '-' when
// negative and not zero, the integer digits without leading zeros (one '0' if none), then '.'
// and the scale digits. Returns the text's size; writes up to kNumberRoom bytes at `out`.
std::size_t write_decimal(const Digits& digits, unsigned scale, bool negative, char* out) {
  const char* d = digits.at;
  // The first digit that is not '0', eight at a time: bytes before kDigitsEnd - kMostDigits hold
  // no digit.
  std::size_t first = kDigitsEnd;
  for (std::size_t i = (kDigitsEnd - kMostDigits) / 8 * 8; i < kDigitsEnd; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, d + i, sizeof word);
    word ^= 0x3030303030303030u;
    if (word != 0) {
      const int zero_bits = std::endian::native == std::endian::little ? std::countr_zero(word)
                                                                       : std::countl_zero(word);
      first = i + static_cast<std::size_t>(zero_bits) / 8;
      break;
    }
  }
  const bool zero = first == kDigitsEnd;
  const std::size_t point = kDigitsEnd - scale;
  if (first >= point) first = point - 1;
  char* p = out;
  *p = '-';
  p += negative && !zero ? 1 : 0;
  std::memcpy(p, d + first, 32);
  p += point - first;
  if (scale == 0) return static_cast<std::size_t>(p - out);
  *p = '.';
  std::memcpy(p + 1, d + point, 32);
  return static_cast<std::size_t>(p - out) + 1 + scale;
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
  const std::array<SignedDigit, 256>& overpunch;
  unsigned char plus, minus, blank;
};
constexpr ZonedCode kEbcdicZoned{kEbcdicDigit, kEbcdicOverpunch, 0x4E, 0x60, 0x40};
constexpr ZonedCode kAsciiZoned{kAsciiDigit, kAsciiOverpunch, '+', '-', ' '};

// Copies the plain digits bytes[from, to) to `d` + from as ASCII; returns the offset of the first
// byte that is no digit, or `to`.
std::size_t plain_digits(const ZonedCode& code, const unsigned char* bytes, std::size_t from,
                         std::size_t to, char* d) {
  for (std::size_t i = from; i < to; ++i) {
    const std::uint8_t value = code.digit[bytes[i]];
    if (value == kNoDigit) return i;
    d[i] = static_cast<char>('0' + value);
  }
  return to;
}

NumberText write_zoned(const FieldType& type, const ZonedCode& code, const unsigned char* bytes,
                       char* out) {
  const std::size_t size = type.size;
  Digits digits;
  if (type.blank_when_zero && bytes[0] == code.blank) {
    std::size_t i = 1;
    while (i < size && bytes[i] == code.blank) ++i;
    if (i == size) return {write_decimal(digits, type.scale, false, out)};
  }
  bool negative = false;
  if (type.is_signed && type.sign_separate) {
    // The digits, and the sign in a byte of its own before or after them.
    const std::size_t sign_at = type.sign_leading ? 0 : size - 1;
    const std::size_t from = type.sign_leading ? 1 : 0;
    if (type.sign_leading && bytes[0] != code.plus && bytes[0] != code.minus)
      return fault(NumberFault::bad_sign, 0);
    // Offsets within the field map to the digit buffer so that the digits end at kDigitsEnd.
    char* d = digits.last(type.digits) - from;
    if (std::size_t bad = plain_digits(code, bytes, from, from + type.digits, d);
        bad != from + type.digits)
      return fault(NumberFault::not_a_digit, bad);
    if (bytes[sign_at] != code.plus && bytes[sign_at] != code.minus)
      return fault(NumberFault::bad_sign, sign_at);
    negative = bytes[sign_at] == code.minus;
  } else {
    // The digits, one of which carries the sign in its zone: the first with SIGN LEADING, else
    // the last (which in a field without S may carry a positive one).
    const std::size_t punched = type.is_signed && type.sign_leading ? 0 : size - 1;
    char* d = digits.last(size);
    const SignedDigit sign = code.overpunch[bytes[punched]];
    const NumberFault no_sign = type.is_signed ? NumberFault::bad_sign : NumberFault::not_a_digit;
    if (punched == 0 && sign.sign == kNoSign) return fault(no_sign, 0);
    const std::size_t from = punched == 0 ? 1 : 0;
    const std::size_t to = punched == 0 ? size : size - 1;
    if (std::size_t bad = plain_digits(code, bytes, from, to, d); bad != to)
      return fault(NumberFault::not_a_digit, bad);
    if (sign.sign == kNoSign) return fault(no_sign, punched);
    negative = sign.sign == kMinus;
    if (negative && !type.is_signed) return fault(NumberFault::negative_unsigned, punched);
    d[punched] = static_cast<char>('0' + sign.digit);
  }
  return {write_decimal(digits, type.scale, negative, out)};
}

// Packed decimal.

NumberText write_packed(const FieldType& type, const unsigned char* bytes, char* out) {
  const std::size_t size = type.size;
  const std::size_t nibbles = 2 * size - 1;
  Digits digits;
  char* d = digits.last(nibbles);
  for (std::size_t i = 0; i + 1 < size; ++i) {
    const unsigned high = bytes[i] >> 4, low = bytes[i] & 15u;
    if (high > 9 || low > 9) return fault(NumberFault::digit_nibble, i);
    d[2 * i] = static_cast<char>('0' + high);
    d[2 * i + 1] = static_cast<char>('0' + low);
  }
  const unsigned high = bytes[size - 1] >> 4, sign = bytes[size - 1] & 15u;
  if (high > 9) return fault(NumberFault::digit_nibble, size - 1);
  if (sign <= 9) return fault(NumberFault::sign_nibble, size - 1);
  d[nibbles - 1] = static_cast<char>('0' + high);
  // An even number of digits leaves the first nibble to spare.
  if (nibbles > type.digits && d[0] != '0') return fault(NumberFault::too_many_digits, 0);
  const bool negative = sign == 0xB || sign == 0xD;
  if (negative && !type.is_signed) return fault(NumberFault::negative_unsigned, size - 1);
  return {write_decimal(digits, type.scale, negative, out)};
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

// Writes the digits of `value` to end just before `end`, over the '0's of a digit buffer.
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

// The same for 64 bits, in pieces of eight digits that 32 bits hold, so that a 32-bit target
// divides 64 bits only once or twice.
void put_digits(std::uint64_t value, char* end) {
  while (value > UINT32_MAX) {
    const std::uint64_t rest = value / 100000000u;
    put_digits(static_cast<std::uint32_t>(value - rest * 100000000u), end);
    end -= 8;
    value = rest;
  }
  put_digits(static_cast<std::uint32_t>(value), end);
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
  if (!type.full_range && type.digits < kPowersOf10.size() &&
      value.magnitude >= kPowersOf10[type.digits])
    return fault(NumberFault::too_many_digits, 0);
  Digits digits;
  put_digits(value.magnitude, digits.at + kDigitsEnd);
  return {write_decimal(digits, type.scale, value.negative, out)};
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
