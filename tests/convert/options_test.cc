// The options as flatcsv_convert() reads its words and as every call checks them against the
// separator.
#include <gtest/gtest.h>

#include <string>

#include "convert/encoding.h"
#include "convert/options.h"

namespace flat {
namespace {

std::string letters_of(const Options& options) {
  std::string letters;
  if (options.header) letters += 'h';
  if (options.trim) letters += 't';
  if (options.quote) letters += 'q';
  if (options.crlf) letters += 'c';
  if (options.record_number) letters += 'n';
  if (options.schema) letters += 's';
  return letters;
}

TEST(Options, WordsSetTheOptionsTheyName) {
  const struct {
    const char* words;
    const char* options;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"header", "h"},
      {"header,trim,quote,crlf,number,schema", "htqcns"},
      {" Header , TRIM,quote ", "htq"},
      {"schema,schema", "s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Options options;
    ASSERT_TRUE(parse_option_words(c.words, &options).ok());
    EXPECT_EQ(letters_of(options), c.options);
  }
  Options none;
  EXPECT_TRUE(parse_option_words(nullptr, &none).ok());
  EXPECT_EQ(letters_of(none), "");
}

TEST(Options, WordsRefuseWhatTheyCannotRead) {
  const struct {
    const char* words;
    const char* detail;
  } cases[] = {
      {"headers", "unknown option 'headers' (the options are header, trim, quote, crlf, number, "
                  "schema, encoding=NAME, chars, record-length=N, invalid=replace, range=OFFSET+LENGTH, first-line=N, threads=N, copybook, record=NAME, rdw, bdw)"},
      {"header,,trim", "an option word is empty in 'header,,trim'"},
      {"header,", "an option word is empty in 'header,'"},
      {",header", "an option word is empty in ',header'"},
      {"header=yes", "option 'header' takes no value"},
      {"--header", "unknown option '--header' (the options are header, trim, quote, crlf, number, "
                   "schema, encoding=NAME, chars, record-length=N, invalid=replace, range=OFFSET+LENGTH, first-line=N, threads=N, copybook, record=NAME, rdw, bdw)"},
      {"trim=yes", "option 'trim' takes no value"},
      {"encoding", "option 'encoding' needs a value"},
      // What the words hold of control bytes and bytes that are not UTF-8 is shown escaped: a
      // message is one line of UTF-8.
      {"head\ner", "unknown option 'head\\x0Aer' (the options are header, trim, quote, crlf, "
                   "number, schema, encoding=NAME, chars, record-length=N, invalid=replace, range=OFFSET+LENGTH, first-line=N, threads=N, copybook, record=NAME, rdw, bdw)"},
      {"header\r", "unknown option 'header\\x0D' (the options are header, trim, quote, crlf, "
                   "number, schema, encoding=NAME, chars, record-length=N, invalid=replace, range=OFFSET+LENGTH, first-line=N, threads=N, copybook, record=NAME, rdw, bdw)"},
      {"encoding=\xff\xfe", "unknown encoding '\\xFF\\xFE' ('flatcsv encodings' lists the "
                            "known ones)"},
      {"encoding=lat\x1b[2Jin1", "unknown encoding 'lat\\x1B[2Jin1' ('flatcsv encodings' lists "
                                "the known ones)"},
      {"encoding=caf\xC3\xA9", "unknown encoding 'caf\xC3\xA9' ('flatcsv encodings' lists the "
                               "known ones)"},
      {"record-length=80\r", "record length '80\\x0D' is no number of bytes from 1 to 2^40"},
      {"record-length=0", "record length '0' is no number of bytes from 1 to 2^40"},
      {"invalid=\xC2\x9B" "31m", "invalid takes 'replace' or 'error', not '\\xC2\\x9B31m'"},
      {"header,\t,trim\r", "an option word is empty in 'header,\\x09,trim\\x0D'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Options options;
    const Status status = parse_option_words(c.words, &options);
    EXPECT_EQ(status.code(), Status::Code::bad_options);
    EXPECT_EQ(status.detail(), c.detail);
  }
}

// A word given again with the same meaning changes nothing; given again with another value, it
// is refused and named, whichever comes first.
TEST(Options, WordsRefuseAWordGivenTwiceWithAnotherValue) {
  const struct {
    const char* words;
    const char* detail;  // "" where the words are read
  } cases[] = {
      {"header,Header, header", ""},
      {"encoding=latin1,encoding=LATIN1", ""},
      {"encoding=latin1,encoding=iso-8859-1", ""},
      {"encoding=cp1252,chars,encoding=windows-1252", ""},
      {"record-length=80,record-length=080", ""},
      {"encoding=utf-8,invalid=replace,invalid=Replace", ""},
      {"encoding=utf-8,invalid=error,invalid=error", ""},
      {"encoding=latin1,encoding=utf-8",
       "option 'encoding' is given twice with different values, 'latin1' and 'utf-8': give it "
       "once"},
      {"encoding=utf-8,header,encoding=latin1",
       "option 'encoding' is given twice with different values, 'utf-8' and 'latin1': give it "
       "once"},
      {"encoding=utf-8,invalid=replace,invalid=error",
       "option 'invalid' is given twice with different values, 'replace' and 'error': give it "
       "once"},
      {"encoding=utf-8,invalid=error,invalid=replace",
       "option 'invalid' is given twice with different values, 'error' and 'replace': give it "
       "once"},
      {"record-length=80,record-length=81",
       "option 'record-length' is given twice with different values, '80' and '81': give it "
       "once"},
      // A second value that no option knows is named for what it is.
      {"encoding=latin1,encoding=klingon",
       "unknown encoding 'klingon' ('flatcsv encodings' lists the known ones)"},
      {"encoding=latin1,encoding=\x1b[31m",
       "unknown encoding '\\x1B[31m' ('flatcsv encodings' lists the known ones)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Options options;
    const Status status = parse_option_words(c.words, &options);
    EXPECT_EQ(status.ok() ? "" : status.detail(), c.detail);
  }
  Options options;
  ASSERT_TRUE(parse_option_words("encoding=ISO-8859-1,encoding=latin1,invalid=replace,"
                                 "record-length=016,invalid=REPLACE,record-length=16",
                                 &options)
                  .ok());
  EXPECT_EQ(options.encoding, find_encoding("latin1"));
  EXPECT_TRUE(options.replace);
  EXPECT_EQ(options.record_length, 16u);
}

TEST(Options, CheckRefusesSeparatorsThatTheOutputCannotKeepApart) {
  const std::string schema_problem =
      "schema cannot use this separator: schema.ini names a separator of one character, neither "
      "a double quote, a CR, a LF nor a NUL";
  const struct {
    const char* words;
    std::string separator;
    std::string problem;  // "" when the separator can be used
  } cases[] = {
      {"quote", ",", ""},
      {"quote", "||", ""},
      {"quote", " ", ""},
      {"quote", "",
       "quote cannot use this separator: it is empty (CSV readers could not split the fields "
       "back)"},
      {"quote", "\"",
       "quote cannot use this separator: it holds a double quote (CSV readers could not split "
       "the fields back)"},
      {"quote", "a\"b",
       "quote cannot use this separator: it holds a double quote (CSV readers could not split "
       "the fields back)"},
      {"quote", "\r\n",
       "quote cannot use this separator: it holds a CR (CSV readers could not split the fields "
       "back)"},
      {"quote", ";\n",
       "quote cannot use this separator: it holds a LF (CSV readers could not split the fields "
       "back)"},
      {"header,trim,crlf,number", "", ""},
      {"header,trim,crlf,number", "\"", ""},
      {"schema", ";", ""},
      {"schema", "\t", ""},
      {"schema", "|", ""},
      {"schema", "", schema_problem},
      {"schema", "||", schema_problem},
      {"schema", "\"", schema_problem},
      {"schema", "\n", schema_problem},
      {"schema", std::string(1, '\0'), schema_problem},
      {"schema,quote", "\"",
       "quote cannot use this separator: it holds a double quote (CSV readers could not split "
       "the fields back)"},
      // With an encoding the output is UTF-8, and so must the separator be.
      {"encoding=cp1252", "\xC3\xA9", ""},
      {"encoding=cp1252", "\xE9",
       "with encoding the output is UTF-8, and the separator is no UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.words) + " " + ::testing::PrintToString(c.separator));
    Options options;
    ASSERT_TRUE(parse_option_words(c.words, &options).ok());
    const Status status = check_options(options, c.separator);
    EXPECT_EQ(status.ok() ? "" : status.detail(), c.problem);
  }
}

}  // namespace
}  // namespace flat
