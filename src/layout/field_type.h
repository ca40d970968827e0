// What the bytes of one field of a mainframe record hold, as a COBOL copybook declares it, and
// the rules that follow from the declaration alone: how many bytes the field takes in the record
// and how many characters its value takes as text. The copybook reader (layout/copybook.h) sets
// the types; the number decoders (convert/numbers.h) read the bytes by them.
#ifndef FLATCSV_LAYOUT_FIELD_TYPE_H_
#define FLATCSV_LAYOUT_FIELD_TYPE_H_

#include <cstdint>

namespace flat {

enum class FieldKind : std::uint8_t {
  text,    // PIC X or A: characters of the data's encoding, one byte each
  zoned,   // PIC 9, USAGE DISPLAY: a digit per byte, the sign in a zone or in a byte of its own
  packed,  // COMP-3, PACKED-DECIMAL: two digits per byte, the sign in the last byte's low nibble
  binary,  // COMP, COMP-4, BINARY, COMP-5: a big-endian integer of 2, 4 or 8 bytes
};

// The most digits that a picture of a number may have.
inline constexpr unsigned kMaxDigits = 18;

struct FieldType {
  FieldKind kind = FieldKind::text;
  std::uint32_t size = 0;  // the field's bytes in the record
  // Numbers: the picture's 9s, before and after its V, and the 9s after the V alone.
  std::uint8_t digits = 0;
  std::uint8_t scale = 0;
  bool is_signed = false;  // the picture starts with S
  // Zoned and signed: the sign goes with the first byte (SIGN LEADING), else with the last; and
  // it is a byte of its own, '+' or '-' (SEPARATE), else it is overpunched on that digit's zone.
  bool sign_leading = false;
  bool sign_separate = false;
  // Binary: the value takes the whole range of its bytes (COMP-5), not only the picture's digits.
  bool full_range = false;
  // Zoned: a field of blanks alone reads as zero (BLANK WHEN ZERO).
  bool blank_when_zero = false;

  friend bool operator==(const FieldType&, const FieldType&) = default;
};

// The bytes of a binary number of `digits` digits: 2 for 1 to 4, 4 for 5 to 9, 8 for 10 to 18.
constexpr std::uint32_t binary_size(unsigned digits) {
  return digits <= 4 ? 2 : digits <= 9 ? 4 : 8;
}

// The bytes of a packed number of `digits` digits: a nibble for each and one for the sign.
constexpr std::uint32_t packed_size(unsigned digits) { return digits / 2 + 1; }

// The bytes of a number of `digits` digits held as `kind` (a zoned one with or without a sign
// byte of its own).
constexpr std::uint32_t number_size(FieldKind kind, unsigned digits, bool sign_separate) {
  switch (kind) {
    case FieldKind::zoned:
      return digits + (sign_separate ? 1 : 0);
    case FieldKind::packed:
      return packed_size(digits);
    case FieldKind::binary:
      return binary_size(digits);
    case FieldKind::text:
      break;
  }
  return 0;
}

// The most digits that a number of `type` holds: its picture's, or for a binary number of the
// whole range of its bytes, those of the largest magnitude that they hold (32768 or 65535: 5;
// 2^31 or 2^32 - 1: 10; 2^63: 19, 2^64 - 1: 20).
constexpr unsigned value_digits(const FieldType& type) {
  if (type.kind != FieldKind::binary || !type.full_range) return type.digits;
  if (type.size == 2) return 5;
  if (type.size == 4) return 10;
  return type.is_signed ? 19 : 20;
}

// The most characters that the field's value takes as text: a text field's bytes; a number's
// '-' (when signed), its integer digits (at least one, "0"), and '.' with its scale digits.
constexpr std::uint32_t text_width(const FieldType& type) {
  if (type.kind == FieldKind::text) return type.size;
  const unsigned whole = value_digits(type) - type.scale;
  return (type.is_signed ? 1u : 0u) + (whole > 0 ? whole : 1u) +
         (type.scale > 0 ? 1u + type.scale : 0u);
}

}  // namespace flat

#endif  // FLATCSV_LAYOUT_FIELD_TYPE_H_
