// Many threads converting different files with different layouts at once: every call owns its
// column table, so each output is exactly what a lone call gives; calls into one folder leave the
// schema.ini of one of them whole.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <csignal>
#endif

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "flatcsv.h"
#include "platform/file.h"
#include "reference/reference.h"
#include "schema/schema.h"
#include "support/files.h"
#include "support/tables.h"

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

// Many calls reading the same data and layout files at once, each into its own folder, with
// lines long enough that every call grows its own buffers while the others run.
TEST(Threads, CallsSharingTheirInputsStayExact) {
  constexpr int kThreads = 12;
  testing::TempDir dir;
  const std::string data_path = dir / "shared.dat";
  const std::string layout_path = dir / "shared.txt";
  const std::string layout = "ID;0;6\r\nBODY;6;-1\r\nTAIL;990;9\r\n";
  std::string data;
  for (int line = 0; line < 3000; ++line) {
    const std::size_t size = line % 500 == 0 ? 900000 : static_cast<std::size_t>(line % 1200);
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

  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string folder = dir / ("out" + std::to_string(t));
      std::filesystem::create_directory(folder);
      const std::string output = testing::TempDir::join(folder, "OUT.CSV");
      for (int kind = 0; kind < 3; ++kind) {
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
  EXPECT_EQ(testing::read_file(data_path), data);
  EXPECT_EQ(testing::read_file(layout_path), layout);
}

// Two calls into one folder, with different layouts and file names. A folder's schema.ini holds
// one section by design: whatever the calls' timing, whoever reads it finds exactly the one that
// one of the calls writes, whole, never a mix or a part of one.
class ThreadsIntoOneFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(folder);
    for (int t = 0; t < 2; ++t) {
      Call& call = calls[t];
      std::string layout;
      for (int c = 0; c < (t == 0 ? 150 : 3); ++c)
        layout += (t == 0 ? "A_RATHER_LONG_COLUMN_NAME_" : "B") + std::to_string(c) + ";" +
                  std::to_string(c % 9) + ";" + std::to_string(1 + t) + "\r\n";
      call.data = dir / ("data" + std::to_string(t));
      call.layout = dir / ("layout" + std::to_string(t));
      call.name = t == 0 ? "FIRST.CSV" : "SECOND.CSV";
      testing::write_file(call.data, "001SMITH\r\n002JONES\r\n");
      testing::write_file(call.layout, layout);
      call.schema = schema_text(call.name.c_str(), SchemaVariant::plain,
                                testing::table_of(reference::read_layout(layout).columns),
                                platform::line_end());
    }
  }

  struct Call {
    std::string data, layout, name, schema;
    int failures = 0;
    int run(const std::string& into) const {
      return flatcsv(data.c_str(), name.c_str(), into.c_str(), layout.c_str());
    }
  };

  // Whether `text` is the schema.ini of one of the calls.
  bool of_one(const std::string& text) const {
    return text == calls[0].schema || text == calls[1].schema;
  }
  // What the folder holds once the calls are done: their files and schema.ini, nothing else.
  static std::vector<std::string> files_left() { return {"FIRST.CSV", "SECOND.CSV", "schema.ini"}; }

  testing::TempDir dir;
  const std::string folder = dir / "out";
  const std::string schema_ini = testing::TempDir::join(folder, "schema.ini");
  Call calls[2];
};

// Released together, round after round: each round leaves the schema.ini of one call.
TEST_F(ThreadsIntoOneFolder, TwoThreadsLeaveTheSchemaIniOfOne) {
  constexpr int kRounds = 300;
  std::atomic<int> round{-1};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (Call& call : calls) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        while (round.load() < r) std::this_thread::yield();
        if (call.run(folder) != 0) ++call.failures;
        done.fetch_add(1);
      }
    });
  }
  int torn = 0;
  std::string first_torn;
  for (int r = 0; r < kRounds; ++r) {
    round.store(r);
    while (done.load() < 2 * (r + 1)) std::this_thread::yield();
    const std::string schema = testing::read_file(schema_ini);
    if (!of_one(schema) && torn++ == 0) first_torn = schema;
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn, 0) << "of " << kRounds << " rounds; the first:\n" << first_torn;
  EXPECT_EQ(calls[0].failures + calls[1].failures, 0);
  EXPECT_EQ(testing::names_in(folder), files_left());
}

#if !defined(_WIN32)
// Two processes converting into the folder over and over while this one reads schema.ini: every
// read finds it whole, the schema.ini of one call.
TEST_F(ThreadsIntoOneFolder, TwoProcessesLeaveTheSchemaIniOfOne) {
  constexpr int kRounds = 300;
  testing::write_file(schema_ini, calls[0].schema);
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t children[2];
  for (int t = 0; t < 2; ++t) {
    children[t] = ::fork();
    ASSERT_GE(children[t], 0);
    if (children[t] == 0) {
#ifdef __linux__
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
      char go;
      if (::read(start[0], &go, 1) != 1) ::_exit(2);
      for (int r = 0; r < kRounds; ++r)
        if (calls[t].run(folder) != 0) ::_exit(1);
      ::_exit(0);
    }
  }
  ASSERT_EQ(::write(start[1], "go", 2), 2);  // both at once
  int reads = 0;
  int torn = 0;
  std::string first_torn;
  int status[2] = {-1, -1};
  for (int running = 2; running > 0;) {
    std::string schema;
    try {
      schema = testing::read_file(schema_ini);
    } catch (const std::exception&) {
      schema = "(missing)";
    }
    ++reads;
    if (!of_one(schema) && torn++ == 0) first_torn = schema;
    for (int t = 0; t < 2; ++t)
      if (status[t] == -1 && ::waitpid(children[t], &status[t], WNOHANG) == children[t]) --running;
  }
  ::close(start[0]);
  ::close(start[1]);
  for (int t = 0; t < 2; ++t) {
    EXPECT_TRUE(WIFEXITED(status[t]) && WEXITSTATUS(status[t]) == 0) << "process " << t;
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads; the first:\n" << first_torn;
  EXPECT_TRUE(of_one(testing::read_file(schema_ini)));
  EXPECT_EQ(testing::names_in(folder), files_left());
}
#endif

}  // namespace
}  // namespace flat
