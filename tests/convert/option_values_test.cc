// The values of the options that take one (encoding=, record-length=, invalid=, range=,
// first-line=, threads=, record=) and the copybook's words beside them, as flatcsv_convert()'s
// words and the tool's flags give them: what each value sets, up to the largest that it takes;
// the message, word for word, that refuses a value past it or one that is no value at all; and
// the one that refuses options which each read but cannot go together.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert/encoding.h"
#include "convert/options.h"

namespace flat {
namespace {

// What `options` hold beyond the switches of the header line and the output, as the words that
// would set it: "encoding=cp037,record-length=80".
std::string values_of(const Options& options) {
  std::string words;
  const auto add = [&words](const std::string& word) {
    words += (words.empty() ? "" : ",") + word;
  };
  if (options.encoding != nullptr) add("encoding=" + std::string(options.encoding->name));
  if (options.chars) add("chars");
  if (options.record_length > 0) add("record-length=" + std::to_string(options.record_length));
  if (options.replace) add("invalid=replace");
  if (options.range)
    add("range=" + std::to_string(options.range->offset) + "+" +
        std::to_string(options.range->length));
  if (options.first_line > 0) add("first-line=" + std::to_string(options.first_line));
  if (options.threads) add("threads=" + std::to_string(*options.threads));
  if (options.copybook) add("copybook");
  if (!options.record.empty()) add("record=" + options.record);
  if (options.rdw) add("rdw");
  if (options.bdw) add("bdw");
  return words;
}

TEST(OptionValues, SetWhatTheyNameUpToTheLargestThatEachTakes) {
  const struct {
    const char* words;
    const char* read;
  } cases[] = {
      {"encoding=cp037", "encoding=cp037"},
      // An encoding by any of its names, in any letter case, blanks around the value ignored.
      {"Encoding = IBM037 ", "encoding=cp037"},
      {"encoding=Windows-1252,chars", "encoding=cp1252,chars"},
      {"record-length=1", "record-length=1"},
      {"record-length=0080", "record-length=80"},
      // 2^40 bytes: the longest record.
      {"record-length=1099511627776", "record-length=1099511627776"},
      {"encoding=utf-8,invalid=replace", "encoding=utf-8,invalid=replace"},
      {"encoding=utf-8,invalid=REPLACE", "encoding=utf-8,invalid=replace"},
      {"encoding=utf-8,invalid=Error", "encoding=utf-8"},
      {"range=0+0", "range=0+0"},
      {"range=100+50", "range=100+50"},
      {"range=007+010", "range=7+10"},
      // 2^63 - 1: the largest offset and length, which a signed 64-bit file offset holds.
      {"range=9223372036854775807+9223372036854775807",
       "range=9223372036854775807+9223372036854775807"},
      {"first-line=1", "first-line=1"},
      {"first-line=9223372036854775807", "first-line=9223372036854775807"},
      {"threads=0", "threads=0"},
      {"threads=007", "threads=7"},
      {"threads=256", "threads=256"},
      {"copybook", "copybook"},
      {"copybook,record=Detail-Rec", "copybook,record=Detail-Rec"},
      {"rdw", "rdw"},
      {"BDW,rdw", "rdw,bdw"},
      {"encoding=cp037,record-length=120,invalid=replace,range=240+480,first-line=3,threads=4",
       "encoding=cp037,record-length=120,invalid=replace,range=240+480,first-line=3,threads=4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Options options;
    const Status status = parse_option_words(c.words, &options);
    ASSERT_TRUE(status.ok()) << status.detail();
    EXPECT_EQ(values_of(options), c.read);
  }
  EXPECT_EQ(values_of(Options{}), "");
  EXPECT_FALSE(Options{}.threads.has_value()) << "no threads= is not threads=0";
}

// A value that an option cannot take, as the caller of flatcsv_convert() reads the refusal and
// as the tool's user does (the tool reads its flags as the library reads the words, and names
// them with their dashes).
TEST(OptionValues, RefuseWhatTheyCannotTakeInTheWordsAndOnTheCommandLine) {
  const struct {
    const char* name;
    std::optional<std::string> value;
    const char* words;  // the message for the words
    const char* tool;   // the message for the flag; nullptr where the tool has no such flag
  } cases[] = {
      {"record-length", "0", "record length '0' is no number of bytes from 1 to 2^40",
       "record length '0' is no number of bytes from 1 to 2^40"},
      // One byte past 2^40, and past what 64 bits hold.
      {"record-length", "1099511627777",
       "record length '1099511627777' is no number of bytes from 1 to 2^40",
       "record length '1099511627777' is no number of bytes from 1 to 2^40"},
      {"record-length", "18446744073709551616",
       "record length '18446744073709551616' is no number of bytes from 1 to 2^40",
       "record length '18446744073709551616' is no number of bytes from 1 to 2^40"},
      {"record-length", "-80", "record length '-80' is no number of bytes from 1 to 2^40",
       "record length '-80' is no number of bytes from 1 to 2^40"},
      {"record-length", "+80", "record length '+80' is no number of bytes from 1 to 2^40",
       "record length '+80' is no number of bytes from 1 to 2^40"},
      {"record-length", "8 0", "record length '8 0' is no number of bytes from 1 to 2^40",
       "record length '8 0' is no number of bytes from 1 to 2^40"},
      {"record-length", "0x50", "record length '0x50' is no number of bytes from 1 to 2^40",
       "record length '0x50' is no number of bytes from 1 to 2^40"},
      {"record-length", "", "record length '' is no number of bytes from 1 to 2^40",
       "record length '' is no number of bytes from 1 to 2^40"},
      {"record-length", std::nullopt, "option 'record-length' needs a value",
       "option '--record-length' needs a value"},
      {"invalid", "ignore", "invalid takes 'replace' or 'error', not 'ignore'",
       "--invalid takes 'replace' or 'error', not 'ignore'"},
      {"invalid", "", "invalid takes 'replace' or 'error', not ''",
       "--invalid takes 'replace' or 'error', not ''"},
      {"encoding", "klingon",
       "unknown encoding 'klingon' ('flatcsv encodings' lists the known ones)",
       "unknown encoding 'klingon' ('flatcsv encodings' lists the known ones)"},
      {"encoding", "", "unknown encoding '' ('flatcsv encodings' lists the known ones)",
       "unknown encoding '' ('flatcsv encodings' lists the known ones)"},
      {"range", "10", "range takes OFFSET+LENGTH, two numbers of bytes, not '10'",
       "--range takes OFFSET+LENGTH, two numbers of bytes, not '10'"},
      {"range", "10+", "range takes OFFSET+LENGTH, two numbers of bytes, not '10+'",
       "--range takes OFFSET+LENGTH, two numbers of bytes, not '10+'"},
      {"range", "+10", "range takes OFFSET+LENGTH, two numbers of bytes, not '+10'",
       "--range takes OFFSET+LENGTH, two numbers of bytes, not '+10'"},
      {"range", "-1+5", "range takes OFFSET+LENGTH, two numbers of bytes, not '-1+5'",
       "--range takes OFFSET+LENGTH, two numbers of bytes, not '-1+5'"},
      {"range", "1+2+3", "range takes OFFSET+LENGTH, two numbers of bytes, not '1+2+3'",
       "--range takes OFFSET+LENGTH, two numbers of bytes, not '1+2+3'"},
      {"range", "1 + 2", "range takes OFFSET+LENGTH, two numbers of bytes, not '1 + 2'",
       "--range takes OFFSET+LENGTH, two numbers of bytes, not '1 + 2'"},
      // 2^63: one past the largest offset, and one past the largest length.
      {"range", "9223372036854775808+1",
       "range takes OFFSET+LENGTH, two numbers of bytes, not '9223372036854775808+1'",
       "--range takes OFFSET+LENGTH, two numbers of bytes, not '9223372036854775808+1'"},
      {"range", "0+9223372036854775808",
       "range takes OFFSET+LENGTH, two numbers of bytes, not '0+9223372036854775808'",
       "--range takes OFFSET+LENGTH, two numbers of bytes, not '0+9223372036854775808'"},
      {"first-line", "0", "first-line takes a line number from 1 on, not '0'",
       "--first-line takes a line number from 1 on, not '0'"},
      {"first-line", "-1", "first-line takes a line number from 1 on, not '-1'",
       "--first-line takes a line number from 1 on, not '-1'"},
      {"first-line", "one", "first-line takes a line number from 1 on, not 'one'",
       "--first-line takes a line number from 1 on, not 'one'"},
      {"first-line", "9223372036854775808",
       "first-line takes a line number from 1 on, not '9223372036854775808'",
       "--first-line takes a line number from 1 on, not '9223372036854775808'"},
      {"threads", "257",
       "threads takes a number of threads from 0 (as many as help) to 256, not '257'",
       "--threads takes a number of threads from 0 (as many as help) to 256, not '257'"},
      {"threads", "-1",
       "threads takes a number of threads from 0 (as many as help) to 256, not '-1'",
       "--threads takes a number of threads from 0 (as many as help) to 256, not '-1'"},
      {"threads", "all",
       "threads takes a number of threads from 0 (as many as help) to 256, not 'all'",
       "--threads takes a number of threads from 0 (as many as help) to 256, not 'all'"},
      {"threads", "", "threads takes a number of threads from 0 (as many as help) to 256, not ''",
       "--threads takes a number of threads from 0 (as many as help) to 256, not ''"},
      {"threads", std::nullopt, "option 'threads' needs a value",
       "option '--threads' needs a value"},
      {"record", "", "option 'record' needs a value", "option '--record' needs a value"},
      {"record", std::nullopt, "option 'record' needs a value", "option '--record' needs a value"},
      // The copybook's file is the call's layout file: the word takes no value (the tool's flag
      // takes the file, in place of LAYOUT).
      {"copybook", "orders.cpy", "option 'copybook' takes no value", nullptr},
      {"rdw", "yes", "option 'rdw' takes no value", "option '--rdw' takes no value"},
      {"bdw", "1", "option 'bdw' takes no value", "option '--bdw' takes no value"},
      {"chars", "yes", "option 'chars' takes no value", "option '--chars' takes no value"},
  };
  for (const auto& c : cases) {
    const std::string words = std::string(c.name) + (c.value ? "=" + *c.value : "");
    SCOPED_TRACE(words);
    Options options;
    Status status = parse_option_words(words.c_str(), &options);
    EXPECT_EQ(status.code(), Status::Code::bad_options);
    EXPECT_EQ(status.detail(), c.words);
    if (c.tool == nullptr) continue;
    Options flags;
    OptionReader reader(&flags, Caller::tool);
    status = reader.set(c.name, c.value ? std::optional<std::string_view>(*c.value) : std::nullopt);
    EXPECT_EQ(status.code(), Status::Code::bad_options);
    EXPECT_EQ(status.detail(), c.tool);
  }
}

// A value given again must mean what it meant the first time: the same number however it is
// written, the same record in any letter case.
TEST(OptionValues, GivenAgainMustMeanTheSame) {
  const struct {
    const char* words;
    const char* detail;  // "" where the words are read
  } cases[] = {
      {"range=0+10,range=00+010", ""},
      {"first-line=7,first-line=07", ""},
      {"threads=2,threads=002", ""},
      {"threads=0,threads=0", ""},
      {"copybook,record=DETAIL-REC,record=detail-rec", ""},
      {"copybook,rdw,copybook,rdw", ""},
      {"range=0+10,range=0+11",
       "option 'range' is given twice with different values, '0+10' and '0+11': give it once"},
      {"first-line=7,first-line=8",
       "option 'first-line' is given twice with different values, '7' and '8': give it once"},
      {"threads=2,threads=0",
       "option 'threads' is given twice with different values, '2' and '0': give it once"},
      {"copybook,record=HEADER-REC,record=DETAIL-REC",
       "option 'record' is given twice with different values, 'HEADER-REC' and 'DETAIL-REC': "
       "give it once"},
      {"record-length=1099511627776,record-length=1099511627775",
       "option 'record-length' is given twice with different values, '1099511627776' and "
       "'1099511627775': give it once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Options options;
    const Status status = parse_option_words(c.words, &options);
    EXPECT_EQ(status.ok() ? "" : status.detail(), c.detail);
  }
  // The tool names the flag with its dashes.
  Options flags;
  OptionReader reader(&flags, Caller::tool);
  ASSERT_TRUE(reader.set("threads", "4").ok());
  ASSERT_TRUE(reader.set("threads", "04").ok());
  EXPECT_EQ(reader.set("threads", "5").detail(),
            "option '--threads' is given twice with different values, '4' and '5': give it once");
}

// Options that each read but cannot go together, as a caller of flatcsv_convert() and a user of
// the tool (whose flags the reason names with their dashes) read the refusal.
TEST(OptionValues, RefuseOptionsThatCannotGoTogether) {
  const struct {
    const char* words;
    const char* problem;       // "" when they go together
    const char* tool_problem;  // the same for the tool's flags
  } cases[] = {
      {"encoding=cp037,chars", "", ""},
      {"chars", "chars needs encoding: without one, starts and widths count bytes",
       "--chars needs --encoding: without one, starts and widths count bytes"},
      {"invalid=replace", "invalid needs encoding: without one, every byte is copied as it is",
       "--invalid needs --encoding: without one, every byte is copied as it is"},
      // invalid=error asks for nothing to be replaced: nothing to need an encoding for.
      {"invalid=error", "", ""},
      // A copybook's numbers are replaced by an empty field, which needs no encoding.
      {"copybook,invalid=replace", "", ""},
      {"record=DETAIL-REC", "record needs copybook: it names one of a copybook's 01 records",
       "--record needs --copybook: it names one of a copybook's 01 records"},
      {"copybook,record=DETAIL-REC", "", ""},
      {"copybook,encoding=cp037,chars",
       "chars cannot go with copybook: a copybook's fields are counted in bytes",
       "--chars cannot go with --copybook: a copybook's fields are counted in bytes"},
      {"copybook,record-length=80", "", ""},
      {"rdw,record-length=80",
       "rdw cannot go with record-length: each record descriptor word gives its record's length",
       "--rdw cannot go with --record-length: each record descriptor word gives its record's "
       "length"},
      {"bdw,record-length=80",
       "bdw cannot go with record-length: each record descriptor word gives its record's length",
       "--bdw cannot go with --record-length: each record descriptor word gives its record's "
       "length"},
      {"rdw,range=0+100",
       "range cannot be given: rdw data has no pieces: a record's start cannot be found from the "
       "middle of variable-length records; convert the data whole",
       "--range cannot be given: --rdw data has no pieces: a record's start cannot be found from "
       "the middle of variable-length records; convert the data whole"},
      {"rdw,bdw,range=0+100",
       "range cannot be given: bdw data has no pieces: a record's start cannot be found from the "
       "middle of variable-length records; convert the data whole",
       "--range cannot be given: --bdw data has no pieces: a record's start cannot be found from "
       "the middle of variable-length records; convert the data whole"},
      {"record-length=80,range=0+100,first-line=5,threads=2", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Options options;
    ASSERT_TRUE(parse_option_words(c.words, &options).ok());
    const Status words = check_options(options, ",");
    EXPECT_EQ(words.ok() ? "" : words.detail(), c.problem);
    const Status tool = check_options(options, ",", Caller::tool);
    EXPECT_EQ(tool.ok() ? "" : tool.detail(), c.tool_problem);
  }
  // The separator's reasons, spelled for the tool.
  Options quoted;
  ASSERT_TRUE(parse_option_words("quote,encoding=utf-8", &quoted).ok());
  EXPECT_EQ(check_options(quoted, "\"", Caller::tool).detail(),
            "--quote cannot use this separator: it holds a double quote (CSV readers could not "
            "split the fields back)");
  EXPECT_EQ(check_options(quoted, "\xFF", Caller::tool).detail(),
            "with --encoding the output is UTF-8, and the separator is no UTF-8 text");
  Options schema;
  ASSERT_TRUE(parse_option_words("schema", &schema).ok());
  EXPECT_EQ(check_options(schema, "||", Caller::tool).detail(),
            "--schema cannot use this separator: schema.ini names a separator of one character, "
            "neither a double quote, a CR, a LF nor a NUL");
}

}  // namespace
}  // namespace flat
