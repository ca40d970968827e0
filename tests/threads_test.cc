// Many threads converting different files with different layouts at once: every call owns its
// column table, so each output is exactly what a lone call gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "flatcsv.h"
#include "platform/file.h"
#include "reference/reference.h"
#include "support/files.h"

namespace flat {
namespace {

TEST(Threads, SixteenConversionsAtOnceStayExact) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 4;
  testing::TempDir dir;
  struct Job {
    std::string data, layout, folder, separator, expected;
    int kind;  // 0: flatsep, 1: flatcsv, 2: flatcsvcpt
    int failures = 0;
    int wrong = 0;
  };
  // Sized once before any thread starts: the threads hold references to the elements, which a
  // growing vector would move.
  std::vector<Job> jobs(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    Job& job = jobs[static_cast<std::size_t>(t)];
    std::string layout;
    // Thread t gets t % 7 + 1 columns. For t = 9 they are F0;0;1, F1;10;2 and F2;20;3; for other
    // threads the starts wrap at 40, so columns can overlap or run backwards.
    for (int c = 0; c <= t % 7; ++c)
      layout += "F" + std::to_string(c) + ";" + std::to_string(c * (t + 1) % 40) + ";" +
                std::to_string(1 + (c + t) % 9) + "\r\n";
    std::string data;
    for (int line = 0; line < 20000; ++line)
      data += std::string(static_cast<std::size_t>((line * 13 + t) % 50),
                          static_cast<char>('A' + (line + t) % 26)) +
              std::to_string(line) + (line % 2 ? "\r\n" : "\n");
    job.folder = dir / ("out" + std::to_string(t));
    std::filesystem::create_directory(job.folder);
    job.data = dir / ("data" + std::to_string(t));
    job.layout = dir / ("layout" + std::to_string(t));
    job.kind = t % 3;
    // The flatsep jobs get zero to three bars, so the empty separator is covered by t = 0 and t =
    // 12. The other two functions take no separator; the semicolon serves the reference only.
    job.separator = job.kind == 0 ? std::string(static_cast<std::size_t>(t % 4), '|') : ";";
    testing::write_file(job.data, data);
    testing::write_file(job.layout, layout);
    // Worked out before the threads start, by the reference model, so the expected text does not
    // depend on the calls under test. Only kind 2 numbers its lines.
    job.expected = reference::convert(reference::read_layout(layout).columns, data,
                                      job.separator, job.kind == 2,
                                      std::string(platform::line_end()));
  }
  std::vector<std::thread> threads;
  for (Job& job : jobs) {
    // The capture refers to the vector's element, not to a loop variable, and each thread touches
    // only its own job. That is why the plain int counters need no lock; they are read after the
    // joins.
    threads.emplace_back([&job] {
      const std::string output = testing::TempDir::join(job.folder, "OUT.CSV");
      for (int round = 0; round < kRounds; ++round) {
        // flatsep takes the full output path, the other two a name and a folder. Both forms lead
        // to the same file, which each round writes again.
        const int result =
            job.kind == 0
                ? flatsep(job.data.c_str(), output.c_str(), job.separator.c_str(), job.layout.c_str())
                : (job.kind == 1 ? flatcsv : flatcsvcpt)(job.data.c_str(), "OUT.CSV",
                                                          job.folder.c_str(), job.layout.c_str());
        if (result != 0) ++job.failures;
        if (testing::read_file(output) != job.expected) ++job.wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(jobs[static_cast<std::size_t>(t)].failures, 0);
    EXPECT_EQ(jobs[static_cast<std::size_t>(t)].wrong, 0);
  }
}

// Many calls reading the same data and layout files at once, each into its own folder, with
// lines long enough that every call grows its own buffers while the others run.
TEST(Threads, CallsSharingTheirInputsStayExact) {
  constexpr int kThreads = 12;
  testing::TempDir dir;
  const std::string data_path = dir / "shared.dat";
  const std::string layout_path = dir / "shared.txt";
  // BODY takes the rest of the line, and TAIL starts at 990, inside BODY's range, so its bytes are
  // written twice. A line needs 999 bytes to fill TAIL.
  const std::string layout = "ID;0;6\r\nBODY;6;-1\r\nTAIL;990;9\r\n";
  std::string data;
  for (int line = 0; line < 3000; ++line) {
    const std::size_t size = line % 500 == 0 ? 900000 : static_cast<std::size_t>(line % 1200);
    // Adding 100000 keeps the number at six digits for all 3000 lines, which is exactly the width
    // of ID.
    data += std::to_string(100000 + line) + std::string(size, static_cast<char>('a' + line % 26)) +
            "\r\n";
  }
  testing::write_file(data_path, data);
  testing::write_file(layout_path, layout);
  const auto columns = reference::read_layout(layout).columns;
  const std::string end(platform::line_end());
  const std::string separated = reference::convert(columns, data, "<|>", false, end);
  const std::string numbered = reference::convert(columns, data, ";", true, end);
  const std::string semicolons = reference::convert(columns, data, ";", false, end);

  // One counter for each thread, so no two threads write the same element.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; everything else is
    // shared and only read, apart from the thread's own counter.
    threads.emplace_back([&, t] {
      const std::string folder = dir / ("out" + std::to_string(t));
      std::filesystem::create_directory(folder);
      const std::string output = testing::TempDir::join(folder, "OUT.CSV");
      for (int kind = 0; kind < 3; ++kind) {
        // The order is shifted by thread, so different functions run side by side: thread 0 goes
        // 0, 1, 2 and thread 1 goes 1, 2, 0.
        const int pick = (kind + t) % 3;
        int result;
        if (pick == 0)
          result = flatsep(data_path.c_str(), output.c_str(), "<|>", layout_path.c_str());
        else
          result = (pick == 1 ? flatcsv : flatcsvcpt)(data_path.c_str(), "OUT.CSV", folder.c_str(),
                                                      layout_path.c_str());
        const std::string& expected = pick == 0 ? separated : pick == 1 ? semicolons : numbered;
        if (result != 0 || testing::read_file(output) != expected)
          ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
  // The shared inputs must come out of all the calls unchanged.
  EXPECT_EQ(testing::read_file(data_path), data);
  EXPECT_EQ(testing::read_file(layout_path), layout);
}

}  // namespace
}  // namespace flat
