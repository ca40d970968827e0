// Many threads converting different files with different layouts at once: every call owns its
// column table, so each output is exactly what a lone call gives.
#include <gtest/gtest.h>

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
  std::vector<Job> jobs(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    Job& job = jobs[static_cast<std::size_t>(t)];
    std::string layout;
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
    job.separator = job.kind == 0 ? std::string(static_cast<std::size_t>(t % 4), '|') : ";";
    testing::write_file(job.data, data);
    testing::write_file(job.layout, layout);
    job.expected = reference::convert(reference::read_layout(layout).columns, data,
                                      job.separator, job.kind == 2,
                                      std::string(platform::line_end()));
  }
  std::vector<std::thread> threads;
  for (Job& job : jobs) {
    threads.emplace_back([&job] {
      const std::string output = testing::TempDir::join(job.folder, "OUT.CSV");
      for (int round = 0; round < kRounds; ++round) {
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

}  // namespace
}  // namespace flat
