// The number decoders against tables of bytes and texts, and against the reference model of
// tests/reference/numbers.h: every sign nibble, every byte where a zoned number's sign or digit
// goes, the limits of each binary size and of the pictures' digits, scales of 0 to 18, 1 to 18
// digits, and random fields both well-formed and not.
#include "convert/numbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "reference/numbers.h"

namespace flat {
namespace {

FieldType number(FieldKind kind, unsigned digits, unsigned scale, bool is_signed,
                 bool sign_separate = false) {
  FieldType type;
  type.kind = kind;
  type.digits = static_cast<std::uint8_t>(digits);
  type.scale = static_cast<std::uint8_t>(scale);
  type.is_signed = is_signed;
  type.sign_separate = sign_separate;
  type.size = number_size(kind, digits, sign_separate);
  return type;
}

FieldType zoned(unsigned digits, unsigned scale, bool is_signed, bool leading = false,
                bool separate = false) {
  FieldType type = number(FieldKind::zoned, digits, scale, is_signed, separate);
  type.sign_leading = leading;
  return type;
}

FieldType packed(unsigned digits, unsigned scale, bool is_signed) {
  return number(FieldKind::packed, digits, scale, is_signed);
}

FieldType binary(unsigned digits, unsigned scale, bool is_signed, bool full_range = false) {
  FieldType type = number(FieldKind::binary, digits, scale, is_signed);
  type.full_range = full_range;
  return type;
}

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// ASCII digits as EBCDIC ones.
std::string ebcdic_digits(std::string_view digits) {
  std::string bytes;
  for (char c : digits) bytes += static_cast<char>(0xF0 + (c - '0'));
  return bytes;
}

struct Got {
  std::string text;
  NumberFault fault = NumberFault::none;
  std::size_t at = 0;
};

// Decodes `bytes`, and checks on the way that nothing is written but the text, which fits the
// width of its type.
Got decode(const FieldType& type, bool ebcdic, const std::string& bytes) {
  char out[kMostNumberText + 16];
  std::memset(out, '\xAA', sizeof out);
  const NumberText result = write_number(type, ebcdic, bytes, out);
  for (std::size_t i = result.size; i < sizeof out; ++i)
    EXPECT_EQ(out[i], '\xAA') << "written past the text at " << i;
  if (result.fault == NumberFault::none) {
    EXPECT_LE(result.size, text_width(type));
  }
  return {std::string(out, result.size), result.fault, result.at};
}

std::string describe(const FieldType& type, bool ebcdic, const std::string& bytes) {
  static const char* const kKinds[] = {"text", "zoned", "packed", "binary"};
  return std::string(kKinds[static_cast<int>(type.kind)]) + " digits " +
         std::to_string(type.digits) + " scale " + std::to_string(type.scale) +
         (type.is_signed ? " signed" : "") + (type.sign_leading ? " leading" : "") +
         (type.sign_separate ? " separate" : "") + (type.full_range ? " full range" : "") +
         (ebcdic ? " ebcdic" : " ascii") + " bytes " + reference::hex_digits(bytes);
}

// The decoder and the reference agree on `bytes`; returns what the decoder gave.
Got expect_as_reference(const FieldType& type, bool ebcdic, const std::string& bytes) {
  SCOPED_TRACE(describe(type, ebcdic, bytes));
  const Got got = decode(type, ebcdic, bytes);
  const reference::Number want = reference::number(type, ebcdic, bytes);
  EXPECT_EQ(got.fault, want.fault);
  if (want.fault == NumberFault::none) {
    EXPECT_EQ(got.text, want.text);
  } else {
    EXPECT_EQ(got.at, want.at);
    EXPECT_EQ(got.text, "");
  }
  return got;
}

struct TextCase {
  const char* what;
  FieldType type;
  bool ebcdic;
  std::string bytes;
  std::string text;
};

TEST(Numbers, WriteTheTextOfTheirValue) {
  const TextCase cases[] = {
      {"S9(5)V99 COMP-3 -4275", packed(7, 2, true), true, from_hex("0004275D"), "-42.75"},
      {"S9(5)V99 COMP-3 0", packed(7, 2, true), true, from_hex("0000000C"), "0.00"},
      {"a negative zero has no sign", packed(7, 2, true), true, from_hex("0000000D"), "0.00"},
      {"S9(5)V99 zoned -4275", zoned(7, 2, true), true, from_hex("F0F0F0F4F2F7D5"), "-42.75"},
      {"S9(5)V99 ASCII zoned -4275", zoned(7, 2, true), false, "000427N", "-42.75"},
      {"S9(5)V99 COMP -4275", binary(7, 2, true), true, from_hex("FFFFEF4D"), "-42.75"},
      {"SV99 COMP-3 5", packed(2, 2, true), true, from_hex("005C"), "0.05"},
      {"V9(9) zoned", zoned(9, 9, false), true, ebcdic_digits("000000001"), "0.000000001"},
      {"9(3) zoned 7", zoned(3, 0, false), true, ebcdic_digits("007"), "7"},
      {"9 COMP-3 0", packed(1, 0, false), true, from_hex("0F"), "0"},
      {"S9(18) COMP-3 largest", packed(18, 0, true), true, from_hex("0999999999999999999D"),
       "-999999999999999999"},
      {"S9(17) COMP-3 largest", packed(17, 0, true), true, from_hex("99999999999999999C"),
       "99999999999999999"},
      {"S9(4) COMP -1", binary(4, 0, true), true, from_hex("FFFF"), "-1"},
      {"9(18) zoned", zoned(18, 4, false), false, "123456789012345678", "12345678901234.5678"},
      {"S9(3) leading overpunch", zoned(3, 0, true, true), true, from_hex("D1F2F3"), "-123"},
      {"S9(3) leading separate", zoned(3, 0, true, true, true), true, from_hex("60F1F2F3"), "-123"},
      {"S9(3) trailing separate", zoned(3, 0, true, false, true), false, "123+", "123"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Got got = expect_as_reference(c.type, c.ebcdic, c.bytes);
    EXPECT_EQ(got.fault, NumberFault::none);
    EXPECT_EQ(got.text, c.text);
  }
}

TEST(Numbers, ReadEverySignNibble) {
  for (bool is_signed : {true, false}) {
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
      SCOPED_TRACE("sign nibble " + std::to_string(nibble) + (is_signed ? " signed" : ""));
      const std::string bytes = {'\x12', static_cast<char>(0x30 | nibble)};
      const Got got = expect_as_reference(packed(3, 0, is_signed), true, bytes);
      const bool negative = nibble == 0xB || nibble == 0xD;
      if (nibble <= 9) {
        EXPECT_EQ(got.fault, NumberFault::sign_nibble);
        EXPECT_EQ(got.at, 1u);
      } else if (negative && !is_signed) {
        EXPECT_EQ(got.fault, NumberFault::negative_unsigned);
        EXPECT_EQ(got.at, 1u);
      } else {
        EXPECT_EQ(got.text, negative ? "-123" : "123");
      }
    }
  }
}

TEST(Numbers, RefuseADigitNibbleAbove9AndADigitInTheSpareNibble) {
  // S9(9) COMP-3: five bytes, nine digit nibbles; each nibble in turn set to A to F.
  for (std::size_t nibble = 0; nibble < 9; ++nibble) {
    for (unsigned value = 10; value < 16; ++value) {
      std::string hex =
          "12345678"
          "9C";
      hex[nibble] = "0123456789ABCDEF"[value];
      const Got got = expect_as_reference(packed(9, 0, true), true, from_hex(hex));
      EXPECT_EQ(got.fault, NumberFault::digit_nibble) << hex;
      EXPECT_EQ(got.at, nibble / 2) << hex;
    }
  }
  // S9(4) COMP-3: three bytes, whose first nibble the picture leaves unused.
  EXPECT_EQ(expect_as_reference(packed(4, 0, true), true, from_hex("01234C")).text, "1234");
  const Got spare = expect_as_reference(packed(4, 0, true), true, from_hex("11234C"));
  EXPECT_EQ(spare.fault, NumberFault::too_many_digits);
  EXPECT_EQ(spare.at, 0u);
  EXPECT_EQ(expect_as_reference(packed(4, 0, true), true, from_hex("A1234C")).fault,
            NumberFault::digit_nibble);
}

// The text that a sign byte gives after the digits "12", by the conventions that the decoders
// document, written out here byte by byte.
struct SignByte {
  unsigned char byte;
  const char* text;  // nullptr: no sign
};

std::vector<SignByte> ebcdic_sign_bytes() {
  std::vector<SignByte> bytes;
  static const char* const kPositive[] = {"120", "121", "122", "123", "124",
                                          "125", "126", "127", "128", "129"};
  static const char* const kNegative[] = {"-120", "-121", "-122", "-123", "-124",
                                          "-125", "-126", "-127", "-128", "-129"};
  for (unsigned d = 0; d < 10; ++d) {
    bytes.push_back({static_cast<unsigned char>(0xC0 + d), kPositive[d]});
    bytes.push_back({static_cast<unsigned char>(0xD0 + d), kNegative[d]});
    bytes.push_back({static_cast<unsigned char>(0xF0 + d), kPositive[d]});
    bytes.push_back({static_cast<unsigned char>(0xA0 + d), nullptr});
    bytes.push_back({static_cast<unsigned char>(0xB0 + d), nullptr});
    bytes.push_back({static_cast<unsigned char>(0xE0 + d), nullptr});
  }
  bytes.push_back({0x40, nullptr});  // a blank
  bytes.push_back({0xCA, nullptr});
  return bytes;
}

std::vector<SignByte> ascii_sign_bytes() {
  return {{'{', "120"},   {'A', "121"},   {'B', "122"},   {'C', "123"},    {'D', "124"},
          {'E', "125"},   {'F', "126"},   {'G', "127"},   {'H', "128"},    {'I', "129"},
          {'}', "-120"},  {'J', "-121"},  {'K', "-122"},  {'L', "-123"},   {'M', "-124"},
          {'N', "-125"},  {'O', "-126"},  {'P', "-127"},  {'Q', "-128"},   {'R', "-129"},
          {'p', "-120"},  {'q', "-121"},  {'r', "-122"},  {'s', "-123"},   {'t', "-124"},
          {'u', "-125"},  {'v', "-126"},  {'w', "-127"},  {'x', "-128"},   {'y', "-129"},
          {'0', "120"},   {'5', "125"},   {'9', "129"},   {' ', nullptr},  {'S', nullptr},
          {'z', nullptr}, {'o', nullptr}, {'@', nullptr}, {0xC1, nullptr}, {0x00, nullptr}};
}

TEST(Numbers, ReadEveryOverpunchCharacter) {
  for (bool ebcdic : {true, false}) {
    const std::string twelve = ebcdic ? ebcdic_digits("12") : "12";
    for (const SignByte& sign : ebcdic ? ebcdic_sign_bytes() : ascii_sign_bytes()) {
      SCOPED_TRACE(reference::hex_digits(std::string(1, static_cast<char>(sign.byte))));
      const std::string byte(1, static_cast<char>(sign.byte));
      // Trailing, in a signed field.
      const Got trailing = expect_as_reference(zoned(3, 0, true), ebcdic, twelve + byte);
      if (sign.text == nullptr) {
        EXPECT_EQ(trailing.fault, NumberFault::bad_sign);
        EXPECT_EQ(trailing.at, 2u);
      } else {
        EXPECT_EQ(trailing.text, sign.text);
      }
      // Leading: the same sign, on the first digit.
      const Got leading = expect_as_reference(zoned(3, 0, true, true), ebcdic, byte + twelve);
      if (sign.text == nullptr) {
        EXPECT_EQ(leading.fault, NumberFault::bad_sign);
        EXPECT_EQ(leading.at, 0u);
      } else {
        const std::string text = sign.text;
        const bool negative = text[0] == '-';
        const int value = std::stoi(text.substr(negative ? 3 : 2) + "12");
        EXPECT_EQ(leading.text, (negative ? "-" : "") + std::to_string(value));
      }
      // Without S: the positive ones only.
      const Got unsigned_field = expect_as_reference(zoned(3, 0, false), ebcdic, twelve + byte);
      if (sign.text == nullptr) {
        EXPECT_EQ(unsigned_field.fault, NumberFault::not_a_digit);
      } else if (sign.text[0] == '-') {
        EXPECT_EQ(unsigned_field.fault, NumberFault::negative_unsigned);
      } else {
        EXPECT_EQ(unsigned_field.text, sign.text);
      }
    }
  }
}

TEST(Numbers, ReadEveryByteWhereASignOrADigitGoes) {
  for (bool ebcdic : {true, false}) {
    const std::string one = ebcdic ? ebcdic_digits("1") : "1";
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      // As a digit, in the middle, with every form of sign around it.
      for (const FieldType& type :
           {zoned(3, 0, true), zoned(3, 1, false), zoned(3, 0, true, true),
            zoned(3, 2, true, true, true), zoned(3, 0, true, false, true)}) {
        const std::string digits = one + byte + one;
        std::string bytes = digits;
        if (type.sign_separate) {
          const std::string plus = ebcdic ? "\x4E" : "+";
          bytes = type.sign_leading ? plus + digits : digits + plus;
        }
        const Got got = expect_as_reference(type, ebcdic, bytes);
        const bool digit = ebcdic ? b >= 0xF0 && b <= 0xF9 : b >= '0' && b <= '9';
        EXPECT_EQ(got.fault == NumberFault::none, digit) << b;
      }
      // As the sign, in each place.
      expect_as_reference(zoned(2, 0, true), ebcdic, one + byte);
      expect_as_reference(zoned(2, 1, false), ebcdic, one + byte);
      expect_as_reference(zoned(2, 0, true, true), ebcdic, byte + one);
      expect_as_reference(zoned(2, 0, true, true, true), ebcdic, byte + one + one);
      expect_as_reference(zoned(2, 0, true, false, true), ebcdic, one + one + byte);
      // As the last byte of a packed number, and as another.
      expect_as_reference(packed(3, 0, true), ebcdic, "\x12" + byte);
      expect_as_reference(packed(3, 0, false), ebcdic, byte + "\x1C");
    }
  }
}

TEST(Numbers, ReadSeparateSigns) {
  const TextCase cases[] = {
      {"EBCDIC leading +", zoned(3, 0, true, true, true), true, from_hex("4EF1F2F3"), "123"},
      {"EBCDIC leading -", zoned(3, 0, true, true, true), true, from_hex("60F1F2F3"), "-123"},
      {"EBCDIC trailing -", zoned(3, 1, true, false, true), true, from_hex("F1F2F360"), "-12.3"},
      {"ASCII leading -", zoned(3, 0, true, true, true), false, "-123", "-123"},
      {"ASCII trailing +", zoned(3, 0, true, false, true), false, "007+", "7"},
      {"ASCII -0", zoned(3, 0, true, false, true), false, "000-", "0"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(expect_as_reference(c.type, c.ebcdic, c.bytes).text, c.text);
  }
  struct Bad {
    const char* what;
    FieldType type;
    bool ebcdic;
    std::string bytes;
    NumberFault fault;
    std::size_t at;
  };
  const Bad bad[] = {
      {"an ASCII sign in EBCDIC", zoned(3, 0, true, true, true), true, from_hex("2DF1F2F3"),
       NumberFault::bad_sign, 0},
      {"a blank for +", zoned(3, 0, true, true, true), false, " 123", NumberFault::bad_sign, 0},
      {"an overpunch with a separate sign", zoned(3, 0, true, false, true), true,
       from_hex("F1F2C34E"), NumberFault::not_a_digit, 2},
      {"a digit where the trailing sign goes", zoned(3, 0, true, false, true), false, "1234",
       NumberFault::bad_sign, 3},
      {"the first bad byte is named", zoned(3, 0, true, false, true), false, "1x3x",
       NumberFault::not_a_digit, 1},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    const Got got = expect_as_reference(c.type, c.ebcdic, c.bytes);
    EXPECT_EQ(got.fault, c.fault);
    EXPECT_EQ(got.at, c.at);
  }
}

TEST(Numbers, ReadTheLimitsOfEveryBinarySize) {
  struct Limit {
    FieldType type;
    const char* hex;
    const char* text;  // nullptr: too many digits for the picture
  };
  const Limit limits[] = {
      // COMP-5: the whole range of 2, 4 and 8 bytes.
      {binary(4, 0, true, true), "7FFF", "32767"},
      {binary(4, 0, true, true), "8000", "-32768"},
      {binary(4, 0, true, true), "8001", "-32767"},
      {binary(4, 0, true, true), "FFFF", "-1"},
      {binary(4, 0, true, true), "0000", "0"},
      {binary(4, 0, false, true), "FFFF", "65535"},
      {binary(4, 0, false, true), "8000", "32768"},
      {binary(9, 0, true, true), "7FFFFFFF", "2147483647"},
      {binary(9, 0, true, true), "80000000", "-2147483648"},
      {binary(9, 0, true, true), "FFFFFFFF", "-1"},
      {binary(9, 0, false, true), "FFFFFFFF", "4294967295"},
      {binary(18, 0, true, true), "7FFFFFFFFFFFFFFF", "9223372036854775807"},
      {binary(18, 0, true, true), "8000000000000000", "-9223372036854775808"},
      {binary(18, 0, true, true), "FFFFFFFFFFFFFFFF", "-1"},
      {binary(18, 0, false, true), "FFFFFFFFFFFFFFFF", "18446744073709551615"},
      {binary(18, 0, false, true), "0000000100000000", "4294967296"},
      {binary(18, 2, false, true), "FFFFFFFFFFFFFFFF", "184467440737095516.15"},
      {binary(7, 2, true, true), "80000000", "-21474836.48"},
      {binary(4, 4, true, true), "8000", "-3.2768"},
      // COMP: at most the picture's digits.
      {binary(4, 0, true), "270F", "9999"},
      {binary(4, 0, true), "2710", nullptr},
      {binary(4, 0, true), "D8F1", "-9999"},
      {binary(4, 0, true), "D8F0", nullptr},
      {binary(4, 0, false), "FFFF", nullptr},
      {binary(1, 0, false), "0009", "9"},
      {binary(1, 0, false), "000A", nullptr},
      {binary(9, 0, true), "3B9AC9FF", "999999999"},
      {binary(9, 0, true), "3B9ACA00", nullptr},
      {binary(9, 0, true), "C4653601", "-999999999"},
      {binary(10, 0, false), "00000002540BE3FF", "9999999999"},
      {binary(10, 0, false), "00000002540BE400", nullptr},
      {binary(18, 0, true), "0DE0B6B3A763FFFF", "999999999999999999"},
      {binary(18, 0, true), "0DE0B6B3A7640000", nullptr},
      {binary(18, 0, true), "F21F494C589C0001", "-999999999999999999"},
      {binary(18, 0, true), "F21F494C589C0000", nullptr},
      {binary(18, 0, true), "8000000000000000", nullptr},
      {binary(18, 0, false), "FFFFFFFFFFFFFFFF", nullptr},
  };
  for (const Limit& limit : limits) {
    const Got got = expect_as_reference(limit.type, true, from_hex(limit.hex));
    if (limit.text == nullptr) {
      EXPECT_EQ(got.fault, NumberFault::too_many_digits) << limit.hex;
      EXPECT_EQ(got.at, 0u);
    } else {
      EXPECT_EQ(got.text, limit.text) << limit.hex;
    }
  }
}

// The bytes of `value` (below 2^64 in magnitude), big-endian in `size` bytes, two's complement
// when negative.
std::string binary_bytes(std::uint64_t magnitude, bool negative, std::size_t size) {
  const std::uint64_t bits = negative ? ~magnitude + 1 : magnitude;
  std::string bytes;
  for (std::size_t i = size; i-- > 0;) bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(Numbers, HoldEveryPictureToItsDigits) {
  std::uint64_t largest = 0;  // 10^digits - 1
  for (unsigned digits = 1; digits <= kMaxDigits; ++digits) {
    largest = largest * 10 + 9;
    SCOPED_TRACE(std::to_string(digits) + " digits");
    const std::string nines(digits, '9');
    for (bool negative : {false, true}) {
      const std::string sign = negative ? "-" : "";
      const FieldType comp = binary(digits, 0, true);
      EXPECT_EQ(expect_as_reference(comp, true, binary_bytes(largest, negative, comp.size)).text,
                sign + nines);
      if (largest + 1 < (std::uint64_t{1} << (8 * comp.size - 1))) {
        EXPECT_EQ(
            expect_as_reference(comp, true, binary_bytes(largest + 1, negative, comp.size)).fault,
            NumberFault::too_many_digits);
      }
      // Packed and zoned hold every picture's nines.
      const std::string packed_hex = (digits % 2 == 0 ? "0" : "") + nines + (negative ? "D" : "C");
      EXPECT_EQ(expect_as_reference(packed(digits, 0, true), true, from_hex(packed_hex)).text,
                sign + nines);
      const std::string zoned_ascii = nines.substr(0, digits - 1) + (negative ? 'R' : 'I');
      EXPECT_EQ(expect_as_reference(zoned(digits, 0, true), false, zoned_ascii).text, sign + nines);
    }
  }
}

TEST(Numbers, WriteEveryScale) {
  // 123456789 at scales 0 to 9, in each form.
  for (unsigned scale = 0; scale <= 9; ++scale) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    std::string text = "123456789";
    if (scale > 0) text.insert(9 - scale, ".");
    if (scale == 9) text = "0" + text;
    EXPECT_EQ(expect_as_reference(packed(9, scale, true), true, from_hex("123456789D")).text,
              "-" + text);
    EXPECT_EQ(expect_as_reference(zoned(9, scale, false), true, ebcdic_digits("123456789")).text,
              text);
    EXPECT_EQ(expect_as_reference(binary(9, scale, false), true, from_hex("075BCD15")).text, text);
    EXPECT_EQ(expect_as_reference(binary(9, scale, true, true), true, from_hex("075BCD15")).text,
              text);
  }
  // Scales up to 18, and more scale digits than the value has.
  for (unsigned scale = 10; scale <= kMaxDigits; ++scale) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const std::string fraction = std::string(scale - 1, '0') + "5";
    EXPECT_EQ(
        expect_as_reference(packed(18, scale, true), true, from_hex("0000000000000000005D")).text,
        "-0." + fraction);
    EXPECT_EQ(expect_as_reference(binary(18, scale, true), true, from_hex("FFFFFFFFFFFFFFFB")).text,
              "-0." + fraction);
  }
}

// A random well-formed field of `type` and the text it must give, written the other way round:
// from the digits to the bytes.
struct Sample {
  std::string bytes, text;
};

Sample random_sample(const FieldType& type, bool ebcdic, std::mt19937_64& random) {
  std::string digits;
  const unsigned count = value_digits(type);
  // Runs of zeros and of nines now and then, for the leading zeros and the limits.
  const unsigned shape = static_cast<unsigned>(random() % 4);
  for (unsigned i = 0; i < count; ++i)
    digits += shape == 0 ? '0' : shape == 1 ? '9' : static_cast<char>('0' + random() % 10);
  if (shape == 0 && count > 0) digits.back() = static_cast<char>('0' + random() % 10);
  bool negative = type.is_signed && random() % 2 == 0;
  Sample sample;
  switch (type.kind) {
    case FieldKind::packed: {
      static const char kPositive[] = "ACEF", kNegative[] = "BD";
      std::string hex = (count % 2 == 0 ? "0" : "") + digits;
      hex += negative ? kNegative[random() % 2] : kPositive[random() % 4];
      sample.bytes = from_hex(hex);
      break;
    }
    case FieldKind::zoned: {
      std::string bytes = ebcdic ? ebcdic_digits(digits) : digits;
      if (type.is_signed && type.sign_separate) {
        const std::string sign = ebcdic ? (negative ? "\x60" : "\x4E") : (negative ? "-" : "+");
        bytes = type.sign_leading ? sign + bytes : bytes + sign;
      } else if (type.is_signed || random() % 2 == 0) {
        // Overpunched: a signed byte of the negative or positive zone.
        const std::size_t at = type.is_signed && type.sign_leading ? 0 : bytes.size() - 1;
        const int digit = digits[at] - '0';
        if (ebcdic) {
          bytes[at] = static_cast<char>((negative ? 0xD0 : random() % 2 ? 0xC0 : 0xF0) + digit);
        } else if (negative) {
          bytes[at] = random() % 2 ? "}JKLMNOPQR"[digit] : static_cast<char>('p' + digit);
        } else {
          bytes[at] = random() % 2 ? "{ABCDEFGHI"[digit] : static_cast<char>('0' + digit);
        }
      }
      sample.bytes = bytes;
      break;
    }
    case FieldKind::binary: {
      // Full-range values are drawn over the bytes' range, which the digits may pass.
      const unsigned bits = 8 * type.size - (type.is_signed ? 1 : 0);
      const std::uint64_t most = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
      std::uint64_t magnitude = 0;
      for (char c : digits) {
        if (magnitude > (most - 9) / 10) {
          magnitude = most;
          break;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (magnitude > most + (negative ? 1 : 0)) magnitude = most;
      sample.bytes = binary_bytes(magnitude, negative, type.size);
      digits = std::to_string(magnitude);
      break;
    }
    case FieldKind::text:
      break;
  }
  // The text, from the digits.
  std::string whole =
      digits.size() > type.scale ? digits.substr(0, digits.size() - type.scale) : "";
  std::string fraction = digits.substr(whole.size());
  fraction.insert(0, type.scale - fraction.size(), '0');
  whole.erase(0, whole.find_first_not_of('0'));
  if (whole.empty()) whole = "0";
  if (digits.find_first_not_of('0') == std::string::npos) negative = false;
  sample.text = (negative ? "-" : "") + whole + (type.scale > 0 ? "." + fraction : "");
  return sample;
}

TEST(Numbers, ReadRandomValuesOfEveryDigitCount) {
  std::mt19937_64 random(0x5eed2901);
  for (unsigned digits = 1; digits <= kMaxDigits; ++digits) {
    for (unsigned scale = 0; scale <= digits; scale += digits > 9 ? 3 : 1) {
      const bool flags[] = {false, true};
      for (bool is_signed : flags) {
        std::vector<FieldType> types = {
            packed(digits, scale, is_signed), binary(digits, scale, is_signed),
            binary(digits, scale, is_signed, true), zoned(digits, scale, is_signed)};
        if (is_signed) {
          types.push_back(zoned(digits, scale, true, true));
          types.push_back(zoned(digits, scale, true, true, true));
          types.push_back(zoned(digits, scale, true, false, true));
        }
        for (const FieldType& type : types) {
          for (bool ebcdic : flags) {
            for (int n = 0; n < 12; ++n) {
              const Sample sample = random_sample(type, ebcdic, random);
              const Got got = expect_as_reference(type, ebcdic, sample.bytes);
              ASSERT_EQ(got.fault, NumberFault::none) << describe(type, ebcdic, sample.bytes);
              ASSERT_EQ(got.text, sample.text) << describe(type, ebcdic, sample.bytes);
            }
          }
        }
      }
    }
  }
}

TEST(Numbers, AgreeWithTheReferenceOnRandomBytes) {
  std::mt19937_64 random(0x5eed2902);
  for (int n = 0; n < 100000; ++n) {
    const unsigned digits = 1 + static_cast<unsigned>(random() % kMaxDigits);
    const unsigned scale = static_cast<unsigned>(random() % (digits + 1));
    const bool is_signed = random() % 2 == 0;
    FieldType type;
    switch (random() % 5) {
      case 0:
        type = packed(digits, scale, is_signed);
        break;
      case 1:
        type = binary(digits, scale, is_signed, random() % 2 == 0);
        break;
      default:
        type = zoned(digits, scale, is_signed, is_signed && random() % 2 == 0,
                     is_signed && random() % 3 == 0);
        type.blank_when_zero = !is_signed && random() % 4 == 0;
        break;
    }
    const bool ebcdic = random() % 2 == 0;
    // Bytes that are mostly digits in one code or the other, so that faults fall anywhere.
    std::string bytes;
    for (std::size_t i = 0; i < type.size; ++i) {
      const unsigned pick = static_cast<unsigned>(random() % 8);
      bytes += static_cast<char>(pick == 0  ? random() % 256
                                 : pick < 4 ? (ebcdic ? 0xF0 : 0x30) + random() % 10
                                 : pick < 6 ? (random() % 10) * 16 + random() % 10
                                            : 0xC0 + random() % 0x3A);
    }
    if (random() % 16 == 0) bytes.resize(static_cast<std::size_t>(random() % (type.size + 1)));
    expect_as_reference(type, ebcdic, bytes);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(Numbers, FitTheirTextInTheMostThatAnyTypeTakes) {
  std::uint32_t widest = 0;
  for (unsigned digits = 1; digits <= kMaxDigits; ++digits) {
    for (unsigned scale = 0; scale <= digits; ++scale) {
      for (bool is_signed : {false, true}) {
        for (const FieldType& type :
             {zoned(digits, scale, is_signed), packed(digits, scale, is_signed),
              binary(digits, scale, is_signed), binary(digits, scale, is_signed, true)})
          widest = std::max(widest, text_width(type));
      }
    }
  }
  EXPECT_EQ(widest, kMostNumberText);
}

TEST(Numbers, GiveEmptyTextForAMissingFieldAndRefuseACutOne) {
  const FieldType type = packed(7, 2, true);
  EXPECT_EQ(decode(type, true, "").text, "");
  EXPECT_EQ(decode(type, true, "").fault, NumberFault::none);
  const Got cut = decode(type, true, from_hex("000427"));
  EXPECT_EQ(cut.fault, NumberFault::cut_short);
  EXPECT_EQ(cut.at, 3u);
  // Bytes past the field are not read.
  EXPECT_EQ(decode(type, true, from_hex("0004275DFFFF")).text, "-42.75");
}

TEST(Numbers, ReadBlanksAsZeroWhereBlankWhenZeroSaysSo) {
  FieldType type = zoned(5, 2, false);
  type.blank_when_zero = true;
  EXPECT_EQ(decode(type, true, std::string(5, '\x40')).text, "0.00");
  EXPECT_EQ(decode(type, false, "     ").text, "0.00");
  EXPECT_EQ(decode(type, false, "00123").text, "1.23");
  const Got partly = decode(type, false, "  123");
  EXPECT_EQ(partly.fault, NumberFault::not_a_digit);
  EXPECT_EQ(partly.at, 0u);
  type.blank_when_zero = false;
  EXPECT_EQ(decode(type, false, "     ").fault, NumberFault::not_a_digit);
}

TEST(Numbers, WriteNothingForATypeThatIsNoNumber) {
  FieldType text;
  text.size = 3;
  EXPECT_EQ(decode(text, true, "abc").text, "");
  FieldType wrong = packed(5, 0, true);
  wrong.size = 5;  // five bytes hold 9 digits, not 5
  EXPECT_EQ(decode(wrong, true, from_hex("000000001C")).text, "");
}

TEST(Numbers, SayWhichByteIsWrongAndWhy) {
  struct MessageCase {
    FieldType type;
    bool ebcdic;
    std::string bytes;
    const char* message;
  };
  const MessageCase cases[] = {
      {packed(7, 2, true), true, from_hex("00042A5D"),
       "byte 0x2A at offset 2 of the field holds a digit nibble above 9"},
      {packed(7, 2, true), true, from_hex("00042755"),
       "byte 0x55 at offset 3 of the field ends in no sign nibble (A to F)"},
      {zoned(3, 0, true), true, from_hex("F140C1"),
       "byte 0x40 at offset 1 of the field is no digit (F0-F9)"},
      {zoned(3, 0, true), true, from_hex("F1F2A1"),
       "byte 0xA1 at offset 2 of the field is no digit with a sign (zones C, D and F)"},
      {zoned(3, 0, false), false, "12}",
       "byte 0x7D at offset 2 of the field holds a negative sign, which the picture without S "
       "has no room for"},
      {binary(4, 0, true), true, from_hex("D8F0"),
       "the value -10000 has more digits than the picture's 4 (COMP-5 takes the whole range of "
       "its bytes)"},
      {packed(4, 0, true), true, from_hex("10000C"),
       "byte 0x10 at offset 0 of the field holds a digit in the nibble that the picture's 4 "
       "digits leave unused"},
      {packed(4, 0, true), true, from_hex("1000"),
       "the record ends after 2 of the field's 3 bytes"},
  };
  for (const MessageCase& c : cases) {
    char out[kMostNumberText];
    const NumberText result = write_number(c.type, c.ebcdic, c.bytes, out);
    ASSERT_NE(result.fault, NumberFault::none) << c.message;
    EXPECT_EQ(number_fault_message(c.type, c.ebcdic, c.bytes, result), c.message);
  }
}

}  // namespace
}  // namespace flat
