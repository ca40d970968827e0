// What the text-mode line reader tells beyond the lines: how each line ended, the length of a
// line too long to keep, and what a Ctrl-Z left unread; in reads of every size, so that a CR LF
// pair split between two reads is still seen as one line end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/line_reader.h"
#include "support/memory_io.h"

namespace flat {
namespace {

using io::LineReader;
using testing::StringSource;

// A line as the reader gave it: its text, or the length of a skipped one, and its line end.
struct Seen {
  std::string text;
  std::uint64_t skipped;
  LineReader::LineEnd end;
  friend bool operator==(const Seen&, const Seen&) = default;
};

struct Reading {
  std::vector<Seen> lines;
  bool ctrl_z;
  std::size_t after_ctrl_z;
  std::size_t last_read_from;  // the offset in the source of the reader's last read
};

Reading read_all(const std::string& bytes, std::size_t piece, std::size_t max_line) {
  StringSource source(bytes, piece);
  LineReader reader(source, {}, 8, max_line);
  Reading reading{{}, false, 0, 0};
  for (;;) {
    std::string_view line;
    switch (reader.next(&line)) {
      case LineReader::Next::line:
        reading.lines.push_back({std::string(line), 0, reader.line_end()});
        continue;
      case LineReader::Next::too_long: {
        std::uint64_t length = 0;
        EXPECT_TRUE(reader.skip_line(&length).ok());
        reading.lines.push_back({"", length, reader.line_end()});
        continue;
      }
      case LineReader::Next::more:
        EXPECT_TRUE(reader.fill().ok());
        continue;
      case LineReader::Next::end:
        reading.ctrl_z = reader.met_ctrl_z();
        // The bytes after the Ctrl-Z: those of the block that held it, and those never read.
        reading.after_ctrl_z = reader.bytes_after_ctrl_z();
        reading.last_read_from = source.offsets.empty() ? 0 : source.offsets.back();
        for (std::size_t got = 1; got != 0;) {
          char rest[16];
          EXPECT_TRUE(source.read(rest, sizeof rest, &got).ok());
          reading.after_ctrl_z += got;
        }
        return reading;
      case LineReader::Next::bad_word:  // (records of descriptor words: not text)
        ADD_FAILURE() << "a fault of descriptor words in text";
        return reading;
    }
  }
}

constexpr auto lf = LineReader::LineEnd::lf;
constexpr auto cr_lf = LineReader::LineEnd::cr_lf;
constexpr auto none = LineReader::LineEnd::none;

TEST(LineReader, TellsHowEachLineEndedAndHowLongASkippedLineWas) {
  const std::string long_line(40, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"LF, CR LF and no line end", "a\nb\r\nc", {{"a", 0, lf}, {"b", 0, cr_lf}, {"c", 0, none}}},
      {"a CR at the very end is no line end", "a\r", {{"a\r", 0, none}}},
      {"a long line with CR LF", long_line + "\r\nb\n", {{"", 40, cr_lf}, {"b", 0, lf}}},
      {"a long line with LF", long_line + "\nb", {{"", 40, lf}, {"b", 0, none}}},
      {"a long last line", "a\n" + long_line, {{"a", 0, lf}, {"", 40, none}}},
      {"a long last line ending in CR", long_line + "\r", {{"", 41, none}}},
      {"a long line with lone CRs", long_line + "\r\r\r\n", {{"", 42, cr_lf}}},
      {"two long lines", long_line + "\n" + long_line + "\r\n", {{"", 40, lf}, {"", 40, cr_lf}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::string::npos}) {
      SCOPED_TRACE("reads of " + std::to_string(piece));
      const Reading reading = read_all(c.bytes, piece, 10);
      EXPECT_EQ(reading.lines, c.expected);
      EXPECT_FALSE(reading.ctrl_z);
    }
  }
}

// The read that brings the Ctrl-Z is the last one, also when it ends a line too long to keep.
TEST(LineReader, SaysWhatACtrlZLeftUnread) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{4}, std::string::npos}) {
    SCOPED_TRACE("reads of " + std::to_string(piece));
    Reading reading = read_all("a\nb\x1a" "cd\n", piece, LineReader::kNoLimit);
    EXPECT_EQ(reading.lines, (std::vector<Seen>{{"a", 0, lf}, {"b", 0, none}}));
    EXPECT_TRUE(reading.ctrl_z);
    EXPECT_EQ(reading.after_ctrl_z, 3u);
    EXPECT_LE(reading.last_read_from, 3u);
    reading = read_all("a\n\x1a", piece, LineReader::kNoLimit);
    EXPECT_TRUE(reading.ctrl_z);
    EXPECT_EQ(reading.after_ctrl_z, 0u);
    reading = read_all("a\nlong line\x1a" "cd\nef\n", piece, 4);
    EXPECT_EQ(reading.lines, (std::vector<Seen>{{"a", 0, lf}, {"", 9, none}}));
    EXPECT_TRUE(reading.ctrl_z);
    EXPECT_EQ(reading.after_ctrl_z, 6u);
    EXPECT_LE(reading.last_read_from, 11u);
  }
}

TEST(LineReader, SkipsALongLineInOneBlockOfMemory) {
  // 50 MiB in one line, read in 64 KiB blocks: skipping it never grows the buffer to hold it.
  StringSource source(std::string(50u << 20, 'x') + "\nnext\n", 1 << 16);
  LineReader reader(source, {}, 1 << 16, 100);
  std::string_view line;
  while (reader.next(&line) == LineReader::Next::more) ASSERT_TRUE(reader.fill().ok());
  ASSERT_EQ(reader.next(&line), LineReader::Next::too_long);
  std::uint64_t length = 0;
  ASSERT_TRUE(reader.skip_line(&length).ok());
  EXPECT_EQ(length, 50u << 20);
  while (reader.next(&line) == LineReader::Next::more) ASSERT_TRUE(reader.fill().ok());
  EXPECT_EQ(line, "next");
}

TEST(LineReader, ReportsAReadErrorWhileSkipping) {
  StringSource source(std::string(100, 'x') + "\n", 10);
  source.fail_after(50, 5);
  LineReader reader(source, {}, 16, 10);
  std::string_view line;
  LineReader::Next next;
  while ((next = reader.next(&line)) == LineReader::Next::more) ASSERT_TRUE(reader.fill().ok());
  ASSERT_EQ(next, LineReader::Next::too_long);
  std::uint64_t length = 0;
  EXPECT_EQ(reader.skip_line(&length).system_error(), 5);
}

// Every read after the first lands at the same offset within a page as the data it asks for
// has in the source, whatever the unfinished line left over, so that the system copies file
// pages at full speed.
TEST(LineReader, ReadsAtTheSourcesOffsetWithinAPage) {
  std::string data;
  for (int i = 0; data.size() < (5u << 20); ++i)
    data += std::string(static_cast<std::size_t>(i % 37), 'x') + "\n";
  StringSource source(data);
  // Blocks smaller than the default, so that 5 MiB take many reads.
  LineReader reader(source, {}, std::size_t{768} << 10);
  std::size_t lines = 0;
  for (;;) {
    std::string_view line;
    const LineReader::Next next = reader.next(&line);
    if (next == LineReader::Next::end) break;
    if (next == LineReader::Next::line) ++lines;
    if (next == LineReader::Next::more) {
      ASSERT_TRUE(reader.fill().ok());
    }
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')));
  ASSERT_GT(source.offsets.size(), 5u);
  for (std::size_t i = 0; i < source.offsets.size(); ++i)
    EXPECT_EQ(source.buffer_page_offsets[i], source.offsets[i] % 4096) << "read " << i;
}

// Variable-length records, each after its descriptor word: a record many times longer than the
// reader's block is held whole, whatever pieces the source gives; the words are no part of any
// record; an impossible word ends the records with its fault and offset.
TEST(LineReader, ReadsRecordsAfterTheirDescriptorWords) {
  const auto rdw = [](const std::string& record) {
    const std::size_t length = record.size() + 4;
    return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), '\0',
                       '\0'} +
           record;
  };
  const std::vector<std::string> records = {"first", std::string(300, 'L'), "", "\n\r\x1a last"};
  std::string data;
  for (const std::string& record : records) data += rdw(record);
  io::Framing framing;
  framing.kind = io::Framing::Kind::variable_records;
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
    SCOPED_TRACE(piece);
    for (const bool fault : {false, true}) {
      StringSource source(data + (fault ? std::string("\0\x03\0\0", 4) : ""), piece);
      LineReader reader(source, framing, 8, 8);
      std::vector<std::string> read;
      for (bool done = false; !done;) {
        std::string_view line;
        switch (reader.next(&line)) {
          case LineReader::Next::line:
            read.emplace_back(line);
            break;
          case LineReader::Next::more:
            ASSERT_TRUE(reader.fill().ok());
            break;
          case LineReader::Next::too_long:
            FAIL() << "a record is never too long";
          case LineReader::Next::end:
            EXPECT_FALSE(fault);
            done = true;
            break;
          case LineReader::Next::bad_word:
            EXPECT_TRUE(fault);
            EXPECT_EQ(reader.word_fault().fault, io::WordFault::record_length);
            EXPECT_EQ(reader.word_fault().at, data.size());
            done = true;
            break;
        }
      }
      EXPECT_EQ(read, records);
    }
  }
}

}  // namespace
}  // namespace flat

