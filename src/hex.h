// A byte as the messages show it: "0x8D".
#ifndef FLATCSV_HEX_H_
#define FLATCSV_HEX_H_

#include <string>

namespace flat {

inline std::string hex_byte(unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

}  // namespace flat

#endif  // FLATCSV_HEX_H_
