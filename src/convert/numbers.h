// The numbers of mainframe records written as decimal text: zoned decimal (in EBCDIC or in
// ASCII), packed decimal and big-endian binary integers, each read by its FieldType. The text is
// '-' for a negative value, the integer digits without leading zeros (a lone '0' when there are
// none), then '.' and exactly the picture's scale digits: S9(5)V99 holding -4275 gives "-42.75",
// holding 0 gives "0.00". Zero is written without a sign, also where the bytes hold a negative
// zero (a packed D sign, a '}' overpunch).
//
// What each form accepts:
// - Zoned, EBCDIC: digits F0-F9. The byte that carries an overpunched sign holds a digit in its
//   low nibble and the sign in its zone: C or F positive, D negative (C0-C9 are the characters
//   '{' 'A'-'I', D0-D9 '}' 'J'-'R'). A separate sign is '+' (4E) or '-' (60).
// - Zoned, ASCII: digits 0x30-0x39. An overpunched sign byte is a digit (positive), one of
//   '{' 'A'-'I' (+0 to +9) or '}' 'J'-'R' (-0 to -9), as EBCDIC's overpunches read once the data
//   was moved as text, or one of 'p'-'y' (0x70-0x79, -0 to -9), as ASCII COBOL compilers write a
//   negative digit. A separate sign is '+' or '-'.
// - Zoned without S: every byte a digit; the last may also carry a positive overpunch (zone C,
//   or '{' 'A'-'I'). A negative overpunch there is malformed: the picture has no sign.
// - Zoned with BLANK WHEN ZERO: a field of blanks alone (40, or 0x20 in ASCII) reads as zero.
// - Packed: digit nibbles 0-9, the last nibble the sign: A, C, E, F positive, B, D negative (a
//   picture without S takes the positive ones only). An even number of digits leaves the first
//   nibble unused: it must be 0.
// - Binary: 2, 4 or 8 bytes, big-endian, two's complement when signed. COMP, COMP-4 and BINARY
//   hold at most the picture's digits (as compilers store them by default, TRUNC(STD)): a larger
//   magnitude is malformed, and names COMP-5. COMP-5 (FieldType::full_range) takes every value of
//   its bytes, up to 20 digits for 8 unsigned bytes; setting full_range on a COMP field reads it
//   as a compiler with TRUNC(BIN) stores it.
//
// The decoders allocate nothing, read the field's bytes before they write, and write only the
// text, each character once, into the caller's buffer.
#ifndef FLATCSV_CONVERT_NUMBERS_H_
#define FLATCSV_CONVERT_NUMBERS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "layout/field_type.h"

namespace flat {

// The most bytes of text that a number of any type gives: text_width() of its type, at most 21
// ("-0." and 18 digits, or 20 digits with a point).
inline constexpr std::size_t kMostNumberText = 21;

// Why a number's bytes are malformed.
enum class NumberFault : std::uint8_t {
  none,
  cut_short,          // the record ends inside the field (`at`: the first byte that is missing)
  not_a_digit,        // zoned: the byte is no digit
  bad_sign,           // zoned: the byte that carries the sign holds no signed digit, or the
                      // separate sign is neither '+' nor '-'
  digit_nibble,       // packed: a digit nibble is above 9
  sign_nibble,        // packed: the last nibble is a digit, no sign
  negative_unsigned,  // a negative sign in a field whose picture has no S
  too_many_digits,    // more digits than the picture's: a packed number's unused first nibble is
                      // not 0, or a binary value's magnitude is 10^digits or more (`at` is 0)
};

struct NumberText {
  std::size_t size = 0;  // the text's bytes at the output; 0 with a fault
  NumberFault fault = NumberFault::none;
  std::uint32_t at = 0;  // with a fault: the byte at fault, as an offset within the field
};

// Writes the value of `field`, the bytes of a field of `type` (a number: zoned, packed or
// binary), as text at `out`: its bytes alone, at most text_width(type) of them. Zoned digits and
// signs are those of EBCDIC when `ebcdic`, else of ASCII. An empty `field` (a record that ends
// before the field) gives empty text; a field of fewer bytes than type.size is cut_short, and
// bytes past type.size are not read. With a fault nothing is written. A type that is no number of
// the size that its digits give (layout/field_type.h) writes nothing.
NumberText write_number(const FieldType& type, bool ebcdic, std::string_view field, char* out);

// What is wrong with `field` (as write_number() read it, with `result`), for a message that
// places the field: "byte 0xC1 at offset 3 of the field is no packed decimal digit nibble".
std::string number_fault_message(const FieldType& type, bool ebcdic, std::string_view field,
                                 const NumberText& result);

}  // namespace flat

#endif  // FLATCSV_CONVERT_NUMBERS_H_
