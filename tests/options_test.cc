// The options as flatcsv_convert() reads its words and as every call checks them against the
// separator.
#include <gtest/gtest.h>

#include <string>

#include "convert/options.h"

namespace flat {
namespace {

// One letter for each flag that is set, in the fixed order h, t, q, c, n, s whatever order the
// words came in, so one string comparison shows both missing and extra flags. Encoding, chars,
// record length and invalid=replace have no letter: a change to those goes unnoticed here.
std::string letters_of(const Options& options) {
  std::string letters;
  if (options.header) letters += 'h';
  if (options.trim) letters += 't';
  if (options.quote) letters += 'q';
  if (options.crlf) letters += 'c';
  if (options.number) letters += 'n';
  if (options.schema) letters += 's';
  return letters;
}

TEST(OptionWords, SetTheOptionsTheyName) {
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
    // A fresh object for each row, so that a flag set by an earlier row cannot make this one pass.
    Options options;
    ASSERT_TRUE(parse_option_words(c.words, &options).ok());
    EXPECT_EQ(letters_of(options), c.options);
  }
  // A null pointer is accepted and sets none of the flags, just as "" does in the table.
  Options none;
  EXPECT_TRUE(parse_option_words(nullptr, &none).ok());
  EXPECT_EQ(letters_of(none), "");
}

// The details are compared in full, so a new option word changes the list in both "unknown option"
// rows. A string that is blank as a whole is accepted above, but an empty word beside a comma is
// an error.
TEST(OptionWords, RefuseWhatTheyCannotRead) {
  const struct {
    const char* words;
    const char* detail;
  } cases[] = {
      {"headers", "unknown option 'headers' (the options are header, trim, quote, crlf, number, "
                  "schema, encoding=NAME, chars, record-length=N, invalid=replace)"},
      {"header,,trim", "an option word is empty in 'header,,trim'"},
      {"header,", "an option word is empty in 'header,'"},
      {",header", "an option word is empty in ',header'"},
      {"header=yes", "option 'header' takes no value"},
      {"--header", "unknown option '--header' (the options are header, trim, quote, crlf, number, "
                   "schema, encoding=NAME, chars, record-length=N, invalid=replace)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Options options;
    const Status status = parse_option_words(c.words, &options);
    EXPECT_EQ(status.code(), Status::Code::bad_options);
    EXPECT_EQ(status.detail(), c.detail);
  }
}

TEST(CheckOptions, RefusesSeparatorsThatTheOutputCannotKeepApart) {
  const std::string quote_problem = "quote cannot use this separator: it ";
  const std::string readers = " (CSV readers could not split the fields back)";
  const std::string schema_problem =
      "schema cannot use this separator: schema.ini names a separator of one character, neither "
      "a double quote, a CR, a LF nor a NUL";
  // Where several rules are broken, one problem is expected: "\r\n" is reported for its CR, not
  // its LF, and "schema,quote" with a double quote gets the quote message, not the schema one.
  const struct {
    const char* words;
    // A std::string, because the row with a single NUL needs its length of 1; as a C string it
    // would read as empty.
    std::string separator;
    std::string problem;  // "" when the separator can be used
  } cases[] = {
      {"quote", ",", ""},
      {"quote", "||", ""},
      {"quote", " ", ""},
      {"quote", "", quote_problem + "is empty" + readers},
      {"quote", "\"", quote_problem + "holds a double quote" + readers},
      {"quote", "a\"b", quote_problem + "holds a double quote" + readers},
      {"quote", "\r\n", quote_problem + "holds a CR" + readers},
      {"quote", ";\n", quote_problem + "holds a LF" + readers},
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
      {"schema,quote", "\"", quote_problem + "holds a double quote" + readers},
  };
  for (const auto& c : cases) {
    // PrintToString escapes control characters, so a CR, LF or NUL separator stays readable in the
    // trace.
    SCOPED_TRACE(std::string(c.words) + " " + ::testing::PrintToString(c.separator));
    Options options;
    // The words parse without the separator being known; only check_options() brings the two
    // together.
    ASSERT_TRUE(parse_option_words(c.words, &options).ok());
    const Status status = check_options(options, c.separator);
    EXPECT_EQ(status.ok() ? "" : status.detail(), c.problem);
  }
}

}  // namespace
}  // namespace flat
