// Bytes in hexadecimal as the messages show them: two capital digits, after "0x" ("0x8D"), after
// "\x" in text shown for a terminal ("\x1B"), or alone in a row of bytes ("00 02 00 00").
#ifndef FLATCSV_HEX_H_
#define FLATCSV_HEX_H_

#include <string>

namespace flat {

// The two digits of `byte`: "8D".
inline std::string hex_digits(unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

// "0x8D".
inline std::string hex_byte(unsigned char byte) { return "0x" + hex_digits(byte); }

}  // namespace flat

#endif  // FLATCSV_HEX_H_
