// The line conversion: the cutting rules, text-mode line ends across block boundaries, output
// that leaves before every read, and failures on either side; checked against a plain
// reference conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "convert/plan.h"
#include "io/line_reader.h"
#include "reference/reference.h"
#include "support/convert.h"
#include "support/memory_io.h"
#include "support/tables.h"

namespace flat {
namespace {

using reference::Column;
using testing::convert_lines;
using testing::kernel_sets;
using testing::StringSink;
using testing::StringSource;
using testing::table_of;

struct Result {
  Status converted;
  std::string output;
};

Result run(const std::vector<Column>& columns, const std::string& data, const std::string& separator,
        bool counter, std::size_t piece = std::string::npos, Tuning options = {}) {
  StringSource source(data, piece);
  StringSink sink;
  options.line_end = "\n";
  Status converted = convert_lines(source, sink, table_of(columns), separator, counter, options);
  return {converted, sink.text};
}

const std::vector<Column> kCodeName = {{"CODE", 0, 3}, {"NAME", 3, 10}};

struct CutCase {
  const char* what;
  std::vector<Column> columns;
  std::string separator;
  bool counter;
  std::string data;
  std::string expected;
};

std::vector<CutCase> cut_cases() {
  const std::vector<Column> none;
  return {
      {"second field cut short at the line's end", kCodeName, ",", false, "001SMITH\n", "001,SMITH\n"},
      {"a column starting at the line's end is empty", kCodeName, ",", false, "001\n", "001,\n"},
      {"a line shorter than a start keeps its separators", kCodeName, ",", false, "0\n", "0,\n"},
      {"a blank line gives empty fields", kCodeName, ";", false, "\n001ANN\n", ";\n001;ANN\n"},
      {"fields are not trimmed", kCodeName, ";", false, "  1 SMITH     X\n", "  1; SMITH    \n"},
      {"an empty separator joins the fields", kCodeName, "", false, "001SMITH\n", "001SMITH\n"},
      {"a long separator is written whole", kCodeName, "<=>", false, "001SMITH\n", "001<=>SMITH\n"},
      {"a separator inside the data is not escaped", kCodeName, ";", false, "0;1A;B\n", "0;1;A;B\n"},
      {"zero columns give empty lines", none, ";", false, "abc\ndef\n", "\n\n"},
      {"zero columns with the counter", none, ";", true, "abc\ndef\n", "1;\n2;\n"},
      {"the counter numbers every line", kCodeName, ";", true, "001SMITH\n002JONES\n", "1;001;SMITH\n2;002;JONES\n"},
      {"the counter counts blank lines", kCodeName, ";", true, "\n\n\n", "1;;\n2;;\n3;;\n"},
      {"CR LF converts as LF", kCodeName, ",", false, "001SMITH\r\n002JONES\r\n", "001,SMITH\n002,JONES\n"},
      {"a lone CR is data", kCodeName, ",", false, "0\r1AB\rCD\n", "0\r1,AB\rCD\n"},
      {"a CR at the very end is data", kCodeName, ",", false, "001AB\r", "001,AB\r\n"},
      {"CR CR LF keeps one CR", kCodeName, ",", false, "001AB\r\r\n", "001,AB\r\n"},
      {"a NUL is copied into its field", kCodeName, ",", false, std::string("0\0" "1A\0B\n", 7), std::string("0\0" "1,A\0B\n", 8)},
      {"a Ctrl-Z ends the data", kCodeName, ",", false, "001AB\n002CD\x1a" "003EF\n", "001,AB\n002,CD\n"},
      {"a Ctrl-Z first gives nothing", kCodeName, ",", false, "\x1a" "001AB\n", ""},
      {"a last line without line end", kCodeName, ",", false, "001AB\n002CD", "001,AB\n002,CD\n"},
      {"an empty file gives nothing", kCodeName, ",", true, "", ""},
      {"one line end gives one empty line", kCodeName, ",", false, "\n", ",\n"},
      {"a negative width takes the rest", {{"A", 2, -1}, {"B", 0, 1}}, "|", false, "abcdef\nab\n", "cdef|a\n|a\n"},
      {"a negative start is empty", {{"A", -2, 5}, {"B", 0, 2}}, "|", false, "abcdef\n", "|ab\n"},
      {"a zero width is empty", {{"A", 1, 0}, {"B", 0, 2}}, "|", false, "abcdef\n", "|ab\n"},
      {"overlapping and out-of-order columns", {{"A", 2, 3}, {"B", 0, 4}, {"C", 3, 1}}, ",", false, "abcdef\n", "cde,abcd,d\n"},
      {"columns of 999", {{"A", 999, 999}, {"B", 0, 999}}, ",", false, "short\n", ",short\n"},
  };
}

// Each case with every kernel set that the processor runs, with the byte shuffle for whole
// lines (where the set has it) and without, and with runs of lines of one length cut at strides
// and without.
TEST(Convert, CutsEachCaseAsTheRulesSay) {
  for (const CutCase& c : cut_cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reference::convert(c.columns, c.data, c.separator, c.counter), c.expected);
    for (const simd::Kernels* kernels : kernel_sets()) {
      for (const bool shuffle : {true, false}) {
        for (const bool runs : {true, false}) {
          Tuning options;
          options.kernels = kernels;
          options.shuffle = shuffle;
          options.runs = runs;
          Result result = run(c.columns, c.data, c.separator, c.counter, std::string::npos, options);
          EXPECT_TRUE(result.converted.ok());
          EXPECT_EQ(result.output, c.expected)
              << kernels->name << ", shuffle " << shuffle << ", runs " << runs;
        }
      }
    }
  }
}

// A Ctrl-Z ends the data where a pass over the buffered lines meets it (in a group of lines of
// one length, on a line's first byte, on its last, in place of its LF) as where the line reader
// does: what came before it is converted, and the read that brought it is the last that the
// source is asked for, in reads of a few bytes, of some KiB or of whole blocks.
TEST(Convert, StopsReadingAtTheReadThatBringsACtrlZ) {
  const std::vector<Column> columns = {{"ID", 0, 8}, {"NAME", 8, 10}, {"FLAG", 18, 1}};
  std::string records;
  for (int i = 0; records.size() < (std::size_t{200} << 10); ++i)
    records += std::to_string(10000000 + i) + "SMITH     " + (i % 2 == 0 ? "Y" : "N") + "\n";
  constexpr std::size_t kRecord = 20;
  const std::size_t middle = records.size() / 2 / kRecord * kRecord;
  for (const std::size_t at : {std::size_t{0}, kRecord * 3 + 7, middle, middle + kRecord - 1,
                               records.size() - 1}) {
    std::string data = records;
    data[at] = io::kCtrlZ;
    const std::string expected = reference::convert(columns, data, ",", false);
    for (const std::size_t piece : {std::size_t{5}, std::size_t{3000}, std::string::npos}) {
      for (const bool shuffle : {true, false}) {
        SCOPED_TRACE("Ctrl-Z at " + std::to_string(at) + ", reads of " + std::to_string(piece) +
                     (shuffle ? ", shuffled" : ", by the copy plan"));
        StringSource source(data, piece);
        source.hint = data.size();
        StringSink sink;
        Tuning options;
        options.line_end = "\n";
        options.shuffle = shuffle;
        const Status converted = convert_lines(source, sink, table_of(columns), ",", false, options);
        EXPECT_TRUE(converted.ok());
        EXPECT_EQ(sink.text, expected);
        EXPECT_LE(*std::max_element(source.offsets.begin(), source.offsets.end()), at);
      }
    }
  }
}

// Records of one length, with now and then a line that breaks the run: a shorter or longer line,
// an LF inside a record, a CR before the LF (which, where the columns reach the record's last
// byte, leaves a column short), a CR LF line among LF lines and the other way round, a Ctrl-Z,
// a last line without its line end; cut with runs and line by line, in blocks of every size.
TEST(Convert, CutsRunsOfLinesOfOneLengthAsLineByLine) {
  std::mt19937 random(31);
  const std::vector<std::vector<Column>> layouts = {
      {{"ID", 0, 8}, {"TYPE", 8, 2}, {"AMOUNT", 10, 9}, {"FLAG", 19, 1}},  // the whole record
      {{"A", 2, 5}, {"B", 12, 3}},                                         // some of it
      {{"A", 0, 30}, {"B", 40, 30}, {"C", 75, 40}, {"D", 120, 5}},         // more than 32 bytes
  };
  for (int round = 0; round < 400; ++round) {
    const std::vector<Column>& columns = layouts[round % layouts.size()];
    const std::size_t length = round % 3 == 2 ? 130 : 20;
    const bool crlf = round % 5 == 0;
    std::string data;
    const int lines = 50 + static_cast<int>(random() % 200);
    for (int i = 0; i < lines; ++i) {
      std::string record(length, '0');
      for (char& byte : record) byte = static_cast<char>('A' + random() % 26);
      std::string end = crlf ? "\r\n" : "\n";
      switch (random() % 40) {
        case 0: record.pop_back(); break;
        case 1: record += 'x'; break;
        case 2: record[random() % length] = '\n'; break;
        case 3: record.back() = '\r'; break;
        case 4: end = crlf ? "\n" : "\r\n"; break;
        case 5: record[random() % length] = '\x1a'; break;
        default: break;
      }
      data += record;
      if (i + 1 < lines || random() % 2 == 0) data += end;
    }
    const bool counter = round % 4 == 1;
    const std::string separator = round % 7 == 3 ? "::" : ",";
    const std::string expected = reference::convert(columns, data, separator, counter);
    for (const bool runs : {true, false}) {
      Tuning options;
      options.runs = runs;
      options.shuffle = round % 8 != 7;
      options.kernels = testing::kernel_set_for(static_cast<unsigned>(round / 8));
      if (round % 2 == 1) {
        options.read_block = 1 + random() % 2000;
        options.write_block = 1 + random() % 3000;
      }
      const std::size_t piece = round % 3 == 0 ? 1 + random() % 500 : std::string::npos;
      Result result = run(columns, data, separator, counter, piece, options);
      ASSERT_TRUE(result.converted.ok());
      ASSERT_EQ(result.output, expected)
          << "round " << round << ", runs " << runs << ", " << options.kernels->name;
    }
  }
}

// The record number is counted in decimal digits in place: every carry, up to a new digit.
TEST(Convert, NumbersRecordsAcrossEveryPowerOfTen) {
  std::string data;
  for (int i = 0; i < 10050; ++i) data += i % 3 ? "001AB\n" : "\n";
  Result result = run(kCodeName, data, ",", true);
  ASSERT_TRUE(result.converted.ok());
  EXPECT_EQ(result.output, reference::convert(kCodeName, data, ",", true));
}

TEST(Convert, WritesThePlatformLineEndWhenAsked) {
  StringSource source("001SMITH\r\n002\n");
  StringSink sink;
  Tuning options;
  options.line_end = "\r\n";
  convert_lines(source, sink, table_of(kCodeName), ";", true, options);
  EXPECT_EQ(sink.text, "1;001;SMITH\r\n2;002;\r\n");
}

// Line ends, CR LF pairs and long lines split across every kind of block boundary, on both the
// read and the write side.
TEST(Convert, GivesTheSameOutputWhateverTheBlockSizes) {
  std::string data;
  for (int i = 0; i < 40; ++i) {
    data += std::string(static_cast<std::size_t>(i * 7 % 23), static_cast<char>('a' + i % 26));
    data += i % 3 == 0 ? "\r\n" : i % 5 == 0 ? "\r" : "\n";
  }
  data += std::string(3000, 'L') + "\r\n" + "tail\r";
  const std::vector<Column> columns = {{"A", 0, 4}, {"B", 2, 9}, {"C", 5, -1}, {"D", 20, 3}};
  const std::string expected = reference::convert(columns, data, "::", true);
  for (std::size_t read_block : {1, 2, 3, 5, 64, 4096}) {
    for (std::size_t piece : {1, 2, 7, 100}) {
      for (std::size_t write_block : {1, 3, 16, 1 << 16}) {
        SCOPED_TRACE(::testing::Message() << "read_block " << read_block << ", piece " << piece
                                          << ", write_block " << write_block);
        Result result = run(columns, data, "::", true, piece, {read_block, write_block});
        ASSERT_TRUE(result.converted.ok());
        ASSERT_EQ(result.output, expected);
      }
    }
  }
}

TEST(Convert, MatchesTheReferenceOnRandomInput) {
  std::mt19937 random(1222);
  const std::string alphabet = "abcXYZ 0;\r\r\n\n\n\n";
  for (int round = 0; round < 3000; ++round) {
    std::vector<Column> columns(random() % 6);
    for (Column& column : columns) {
      column.start = static_cast<int>(random() % 14) - 2;
      column.width = static_cast<int>(random() % 12) - 2;
    }
    std::string data;
    const std::size_t size = random() % 120;
    for (std::size_t i = 0; i < size; ++i) {
      const auto pick = random() % 300;
      data.push_back(pick == 0 ? '\x1a' : pick == 1 ? '\0' : alphabet[pick % alphabet.size()]);
    }
    const std::string separator(random() % 3, ',');
    const bool counter = random() % 2 == 0;
    Tuning options{1 + random() % 33, 1 + random() % 65};
    options.shuffle = round % 2 == 0;
    options.kernels = testing::kernel_set_for(static_cast<unsigned>(round / 8));
    options.runs = round % 4 < 2;
    Result result = run(columns, data, separator, counter, 1 + random() % 17, options);
    ASSERT_EQ(result.output, reference::convert(columns, data, separator, counter))
        << "data: " << ::testing::PrintToString(data);
  }
}

// Before every read of the data, each line whose line end has been read is already out.
TEST(Convert, HandsEveryCompleteLineOutBeforeTheNextRead) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += "rec" + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
  StringSource source(data, 37);
  StringSink sink;
  int checks = 0;
  source.before_read = [&](std::size_t offset) {
    const std::size_t last_lf = data.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::string complete =
        offset == 0 || last_lf == std::string::npos ? "" : data.substr(0, last_lf + 1);
    ASSERT_EQ(sink.text, reference::convert(kCodeName, complete, ",", false)) << "at offset " << offset;
    ++checks;
  };
  Tuning options;
  options.line_end = "\n";
  ASSERT_TRUE(convert_lines(source, sink, table_of(kCodeName), ",", false, options).ok());
  EXPECT_GT(checks, 50);
  EXPECT_LT(sink.writes, checks + 1) << "no more than one write per read";
}

// Between two reads the output leaves in whole blocks at offsets that are multiples of the block
// size, also when lines of any length cross the boundaries; only the flush before a read or at
// the end may stop elsewhere.
TEST(Convert, WritesWholeBlocksAtBlockOffsetsBetweenReads) {
  std::string data;
  for (int i = 0; i < 3000; ++i)
    data += std::string(static_cast<std::size_t>(i * 13 % 61), static_cast<char>('a' + i % 26)) +
            (i % 4 == 0 ? "\r\n" : "\n");
  const std::vector<Column> columns = {{"A", 0, 5}, {"B", 3, -1}, {"C", 40, 20}};
  for (std::size_t block : {std::size_t{64}, std::size_t{100}, std::size_t{4096}}) {
    SCOPED_TRACE(::testing::Message() << "block " << block);
    for (std::size_t piece : {data.size(), std::size_t{10000}}) {
      StringSource source(data, piece);
      StringSink sink;
      std::vector<std::size_t> offsets_at_reads;
      source.before_read = [&](std::size_t) { offsets_at_reads.push_back(sink.text.size()); };
      Tuning options;
      options.write_block = block;
      options.line_end = "\n";
      ASSERT_TRUE(convert_lines(source, sink, table_of(columns), ",", true, options).ok());
      ASSERT_EQ(sink.text, reference::convert(columns, data, ",", true));
      std::size_t offset = 0;
      for (std::size_t size : sink.sizes) {
        offset += size;
        const bool before_read = std::find(offsets_at_reads.begin(), offsets_at_reads.end(),
                                           offset) != offsets_at_reads.end();
        if (!before_read && offset != sink.text.size()) {
          EXPECT_EQ(offset % block, 0u);
        }
      }
      EXPECT_GT(sink.writes, static_cast<int>(sink.text.size() / block / 2));
    }
  }
}

// A data file's size decides how large the buffers start, but never how much is converted: a
// file that is longer than it said (it grew while read) converts whole, and reads and writes
// go back to whole blocks once it proves longer.
TEST(Convert, SizesItsBuffersByTheDataSizeWithoutTrustingIt) {
  std::string small, large;
  for (int i = 0; i < 3; ++i) small += "00" + std::to_string(i) + "SMITH\n";
  for (int i = 0; large.size() < (3u << 20); ++i) large += "00" + std::to_string(i % 10) + "SMITH\r\n";
  // The blocks that the large file takes at the reader's full block size, the last one partly.
  const std::size_t blocks = large.size() / io::LineReader::kDefaultBlock + 1;
  struct Case {
    const char* what;
    const std::string& data;
    std::uint64_t hint;
    std::size_t most_reads;  // at most this many reads, the one that finds the end included
  };
  const Case cases[] = {
      {"a small file that says its size", small, small.size(), 2},
      {"a small file that says it is larger", small, 100000, 2},
      {"a file that was empty when asked", large, 0, blocks + 2},
      {"a file that grew past its size", large, 4000, blocks + 2},
      {"a file that grew past a block", large, io::LineReader::kDefaultBlock + 1, blocks + 2},
      {"a file of unknown size", large, platform::ByteSource::kUnknownSize, blocks + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StringSource source(c.data);
    source.hint = c.hint;
    StringSink sink;
    Tuning options;
    options.line_end = "\n";
    ASSERT_TRUE(convert_lines(source, sink, table_of(kCodeName), ",", true, options).ok());
    ASSERT_TRUE(sink.text == reference::convert(kCodeName, c.data, ",", true));
    EXPECT_LE(source.capacities.size(), c.most_reads);
    if (c.hint < 4096 && c.data.size() < 4096) {
      EXPECT_LE(source.capacities.front(), 4096u) << "a small file is read into a page";
      EXPECT_EQ(sink.writes, 1);
    }
  }
}

TEST(Convert, StopsAtAReadErrorKeepingTheLinesBeforeIt) {
  StringSource source("001AAA\n002BBB\n003CC", 5);
  source.fail_after(16, 5);
  StringSink sink;
  Tuning options;
  options.line_end = "\n";
  Status converted = convert_lines(source, sink, table_of(kCodeName), ",", false, options);
  EXPECT_EQ(converted.code(), Status::Code::read_failed);
  EXPECT_EQ(converted.file(), FileRole::data);
  EXPECT_EQ(converted.system_error(), 5);
  EXPECT_EQ(sink.text, "001,AAA\n002,BBB\n");
}

TEST(Convert, StopsAtAWriteErrorKeepingWhatTheOutputTook) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += "001SMITH\n";
  for (std::size_t write_block : {std::size_t{16}, io::BlockWriter::kDefaultBlock}) {
    StringSource source(data);
    StringSink sink;
    sink.fail_after(1000, 28);
    Tuning options;
    options.write_block = write_block;
    options.line_end = "\n";
    Status converted = convert_lines(source, sink, table_of(kCodeName), ",", false, options);
    EXPECT_EQ(converted.code(), Status::Code::write_failed);
    EXPECT_EQ(converted.file(), FileRole::output);
    EXPECT_EQ(converted.system_error(), 28);
    EXPECT_EQ(sink.text, reference::convert(kCodeName, data, ",", false).substr(0, 1000));
  }
}

TEST(Convert, ConvertsALineLongerThanEveryBuffer) {
  const std::string line = std::string(3u << 20, 'x') + "END";
  Result result = run({{"HEAD", 0, 2}, {"REST", 1, -1}, {"TAIL", 999, 999}}, line + "\nab\n", ";", true);
  ASSERT_TRUE(result.converted.ok());
  const std::string expected =
      "1;xx;" + line.substr(1) + ";" + line.substr(999, 999) + "\n2;ab;b;\n";
  ASSERT_EQ(result.output.size(), expected.size());
  EXPECT_TRUE(result.output == expected) << "first difference at "
      << std::mismatch(expected.begin(), expected.end(), result.output.begin()).first - expected.begin();
}

}  // namespace
}  // namespace flat
