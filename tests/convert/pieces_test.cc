// Counting a piece's lines in parts: counts of consecutive parts joined with append() are the
// count of the whole for every framing, wherever the cuts fall (inside a CR LF or a byte order
// mark, next to a Ctrl-Z, in a record); and find_piece() counting a large file in parts on
// threads finds and counts what it does on the caller's thread alone.
#include "convert/pieces.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "simd/padding.h"
#include "support/files.h"

namespace flat {
namespace {

io::Framing text(bool drop_bom = false) { return {io::Framing::Kind::text, 0, drop_bom}; }
io::Framing ebcdic() { return {io::Framing::Kind::ebcdic_text, 0, false}; }
io::Framing records(std::uint64_t length) { return {io::Framing::Kind::records, length, false}; }

// Gives `counter` the bytes with the padding that its scans read past them.
void add(LineCounter& counter, const std::string& bytes) {
  simd::PaddedBuffer copy(bytes.size());
  bytes.copy(copy.get(), bytes.size());
  counter.add(std::string_view(copy.get(), bytes.size()));
}

struct CountCase {
  const char* name;
  io::Framing framing;
  std::string data;
};

TEST(Pieces, LineCountsOfPartsJoinedInOrderCountAsTheWhole) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<CountCase> cases = {
      {"lines, the last without a line end", text(), "a\nbb\n\nccc"},
      {"lines, all ended", text(), "a\nbb\nccc\n"},
      {"no line end", text(), "abcdef"},
      {"CR LF", text(), "ab\r\ncd\r\n\r\nef"},
      {"a Ctrl-Z inside a line", text(), "a\nb\x1A" "c\nd\n"},
      {"a Ctrl-Z first", text(), "\x1A" "a\nb\n"},
      {"a Ctrl-Z after a line end", text(), "a\nb\n\x1A\n\n"},
      {"a byte order mark, then lines", text(true), bom + "\na\nb"},
      {"only a byte order mark", text(true), bom},
      {"a byte order mark and a Ctrl-Z", text(true), bom + "\x1A" "a\n"},
      {"the start of a byte order mark", text(true), "\xEF\xBB" "a"},
      {"EBCDIC LF and NL", ebcdic(), "\xC1\x25\xC2\xC2\x15\x15\xC3"},
      {"records, a short last one", records(3), "abcdefghij"},
      {"records, all whole", records(2), "abcdef"},
  };
  for (const CountCase& c : cases) {
    for (const bool begins : {true, false}) {
      for (const bool ends : {true, false}) {
        LineCounter whole(c.framing, simd::active(), begins);
        add(whole, c.data);
        const LineCount expected = whole.result(ends);
        // Every cut into three parts (the empty ones too, which leaves two and one).
        for (std::size_t i = 0; i <= c.data.size(); ++i) {
          for (std::size_t j = i; j <= c.data.size(); ++j) {
            LineCounter first(c.framing, simd::active(), begins);
            add(first, c.data.substr(0, i));
            for (const std::string& part : {c.data.substr(i, j - i), c.data.substr(j)}) {
              LineCounter next(c.framing, simd::active(), false);
              add(next, part);
              first.append(next);
            }
            const LineCount got = first.result(ends);
            EXPECT_EQ(got.lines, expected.lines)
                << c.name << ", cut at " << i << " and " << j << (begins ? ", data start" : "")
                << (ends ? ", data end" : "");
            EXPECT_EQ(got.ctrl_z, expected.ctrl_z) << c.name << ", cut at " << i << " and " << j;
          }
        }
      }
    }
  }
}

struct FileCase {
  const char* name;
  io::Framing framing;
  std::string data;
};

// Lines of 1 to 99 bytes up to `size` bytes, the last one without a line end.
std::string lines_of(std::size_t size, const std::string& line_end) {
  std::string data;
  data.reserve(size);
  for (std::size_t n = 0; data.size() < size; ++n) {
    data.append(n * 7919 % 99 + 1, static_cast<char>('a' + n % 26));
    data += line_end;
  }
  data.resize(size);
  return data;
}

TEST(Pieces, FindPieceCountsOnThreadsWhatItCountsOnOneThread) {
  // Large enough for three parts of 4 MiB.
  constexpr std::size_t kSize = (std::size_t{13} << 20) + 5;
  std::string with_ctrl_z = lines_of(kSize, "\n");
  with_ctrl_z[std::size_t{9} << 20] = '\x1A';
  const std::vector<FileCase> cases = {
      {"LF lines", text(), lines_of(kSize, "\n")},
      {"CR LF lines", text(), lines_of(kSize, "\r\n")},
      {"a Ctrl-Z in a later part", text(), with_ctrl_z},
      {"a byte order mark", text(true), "\xEF\xBB\xBF" + lines_of(kSize, "\n")},
      {"records", records(7), lines_of(kSize, "\n")},
  };
  struct Range {
    std::uint64_t offset;
    std::uint64_t length;
  };
  const std::vector<Range> ranges = {
      {0, UINT64_MAX}, {std::uint64_t{1} << 20, std::uint64_t{10} << 20}, {5000001, UINT64_MAX}};
  testing::TempDir dir;
  for (const FileCase& c : cases) {
    testing::write_file(dir / "data", c.data);
    platform::ReadableFile file(FileRole::data);
    ASSERT_TRUE(file.open((dir / "data").c_str()).ok());
    for (const Range& range : ranges) {
      Piece alone;
      ASSERT_TRUE(find_piece(file, c.data.size(), c.framing, simd::active(), range.offset,
                             range.length, true, &alone)
                      .ok());
      for (const std::optional<unsigned> threads :
           {std::optional<unsigned>(0), std::optional<unsigned>(2),
            std::optional<unsigned>(3), std::optional<unsigned>(1)}) {
        Piece parts;
        ASSERT_TRUE(find_piece(file, c.data.size(), c.framing, simd::active(), range.offset,
                               range.length, true, &parts, threads)
                        .ok());
        EXPECT_EQ(parts.start, alone.start) << c.name;
        EXPECT_EQ(parts.end, alone.end) << c.name;
        EXPECT_EQ(parts.count.lines, alone.count.lines)
            << c.name << ", from " << range.offset << ", threads=" << *threads;
        EXPECT_EQ(parts.count.ctrl_z, alone.count.ctrl_z) << c.name << ", threads=" << *threads;
      }
    }
  }
}

}  // namespace
}  // namespace flat
