// The conversion shaped by the options: header line, trimmed fields, quoting for CSV readers, CR LF
// line ends and the record number, on the same streaming path as the plain conversion; checked
// against a plain reference, and through a call with an observer of the reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "convert/call.h"
#include "convert/options.h"
#include "flatcsv.h"
#include "reference/reference.h"
#include "support/convert.h"
#include "support/files.h"
#include "support/memory_io.h"
#include "support/tables.h"

namespace flat {
namespace {

using reference::Column;
using testing::StringSink;
using testing::StringSource;
using testing::table_of;

Options options_of(const char* letters) {
  Options options;
  for (const char* c = letters; *c != '\0'; ++c) {
    if (*c == 'h') options.header = true;
    if (*c == 't') options.trim = true;
    if (*c == 'q') options.quote = true;
    if (*c == 'c') options.crlf = true;
    if (*c == 'n') options.record_number = true;
  }
  return options;
}

reference::Format reference_of(const Options& options) {
  return {options.header, options.trim, options.quote, options.record_number};
}

struct Result {
  Status converted;
  std::string output;
};

Result run(const std::vector<Column>& columns, const std::string& data,
           const std::string& separator, const Options& options,
           std::size_t piece = std::string::npos, Tuning conversion = {}) {
  StringSource source(data, piece);
  StringSink sink;
  conversion.line_end = "\n";
  const Status converted =
      testing::convert_with(source, sink, table_of(columns), separator, options, conversion);
  return {converted, sink.text};
}

const std::vector<Column> kCodeName = {{"CODE", 0, 3}, {"NAME", 3, 6}};

struct FormatCase {
  const char* what;
  std::vector<Column> columns;
  std::string separator;
  const char* options;  // h header, t trim, q quote, c crlf, n number
  std::string data;
  std::string expected;
};

TEST(Format, ShapesEachCaseAsTheOptionsSay) {
  const std::vector<Column> one = {{"V", 0, 4}};
  const std::vector<Column> rest = {{"A", 0, 1}, {"B", 1, -1}};
  const FormatCase cases[] = {
      {"header only", kCodeName, ",", "h", "001SMITH\n", "CODE,NAME\n001,SMITH\n"},
      {"a header even without data", kCodeName, ";", "h", "", "CODE;NAME\n"},
      {"header of no columns", {}, ",", "h", "abc\n", "\n\n"},
      {"CR LF alone", kCodeName, ",", "c", "001SMITH\n002\r\n", "001,SMITH\r\n002,\r\n"},
      {"header with CR LF", kCodeName, ",", "hc", "001SMITH\n", "CODE,NAME\r\n001,SMITH\r\n"},
      {"trim drops spaces and tabs at both ends", kCodeName, ",", "t", " 1\t A B  \n",
       "1,A B\n"},
      {"trim of a field of blanks leaves it empty", kCodeName, ",", "t", "   \t\t\t\n", ",\n"},
      {"trim steps over long padding", {{"A", 0, 30}}, "|", "t",
       "                 x           \n", "x\n"},
      {"trim keeps a lone CR", kCodeName, ",", "t", "0 \r1\rX \n", "0 \r,1\rX\n"},
      {"quote a field holding the separator", kCodeName, ",", "q", "0,1A,B\n", "\"0,1\",\"A,B\"\n"},
      {"quote doubles quotes", kCodeName, ",", "q", "\"1\"O\"NE\n", "\"\"\"1\"\"\",\"O\"\"NE\"\n"},
      {"quote a lone CR", kCodeName, ",", "q", "0\r1AB\rC\n", "\"0\r1\",\"AB\rC\"\n"},
      {"quote leaves other fields alone", kCodeName, ";", "q", "0 1A,B'\n", "0 1;A,B'\n"},
      {"quote a field holding a multi-byte separator", kCodeName, "<>", "q", "0<>A<>B\n",
       "\"0<>\"<>\"A<>B\"\n"},
      {"no quotes for part of a multi-byte separator", kCodeName, "<>", "q", "0<1>A<B\n",
       "0<1<>>A<B\n"},
      {"quote a field whose end runs into the separator", kCodeName, "||", "q", "ab|cd|\n",
       "\"ab|\"||cd|\n"},
      {"quote an end that overlaps a longer separator", kCodeName, " | ", "q", "x |y |\n",
       "\"x |\" | y |\n"},
      {"the last field may end with part of the separator", rest, "||", "q", "a|\n", "a|||\n"},
      {"a lone empty column is quoted", one, ",", "q", "abcd\n\nxy\n", "abcd\n\"\"\nxy\n"},
      {"a lone column of blanks is quoted once trimmed", one, ",", "tq", "    \n", "\"\"\n"},
      {"trim before the quote test", kCodeName, ",", "tq", " \" A B, \n", "\"\"\"\",\"A B,\"\n"},
      {"names are trimmed and quoted like fields", {{" A,B ", 0, 1}, {"C\"D", 1, 1}}, ",", "htq",
       "xy\n", "\"A,B\",\"C\"\"D\"\nx,y\n"},
      {"every option at once", kCodeName, ";", "htqc", "  1 DU;PONT\n\"2\"MARTIN\r\n",
       "CODE;NAME\r\n1;\"DU;PO\"\r\n\"\"\"2\"\"\";MARTIN\r\n"},
      {"short lines keep their separators", kCodeName, ",", "htq", "0\n\n", "CODE,NAME\n0,\n,\n"},
      {"a width below 0 takes the rest", rest, ",", "tq", "a b,c  \n", "a,\"b,c\"\n"},
      {"a NUL is data", kCodeName, ",", "tq", std::string("0\0" "1 A\0\n", 7),
       std::string("0\0" "1,A\0\n", 7)},
      {"a Ctrl-Z ends the data", kCodeName, ",", "h", "001AB\n\x1a" "002\n", "CODE,NAME\n001,AB\n"},
      {"the record number first", kCodeName, ",", "n", "001AB\n\n002\n", "1,001,AB\n2,,\n3,002,\n"},
      {"the record number's column is named CPTENR", kCodeName, "|", "hn", "001AB\n",
       "CPTENR|CODE|NAME\n1|001|AB\n"},
      {"the record number with no columns keeps its separator", {}, ",", "hn", "x\ny\n",
       "CPTENR,\n1,\n2,\n"},
      {"the record number with every option", kCodeName, ";", "htqcn", " 1 A;B\n",
       "CPTENR;CODE;NAME\r\n1;1;\"A;B\"\r\n"},
      {"a record number that holds the separator is quoted", kCodeName, "1", "qn",
       "0AB\n0CD\n", "\"1\"10AB1\n210CD1\n"},
      {"the record number with one column needs no empty field quoted", one, ",", "qn", "\n",
       "1,\n"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Options options = options_of(c.options);
    const std::string line_end = options.crlf ? "\r\n" : "\n";
    EXPECT_EQ(reference::formatted(c.columns, c.data, c.separator, reference_of(options), line_end),
              c.expected);
    for (const simd::Kernels* kernels : testing::kernel_sets()) {
      Tuning tuning;
      tuning.kernels = kernels;
      const Result result = run(c.columns, c.data, c.separator, options, std::string::npos, tuning);
      EXPECT_TRUE(result.converted.ok());
      EXPECT_EQ(result.output, c.expected) << kernels->name;
    }
  }
}

// Random layouts, data and separators, read and written in blocks of every size, so that lines
// cross block boundaries and lines too long for the output buffer go out piece by piece.
TEST(Format, MatchesTheReferenceOnRandomInput) {
  std::mt19937 random(1212);
  const std::string alphabet = "ab,;| \t\"\r\r\n\n\n";
  const std::string separators[] = {",", ";", "\t", "||", " | ", "ab", "<>", ",,,"};
  const std::string names[] = {"ID", " NAME ", "A,B", "Q\"T", "", "\tT"};
  for (int round = 0; round < 4000; ++round) {
    std::vector<Column> columns(random() % 5);
    for (Column& column : columns) {
      column.name = names[random() % std::size(names)];
      column.start = static_cast<int>(random() % 14) - 2;
      column.width = static_cast<int>(random() % 14) - 2;
    }
    std::string data;
    const std::size_t size = random() % 150;
    for (std::size_t i = 0; i < size; ++i) {
      const auto pick = random() % 400;
      data.push_back(pick == 0 ? '\x1a' : pick == 1 ? '\0' : alphabet[pick % alphabet.size()]);
    }
    const std::string& separator = separators[random() % std::size(separators)];
    Options options;
    options.header = random() % 2 == 0;
    options.trim = random() % 2 == 0;
    options.quote = random() % 2 == 0;
    options.crlf = random() % 2 == 0;
    options.record_number = random() % 3 == 0;
    Tuning tuning{1 + random() % 33, 1 + random() % 65};
    tuning.kernels = testing::kernel_set_for(static_cast<unsigned>(round));
    const Result result = run(columns, data, separator, options, 1 + random() % 17, tuning);
    ASSERT_TRUE(result.converted.ok());
    ASSERT_EQ(result.output, reference::formatted(columns, data, separator, reference_of(options),
                                                  options.crlf ? "\r\n" : "\n"))
        << "data: " << ::testing::PrintToString(data) << ", separator: '" << separator
        << "', options: " << options.header << options.trim << options.quote << options.crlf
        << options.record_number << ", " << tuning.kernels->name;
  }
}

// Records of the length of real extracts: columns up to 40 bytes wide that start anywhere in the
// first 100 bytes, padded with long runs of spaces and a tab here and there, in lines as long as
// the layout or a few bytes shorter or longer. Lines that hold every column of fields of up to
// 32 bytes are cut a faster way than the others; both are held to the reference.
TEST(Format, MatchesTheReferenceOnLongRecords) {
  std::mt19937 random(4180);
  const std::string separators[] = {",", "|", "\t", ";;"};
  for (int round = 0; round < 3000; ++round) {
    std::vector<Column> columns(1 + random() % 8);
    int layout_end = 0;
    for (Column& column : columns) {
      column.start = static_cast<int>(random() % 100);
      // Mostly widths that fit the faster way, now and then one that does not.
      column.width = static_cast<int>(random() % 8 == 0 ? random() % 41 : random() % 33);
      layout_end = std::max(layout_end, column.start + column.width);
    }
    std::string data;
    for (int line = 0; line < 6; ++line) {
      const int length = std::max(0, layout_end + static_cast<int>(random() % 14) - 4);
      for (int i = 0; i < length;) {
        const auto pick = random() % 40;
        const std::size_t run = pick < 12 ? 1 + random() % 20 : 1;
        const char byte = pick < 12   ? ' '
                          : pick == 12 ? '\t'
                          : pick == 13 ? '"'
                          : pick == 14 ? ','
                                       : static_cast<char>('A' + pick % 26);
        for (std::size_t k = 0; k < run && i < length; ++k, ++i) data.push_back(byte);
      }
      data += random() % 3 == 0 ? "\r\n" : "\n";
    }
    const std::string& separator = separators[random() % std::size(separators)];
    Options options;
    options.header = random() % 4 == 0;
    options.trim = random() % 2 == 0;
    options.quote = random() % 2 == 0;
    options.record_number = random() % 4 == 0;
    Tuning tuning;
    tuning.kernels = testing::kernel_set_for(static_cast<unsigned>(round));
    const Result result = run(columns, data, separator, options, std::string::npos, tuning);
    ASSERT_TRUE(result.converted.ok());
    ASSERT_EQ(result.output, reference::formatted(columns, data, separator, reference_of(options)))
        << "data: " << ::testing::PrintToString(data) << ", separator: '" << separator
        << "', options: " << options.header << options.trim << options.quote
        << options.record_number << ", " << tuning.kernels->name;
  }
}

// Before every read of the data, the header and each line whose line end has been read are
// already out, as with the plain conversion.
TEST(Format, HandsEveryCompleteLineOutBeforeTheNextRead) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += " r,c" + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
  const Options options = options_of("htq");
  StringSource source(data, 37);
  StringSink sink;
  int checks = 0;
  source.before_read = [&](std::size_t offset) {
    if (offset == 0) return;
    const std::string complete = data.substr(0, data.rfind('\n', offset - 1) + 1);
    ASSERT_EQ(sink.text, reference::formatted(kCodeName, complete, ",", reference_of(options)))
        << "at offset " << offset;
    ++checks;
  };
  Tuning conversion;
  conversion.line_end = "\n";
  ASSERT_TRUE(
      testing::convert_with(source, sink, table_of(kCodeName), ",", options, conversion).ok());
  EXPECT_GT(checks, 50);
  EXPECT_LT(sink.writes, checks + 2) << "no more than one write per read";
}

TEST(Format, StopsAtAReadOrWriteErrorKeepingWhatWentBefore) {
  const std::string data = "001SMITH\n002JONES\n003DUPONT\n";
  const Options options = options_of("htq");
  StringSource failing(data, 4);
  failing.fail_after(20, 5);
  StringSink sink;
  Tuning conversion;
  conversion.line_end = "\n";
  Status converted =
      testing::convert_with(failing, sink, table_of(kCodeName), ",", options, conversion);
  EXPECT_EQ(converted.code(), Status::Code::read_failed);
  EXPECT_EQ(converted.system_error(), 5);
  EXPECT_EQ(sink.text, "CODE,NAME\n001,SMITH\n002,JONES\n");

  for (const std::size_t limit : {std::size_t{0}, std::size_t{4}, std::size_t{15}}) {
    StringSource source(data);
    StringSink full;
    full.fail_after(limit, 28);
    converted = testing::convert_with(source, full, table_of(kCodeName), ",", options, conversion);
    EXPECT_EQ(converted.code(), Status::Code::write_failed) << limit;
    EXPECT_EQ(converted.system_error(), 28);
    EXPECT_EQ(full.text, std::string("CODE,NAME\n001,SMITH\n").substr(0, limit));
  }
}

// A call with options: shaped output, every read seen by the observer, and without options the
// very output of flatsep().
class CountingObserver : public ReadObserver {
 public:
  void read(std::size_t bytes) override {
    total += bytes;
    ++reads;
  }
  std::size_t total = 0;
  int reads = 0;
};

TEST(Format, ACallShapesTheOutputAndReportsEveryRead) {
  testing::TempDir dir;
  const std::string data = dir / "data.dat", layout = dir / "layout.txt";
  const std::string plain = dir / "plain.txt", shaped = dir / "shaped.txt";
  std::string records;
  for (int i = 0; i < 5000; ++i) records += std::to_string(100 + i % 900) + " A,B \"Q\"\r\n";
  testing::write_file(data, records);
  testing::write_file(layout, "CODE;0;3\r\nTEXT;3;20\r\n");

  const auto request = [&](const std::string& output, const Options& options,
                           ReadObserver* observer) {
    Request call;
    call.data_path = data.c_str();
    call.output_path = output.c_str();
    call.layout_path = layout.c_str();
    call.separator = ",";
    call.options = options;
    call.observer = observer;
    return call;
  };
  CountingObserver observer;
  ASSERT_TRUE(run(request(shaped, options_of("htqc"), &observer)).ok());
  EXPECT_EQ(observer.total, records.size());
  EXPECT_GE(observer.reads, 2) << "the end of the data is a read too";
  std::string expected = "CODE,TEXT\r\n";
  for (int i = 0; i < 5000; ++i)
    expected += std::to_string(100 + i % 900) + ",\"A,B \"\"Q\"\"\"\r\n";
  EXPECT_EQ(testing::read_file(shaped), expected);

  CountingObserver plain_observer;
  ASSERT_TRUE(run(request(plain, {}, &plain_observer)).ok());
  EXPECT_EQ(plain_observer.total, records.size());
  const std::string observed = testing::read_file(plain);
  ASSERT_EQ(flatsep(data.c_str(), plain.c_str(), ",", layout.c_str()), 0);
  EXPECT_EQ(observed, testing::read_file(plain));

  CountingObserver csv_observer;
  const std::string schema = dir / "schema.ini";
  const std::string csv = dir / "C.CSV";
  Request numbered = request(csv, options_of("n"), &csv_observer);
  numbered.separator = ";";
  numbered.options.schema = true;
  numbered.schema_path = schema.c_str();
  numbered.file_name = "C.CSV";
  ASSERT_TRUE(run(numbered).ok());
  EXPECT_EQ(csv_observer.total, records.size());
}

}  // namespace
}  // namespace flat
