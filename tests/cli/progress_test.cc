// The tool's progress line: its text, how often it is redrawn, and that it is erased at the end.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace flat::cli {
namespace {

TEST(Progress, TextSaysHowFarHowFastAndHowLong) {
  const struct {
    std::uint64_t done;
    std::optional<std::uint64_t> total;
    double seconds;
    const char* text;
  } cases[] = {
      {1'000'000, 315'000'000, 0.001, "flatcsv: 0% of 315 MB"},
      {0, 315'000'000, 1.0, "flatcsv: 0% of 315 MB"},
      {100'000'000, 315'000'000, 0.5, "flatcsv: 31% of 315 MB, 200 MB/s, 0:02 left"},
      {315'000'000, 315'000'000, 2.0, "flatcsv: 100% of 315 MB, 158 MB/s, 0:00 left"},
      {9'000'000, 9'500'000, 1.0, "flatcsv: 94% of 9.5 MB, 9.0 MB/s, 0:01 left"},
      {1'000'000, 8'000'000'000, 2.0, "flatcsv: 0% of 8000 MB, 0.5 MB/s, 4:26:38 left"},
      {10, 0, 1.0, "flatcsv: 100% of 0.0 MB, 0.0 MB/s, 0:00 left"},
      {600'000'000, 500'000'000, 1.0, "flatcsv: 100% of 500 MB, 600 MB/s, 0:00 left"},
      {132'000'000, std::nullopt, 0.05, "flatcsv: 132 MB read"},
      {132'000'000, std::nullopt, 0.5, "flatcsv: 132 MB read, 264 MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_text(c.done, c.total, c.seconds), c.text);
}

double now = 0;
double fake_clock() { return now; }

// What the line wrote to its file, in the order written.
std::string written(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

TEST(Progress, LineRedrawsAtMostTenTimesASecondAndErasesItself) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  now = 100;
  {
    ProgressLine line(file, 100'000'000, fake_clock);
    // Reads at these times, 10 MB each: drawn at the first, then once 0.1 s has passed since
    // the last drawing.
    for (const double at : {100.01, 100.05, 100.10, 100.12, 100.16, 100.30, 100.35, 100.45}) {
      now = at;
      line.read(10'000'000);
    }
    line.finish();
    line.finish();  // once erased, nothing more
  }
  const std::string text = written(file);
  std::fclose(file);
  const std::vector<std::string> drawn = {
      "flatcsv: 10% of 100 MB",
      "flatcsv: 40% of 100 MB, 333 MB/s, 0:01 left",
      "flatcsv: 60% of 100 MB, 200 MB/s, 0:01 left",
      "flatcsv: 80% of 100 MB, 178 MB/s, 0:01 left",
  };
  std::string expected;
  for (const std::string& line : drawn) expected += "\r" + line;
  expected += "\r" + std::string(drawn.back().size(), ' ') + "\r";
  EXPECT_EQ(text, expected);
}

TEST(Progress, LinePadsAShorterLineAndErasesNothingItDidNotDraw) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  now = 0;
  ProgressLine unused(file, 10, fake_clock);
  unused.finish();
  EXPECT_EQ(written(file), "");

  ProgressLine line(file, std::nullopt, fake_clock);
  now = 0.5;
  line.read(99'000'000);  // "flatcsv: 99 MB read, 198 MB/s"
  now = 10;
  line.read(1'000'000);  // "flatcsv: 100 MB read, 10 MB/s": as long; then shorter
  now = 100;
  line.read(0);  // "flatcsv: 100 MB read, 1.0 MB/s"
  line.finish();
  EXPECT_EQ(written(file),
            "\rflatcsv: 99 MB read, 198 MB/s\rflatcsv: 100 MB read, 10 MB/s"
            "\rflatcsv: 100 MB read, 1.0 MB/s\r" +
                std::string(30, ' ') + "\r");
  std::fclose(file);
}

}  // namespace
}  // namespace flat::cli
