// Inputs at the edges of what the library accepts, end to end on real files: extreme starts,
// widths and separators, files that end oddly, a single line of 256 MiB and ten million empty
// lines. The big files are written and checked chunk by chunk, so that a failure names an
// offset instead of printing the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "platform/windows_api.h"
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "flatcsv.h"
#include "platform/file.h"
#include "reference/reference.h"
#include "support/files.h"
#include "support/streams.h"

namespace flat {
namespace {

using testing::Piece;

struct EdgeCase {
  const char* what;
  std::string layout;
  std::string data;
  std::string separator;  // flatsep's separator; the record-numbered run always uses ";"
};

std::vector<EdgeCase> edge_cases() {
  const std::string long_line(2500, 'w');
  std::string numbered;
  for (int i = 0; i < 2000; ++i) numbered += static_cast<char>('0' + i % 10);
  std::string thousand;
  while (thousand.size() < 1000) thousand += "<sep>";
  return {
      {"no line end after the last line", "CODE;0;3\nNAME;3;5\n", "001SMITH\r\n002JO", ","},
      {"a last line of a lone CR", "CODE;0;3\nNAME;3;5\n", "001SMITH\n\r", ","},
      {"a last line ending in CR", "CODE;0;3\nNAME;3;5", "001SMITH\r\n002JONES\r", ","},
      {"nothing but a Ctrl-Z", "CODE;0;3\n", std::string("\x1a") + "001SMITH\n", ","},
      {"starts and widths of 999", "FAR;999;999\nALL;0;999\nEDGE;998;2\nPAST;999;1\n",
       numbered + "\n" + numbered.substr(0, 999) + "\r\n" + numbered.substr(0, 1000) + "\n\n" +
           long_line,
       "|"},
      {"a separator of 1000 characters", "A;0;1\nB;1;2\nC;3;-1\n", "abcdefgh\n\nxy\r\n" + long_line,
       thousand},
      {"a separator of 1000 characters and no columns", "", "abc\ndef", thousand},
  };
}

TEST(Hostile, EdgeCasesConvertExactlyEndToEnd) {
  for (const EdgeCase& c : edge_cases()) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    testing::write_file(dir / "data.dat", c.data);
    testing::write_file(dir / "layout.txt", c.layout);
    const auto columns = reference::read_layout(c.layout).columns;
    const std::string line_end(platform::line_end());

    ASSERT_EQ(flatsep((dir / "data.dat").c_str(), (dir / "out.txt").c_str(), c.separator.c_str(),
                      (dir / "layout.txt").c_str()),
              0);
    EXPECT_EQ(testing::read_file(dir / "out.txt"),
              reference::convert(columns, c.data, c.separator, false, line_end));

    ASSERT_EQ(flatcsvcpt((dir / "data.dat").c_str(), "OUT.CSV", dir.str().c_str(),
                         (dir / "layout.txt").c_str()),
              0);
    EXPECT_EQ(testing::read_file(dir / "OUT.CSV"),
              reference::convert(columns, c.data, ";", true, line_end));
  }
}

// A single line of 256 MiB, far longer than any buffer: it is gathered whole, cut, and the line
// after it still converts.
TEST(Hostile, ConvertsALineOf256MiB) {
  constexpr std::uint64_t kLine = std::uint64_t{256} << 20;
  testing::TempDir dir;
  const std::string data = dir / "data.dat";
  const std::string output = dir / "out.txt";
  testing::write_chunks(data,
                        testing::chunks_of({Piece::pattern(0, kLine), Piece::literal("\r\ntail")}));
  testing::write_file(dir / "layout.txt", "HEAD;0;5\nALL;0;-1\nFAR;999;999\nREST;997;-1\n");

  ASSERT_EQ(flatsep(data.c_str(), output.c_str(), "|", (dir / "layout.txt").c_str()), 0);
  const std::string end(platform::line_end());
  // HEAD, ALL, FAR and REST of the long line, then the same four of "tail".
  const std::vector<Piece> expected = {Piece::pattern(0, 5),
                                       Piece::literal("|"),
                                       Piece::pattern(0, kLine),
                                       Piece::literal("|"),
                                       Piece::pattern(999, 999),
                                       Piece::literal("|"),
                                       Piece::pattern(997, kLine - 997),
                                       Piece::literal(end),
                                       Piece::literal("tail|tail||" + end)};
  EXPECT_EQ(testing::compare_file(output, testing::chunks_of(expected)), "");
}

// The most memory that this process has held so far, in bytes (each test runs in a process of its
// own under CTest).
std::uint64_t peak_memory() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
#else
  struct rusage usage;
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

// Whether the memory that the process holds says anything: the sanitizers hold shadow memory of
// their own.
constexpr bool kMemoryMeans =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

// A line of `size` NUL bytes (no line end among them), then a last line: a sparse file, so that
// gigabytes cost no disk.
void write_long_line(const std::string& path, std::uint64_t size) {
  { std::ofstream create(path, std::ios::binary); }
  std::filesystem::resize_file(path, size);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << "\r\ntail\n";
}

const char* null_device() {
#if defined(_WIN32)
  return "NUL";
#else
  return "/dev/null";
#endif
}

// A line of 3 GB, more than a 32-bit process can hold, converts in the memory of a few blocks:
// its fixed fields come from its first bytes and the rest is read past; the line after it still
// converts.
TEST(Hostile, ConvertsALineOf3GBInTheMemoryOfAFewBlocks) {
  constexpr std::uint64_t kLine = std::uint64_t{3} << 30;
  testing::TempDir dir;
  const std::string data = dir / "data.dat";
  write_long_line(data, kLine);
  testing::write_file(dir / "layout.txt", "HEAD;0;5\nFAR;990;9\nCODE;1;2\n");
  ASSERT_EQ(flatsep(data.c_str(), (dir / "out.txt").c_str(), "|", (dir / "layout.txt").c_str()), 0);
  const std::string end(platform::line_end());
  EXPECT_EQ(testing::read_file(dir / "out.txt"),
            std::string(5, '\0') + "|" + std::string(9, '\0') + "|" + std::string(2, '\0') + end +
                "tail||ai" + end);
  if (kMemoryMeans) {
    EXPECT_LT(peak_memory(), std::uint64_t{64} << 20);
  }
}

// A line of several hundred MB whose one column takes the rest of it: the rest is copied out as
// it is read, never held.
TEST(Hostile, StreamsALineOfHundredsOfMBIntoTheColumnThatTakesTheRest) {
  constexpr std::uint64_t kLine = std::uint64_t{400} << 20;
  testing::TempDir dir;
  const std::string data = dir / "data.dat";
  write_long_line(data, kLine);
  testing::write_file(dir / "layout.txt", "HEAD;0;5\nREST;3;-1\nFAR;990;9\n");
  ASSERT_EQ(flatcsvcpt(data.c_str(), "OUT.CSV", dir.str().c_str(), (dir / "layout.txt").c_str()),
            0);
  EXPECT_EQ(std::filesystem::file_size(dir / "OUT.CSV"),
            2 + 5 + 1 + (kLine - 3) + 1 + 9 + platform::line_end().size() + 2 + 4 + 1 + 1 + 1 +
                platform::line_end().size());
  ASSERT_EQ(flatsep(data.c_str(), null_device(), ",", (dir / "layout.txt").c_str()), 0);
  if (kMemoryMeans) {
    EXPECT_LT(peak_memory(), std::uint64_t{64} << 20);
  }
}

// Ten million empty lines, with both kinds of line end: each gives its numbered line, and the
// numbers run on without a gap.
TEST(Hostile, ConvertsTenMillionEmptyLines) {
  constexpr int kLines = 10'000'000;
  constexpr int kBatch = 100'000;
  testing::TempDir dir;
  const std::string data = dir / "data.dat";
  int written = 0;
  testing::write_chunks(data, [&written] {
    std::string chunk;
    for (int i = 0; i < kBatch && written < kLines; ++i, ++written)
      chunk += written % 3 ? "\n" : "\r\n";
    return chunk;
  });
  testing::write_file(dir / "layout.txt", "A;0;3\nB;5;-1\n");

  ASSERT_EQ(flatcsvcpt(data.c_str(), "OUT.CSV", dir.str().c_str(), (dir / "layout.txt").c_str()),
            0);
  const std::string end = ";;" + std::string(platform::line_end());
  int numbered = 0;
  EXPECT_EQ(testing::compare_file(dir / "OUT.CSV",
                                  [&numbered, &end] {
                                    std::string chunk;
                                    for (int i = 0; i < kBatch && numbered < kLines; ++i)
                                      chunk += std::to_string(++numbered) + end;
                                    return chunk;
                                  }),
            "");
}

}  // namespace
}  // namespace flat
