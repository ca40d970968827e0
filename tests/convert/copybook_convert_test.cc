// Copybooks and record descriptor words through the C interface: records built here from the
// values they hold (text in EBCDIC code page 037, zoned, packed and binary numbers written by the
// encoders below) against the CSV that those values give; malformed numbers, copybooks that
// cannot be read and impossible descriptor words, each with its cause; variable-length records
// fed to a conversion object in parts of any size; and a copybook's fixed-length records on
// threads and in pieces against the whole conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "flatcsv.h"
#include "layout/field_type.h"
#include "reference/numbers.h"
#include "support/files.h"

namespace flat {
namespace {

using testing::TempDir;

constexpr int kMessage = 2048;

#if defined(_WIN32)
const std::string kEol = "\r\n";
#else
const std::string kEol = "\n";
#endif

// --- Records as a mainframe writes them ------------------------------------------------------

// The EBCDIC byte (code page 037) of each character that the tests' text uses, as IBM's table
// gives them.
char ebcdic_of(char c) {
  if (c >= 'A' && c <= 'I') return static_cast<char>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<char>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<char>(0xE2 + (c - 'S'));
  if (c >= 'a' && c <= 'i') return static_cast<char>(0x81 + (c - 'a'));
  if (c >= 'j' && c <= 'r') return static_cast<char>(0x91 + (c - 'j'));
  if (c >= 's' && c <= 'z') return static_cast<char>(0xA2 + (c - 's'));
  if (c >= '0' && c <= '9') return static_cast<char>(0xF0 + (c - '0'));
  switch (c) {
    case ' ': return '\x40';
    case '.': return '\x4B';
    case ',': return '\x6B';
    case '-': return '\x60';
    case '\'': return '\x7D';
    case '"': return '\x7F';
    case '&': return '\x50';
  }
  ADD_FAILURE() << "no EBCDIC byte for " << c;
  return '\0';
}

// `text` in EBCDIC, padded with blanks to `width`.
std::string text(std::string_view ascii, std::size_t width) {
  std::string out;
  for (const char c : ascii) out += ebcdic_of(c);
  out.resize(width, '\x40');
  return out;
}

std::string digits_of(std::uint64_t magnitude, unsigned count) {
  std::string digits(count, '0');
  for (unsigned i = count; i-- > 0; magnitude /= 10) digits[i] = static_cast<char>('0' + magnitude % 10);
  return digits;
}

std::uint64_t magnitude_of(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// A packed decimal of `digits` digits: a nibble a digit, the sign (C, D, or F unsigned) last.
std::string packed(std::int64_t value, unsigned digits, bool is_signed = true) {
  const unsigned nibbles = digits % 2 == 0 ? digits + 1 : digits;
  std::string hex = digits_of(magnitude_of(value), nibbles);
  hex += !is_signed ? 'F' : value < 0 ? 'D' : 'C';
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto nibble = [](char h) { return h >= 'A' ? h - 'A' + 10 : h - '0'; };
    out += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
  }
  return out;
}

// An EBCDIC zoned decimal: F0-F9, the last byte's zone the sign (C, D) where signed.
std::string zoned(std::int64_t value, unsigned digits, bool is_signed = true) {
  std::string out;
  for (const char d : digits_of(magnitude_of(value), digits))
    out += static_cast<char>(0xF0 | (d - '0'));
  if (is_signed) out.back() = static_cast<char>((value < 0 ? 0xD0 : 0xC0) | (out.back() & 0x0F));
  return out;
}

// A big-endian integer of `size` bytes, two's complement.
std::string binary(std::int64_t value, unsigned size) {
  std::string out(size, '\0');
  auto bits = static_cast<std::uint64_t>(value);
  for (unsigned i = size; i-- > 0; bits >>= 8) out[i] = static_cast<char>(bits & 0xFF);
  return out;
}

// Each record after its record descriptor word: its length with the word's 4 bytes, then 0 0.
std::string with_rdw(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& record : records) {
    out += binary(static_cast<std::int64_t>(record.size() + 4), 2) + std::string(2, '\0');
    out += record;
  }
  return out;
}

// The records as one block after its block descriptor word (the short form, or the extended one
// of large blocks).
std::string block(const std::vector<std::string>& records, bool extended = false) {
  const std::string words = with_rdw(records);
  const auto length = static_cast<std::int64_t>(words.size() + 4);
  return (extended ? binary(length | 0x80000000LL, 4) : binary(length, 2) + std::string(2, '\0')) +
         words;
}

std::string lines(const std::vector<std::string>& each) {
  std::string out;
  for (const std::string& line : each) out += line + kEol;
  return out;
}

// A customer master record: 40 bytes.
const std::string kCustomers =
    "000100* CUSTOMER MASTER, LRECL=40                                        CUSTMAST\n"
    "000200 01  CUSTOMER.                                                     CUSTMAST\n"
    "000300     05  CUST-ID            PIC 9(6).                              CUSTMAST\n"
    "000400     05  NAME               PIC X(12).                             CUSTMAST\n"
    "000500     05  BALANCE            PIC S9(5)V99 COMP-3.                   CUSTMAST\n"
    "000600     05  CREDIT             PIC S9(4) COMP.                        CUSTMAST\n"
    "000700     05  VISITS             PIC 9(5) COMP-5.                       CUSTMAST\n"
    "000800     05  MONTH-SALES        PIC S9(3)V9 OCCURS 2 TIMES.            CUSTMAST\n"
    "000900     05  STATUS-CODE        PIC X.                                 CUSTMAST\n"
    "001000         88  ACTIVE         VALUE 'A'.                             CUSTMAST\n"
    "001100     05  STATUS-NUM REDEFINES STATUS-CODE PIC 9.                   CUSTMAST\n"
    "001200     05  FILLER             PIC X(3).                              CUSTMAST\n";
constexpr std::size_t kCustomerLength = 40;

std::string customer(std::int64_t id, std::string_view name, std::int64_t balance,
                     std::int64_t credit, std::int64_t visits, std::int64_t month1,
                     std::int64_t month2, char status) {
  return zoned(id, 6, false) + text(name, 12) + packed(balance, 7) + binary(credit, 2) +
         binary(visits, 4) + zoned(month1, 4) + zoned(month2, 4) +
         text(std::string(1, status), 1) + std::string(3, '\x40');
}

// --- The calls ----------------------------------------------------------------------------------

struct Converted {
  int result = 0;
  std::string output;
  std::string message;
  flatcsv_cause cause{};
  bool output_exists = false;
};

// flatcsv_convert on a data file and a layout file of these bytes.
Converted convert_file(const TempDir& dir, const std::string& data, const std::string& layout,
                       const std::string& separator, const std::string& options) {
  testing::write_file(dir / "data.dat", data);
  testing::write_file(dir / "data.cpy", layout);
  const std::string output = dir / "out.csv";
  std::remove(output.c_str());
  Converted run;
  char message[kMessage];
  run.result = flatcsv_convert_cause((dir / "data.dat").c_str(), output.c_str(),
                                     separator.c_str(), (dir / "data.cpy").c_str(),
                                     options.c_str(), message, kMessage, &run.cause);
  run.message = message;
  run.output_exists = testing::exists(output);
  run.output = run.output_exists ? testing::read_file(output) : "";
  return run;
}

int FLATCSV_CALL collect(void* context, const char* data, size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return 0;
}

// The same bytes fed to a conversion object made from the layout's text, in parts whose sizes
// `random` draws from 1 to `most`.
Converted convert_stream(const std::string& data, const std::string& layout,
                         const std::string& separator, const std::string& options,
                         std::mt19937& random, std::size_t most) {
  Converted run;
  flatcsv_stream* stream = flatcsv_stream_new_layout(layout.data(), layout.size(),
                                                     separator.c_str(), options.c_str(), collect,
                                                     &run.output);
  EXPECT_NE(stream, nullptr);
  for (std::size_t at = 0; at < data.size() && run.result == 0;) {
    const std::size_t size =
        std::min(data.size() - at, std::uniform_int_distribution<std::size_t>(1, most)(random));
    run.result = flatcsv_stream_feed(stream, data.data() + at, size);
    at += size;
  }
  if (run.result == 0) run.result = flatcsv_stream_finish(stream);
  EXPECT_EQ(flatcsv_stream_cause(stream, &run.cause), run.result);
  char message[kMessage];
  flatcsv_stream_message(stream, message, kMessage);
  run.message = message;
  flatcsv_stream_free(stream);
  return run;
}

// --- Conversions ----------------------------------------------------------------------------

struct Case {
  const char* what;
  std::string copybook;
  std::string options;
  std::string data;
  std::string expected;
  std::string separator = ",";
};

std::vector<Case> conversion_cases() {
  const std::string one = customer(104711, "SMITH", -4275, -12, 70000, 125, -5, 'A');
  // A packed byte that is EBCDIC's LF (0x25), and one that is its NL (0x15): records are cut by
  // their length, never by such bytes.
  const std::string two = customer(104712, "O'HARA, \"JR\"", 25123, 9999, 0, -999, 1, 'C') +
                          customer(15, "", 1500, 0, 99999, 0, 0, ' ');
  return {
      {"each field by its type; REDEFINES and FILLER skipped, OCCURS as _1 and _2", kCustomers,
       "encoding=cp037", one + two,
       lines({"104711,SMITH       ,-42.75,-12,70000,12.5,-0.5,A",
              "104712,O'HARA, \"JR\",251.23,9999,0,-99.9,0.1,C",
              "15,            ,15.00,0,99999,0.0,0.0, "})},
      {"header, trim, quote and number shape the fields as for other layouts", kCustomers,
       "encoding=cp037,header,trim,quote,number", one + two,
       lines({"CPTENR,CUST-ID,NAME,BALANCE,CREDIT,VISITS,MONTH-SALES_1,MONTH-SALES_2,STATUS-CODE",
              "1,104711,SMITH,-42.75,-12,70000,12.5,-0.5,A",
              "2,104712,\"O'HARA, \"\"JR\"\"\",251.23,9999,0,-99.9,0.1,C",
              "3,15,,15.00,0,99999,0.0,0.0,"})},
      {"crlf and a separator of several bytes", kCustomers, "encoding=cp037,crlf,trim", one,
       "104711 | SMITH | -42.75 | -12 | 70000 | 12.5 | -0.5 | A\r\n", " | "},
      {"a shorter last record: fields past its end are empty", kCustomers, "encoding=cp037",
       one + one.substr(0, 18),
       lines({"104711,SMITH       ,-42.75,-12,70000,12.5,-0.5,A", "104711,SMITH       ,,,,,,"})},
      {"data moved as text: ASCII zoned numbers, overpunched and with a separate sign, and text "
       "of latin1, in records of one byte more than the copybook's, for the line feed",
       "01 ROW.\n  05 CODE PIC X(3).\n  05 AMOUNT PIC S9(5)V99.\n"
       "  05 DELTA PIC S9(3) SIGN LEADING SEPARATE.\n  05 RATE PIC V99.\n"
       "  05 COUNTS PIC 9(2) BLANK WHEN ZERO.\n",
       "encoding=latin1,record-length=19",
       "Z\xE9 000427J+0122500\n" "ABC123456{-99900  \n" "XYZ000000}-0010107\n",
       lines({"Z\xC3\xA9 ,-42.71,12,0.25,0", "ABC,12345.60,-999,0.00,0", "XYZ,0.00,-1,0.01,7"})},
      {"binary numbers to the limits of their bytes, and packed numbers of 18 digits; no "
       "encoding for a copybook of numbers alone",
       "01 LIMITS.\n  05 U8 PIC 9(18) COMP-5.\n  05 S8 PIC S9(18) COMP-5.\n"
       "  05 S2 PIC S9(4) COMP.\n  05 U4 PIC 9(9) BINARY.\n  05 P18 PIC S9(9)V9(9) COMP-3.\n"
       "  05 P1 PIC 9 PACKED-DECIMAL.\n",
       "",
       binary(-1, 8) + binary(INT64_MIN, 8) + binary(-9999, 2) + binary(999999999, 4) +
           packed(-123456789123456789, 18) + packed(7, 1, false) + binary(0, 8) + binary(-1, 8) +
           binary(0, 2) + binary(0, 4) + packed(0, 18) + packed(0, 1, false),
       lines({"18446744073709551615,-9223372036854775808,-9999,999999999,"
              "-123456789.123456789,7",
              "0,-1,0,0,0.000000000,0"})},
      {"the 01 record that record=NAME names, in any letter case",
       "01 HEADER-REC.\n  05 KIND PIC X.\n  05 RUN-DATE PIC 9(8).\n"
       "01 DETAIL-REC.\n  05 KIND PIC X.\n  05 AMOUNT PIC S9(3)V99 COMP-3.\n",
       "encoding=cp037,record=detail-rec,header",
       text("D", 1) + packed(-12345, 5) + text("D", 1) + packed(5, 5),
       lines({"KIND,AMOUNT", "D,-123.45", "D,0.05"})},
      {"invalid=replace writes a malformed number empty", kCustomers,
       "encoding=cp037,invalid=replace,trim",
       one + one.substr(0, 18) + "\x12\x3A\x5C\x7D" + one.substr(22),
       lines({"104711,SMITH,-42.75,-12,70000,12.5,-0.5,A", "104711,SMITH,,-12,70000,12.5,-0.5,A"})},
  };
}

TEST(CopybookConvert, DecodesEachFieldByItsType) {
  const TempDir dir;
  std::mt19937 random(29);
  for (const Case& c : conversion_cases()) {
    SCOPED_TRACE(c.what);
    const Converted file = convert_file(dir, c.data, c.copybook, c.separator,
                                        "copybook" + (c.options.empty() ? "" : "," + c.options));
    EXPECT_EQ(file.result, 0) << file.message;
    EXPECT_EQ(file.output, c.expected);
    // The same fed to a conversion object in parts of any size, and on threads.
    for (const char* threads : {"", ",threads=2"}) {
      const std::string words = "copybook" + (c.options.empty() ? "" : "," + c.options) + threads;
      const Converted fed = convert_stream(c.data, c.copybook, c.separator, words, random, 5);
      EXPECT_EQ(fed.result, 0) << fed.message;
      EXPECT_EQ(fed.output, c.expected) << threads;
    }
  }
}

TEST(CopybookConvert, CountsTheNumbersWrittenEmptyInTheWarning) {
  const TempDir dir;
  const std::string one = customer(1, "A", 1, 1, 1, 1, 1, 'A');
  // Two malformed numbers in one record, one in the next.
  std::string bad = one;
  bad[21] = '\x55';  // BALANCE without a sign nibble
  bad[22] = '\x7F';  // CREDIT of 32767, more than S9(4) holds
  std::string worse = one;
  worse[29] = '\xC1';  // MONTH-SALES_1: a digit with a sign before the last byte
  const Converted run =
      convert_file(dir, one + bad + worse, kCustomers, ",", "copybook,encoding=cp037,invalid=replace");
  ASSERT_EQ(run.result, 0) << run.message;
  EXPECT_EQ(run.output, lines({"1,A           ,0.01,1,1,0.1,0.1,A",
                               "1,A           ,,,1,0.1,0.1,A",
                               "1,A           ,0.01,1,1,,0.1,A"}));
  EXPECT_EQ(run.cause.code, FLATCSV_OK);
  EXPECT_EQ(run.cause.replaced, 3u);
  EXPECT_EQ(run.message, "warning: wrote 3 malformed numbers of data file '" + (dir / "data.dat") +
                             "' as empty fields");
}

// schema.ini names the copybook's columns, each Char Width its widest text, in UTF-8.
TEST(CopybookConvert, DescribesItsColumnsInSchemaIni) {
  const TempDir dir;
  const Converted run =
      convert_file(dir, customer(1, "A", 1, 1, 1, 1, 1, 'A'), kCustomers, ";",
                   "copybook,encoding=cp037,schema,number,header");
  ASSERT_EQ(run.result, 0) << run.message;
  EXPECT_EQ(testing::read_file(dir / "schema.ini"),
            lines({"[out.csv]", "ColNameHeader=True", "Format=Delimited(;)", "MaxScanRows=10",
                   "CharacterSet=65001", "col1=CPTENR Char Width 10", "col2=CUST-ID Char Width 6",
                   "col3=NAME Char Width 12", "col4=BALANCE Char Width 9",
                   "col5=CREDIT Char Width 5", "col6=VISITS Char Width 10",
                   "col7=MONTH-SALES_1 Char Width 6", "col8=MONTH-SALES_2 Char Width 6",
                   "col9=STATUS-CODE Char Width 1"}));
}

// A malformed number fails the conversion with its record, its column and the byte's offset in
// the record; the records before it are written.
TEST(CopybookConvert, FailsAtAMalformedNumberWithItsRecordColumnAndOffset) {
  const TempDir dir;
  std::mt19937 random(3);
  const std::string good = customer(104711, "SMITH", -4275, -12, 70000, 125, -5, 'A') +
                           customer(104712, "JONES", 100, 1, 2, 3, 4, 'B');
  const std::string written = lines({"104711,SMITH       ,-42.75,-12,70000,12.5,-0.5,A",
                                     "104712,JONES       ,1.00,1,2,0.3,0.4,B"});
  const std::string third = customer(104713, "BROWN", 1, 1, 1, 1, 1, 'C');
  const struct {
    const char* what;
    std::size_t at;  // the byte of the third record that is changed, or its new size
    char byte;
    bool cut;
    int column;
    unsigned long long offset;
    const char* detail;
  } cases[] = {
      {"a digit nibble above 9", 19, '\xA5', false, 3, 19,
       "column BALANCE (3), at offset 19 of the record: byte 0xA5 at offset 1 of the field holds "
       "a digit nibble above 9"},
      {"no sign nibble", 21, '\x55', false, 3, 21,
       "column BALANCE (3), at offset 21 of the record: byte 0x55 at offset 3 of the field ends "
       "in no sign nibble (A to F)"},
      {"a zoned byte that is no digit", 2, '\xC1', false, 1, 2,
       "column CUST-ID (1), at offset 2 of the record: byte 0xC1 at offset 2 of the field is no "
       "digit (F0-F9)"},
      {"a zoned sign that is none", 35, '\x35', false, 7, 35,
       "column MONTH-SALES_2 (7), at offset 35 of the record: byte 0x35 at offset 3 of the field "
       "is no digit with a sign (zones C, D and F)"},
      {"a binary value of more digits than its picture", 22, '\x27', false, 4, 22,
       "column CREDIT (4), at offset 22 of the record: the value 10001 has more digits than the "
       "picture's 4 (COMP-5 takes the whole range of its bytes)"},
      {"a record that ends inside a number", 20, 0, true, 3, 20,
       "column BALANCE (3), at offset 20 of the record: the record ends after 2 of the field's 4 "
       "bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = third;
    if (c.cut)
      bad.resize(c.at);
    else
      bad[c.at] = c.byte;
    if (c.column == 4) bad[c.at + 1] = '\x11';  // 0x2711 = 10001
    // A record cut short is the last one: the data ends inside it.
    const std::string data = good + bad + (c.cut ? "" : third);
    const std::string expected_message =
        "cannot convert data file '" + (dir / "data.dat") + "', record 3, " + c.detail +
        " (invalid=replace writes it empty)";
    const Converted file = convert_file(dir, data, kCustomers, ",", "copybook,encoding=cp037");
    EXPECT_EQ(file.result, 1);
    EXPECT_EQ(file.message, expected_message);
    EXPECT_EQ(file.output, written);
    const Converted fed =
        convert_stream(data, kCustomers, ",", "copybook,encoding=cp037,first-line=11", random, 3);
    EXPECT_EQ(fed.result, 1);
    EXPECT_EQ(fed.output, written);
    EXPECT_NE(fed.message.find(std::string("record 13, ") + c.detail), std::string::npos)
        << fed.message;
    for (const Converted* run : {&file, &fed}) {
      EXPECT_EQ(run->cause.code, FLATCSV_BAD_NUMBER);
      EXPECT_EQ(run->cause.file, FLATCSV_FILE_DATA);
      EXPECT_EQ(run->cause.column, c.column);
      EXPECT_EQ(run->cause.offset, c.offset);
    }
    EXPECT_EQ(file.cause.line, 3u);
    EXPECT_EQ(fed.cause.line, 13u);
  }
}

// What cannot be read fails before any file is created or emptied: a copybook's clause that is
// not read (naming its line), options that do not go together.
TEST(CopybookConvert, RefusesWhatItCannotReadBeforeTouchingAnyFile) {
  const TempDir dir;
  const struct {
    const char* copybook;
    const char* options;
    int result;
    int code;
    unsigned long long line;
    const char* message;
  } cases[] = {
      {"01 A.\n  05 N PIC 9.\n  05 B PIC X OCCURS 1 TO 3 DEPENDING ON N.\n", "encoding=cp037", 1,
       FLATCSV_BAD_LAYOUT, 3, "line 3: OCCURS ... TO ... DEPENDING ON is not read"},
      {"01 A.\n  05 F COMP-1.\n", "", 1, FLATCSV_BAD_LAYOUT, 2, "line 2: "},
      {"01 A.\n  05 S PIC 9(3)PP.\n", "", 1, FLATCSV_BAD_LAYOUT, 2, "line 2: "},
      {"01 A.\n  05 X PIC X.\n66 Y RENAMES X.\n", "encoding=cp037", 1, FLATCSV_BAD_LAYOUT, 3,
       "line 3: "},
      {"01 A.\n  05 X PIC X.\n", "encoding=cp037,record=B", 1, FLATCSV_BAD_LAYOUT, 0,
       "holds no record named B"},
      {"01 A.\n  05 X PIC X(3).\n", "", 2, FLATCSV_BAD_OPTIONS, 0,
       "the copybook's field X (line 2) is text, whose bytes are characters of the data's "
       "encoding: give the encoding"},
      {"01 A.\n  05 Z PIC 9(3).\n", "", 2, FLATCSV_BAD_OPTIONS, 0, "is a zoned number"},
      {"01 A.\n  05 X PIC X.\n", "encoding=cp037,chars", 2, FLATCSV_BAD_OPTIONS, 0,
       "chars cannot go with copybook"},
      {"01 A.\n  05 X PIC X.\n", "encoding=cp037,rdw,record-length=10", 2, FLATCSV_BAD_OPTIONS,
       0, "rdw cannot go with record-length"},
      {"01 A.\n  05 X PIC X.\n", "encoding=cp037,bdw,range=0+10", 2, FLATCSV_BAD_OPTIONS, 0,
       "range cannot be given: bdw data has no pieces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copybook);
    testing::write_file(dir / "out.csv", "kept");
    testing::write_file(dir / "data.dat", text("ABC", 3));
    testing::write_file(dir / "data.cpy", c.copybook);
    char message[kMessage];
    flatcsv_cause cause;
    const std::string options =
        std::string("copybook") + (std::string_view(c.options).empty() ? "" : ",") + c.options;
    EXPECT_EQ(flatcsv_convert_cause((dir / "data.dat").c_str(), (dir / "out.csv").c_str(), ",",
                                    (dir / "data.cpy").c_str(), options.c_str(), message,
                                    kMessage, &cause),
              c.result);
    EXPECT_NE(std::string(message).find(c.message), std::string::npos) << message;
    EXPECT_EQ(cause.code, c.code);
    EXPECT_EQ(cause.line, c.line);
    if (c.code == FLATCSV_BAD_LAYOUT) {
      EXPECT_EQ(cause.file, FLATCSV_FILE_LAYOUT);
      EXPECT_EQ(std::string(message).rfind("cannot use copybook '", 0), 0u) << message;
    }
    EXPECT_EQ(testing::read_file(dir / "out.csv"), "kept");
    // A conversion object made so has failed from the start, with the same cause.
    std::string out;
    flatcsv_stream* stream =
        flatcsv_stream_new_layout(c.copybook, std::string_view(c.copybook).size(), ",",
                                  options.c_str(), collect, &out);
    EXPECT_EQ(flatcsv_stream_feed(stream, "\xC1\xC2\xC3", 3), c.result);
    EXPECT_EQ(flatcsv_stream_cause(stream, &cause), c.result);
    EXPECT_EQ(cause.code, c.code);
    flatcsv_stream_free(stream);
  }
  // record=NAME names a copybook's record: without copybook it is refused.
  char message[kMessage];
  EXPECT_EQ(flatcsv_convert((dir / "data.dat").c_str(), (dir / "out.csv").c_str(), ",",
                            (dir / "data.cpy").c_str(), "record=A", message, kMessage),
            2);
  EXPECT_STREQ(message, "record needs copybook: it names one of a copybook's 01 records");
}

// --- Variable-length records ----------------------------------------------------------------

TEST(CopybookConvert, RecordWordsMakeEachRecordALineOfItsOwnLength) {
  const TempDir dir;
  std::mt19937 random(1974);
  const std::string layout = "CODE;0;3\nNAME;3;5\n";
  // Short records give short or empty fields; the bytes of a longer one past the columns are
  // not converted; an empty record is a line of empty fields.
  const std::vector<std::string> records = {"001ALICE", "002BO", "", "003CAROLINE", "00"};
  const std::string expected = lines({"001,ALICE", "002,BO", ",", "003,CAROL", "00,"});
  const struct {
    const char* what;
    std::string options;
    std::string data;
  } cases[] = {
      {"rdw", "rdw", with_rdw(records)},
      {"bdw, in blocks of both forms", "bdw",
       block({records[0], records[1]}) + block({records[2]}, true) +
           block({records[3], records[4]})},
      {"rdw, on threads (which leave such records to the caller's thread)", "rdw,threads=3",
       with_rdw(records)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Converted file = convert_file(dir, c.data, layout, ",", c.options);
    EXPECT_EQ(file.result, 0) << file.message;
    EXPECT_EQ(file.output, expected);
    // A record, and its descriptor words, cut across the parts of any size.
    for (const std::size_t most : {std::size_t{1}, std::size_t{3}, std::size_t{50}}) {
      const Converted fed = convert_stream(c.data, layout, ",", c.options, random, most);
      EXPECT_EQ(fed.result, 0) << fed.message;
      EXPECT_EQ(fed.output, expected);
    }
  }
  // A copybook's records: the short one gives its missing fields empty.
  const std::string one = customer(104711, "SMITH", -4275, -12, 70000, 125, -5, 'A');
  const std::string data = with_rdw({one, one.substr(0, 24), one + "EXTRA"});
  const std::string copybook_expected =
      lines({"104711,SMITH,-42.75,-12,70000,12.5,-0.5,A", "104711,SMITH,-42.75,-12,,,,",
             "104711,SMITH,-42.75,-12,70000,12.5,-0.5,A"});
  const Converted file = convert_file(dir, data, kCustomers, ",", "copybook,encoding=cp037,rdw,trim");
  EXPECT_EQ(file.result, 0) << file.message;
  EXPECT_EQ(file.output, copybook_expected);
  const Converted fed =
      convert_stream(data, kCustomers, ",", "copybook,encoding=cp037,rdw,trim", random, 7);
  EXPECT_EQ(fed.output, copybook_expected);
}

// An impossible word fails the conversion with its offset in the data; the records before it are
// written.
TEST(CopybookConvert, RecordWordsFailAtAnImpossibleWordWithItsOffset) {
  const TempDir dir;
  std::mt19937 random(5);
  const std::string layout = "CODE;0;3\nNAME;3;5\n";
  const std::string first = with_rdw({"001ALICE"});  // 12 bytes
  const std::string written = lines({"001,ALICE"});
  const struct {
    const char* what;
    std::string options;
    std::string data;
    unsigned long long offset;
    const char* detail;
  } cases[] = {
      {"a length below its own 4 bytes", "rdw", first + std::string("\0\x02\0\0", 4) + "XY", 12,
       "the record descriptor word at offset 12 (00 02 00 00) says 2 bytes, fewer than its own 4"},
      {"reserved bytes that are not zero (a spanned record, or no word)", "rdw",
       first + std::string("\0\x08\x01\0", 4) + "0021234", 12,
       "the record descriptor word at offset 12 (00 08 01 00) does not end in two zero bytes: a "
       "segment of a spanned record (RECFM=VBS), which is not read, or no record descriptor "
       "word"},
      {"data that ends inside a record", "rdw", first + std::string("\0\x10\0\0", 4) + "002", 12,
       "the data ends 7 bytes into the record of 16 bytes whose record descriptor word is at "
       "offset 12"},
      {"data that ends inside a word", "rdw", first + std::string("\0\x10", 2), 12,
       "the data ends 2 bytes into the record descriptor word at offset 12"},
      {"a block shorter than a word and a record's", "bdw",
       block({"001ALICE"}) + std::string("\0\x06\0\0", 4), 16,
       "the block descriptor word at offset 16 (00 06 00 00) says 6 bytes, fewer than the 8 of "
       "itself and a record descriptor word"},
      {"a record that runs past its block", "bdw",
       block({"001ALICE"}) + std::string("\0\x0C\0\0", 4) + std::string("\0\x0C\0\0", 4) +
           "ABCDEFGH",
       20, "the record descriptor word at offset 20 (00 0C 00 00) says 12 bytes, more than the 8 "
           "left in its block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Converted file = convert_file(dir, c.data, layout, ",", c.options);
    EXPECT_EQ(file.result, 1);
    EXPECT_EQ(file.output, written);
    EXPECT_EQ(file.message, "cannot convert data file '" + (dir / "data.dat") + "': " +
                                c.detail + ", where record 2 would begin");
    const Converted fed = convert_stream(c.data, layout, ",", c.options, random, 2);
    EXPECT_EQ(fed.result, 1);
    EXPECT_EQ(fed.output, written);
    EXPECT_EQ(fed.message,
              "cannot convert the data: " + std::string(c.detail) + ", where record 2 would begin");
    for (const Converted* run : {&file, &fed}) {
      EXPECT_EQ(run->cause.code, FLATCSV_BAD_RECORD_WORD);
      EXPECT_EQ(run->cause.file, FLATCSV_FILE_DATA);
      EXPECT_EQ(run->cause.line, 2u);
      EXPECT_EQ(run->cause.offset, c.offset);
    }
  }
}

// Variable-length records have no pieces: the calls that would cut them say so.
TEST(CopybookConvert, RecordWordsHaveNoPieces) {
  const TempDir dir;
  testing::write_file(dir / "data.dat", with_rdw({"001ALICE", "002BOB"}));
  flatcsv_piece piece;
  char message[kMessage];
  EXPECT_EQ(flatcsv_piece_of((dir / "data.dat").c_str(), "rdw", 0, 10, 1, &piece, message,
                             kMessage, nullptr),
            2);
  EXPECT_STREQ(message, "rdw data has no pieces: a record's start cannot be found from the "
                        "middle of variable-length records; convert the data whole");
  const std::string layout = "CODE;0;3\n";
  std::string out;
  flatcsv_stream* stream =
      flatcsv_stream_new_layout(layout.data(), layout.size(), ",", "bdw", collect, &out);
  unsigned long long start = 0;
  EXPECT_EQ(flatcsv_stream_piece_start(stream, 10, "abc", 3, &start), -1);
  EXPECT_EQ(flatcsv_stream_count(stream, "abc", 3, FLATCSV_DATA_START, &piece), 1);
  flatcsv_stream_free(stream);
  // flatcsv_piece_of reads no copybook, whose record length frames the data: it must be given.
  EXPECT_EQ(flatcsv_piece_of((dir / "data.dat").c_str(), "copybook", 0, 10, 1, &piece, message,
                             kMessage, nullptr),
            2);
  EXPECT_NE(std::string(message).find("give record-length=N"), std::string::npos) << message;
}

// --- Threads and pieces -------------------------------------------------------------------

// Random well-formed customer records.
std::string customers(std::mt19937& random, std::size_t count) {
  static const char* const kNames[] = {"SMITH", "O'HARA, \"JR\"", "", "LEE", "MARTINEZ-GOMEZ"};
  std::string data;
  for (std::size_t i = 0; i < count; ++i) {
    const auto below = [&random](std::int64_t n) {
      return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n));
    };
    data += customer(static_cast<std::int64_t>(i % 1000000), kNames[random() % 5],
                     below(19999999) - 9999999, below(19999) - 9999, below(99999),
                     below(1999) - 999, below(1999) - 999, "ABC "[random() % 4]);
  }
  return data;
}

TEST(CopybookConvert, OnThreadsAndInPiecesWritesWhatTheWholeConversionWrites) {
  const TempDir dir;
  std::mt19937 random(32);
  // More than the 8 MiB from which flatcsv_convert's threads take the data, in many blocks.
  const std::string data = customers(random, (std::size_t{9} << 20) / kCustomerLength + 17);
  const std::string options = "copybook,encoding=cp037,number,trim,quote,header";
  const Converted whole = convert_file(dir, data, kCustomers, ",", options);
  ASSERT_EQ(whole.result, 0) << whole.message;
  const Converted threads = convert_file(dir, data, kCustomers, ",", options + ",threads=3");
  EXPECT_EQ(threads.result, 0) << threads.message;
  EXPECT_TRUE(threads.output == whole.output) << "the outputs on threads differ";
  const Converted fed = convert_stream(data, kCustomers, ",", options + ",threads=2", random,
                                       std::size_t{1} << 16);
  EXPECT_TRUE(fed.output == whole.output) << "the outputs of the object on threads differ";

  // Pieces at offsets inside records: each starts at the next record boundary, counted by the
  // object made from the copybook, and converted from the file by range.
  std::string put_together;
  unsigned long long lines_before = 0;
  std::string counter_output;
  flatcsv_stream* counter = flatcsv_stream_new_layout(kCustomers.data(), kCustomers.size(), ",",
                                                      options.c_str(), collect, &counter_output);
  const std::vector<unsigned long long> cuts = {0, 1000001, 4000003, 4000010, data.size()};
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    unsigned long long start = 0, end = 0;
    ASSERT_EQ(flatcsv_stream_piece_start(counter, cuts[i], nullptr, 0, &start), 1);
    ASSERT_EQ(flatcsv_stream_piece_start(counter, cuts[i + 1], nullptr, 0, &end), 1);
    EXPECT_EQ(start % kCustomerLength, 0u);
    end = std::min<unsigned long long>(end, data.size());
    flatcsv_piece counted;
    ASSERT_EQ(flatcsv_stream_count(counter, data.data() + start, end - start,
                                   end == data.size() ? FLATCSV_DATA_END : 0, &counted),
              0);
    // flatcsv_piece_of finds the same piece where it is told the record's length.
    flatcsv_piece piece;
    char message[kMessage];
    ASSERT_EQ(flatcsv_piece_of((dir / "data.dat").c_str(), "copybook,record-length=40", cuts[i],
                               cuts[i + 1] - cuts[i], 1, &piece, message, kMessage, nullptr),
              0)
        << message;
    EXPECT_EQ(piece.start, start);
    EXPECT_EQ(piece.lines, counted.lines);
    std::string words = i == 0 ? options : "copybook,encoding=cp037,number,trim,quote";
    words += ",first-line=" + std::to_string(lines_before + 1) + ",range=" +
             std::to_string(cuts[i]) + "+" + std::to_string(cuts[i + 1] - cuts[i]);
    ASSERT_EQ(flatcsv_convert((dir / "data.dat").c_str(), (dir / "piece.csv").c_str(), ",",
                              (dir / "data.cpy").c_str(), words.c_str(), message, kMessage),
              0)
        << message;
    put_together += testing::read_file(dir / "piece.csv");
    lines_before += counted.lines;
  }
  flatcsv_stream_free(counter);
  EXPECT_EQ(lines_before, data.size() / kCustomerLength);
  EXPECT_TRUE(put_together == whole.output) << "the pieces put together differ";
}

// --- Against the reference decoders ---------------------------------------------------------

FieldType number_type(FieldKind kind, unsigned digits, unsigned scale, bool is_signed) {
  FieldType type;
  type.kind = kind;
  type.digits = static_cast<std::uint8_t>(digits);
  type.scale = static_cast<std::uint8_t>(scale);
  type.is_signed = is_signed;
  type.size = number_size(kind, digits, false);
  return type;
}

// Records of random bytes, the kinds that each field's numbers are made of mixed with any bytes,
// converted with invalid=replace: each number as the tests' reference reads it, a malformed one
// empty and counted.
TEST(CopybookConvert, WritesEveryNumberAsTheReferenceReadsIt) {
  const TempDir dir;
  std::mt19937 random(291);
  const std::string copybook =
      "01 R.\n  05 T PIC X(3).\n  05 Z1 PIC 9(3).\n  05 Z2 PIC S9(2)V9.\n"
      "  05 Z3 PIC S9(3) SIGN LEADING SEPARATE.\n  05 Z4 PIC 9(2) BLANK WHEN ZERO.\n"
      "  05 P1 PIC S9(4)V99 COMP-3.\n  05 P2 PIC 9(3) COMP-3.\n  05 B1 PIC S9(4) COMP.\n"
      "  05 B2 PIC 9(9) COMP.\n  05 B3 PIC S9(18) COMP-5.\n";
  FieldType z3 = number_type(FieldKind::zoned, 3, 0, true);
  z3.sign_leading = z3.sign_separate = true;
  z3.size = 4;
  FieldType z4 = number_type(FieldKind::zoned, 2, 0, false);
  z4.blank_when_zero = true;
  FieldType b3 = number_type(FieldKind::binary, 18, 0, true);
  b3.full_range = true;
  const std::vector<FieldType> numbers = {
      number_type(FieldKind::zoned, 3, 0, false), number_type(FieldKind::zoned, 3, 1, true), z3,
      z4, number_type(FieldKind::packed, 6, 2, true), number_type(FieldKind::packed, 3, 0, false),
      number_type(FieldKind::binary, 4, 0, true), number_type(FieldKind::binary, 9, 0, false), b3};
  // The bytes that each kind is made of, and any byte now and then.
  const std::string zoned_bytes = "\xF0\xF1\xF5\xF9\xC0\xC3\xD7\xD9\x4E\x60\x40";
  const std::string packed_bytes("\x00\x12\x99\x0C\x1D\x5F\x3A\x9B", 8);
  std::string data, expected;
  std::uint64_t emptied = 0;
  for (int n = 0; n < 3000; ++n) {
    const std::string code = std::string(1, "ABC"[random() % 3]) + "X" + "9";
    std::string record = text(code, 3);
    std::string line = code;
    for (const FieldType& type : numbers) {
      std::string field;
      for (std::uint32_t i = 0; i < type.size; ++i) {
        const std::string& pick = type.kind == FieldKind::zoned ? zoned_bytes : packed_bytes;
        field += random() % 12 == 0 ? static_cast<char>(random() % 256) : pick[random() % pick.size()];
      }
      if (type.kind == FieldKind::binary && random() % 2 == 0) field[0] = '\0';
      record += field;
      const reference::Number number = reference::number(type, true, field);
      if (number.fault != NumberFault::none) ++emptied;
      line += "," + number.text;
    }
    data += record;
    expected += line + kEol;
  }
  const Converted run =
      convert_file(dir, data, copybook, ",", "copybook,encoding=cp037,invalid=replace");
  ASSERT_EQ(run.result, 0) << run.message;
  ASSERT_GT(emptied, 0u);
  EXPECT_EQ(run.cause.replaced, emptied);
  const std::string& got = run.output;
  const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  EXPECT_TRUE(got == expected) << "first difference at offset " << (mismatch.first - got.begin())
                               << ": "
                               << got.substr(static_cast<std::size_t>(mismatch.first - got.begin()) / 100 * 100, 200);
}

}  // namespace
}  // namespace flat
