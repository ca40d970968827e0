// flatcsv_convert(): the conversion with the tool's options, its three answers and its message;
// flatcsv_convert_cause(): the same, with the cause as data.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "flatcsv.h"
#include "platform/file.h"
#include "platform/text.h"
#include "support/files.h"

namespace flat {
namespace {

using testing::exists;
using testing::read_file;
using testing::write_file;

class ConvertCall : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(data, "001 SMITH \r\n002JONES\r\n003\r\n");
    write_file(layout, "CODE;0;3\r\nNAME;3;7\r\n");
    std::filesystem::create_directories(out);
  }

  // Calls flatcsv_convert() with a message buffer of 512 bytes.
  int convert(const std::string& output, const char* separator, const char* options) {
    return flatcsv_convert(data.c_str(), output.c_str(), separator, layout.c_str(), options,
                           message, sizeof message);
  }

  testing::TempDir dir;
  const std::string data = dir / "data.dat";
  const std::string layout = dir / "layout.txt";
  const std::string out = dir / "out";
  const std::string csv = testing::TempDir::join(out, "C.CSV");
  const std::string schema_ini = testing::TempDir::join(out, "schema.ini");
  char message[512] = "unset";
};

// No options is flatsep; "schema" is flatcsv, and with "number" flatcsvcpt: byte for byte, the
// schema file too.
TEST_F(ConvertCall, IsEachOfTheThreeFunctionsWithTheirOptions) {
  const std::string expected = dir / "expected.txt";
  ASSERT_EQ(flatsep(data.c_str(), expected.c_str(), " | ", layout.c_str()), 0);
  for (const char* none : {static_cast<const char*>(nullptr), "", "  "}) {
    SCOPED_TRACE(none == nullptr ? "NULL" : none);
    ASSERT_EQ(convert(csv, " | ", none), 0);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(read_file(csv), read_file(expected));
  }
  EXPECT_FALSE(exists(schema_ini));

  const struct {
    const char* options;
    int (*function)(const char*, const char*, const char*, const char*);
  } cases[] = {{"schema", flatcsv}, {"schema,number", flatcsvcpt}, {"Number, Schema", flatcsvcpt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(c.function(data.c_str(), "C.CSV", out.c_str(), layout.c_str()), 0);
    const std::string function_csv = read_file(csv);
    const std::string function_schema = read_file(schema_ini);
    std::filesystem::remove(csv);
    std::filesystem::remove(schema_ini);
    ASSERT_EQ(convert(csv, ";", c.options), 0) << message;
    EXPECT_STREQ(message, "");
    EXPECT_EQ(read_file(csv), function_csv);
    EXPECT_EQ(read_file(schema_ini), function_schema);
  }
}

// With "schema", schema.ini goes beside the output and says how the file is written: its header
// line and its separator.
TEST_F(ConvertCall, WritesTheSchemaThatDescribesTheFile) {
  const std::string end(platform::line_end());
  const std::string sub = testing::TempDir::join(out, "sub");
  std::filesystem::create_directory(sub);
  ASSERT_EQ(convert(testing::TempDir::join(sub, "T.TXT"), ",", "schema,header,trim,quote"), 0)
      << message;
  EXPECT_EQ(read_file(testing::TempDir::join(sub, "T.TXT")),
            "CODE,NAME" + end + "001,SMITH" + end + "002,JONES" + end + "003," + end);
  EXPECT_EQ(read_file(testing::TempDir::join(sub, "schema.ini")),
            "[T.TXT]" + end + "ColNameHeader=True" + end + "Format=Delimited(,)" + end +
                "MaxScanRows=10" + end + "CharacterSet=ANSI" + end + "col1=CODE Char Width 3" +
                end + "col2=NAME Char Width 7" + end);
  EXPECT_FALSE(exists(schema_ini));

  ASSERT_EQ(convert(csv, "\t", "schema"), 0) << message;
  EXPECT_NE(read_file(schema_ini).find("Format=TabDelimited"), std::string::npos);
}

// Malformed options, or options that the separator cannot serve, answer 2 with the reason, and
// nothing is created, emptied or written.
TEST_F(ConvertCall, AnswersTwoForMalformedOptionsAndTouchesNothing) {
  write_file(csv, "old");
  write_file(schema_ini, "[OTHER.CSV]\n");
  const struct {
    const char* options;
    const char* separator;
    const char* message;
  } cases[] = {
      {"headers", ",",
       "unknown option 'headers' (the options are header, trim, quote, crlf, number, schema, "
       "encoding=NAME, chars, record-length=N, invalid=replace, range=OFFSET+LENGTH, first-line=N, threads=N, copybook, record=NAME, rdw, bdw)"},
      {"header,,trim", ",", "an option word is empty in 'header,,trim'"},
      {"schema=yes", ",", "option 'schema' takes no value"},
      {"quote", "\"",
       "quote cannot use this separator: it holds a double quote (CSV readers could not split "
       "the fields back)"},
      {"header,quote", "", "quote cannot use this separator: it is empty (CSV readers could not "
                           "split the fields back)"},
      {"schema", "||",
       "schema cannot use this separator: schema.ini names a separator of one character, "
       "neither a double quote, a CR, a LF nor a NUL"},
      // What the message echoes of the words shows their control bytes, and bytes that are not
      // UTF-8, escaped: the message is one line of UTF-8.
      {"head\ner", ",",
       "unknown option 'head\\x0Aer' (the options are header, trim, quote, crlf, number, schema, "
       "encoding=NAME, chars, record-length=N, invalid=replace, range=OFFSET+LENGTH, first-line=N, threads=N, copybook, record=NAME, rdw, bdw)"},
      {"encoding=\xff\xfe", ",",
       "unknown encoding '\\xFF\\xFE' ('flatcsv encodings' lists the known ones)"},
      {"encoding=cp1252,record-length=\x1b[2J", ",",
       "record length '\\x1B[2J' is no number of bytes from 1 to 2^40"},
      {"encoding=cp1252,invalid=replace\r", ",",
       "invalid takes 'replace' or 'error', not 'replace\\x0D'"},
      // 2^40 + 1: one byte past the longest record.
      {"record-length=1099511627777", ",",
       "record length '1099511627777' is no number of bytes from 1 to 2^40"},
      {"header,,trim\r\n", ",", "an option word is empty in 'header,,trim\\x0D\\x0A'"},
      // A word given twice with two meanings.
      {"encoding=latin1,encoding=utf-8", ",",
       "option 'encoding' is given twice with different values, 'latin1' and 'utf-8': give it "
       "once"},
      {"encoding=utf-8,invalid=replace,invalid=error", ",",
       "option 'invalid' is given twice with different values, 'replace' and 'error': give it "
       "once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(convert(csv, c.separator, c.options), 2);
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(read_file(csv), "old");
    EXPECT_EQ(read_file(schema_ini), "[OTHER.CSV]\n");
  }
  EXPECT_EQ(flatcsv_convert(data.c_str(), testing::TempDir::join(out, "new.csv").c_str(), ",",
                            layout.c_str(), "bogus", nullptr, 0),
            2);
  EXPECT_FALSE(exists(testing::TempDir::join(out, "new.csv")));
}

// The message names the file and the cause, as the tool does, and fits the buffer it is given:
// cut, NUL-terminated, never in the middle of a UTF-8 character; nothing at all for no buffer.
TEST_F(ConvertCall, SaysWhyInTheRoomItIsGiven) {
  const std::string missing = dir / "missing.dat";
  const std::string prefix = "cannot open data file '" + missing + "': ";
  ASSERT_EQ(flatcsv_convert(missing.c_str(), csv.c_str(), ",", layout.c_str(), nullptr, message,
                            sizeof message),
            1);
  const std::string full = message;
  EXPECT_EQ(full.substr(0, prefix.size()), prefix);
  EXPECT_GT(full.size(), prefix.size());
  EXPECT_EQ(full.find('\n'), std::string::npos);

  for (int size : {1, 2, 10, static_cast<int>(full.size()), static_cast<int>(full.size()) + 1}) {
    SCOPED_TRACE(size);
    std::string buffer(static_cast<std::size_t>(size) + 4, '#');
    ASSERT_EQ(flatcsv_convert(missing.c_str(), csv.c_str(), ",", layout.c_str(), nullptr,
                              buffer.data(), size),
              1);
    const std::size_t length = std::strlen(buffer.c_str());
    EXPECT_EQ(length, std::min(full.size(), static_cast<std::size_t>(size) - 1));
    EXPECT_EQ(buffer.substr(0, length), full.substr(0, length));
    EXPECT_EQ(buffer.substr(static_cast<std::size_t>(size)), "####") << "written past its size";
  }
  char untouched[4] = "abc";
  EXPECT_EQ(flatcsv_convert(missing.c_str(), csv.c_str(), ",", layout.c_str(), nullptr, untouched,
                            0),
            1);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(flatcsv_convert(missing.c_str(), csv.c_str(), ",", layout.c_str(), nullptr, nullptr,
                            100),
            1);
  EXPECT_EQ(flatcsv_convert(missing.c_str(), csv.c_str(), ",", layout.c_str(), nullptr, untouched,
                            -5),
            1);
  EXPECT_STREQ(untouched, "abc");

#if !defined(_WIN32)
  // A cut that falls inside a character ends the message before it: "\xC3\xA9" is one
  // character, shown as it is. (On Windows the message is in the ANSI code page.)
  const std::string accented = dir / "\xC3\xA9t\xC3\xA9.dat";
  const std::string start = "cannot open data file '";
  const int room = static_cast<int>((start + dir.str()).size()) + 3;  // ... "/" then half of é
  std::string buffer(static_cast<std::size_t>(room), '#');
  flatcsv_convert(accented.c_str(), csv.c_str(), ",", layout.c_str(), nullptr, buffer.data(),
                  room);
  EXPECT_EQ(std::string(buffer.c_str()),
            start + dir.str() + std::string(1, accented[dir.str().size()]));
#endif
}

// A line that cannot be converted is named by its number (a record by its record's), its column
// (the name shown escaped) and the offset; the warning of invalid=replace counts the U+FFFDs
// written.
TEST_F(ConvertCall, SaysWhereTheDataCannotBeConverted) {
  const std::string named = dir / "named.layout";
  const std::string bytes = dir / "bytes.dat";
  write_file(named, "ID;0;2\r\nN\x1b[2J\x07\rAME;2;3\r\nALSO;2;3\r\n");
  write_file(bytes,
             "01abc\n02a\xFF"
             "c\n");
  const std::string in = "cannot convert data file '" + bytes + "', ";
  const std::string column = "column N\\x1B[2J\\x07\\x0DAME (2): ";
  const struct {
    const char* options;
    int result;
    std::string message;
  } cases[] = {
      {"encoding=utf-8", 1,
       in + "line 2, " + column +
           "byte 0xFF at offset 3 begins no UTF-8 character (invalid=replace writes U+FFFD for "
           "it)"},
      {"encoding=utf-8,record-length=5", 1,
       in + "record 2, " + column +
           "byte 0xFF at offset 4 begins no UTF-8 character (invalid=replace writes U+FFFD for "
           "it)"},
      {"encoding=utf-8,invalid=replace", 0,
       "warning: wrote 2 replacement characters (U+FFFD) for bytes of data file '" + bytes +
           "' that no character of its encoding stands for"},
      {"encoding=utf-8,invalid=replace,record-length=6", 0,
       "warning: wrote 2 replacement characters (U+FFFD) for bytes of data file '" + bytes +
           "' that no character of its encoding stands for"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(flatcsv_convert(bytes.c_str(), csv.c_str(), ",", named.c_str(), c.options, message,
                              sizeof message),
              c.result);
    EXPECT_EQ(std::string(message), c.message);
  }
}

// What mends a line that cannot be converted is named as the caller writes it: an option word
// (the tool's tests hold its flags).
TEST_F(ConvertCall, NamesTheOptionThatMendsALineAsAWord) {
  const std::string cut = dir / "cut.dat";
  write_file(cut, "01\xC3\xA9" "bc\n");  // CODE's width of 3 cuts the 'é'.
  EXPECT_EQ(flatcsv_convert(cut.c_str(), csv.c_str(), ",", layout.c_str(), "encoding=utf-8",
                            message, sizeof message),
            1);
  EXPECT_EQ(std::string(message),
            "cannot convert data file '" + cut + "', line 1, column CODE (1): its width cuts the "
            "UTF-8 character at offset 2 in two (chars counts starts and widths in characters)");
}

// With an encoding the output is UTF-8: a column name that it would write (the header line,
// schema.ini) and that is no UTF-8 text fails the call before any file is touched, named by its
// line of the layout. Names that are not written, and output that is not UTF-8, do no harm.
TEST_F(ConvertCall, RefusesToWriteANameThatIsNoUtf8IntoUtf8Output) {
  const std::string latin = dir / "latin.layout";
  write_file(latin, "CODE;0;3\r\nPR\xC9NOM;3;7\r\n");  // a layout typed in cp1252
  const std::string long_name = dir / "long.layout";
  // 48 letters and an 'é' of two bytes: the name is cut to 49 bytes, inside the 'é'.
  write_file(long_name, "CODE;0;3\r\n" + std::string(48, 'N') + "\xC3\xA9;3;7\r\n");
  write_file(csv, "old");
  write_file(schema_ini, "[OTHER.CSV]\n");
  const std::string name_on = "cannot write the column name on line 2 of layout file '";
  const std::string not_utf8 = ": it is no UTF-8 text, and with an encoding the output is UTF-8";
  const struct {
    std::string layout;
    const char* options;
    std::string message;
  } cases[] = {
      {latin, "encoding=cp1252,header",
       name_on + latin + "', 'PR\\xC9NOM', into the header line" + not_utf8 +
           "; save the layout file as UTF-8"},
      {latin, "schema,encoding=utf-8",
       name_on + latin + "', 'PR\\xC9NOM', into schema.ini" + not_utf8 +
           "; save the layout file as UTF-8"},
      {latin, "header,schema,encoding=cp037,record-length=10",
       name_on + latin + "', 'PR\\xC9NOM', into the header line and schema.ini" + not_utf8 +
           "; save the layout file as UTF-8"},
      {long_name, "encoding=utf-8,header",
       name_on + long_name + "', '" + std::string(48, 'N') + "\\xC3', into the header line" +
           not_utf8 +
           " (the name is cut to the 49 bytes that a name holds at most, inside a "
           "character)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(flatcsv_convert(data.c_str(), csv.c_str(), ";", c.layout.c_str(), c.options, message,
                              sizeof message),
              1);
    EXPECT_EQ(std::string(message), c.message);
    EXPECT_EQ(read_file(csv), "old");
    EXPECT_EQ(read_file(schema_ini), "[OTHER.CSV]\n");
  }
  // Names that no output holds, or output that is bytes as they are.
  ASSERT_EQ(flatcsv_convert(data.c_str(), csv.c_str(), ";", latin.c_str(), "encoding=cp1252",
                            message, sizeof message),
            0)
      << message;
  ASSERT_EQ(flatcsv_convert(data.c_str(), csv.c_str(), ";", latin.c_str(), "header", message,
                            sizeof message),
            0)
      << message;
  EXPECT_EQ(read_file(csv).substr(0, 11), "CODE;PR\xC9NOM");
}

TEST_F(ConvertCall, SaysWhatEachFailureAndWarningIs) {
  const struct {
    std::string output;
    std::string options;
    std::string message_start;
  } cases[] = {
      {schema_ini, "schema",
       "output file '" + schema_ini + "' is the schema file '" + schema_ini +
           "': refusing to overwrite it"},
      {data, "", "output file '" + data + "' is the data file '" + data +
                     "': refusing to overwrite it"},
      {testing::TempDir::join(dir / "nowhere", "x.csv"), "",
       "cannot open output file '" + testing::TempDir::join(dir / "nowhere", "x.csv") + "': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message_start);
    EXPECT_EQ(convert(c.output, ";", c.options.c_str()), 1);
    EXPECT_EQ(std::string(message).substr(0, c.message_start.size()), c.message_start);
  }
  EXPECT_EQ(flatcsv_convert(data.c_str(), csv.c_str(), nullptr, layout.c_str(), "", message,
                            sizeof message),
            1);
  EXPECT_STREQ(message, "an argument is NULL");

  // A warning: schema.ini cannot be written, the conversion ran.
  std::filesystem::create_directory(schema_ini);
  EXPECT_EQ(convert(csv, ";", "schema"), 0);
  const std::string warning = "warning: could not write schema file '" + schema_ini + "': ";
  EXPECT_EQ(std::string(message).substr(0, warning.size()), warning);
  EXPECT_EQ(read_file(csv).substr(0, 10), "001; SMITH");
}

// The system's error numbers that the cases expect, as each platform reports them.
#if defined(_WIN32)
constexpr int kMissingFile = ERROR_FILE_NOT_FOUND;
constexpr int kMissingFolder = ERROR_PATH_NOT_FOUND;
constexpr int kFolderAsFile = ERROR_ACCESS_DENIED;  // CreateFileW on a folder
constexpr int kDataFolderFails = FLATCSV_OPEN_FAILED;
#else
constexpr int kMissingFile = ENOENT;
constexpr int kMissingFolder = ENOENT;
constexpr int kFolderAsFile = EISDIR;  // a folder opens for reading and fails on the first read
constexpr int kDataFolderFails = FLATCSV_READ_FAILED;
#endif

// A cause whose every byte is set, so that a field that a call leaves alone shows.
flatcsv_cause unset_cause() {
  flatcsv_cause cause;
  std::memset(&cause, 0xA5, sizeof cause);
  return cause;
}

// The fields of a cause that a case expects; the others must be 0.
struct Expected {
  int result;
  int code;
  int file = FLATCSV_FILE_NONE;
  int system_error = 0;
  int other_file = FLATCSV_FILE_NONE;
  int warning = FLATCSV_OK;
  int warning_file = FLATCSV_FILE_NONE;
  bool warning_system_error = false;  // a number other than 0
  unsigned long long line = 0;
  int column = 0;
  unsigned long long offset = 0;
  unsigned long long replaced = 0;
};

void expect_cause(const flatcsv_cause& cause, const Expected& expected) {
  EXPECT_EQ(cause.code, expected.code);
  EXPECT_EQ(cause.file, expected.file);
  EXPECT_EQ(cause.system_error, expected.system_error);
  EXPECT_EQ(cause.other_file, expected.other_file);
  EXPECT_EQ(cause.column, expected.column);
  EXPECT_EQ(cause.warning, expected.warning);
  EXPECT_EQ(cause.warning_file, expected.warning_file);
  EXPECT_EQ(cause.warning_system_error != 0, expected.warning_system_error);
  EXPECT_EQ(cause.line, expected.line);
  EXPECT_EQ(cause.offset, expected.offset);
  EXPECT_EQ(cause.replaced, expected.replaced);
}

// Every answer of flatcsv_convert_cause() with its cause: the same result and message as
// flatcsv_convert(), and every field of the cause written.
TEST_F(ConvertCall, GivesTheCauseAsData) {
  std::string too_many;
  for (int i = 0; i < 256; ++i) too_many += "C" + std::to_string(i) + ";" + std::to_string(i) + ";1\n";
  write_file(dir / "too_many.txt", too_many);
  // Line 2 holds a byte that is no UTF-8 (in the column NAME, at offset 4); the width of NAME
  // cuts the last character of cut.dat's line 2 (which starts at offset 9).
  write_file(dir / "bad.dat", "001SMITH\n002J\xFFNES\n003\n");
  write_file(dir / "cut.dat", "001SMITH\n003abcdef\xC3\xA9\n");
  const std::string narrow = dir / "narrow.layout";  // cuts no character
  write_file(narrow, "A;0;5\n");
  const std::string missing = dir / "missing.dat";
  const std::string nowhere = testing::TempDir::join(dir / "nowhere", "x.csv");
  const std::string blocked = testing::TempDir::join(out, "blocked");
  std::filesystem::create_directories(testing::TempDir::join(blocked, "schema.ini"));
  const std::string d = data, l = layout;
  const struct Case {
    const char* what;
    std::string data, output, layout;
    const char* separator;
    const char* options;
    Expected expected;
  } cases[] = {
      {"clean", d, csv, l, ",", "header,schema", {0, FLATCSV_OK}},
      {"missing data file", missing, csv, l, ",", "",
       {1, FLATCSV_OPEN_FAILED, FLATCSV_FILE_DATA, kMissingFile}},
      {"missing layout file", d, csv, dir / "no.layout", ",", "",
       {1, FLATCSV_OPEN_FAILED, FLATCSV_FILE_LAYOUT, kMissingFile}},
      {"missing output folder", d, nowhere, l, ",", "",
       {1, FLATCSV_OPEN_FAILED, FLATCSV_FILE_OUTPUT, kMissingFolder}},
      {"a folder as the output", d, out, l, ",", "",
       {1, FLATCSV_OPEN_FAILED, FLATCSV_FILE_OUTPUT, kFolderAsFile}},
      {"a folder as the data", out, csv, l, ",", "",
       {1, kDataFolderFails, FLATCSV_FILE_DATA, kFolderAsFile}},
      {"output is the data file", d, d, l, ",", "",
       {1, FLATCSV_SAME_FILE, FLATCSV_FILE_OUTPUT, 0, FLATCSV_FILE_DATA}},
      {"output is schema.ini", d, schema_ini, l, ";", "schema",
       {1, FLATCSV_SAME_FILE, FLATCSV_FILE_OUTPUT, 0, FLATCSV_FILE_SCHEMA}},
      {"256 column lines", d, csv, dir / "too_many.txt", ",", "",
       {.result = 1, .code = FLATCSV_TOO_MANY_COLUMNS, .file = FLATCSV_FILE_LAYOUT, .line = 256}},
      {"malformed options", d, csv, l, ",", "bogus", {2, FLATCSV_BAD_OPTIONS}},
      {"options that the separator cannot serve", d, csv, l, "", "quote",
       {2, FLATCSV_BAD_OPTIONS}},
      {"an undecodable byte", dir / "bad.dat", csv, l, ",", "encoding=utf-8",
       {.result = 1, .code = FLATCSV_UNDECODABLE, .file = FLATCSV_FILE_DATA, .line = 2,
        .column = 2, .offset = 4}},
      {"a cut character", dir / "cut.dat", csv, l, ",", "encoding=utf-8",
       {.result = 1, .code = FLATCSV_CUT_CHARACTER, .file = FLATCSV_FILE_DATA, .line = 2,
        .column = 2, .offset = 9}},
      {"bytes replaced", dir / "bad.dat", csv, narrow, ",", "encoding=utf-8,invalid=replace",
       {.result = 0, .code = FLATCSV_OK, .replaced = 1}},
      {"schema.ini cannot be written", d, testing::TempDir::join(blocked, "C.CSV"), l, ";",
       "schema",
       {.result = 0, .code = FLATCSV_OK, .warning = FLATCSV_OPEN_FAILED,
        .warning_file = FLATCSV_FILE_SCHEMA, .warning_system_error = true}},
      {"no section can be named so", d, testing::TempDir::join(out, "A]B.CSV"), l, ";", "schema",
       {.result = 0, .code = FLATCSV_OK, .warning = FLATCSV_BAD_SECTION,
        .warning_file = FLATCSV_FILE_SCHEMA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& case_layout = c.layout;
    char expected_message[512];
    const int expected_result =
        flatcsv_convert(c.data.c_str(), c.output.c_str(), c.separator, case_layout.c_str(),
                        c.options, expected_message, sizeof expected_message);
    ASSERT_EQ(expected_result, c.expected.result) << expected_message;
    flatcsv_cause cause = unset_cause();
    EXPECT_EQ(flatcsv_convert_cause(c.data.c_str(), c.output.c_str(), c.separator,
                                    case_layout.c_str(), c.options, message, sizeof message,
                                    &cause),
              c.expected.result);
    EXPECT_STREQ(message, expected_message);
    expect_cause(cause, c.expected);
#if defined(_WIN32)
    // The UTF-16 function gives the same cause.
    const auto wide = [](const std::string& text) { return platform::to_wide(text); };
    wchar_t wide_message[512];
    flatcsv_cause wide_cause = unset_cause();
    EXPECT_EQ(flatcsv_convert_causeW(wide(c.data).c_str(), wide(c.output).c_str(),
                                     wide(c.separator).c_str(), wide(case_layout).c_str(),
                                     wide(c.options).c_str(), wide_message, 512, &wide_cause),
              c.expected.result);
    expect_cause(wide_cause, c.expected);
#endif
  }

  // A NULL argument, and a NULL cause (which is flatcsv_convert itself).
  flatcsv_cause cause = unset_cause();
  EXPECT_EQ(flatcsv_convert_cause(data.c_str(), csv.c_str(), nullptr, layout.c_str(), "",
                                  message, sizeof message, &cause),
            1);
  EXPECT_STREQ(message, "an argument is NULL");
  expect_cause(cause, {1, FLATCSV_NULL_ARGUMENT});
  EXPECT_EQ(flatcsv_convert_cause(missing.c_str(), csv.c_str(), ",", layout.c_str(), "", nullptr,
                                  0, nullptr),
            1);
  EXPECT_EQ(flatcsv_convert_cause(data.c_str(), csv.c_str(), ",", layout.c_str(), "", nullptr, 0,
                                  nullptr),
            0);
}

#if !defined(_WIN32)
// A file that the caller may not read or write: its errno, EACCES.
TEST_F(ConvertCall, GivesTheCauseOfADeniedFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root may read and write any file";
  const std::string denied = dir / "denied.csv";
  write_file(denied, "kept");
  std::filesystem::permissions(denied, std::filesystem::perms::none);
  flatcsv_cause cause = unset_cause();
  EXPECT_EQ(flatcsv_convert_cause(data.c_str(), denied.c_str(), ",", layout.c_str(), "", message,
                                  sizeof message, &cause),
            1);
  expect_cause(cause, {1, FLATCSV_OPEN_FAILED, FLATCSV_FILE_OUTPUT, EACCES});
  cause = unset_cause();
  EXPECT_EQ(flatcsv_convert_cause(denied.c_str(), csv.c_str(), ",", layout.c_str(), "", message,
                                  sizeof message, &cause),
            1);
  expect_cause(cause, {1, FLATCSV_OPEN_FAILED, FLATCSV_FILE_DATA, EACCES});
}

// A write that fails (a full disk: /dev/full): WRITE_FAILED with ENOSPC.
TEST_F(ConvertCall, GivesTheCauseOfAFailedWrite) {
  if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  flatcsv_cause cause = unset_cause();
  EXPECT_EQ(flatcsv_convert_cause(data.c_str(), "/dev/full", ",", layout.c_str(), "", message,
                                  sizeof message, &cause),
            1);
  expect_cause(cause, {1, FLATCSV_WRITE_FAILED, FLATCSV_FILE_OUTPUT, ENOSPC});
}
#endif

}  // namespace
}  // namespace flat
