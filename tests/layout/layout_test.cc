// The layout reader against its reading rules, against a reference reader built on
// istream::getline and atoi, and on real files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "reference/reference.h"
#include "support/files.h"
#include "support/memory_io.h"
#include "support/tables.h"

namespace flat {
namespace {

using reference::Column;
using testing::columns_of;
using testing::StringSource;

struct Read {
  Status::Code result;
  std::vector<Column> columns;
};

Read read_from(const std::string& bytes, std::size_t piece = std::string::npos) {
  StringSource source(bytes, piece);
  ColumnTable table;
  table.count = 7;  // whatever a table held before, the reader starts from an empty one
  Status read = read_layout(source, ';', &table);
  return {read.code(), columns_of(table)};
}

struct LayoutCase {
  const char* what;
  std::string bytes;
  std::vector<Column> expected;
};

const std::string k49(49, 'N');
const std::string k59(59, 'x');
const std::string k49x(49, 'x');  // what a name field keeps of k59

std::vector<LayoutCase> layout_cases() {
  return {
      {"three fields", "CODE;12;5\n", {{"CODE", 12, 5}}},
      {"two columns", "NAME;0;25\nCITY;25;15\n", {{"NAME", 0, 25}, {"CITY", 25, 15}}},
      {"a blank line adds an empty column", "A;0;1\n\nB;1;1\n", {{"A", 0, 1}, {"", 0, 0}, {"B", 1, 1}}},
      {"name only", "CODE\n", {{"CODE", 0, 0}}},
      {"no width", "CODE;12", {{"CODE", 12, 0}}},
      {"no width after the separator", "CODE;12;\n", {{"CODE", 12, 0}}},
      {"start of four digits is cut, width lost", "CODE;1234;5\n", {{"CODE", 123, 0}}},
      {"width of four digits is cut", "CODE;5;1000\n", {{"CODE", 5, 100}}},
      {"a name of 49 characters is kept", k49 + ";1;2\n", {{k49, 1, 2}}},
      {"a name of 50 characters is cut, start and width 0", k49 + "Z;1;2\n", {{k49, 0, 0}}},
      {"atoi: leading blank, trailing text", "CODE; 7;x\n", {{"CODE", 7, 0}}},
      {"atoi: sign", "CODE;-2;+5\n", {{"CODE", -2, 5}}},
      {"atoi: digits then text", "CODE;4a;9z\n", {{"CODE", 4, 9}}},
      {"atoi: tab and sign alone", "CODE;\t3;-\n", {{"CODE", 3, 0}}},
      {"text after a third separator is ignored", "CODE;3;4;anything\n", {{"CODE", 3, 4}}},
      {"empty name", ";0;5\n", {{"", 0, 5}}},
      {"empty start", "CODE;;5\n", {{"CODE", 0, 5}}},
      {"a NUL ends the line's text", std::string("CO\0DE;1;2\nB;3;4\n", 16), {{"CO", 0, 0}, {"B", 3, 4}}},
      {"a NUL in the width", std::string("A;1;2\0" "9\n", 8), {{"A", 1, 2}}},
      {"a line of 59 characters is read", "A;1;2\n" + k59 + "\nB;3;4\n", {{"A", 1, 2}, {k49x, 0, 0}, {"B", 3, 4}}},
      {"a line of 60 characters ends the reading", "A;1;2\n" + k59 + "y\nB;3;4\n", {{"A", 1, 2}}},
      {"a last line of 60 characters without line end", "A;1;2\n" + k59 + "y", {{"A", 1, 2}}},
      {"a line of 59 characters and CR LF is read", "A;1;2\r\n" + k59 + "\r\n", {{"A", 1, 2}, {k49x, 0, 0}}},
      {"59 characters and a lone CR make 60", "A;1;2\n" + k59 + "\r", {{"A", 1, 2}}},
      {"CR LF line ends", "A;0;1\r\nB;1;22\r\n", {{"A", 0, 1}, {"B", 1, 22}}},
      {"a lone CR is an ordinary character", "A;0;1\rB;1;2\n", {{"A", 0, 1}}},
      {"a lone CR in a name", "A\rB;0;1\n", {{"A\rB", 0, 1}}},
      {"CR CR LF keeps one CR", "A;0;\r\r\n", {{"A", 0, 0}}},
      {"a Ctrl-Z ends the file", "A;0;1\n\x1a" "B;1;2\n", {{"A", 0, 1}}},
      {"a Ctrl-Z ends a line without line end", "A;0;1\x1a\n", {{"A", 0, 1}}},
      {"a last line without line end counts", "A;0;1\nB;1;2", {{"A", 0, 1}, {"B", 1, 2}}},
      {"a final line end gives no extra column", "A;0;1\n", {{"A", 0, 1}}},
      {"a final blank line does", "A;0;1\n\n", {{"A", 0, 1}, {"", 0, 0}}},
      {"an empty file gives no columns", "", {}},
  };
}

TEST(Layout, ReadsEachCaseAsTheRulesSay) {
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.what);
    // The reference reader agrees, so the table and the reference check each other.
    EXPECT_EQ(reference::read_layout(c.bytes).columns, c.expected);
    for (std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
      SCOPED_TRACE("reads of " + std::to_string(piece) + " bytes");
      Read read = read_from(c.bytes, piece);
      EXPECT_EQ(read.result, Status::Code::ok);
      EXPECT_EQ(read.columns, c.expected);
    }
  }
}

std::string lines_of(int count, const std::string& tail = "") {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += "C" + std::to_string(i) + ";" + std::to_string(i % 999) + ";1\n";
  return bytes + tail;
}

TEST(Layout, HoldsAtMost255Columns) {
  Read full = read_from(lines_of(255));
  EXPECT_EQ(full.result, Status::Code::ok);
  EXPECT_EQ(full.columns.size(), 255u);
  EXPECT_EQ(full.columns.back(), (Column{"C254", 254, 1}));

  EXPECT_EQ(read_from(lines_of(256)).result, Status::Code::too_many_columns);
  EXPECT_EQ(read_from(lines_of(255, "\n")).result, Status::Code::too_many_columns)
      << "a blank 256th line is a column too";
  Read stopped = read_from(lines_of(255, std::string(60, 'x') + "\n" + lines_of(10)));
  EXPECT_EQ(stopped.result, Status::Code::ok) << "the lines after a long line are never read";
  EXPECT_EQ(stopped.columns.size(), 255u);
}

TEST(Layout, ReportsReadErrors) {
  StringSource source("A;0;1\nB;1;1\n", 6);
  source.role = FileRole::layout;
  source.fail_after(6, 5);
  ColumnTable table;
  Status read = read_layout(source, ';', &table);
  EXPECT_EQ(read.code(), Status::Code::read_failed);
  EXPECT_EQ(read.system_error(), 5);
  EXPECT_EQ(read.file(), FileRole::layout);
}

TEST(Layout, NeverBuffersALongLineWhole) {
  // A data file passed as the layout by mistake: the reading stops at the first long line
  // without reading the rest.
  std::size_t offset_reached = 0;
  StringSource source("A;0;1\n" + std::string(50u << 20, 'x'), 4096);
  source.before_read = [&](std::size_t offset) { offset_reached = offset; };
  ColumnTable table;
  EXPECT_EQ(read_layout(source, ';', &table).code(), Status::Code::ok);
  EXPECT_EQ(table.count, 1);
  EXPECT_LT(offset_reached, std::size_t{1} << 16);
}

// Random layouts built from the characters that matter to the rules, read by the library in
// random pieces and by the reference reader.
TEST(Layout, MatchesTheReferenceReaderOnRandomLayouts) {
  std::mt19937 random(20261222);
  const std::string alphabet = "AB;;;;0123456789 -+\t\r\r\n\n\n\n\x1a";
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int lines = static_cast<int>(random() % 8);
    for (int l = 0; l < lines; ++l) {
      const int size = static_cast<int>(random() % 4 == 0 ? random() % 70 : random() % 14);
      for (int i = 0; i < size; ++i) {
        const auto pick = random() % 200;
        bytes.push_back(pick == 0 ? '\0' : pick == 1 ? '\x1a' : alphabet[pick % (alphabet.size() - 1)]);
      }
      if (random() % 6 != 0) bytes += random() % 3 == 0 ? "\r\n" : "\n";
    }
    const reference::Layout expected = reference::read_layout(bytes);
    Read read = read_from(bytes, 1 + random() % 9);
    ASSERT_EQ(read.columns, expected.columns) << "layout bytes: " << ::testing::PrintToString(bytes);
  }
}

// Collects what the reader tells an observer.
class Recorder : public LayoutObserver {
 public:
  struct Line {
    std::int64_t number;
    std::string raw;
    bool has_nul;
    std::string name, start, width;
    LayoutField::End name_end, start_end, width_end;
    Column column;
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Stop {
    std::int64_t number;
    std::uint64_t length;
    std::int64_t ignored;
    friend bool operator==(const Stop&, const Stop&) = default;
  };

  void line(const LayoutLine& l) override {
    lines.push_back({l.number, std::string(l.raw), l.has_nul, std::string(l.name.text),
                     std::string(l.start.text), std::string(l.width.text), l.name.end, l.start.end,
                     l.width.end, {l.column.name, l.column.start, l.column.width}});
  }
  void stopped(std::int64_t number, std::uint64_t length, std::int64_t ignored) override {
    stops.push_back({number, length, ignored});
  }

  std::vector<Line> lines;
  std::vector<Stop> stops;
};

TEST(Layout, TellsAnObserverHowEachLineWasSplit) {
  using E = LayoutField;
  struct Case {
    const char* what;
    std::string line;
    Recorder::Line expected;
  };
  const std::string k50 = k49 + "Z";
  const Case cases[] = {
      {"three fields", "CODE;12;5", {1, "CODE;12;5", false, "CODE", "12", "5", E::separator, E::separator, E::line_end, {"CODE", 12, 5}}},
      {"a name alone", "CODE", {1, "CODE", false, "CODE", "", "", E::line_end, E::not_read, E::not_read, {"CODE", 0, 0}}},
      {"an empty start", "CODE;;5;x", {1, "CODE;;5;x", false, "CODE", "", "5", E::separator, E::separator, E::separator, {"CODE", 0, 5}}},
      {"a cut name", k50 + ";1;2", {1, k50 + ";1;2", false, k49, "", "", E::cut, E::not_read, E::not_read, {k49, 0, 0}}},
      {"a cut start", "CODE;1234;5", {1, "CODE;1234;5", false, "CODE", "123", "", E::separator, E::cut, E::not_read, {"CODE", 123, 0}}},
      {"a cut width", "CODE;5;1000", {1, "CODE;5;1000", false, "CODE", "5", "100", E::separator, E::separator, E::cut, {"CODE", 5, 100}}},
      {"a NUL", std::string("A;1\0;2", 6), {1, std::string("A;1\0;2", 6), true, "A", "1", "", E::separator, E::line_end, E::not_read, {"A", 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StringSource source(c.line + "\r\n");
    ColumnTable table;
    Recorder recorder;
    read_layout(source, ';', &table, &recorder);
    ASSERT_EQ(recorder.lines.size(), 1u);
    EXPECT_EQ(recorder.lines[0], c.expected);
    EXPECT_TRUE(recorder.stops.empty());
  }
}

TEST(Layout, TellsAnObserverWhereTheReadingStopsAndWhatItIgnores) {
  for (std::size_t length : {std::size_t{60}, std::size_t{64}, std::size_t{10000}}) {
    SCOPED_TRACE(length);
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::string::npos}) {
      StringSource source("A;0;1\r\nB;1;1\n" + std::string(length, 'x') + "\r\nC;2;1\n\nD", piece);
      ColumnTable table;
      Recorder recorder;
      Status read = read_layout(source, ';', &table, &recorder);
      EXPECT_EQ(read.code(), Status::Code::ok);
      EXPECT_EQ(table.count, 2);
      EXPECT_EQ(recorder.lines.size(), 2u);
      EXPECT_EQ(recorder.stops, (std::vector<Recorder::Stop>{{3, length, 3}}));
    }
  }
}

TEST(Layout, CountsTheColumnLinesPastTheTable) {
  ColumnTable table;
  Recorder recorder;
  StringSource source(lines_of(300, std::string(70, 'x') + "\n" + lines_of(5)));
  Status read = read_layout(source, ';', &table, &recorder);
  EXPECT_EQ(read.code(), Status::Code::too_many_columns);
  EXPECT_EQ(read.count(), 300);
  EXPECT_EQ(table.count, 255);
  ASSERT_EQ(recorder.lines.size(), 300u);
  EXPECT_EQ(recorder.lines.back().column, (Column{"C299", 299, 1}));
  EXPECT_EQ(recorder.stops, (std::vector<Recorder::Stop>{{301, 70, 5}}));
  // Without an observer the count is the same.
  EXPECT_EQ(read_from(lines_of(300)).result, Status::Code::too_many_columns);
  StringSource again(lines_of(300));
  EXPECT_EQ(read_layout(again, ';', &table).count(), 300);
}

// An observer sees every line and changes nothing that is read.
TEST(Layout, ReadsTheSameWithAnObserver) {
  std::mt19937 random(7);
  const std::string alphabet = "AB;;;0123456789 -\r\n\n\n\x1a";
  for (int round = 0; round < 5000; ++round) {
    std::string bytes;
    const int size = static_cast<int>(random() % 200);
    for (int i = 0; i < size; ++i) bytes.push_back(random() % 50 == 0 ? '\0' : alphabet[random() % alphabet.size()]);
    if (random() % 5 == 0) bytes.insert(random() % (bytes.size() + 1), std::string(61, 'L'));
    const Read plain = read_from(bytes, 1 + random() % 9);
    StringSource source(bytes, 1 + random() % 9);
    ColumnTable table;
    Recorder recorder;
    const Status read = read_layout(source, ';', &table, &recorder);
    ASSERT_EQ(read.code(), plain.result);
    ASSERT_EQ(columns_of(table), plain.columns) << ::testing::PrintToString(bytes);
    ASSERT_EQ(recorder.lines.size(), plain.columns.size());
    for (std::size_t i = 0; i < recorder.lines.size(); ++i) {
      ASSERT_EQ(recorder.lines[i].number, static_cast<std::int64_t>(i + 1));
      ASSERT_EQ(recorder.lines[i].column, plain.columns[i]);
    }
  }
}

TEST(Layout, ReadsAFileAndReportsOneThatCannotBeRead) {
  testing::TempDir dir;
  const std::string path = dir / "layout.txt";
  testing::write_file(path, "CODE;0;3\r\nNAME;3;10\r\n");
  ColumnTable table;
  platform::FileId id;
  ASSERT_EQ(read_layout(path.c_str(), ';', &table, &id).code(), Status::Code::ok);
  EXPECT_EQ(columns_of(table), (std::vector<Column>{{"CODE", 0, 3}, {"NAME", 3, 10}}));
  // The id is the file's: the one its path gives, once both carry their volume.
  platform::FileId again;
  ASSERT_EQ(platform::path_id(path.c_str(), &again), 0);
  ASSERT_EQ(platform::complete_path_id(path.c_str(), &id), 0);
  ASSERT_EQ(platform::complete_path_id(path.c_str(), &again), 0);
  EXPECT_EQ(platform::compare(id, again), platform::Sameness::same);

  Status missing = read_layout((dir / "missing.txt").c_str(), ';', &table);
  EXPECT_EQ(missing.code(), Status::Code::open_failed);
  EXPECT_EQ(missing.file(), FileRole::layout);
  EXPECT_NE(missing.system_error(), 0);
  EXPECT_EQ(table.count, 0);

  // A folder opens on some systems and fails only when read; either way it is no layout.
  EXPECT_NE(read_layout(dir.str().c_str(), ';', &table).code(), Status::Code::ok);
  EXPECT_EQ(table.count, 0);
}

}  // namespace
}  // namespace flat
