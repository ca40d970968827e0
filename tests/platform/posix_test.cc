// What only a POSIX system can show: devices, links, pipes and the current folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "flatcsv.h"
#include "platform/file.h"
#include "support/calls.h"
#include "support/files.h"

namespace flat {
namespace {

using testing::CallOutcome;
using testing::names_in;
using testing::read_file;
using testing::run_flatcsv;
using testing::run_flatsep;
using testing::write_file;

class Posix : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(data, "001SMITH\n002JONES\n");
    write_file(layout, "CODE;0;3\nNAME;3;5\n");
  }
  testing::TempDir dir;
  const std::string data = dir / "data.dat";
  const std::string layout = dir / "layout.txt";
};

TEST_F(Posix, WrittenFilesEndTheirLinesWithLF) { EXPECT_EQ(platform::line_end(), "\n"); }

// Records whose data takes at least `bytes`, for the layout "ID;0;8", "NAME;8;4", "NUM;12;9",
// and the output that flatsep() gives for them with ",".
std::string long_records(std::size_t bytes, std::string* expected) {
  std::string data;
  data.reserve(bytes + 32);
  expected->clear();
  expected->reserve(bytes + bytes / 7 + 32);
  for (unsigned long i = 0; data.size() < bytes; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "%08luNAME%09lu\n", i, i * 7919 % 1000000000);
    data += line;
    std::snprintf(line, sizeof line, "%08lu,NAME,%09lu\n", i, i * 7919 % 1000000000);
    *expected += line;
  }
  return data;
}

// The space that `path` takes beyond its size rounded up to whole blocks of 4 KiB.
long long space_past_end(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  const long long whole_blocks = (static_cast<long long>(st.st_size) + 4095) / 4096 * 4096;
  return static_cast<long long>(st.st_blocks) * 512 - whole_blocks;
}

// 6 MiB of long_records() with their layout, for outputs long enough to have space set aside.
class PosixLongOutput : public Posix {
 protected:
  void SetUp() override {
    write_file(big, long_records(std::size_t{6} << 20, &expected));
    write_file(big_layout, "ID;0;8\nNAME;8;4\nNUM;12;9\n");
  }
  std::string expected;
  const std::string big = dir / "big.dat";
  const std::string big_layout = dir / "big.txt";
  const std::string output = dir / "big.csv";
};

// A long output may be written into space set aside ahead of its data. Whatever the output file
// held before, every byte of the output arrives and nothing of the old file stays, and the file
// keeps no space set aside past its end (a few blocks of the file system's own bookkeeping aside).
TEST_F(PosixLongOutput, ArrivesWholeAndKeepsNoSpacePastItsEnd) {
  const struct {
    const char* name;
    bool exists;
    std::size_t size;
  } cases[] = {
      {"a new file", false, 0},
      {"an empty file", true, 0},
      {"a longer file", true, std::size_t{12} << 20},
      {"a shorter file", true, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(output);
    if (c.exists) write_file(output, std::string(c.size, 'o'));
    ASSERT_EQ(flatsep(big.c_str(), output.c_str(), ",", big_layout.c_str()), 0);
    const std::string got = read_file(output);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_LE(space_past_end(output), 64 << 10);
  }
}

// A file written over from its start without being emptied keeps its bytes past the new data.
TEST_F(Posix, AFileWrittenOverFromItsStartKeepsWhatLiesPastTheNewData) {
  const std::string path = dir / "old.bin";
  write_file(path, std::string(std::size_t{12} << 20, 'o'));
  platform::WritableFile file(FileRole::output);
  ASSERT_TRUE(file.open(path.c_str()).ok());
  platform::FileId id;
  ASSERT_TRUE(file.id(&id).ok());
  const std::string piece(std::size_t{1} << 20, 'n');
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(file.write(piece.data(), piece.size()).ok());
  ASSERT_TRUE(file.close().ok());
  const std::string got = read_file(path);
  ASSERT_EQ(got.size(), std::size_t{12} << 20);
  EXPECT_EQ(got.find_first_not_of('n'), std::size_t{6} << 20);
  EXPECT_EQ(got.find_first_not_of('o', std::size_t{6} << 20), std::string::npos);
}

// A long output that the system stops part way (here at the process's file size limit) fails
// with the system's error, and keeps no space set aside past what it wrote.
TEST_F(PosixLongOutput, StoppedPartWayFailsAndKeepsNoSpacePastItsEnd) {
  constexpr rlim_t kLimit = rlim_t{4} << 20;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Past the limit, write() fails with EFBIG instead of the process being stopped by SIGXFSZ.
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const CallOutcome outcome = run_flatsep(big.c_str(), output.c_str(), ",", big_layout.c_str());
    ::_exit(outcome.failure == CallOutcome::output_write && outcome.error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the call did not fail with EFBIG";
  const std::string got = read_file(output);
  EXPECT_EQ(got.size(), kLimit);
  EXPECT_TRUE(got == expected.substr(0, got.size()));
  EXPECT_LE(space_past_end(output), 64 << 10);
}

TEST_F(Posix, AFullDiskFails) {
  CallOutcome outcome = run_flatsep(data.c_str(), "/dev/full", ",", layout.c_str());
  EXPECT_EQ(outcome.failure, CallOutcome::output_write);
  EXPECT_EQ(outcome.error, ENOSPC);
  EXPECT_EQ(flatsep(data.c_str(), "/dev/full", ",", layout.c_str()), 1);

  // A disk that fills in the middle of a conversion: when a block of lines goes out, and when a
  // line too long for any block goes out piece by piece.
  const std::string many = dir / "many.dat";
  std::string lines;
  while (lines.size() < (std::size_t{4} << 20)) lines += "001SMITH\n";
  testing::write_file(many, std::string(std::size_t{3} << 20, 'L') + "\n" + lines);
  testing::write_file(dir / "rest.txt", "ALL;0;-1\n");
  for (const std::string& columns : {layout, dir / "rest.txt"}) {
    SCOPED_TRACE(columns);
    outcome = run_flatsep(many.c_str(), "/dev/full", ",", columns.c_str());
    EXPECT_EQ(outcome.failure, CallOutcome::output_write);
    EXPECT_EQ(outcome.error, ENOSPC);
  }
}

// Runs `work` on a thread of its own, in a mount namespace of its own in which a tmpfs of `size`
// bytes is mounted on `folder`: the rest of the process never sees it, and it goes when the
// thread ends. False, with nothing run, where this process may mount nothing (not root, a
// container without the capability).
bool on_small_disk(const std::string& folder, std::size_t size, const std::function<void()>& work) {
  bool mounted = false;
  std::thread thread([&] {
    if (::unshare(CLONE_NEWNS) != 0) return;
    // Nothing mounted here may reach the namespace that the thread came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const std::string options = "size=" + std::to_string(size);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return;
    mounted = true;
    work();
    ::umount(folder.c_str());
  });
  thread.join();
  return mounted;
}

// A layout of 200 columns with long names: a schema.ini of some 9 KB.
std::string wide_layout() {
  std::string layout;
  for (int i = 1; i <= 200; ++i)
    layout += "COLUMN_WITH_A_LONG_NAME_" + std::to_string(i) + ";" + std::to_string(i % 8) + ";1\n";
  return layout;
}

// A disk too full for the new schema.ini: the old one stays byte for byte beside the converted
// output, no new file is left, and the call warns and returns 0. With no room at all and no
// schema.ini before, there is none afterwards (no empty one).
TEST_F(Posix, AFullDiskLeavesTheOldSchemaIniWhole) {
  const std::string small = dir / "small";
  std::filesystem::create_directory(small);
  const std::string wide = dir / "wide.txt";
  write_file(wide, wide_layout());
  write_file(dir / "empty.dat", "");
  const std::string old_schema = "[OLD.CSV]\nColNameHeader=False\nFormat=Delimited(;)\n";
  const std::string schema = small + "/schema.ini";
  const std::string output = small + "/out.csv";
  std::string first_line;  // of "001SMITH", each column one byte from i % 8
  for (int i = 1; i <= 200; ++i) first_line += std::string(i > 1 ? ";" : "") + "001SMITH"[i % 8];
  const bool ran = on_small_disk(small, 16 << 10, [&] {
    // schema.ini and an earlier output take three of the four pages, the new schema.ini would
    // take three.
    write_file(schema, old_schema);
    write_file(output, std::string(8192, 'x'));
    const CallOutcome outcome =
        run_flatcsv(data.c_str(), "out.csv", small.c_str(), wide.c_str(), false);
    EXPECT_TRUE(outcome.ok()) << outcome.failure;
    EXPECT_EQ(outcome.schema_error, ENOSPC);
    EXPECT_EQ(read_file(schema), old_schema);
    const std::string converted = read_file(output);
    EXPECT_EQ(std::count(converted.begin(), converted.end(), '\n'), 2);
    EXPECT_EQ(converted.substr(0, converted.find('\n')), first_line);
    EXPECT_EQ(names_in(small), (std::vector<std::string>{"out.csv", "schema.ini"}));

    // The library's own functions: result 0, and the warning.
    char message[512] = "not written";
    write_file(output, std::string(8192, 'x'));
    EXPECT_EQ(flatcsv(data.c_str(), "out.csv", small.c_str(), wide.c_str()), 0);
    EXPECT_EQ(flatcsv_convert(data.c_str(), output.c_str(), ";", wide.c_str(), "schema", message,
                              sizeof message),
              0);
    EXPECT_EQ(std::string(message), "warning: could not write schema file '" + schema + "': " +
                                        std::strerror(ENOSPC) + "; the conversion ran without it");
    EXPECT_EQ(read_file(schema), old_schema);
    EXPECT_EQ(names_in(small), (std::vector<std::string>{"out.csv", "schema.ini"}));

    // No room at all.
    std::filesystem::remove(schema);
    std::filesystem::remove(output);
    write_file(small + "/filler", std::string(16 << 10, 'f'));
    const CallOutcome full =
        run_flatcsv((dir / "empty.dat").c_str(), "out.csv", small.c_str(), layout.c_str(), false);
    EXPECT_TRUE(full.ok()) << full.failure;
    EXPECT_EQ(full.schema_error, ENOSPC);
    EXPECT_EQ(names_in(small), (std::vector<std::string>{"filler", "out.csv"}));
  });
  if (!ran) GTEST_SKIP() << "this process may not mount a tmpfs";
}

// A write of schema.ini that the system stops part way (here at the process's file size limit,
// which needs no privilege) leaves the old one byte for byte, and no new file.
TEST_F(Posix, AWriteStoppedPartWayLeavesTheOldSchemaIniWhole) {
  std::filesystem::create_directory(dir / "out");
  const std::string wide = dir / "wide.txt";
  write_file(wide, wide_layout());
  const std::string old_schema = "[OLD.CSV]\nColNameHeader=False\n";
  write_file(dir / "out/schema.ini", old_schema);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // write() fails with EFBIG instead
    const struct rlimit limit = {4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const CallOutcome outcome =
        run_flatcsv(data.c_str(), "OUT.CSV", (dir / "out").c_str(), wide.c_str(), false);
    ::_exit(outcome.ok() && outcome.schema_error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the call failed, or schema.ini did not fail with EFBIG";
  EXPECT_EQ(read_file(dir / "out/schema.ini"), old_schema);
  EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"OUT.CSV", "schema.ini"}));
}

// The new schema.ini keeps the old one's mode (a new one gets 0666 under the umask). A schema.ini
// that is a symbolic link stays a link and its target is replaced, in the target's folder, also
// where the link leads nowhere yet, or to a device, which is written as it is.
TEST_F(Posix, AReplacedSchemaIniKeepsItsModeAndItsLinks) {
  const std::string out = dir / "out";
  const std::string real = dir / "real";
  std::filesystem::create_directory(out);
  std::filesystem::create_directory(real);
  const std::string schema = out + "/schema.ini";
  const std::string expected =
      "[OUT.CSV]\nColNameHeader=False\nFormat=Delimited(;)\nMaxScanRows=10\n"
      "CharacterSet=ANSI\ncol1=CODE Char Width 3\ncol2=NAME Char Width 5\n";
  const auto mode_of = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  const auto convert = [&] {
    return run_flatcsv(data.c_str(), "OUT.CSV", out.c_str(), layout.c_str(), false);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string written;  // the file that must hold the new text
    int mode;
  };
  const mode_t umask_was = ::umask(027);
  const Case cases[] = {
      {"a new file", [] {}, schema, 0640},
      {"mode 0604",
       [&] {
         write_file(schema, "old");
         ::chmod(schema.c_str(), 0604);
       },
       schema, 0604},
      {"mode 0600",
       [&] {
         write_file(schema, "old");
         ::chmod(schema.c_str(), 0600);
       },
       schema, 0600},
      {"a link to a file elsewhere",
       [&] {
         write_file(real + "/target.ini", "old");
         ::chmod((real + "/target.ini").c_str(), 0664);
         ::symlink("../real/target.ini", schema.c_str());
       },
       real + "/target.ini", 0664},
      {"a link to a link",
       [&] {
         write_file(real + "/target.ini", "old");
         ::symlink("target.ini", (real + "/link.ini").c_str());
         ::symlink((real + "/link.ini").c_str(), schema.c_str());
       },
       real + "/target.ini", 0640},
      {"a link that leads nowhere yet", [&] { ::symlink("../real/new.ini", schema.c_str()); },
       real + "/new.ini", 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(out);
    std::filesystem::remove_all(real);
    std::filesystem::create_directory(out);
    std::filesystem::create_directory(real);
    c.make();
    const bool link = std::filesystem::is_symlink(schema);
    const std::string link_text = link ? std::filesystem::read_symlink(schema).string() : "";
    const CallOutcome outcome = convert();
    ASSERT_TRUE(outcome.ok()) << outcome.failure;
    EXPECT_EQ(outcome.schema_error, 0);
    EXPECT_EQ(read_file(c.written), expected);
    EXPECT_EQ(mode_of(c.written), c.mode);
    EXPECT_EQ(std::filesystem::is_symlink(schema), link);
    if (link) {
      EXPECT_EQ(std::filesystem::read_symlink(schema).string(), link_text);
    }
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"OUT.CSV", "schema.ini"}));
    for (const std::string& name : names_in(real))
      EXPECT_EQ(name.find(".flatcsv-"), std::string::npos);
  }
  ::umask(umask_was);

  // A device is written as it is: /dev/null stays the device.
  std::filesystem::remove(schema);
  ASSERT_EQ(::symlink("/dev/null", schema.c_str()), 0);
  const CallOutcome outcome = convert();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.schema_error, 0);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_TRUE(std::filesystem::is_symlink(schema));
}

TEST_F(Posix, LinksToAnInputAreNoWayAround) {
  ASSERT_EQ(::link(data.c_str(), (dir / "hard.dat").c_str()), 0);
  ASSERT_EQ(::symlink(data.c_str(), (dir / "soft.dat").c_str()), 0);
  std::filesystem::create_directory(dir / "out");
  ASSERT_EQ(::symlink(layout.c_str(), (dir / "out/schema.ini").c_str()), 0);
  const std::string before = read_file(data);
  EXPECT_EQ(flatsep(data.c_str(), (dir / "hard.dat").c_str(), ",", layout.c_str()), 1);
  EXPECT_EQ(flatsep(data.c_str(), (dir / "soft.dat").c_str(), ",", layout.c_str()), 1);
  EXPECT_EQ(flatcsv(data.c_str(), "soft.dat", dir.str().c_str(), layout.c_str()), 1);
  EXPECT_EQ(run_flatcsv(data.c_str(), "X.CSV", (dir / "out").c_str(), layout.c_str(), false).failure,
            CallOutcome::schema_is_input);
  EXPECT_EQ(read_file(data), before);
  EXPECT_EQ(read_file(layout), "CODE;0;3\nNAME;3;5\n");
  EXPECT_FALSE(testing::exists(dir / "out/X.CSV"));
}

TEST_F(Posix, AnEmptyFolderMeansTheCurrentFolder) {
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::create_directory(dir / "cwd");
  std::filesystem::current_path(dir / "cwd");
  const int result = flatcsv(data.c_str(), "HERE.CSV", "", layout.c_str());
  std::filesystem::current_path(was);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(read_file(dir / "cwd/HERE.CSV"), "001;SMITH\n002;JONES\n");
  EXPECT_TRUE(testing::exists(dir / "cwd/schema.ini"));
  EXPECT_FALSE(testing::exists("/HERE.CSV"));
}

// A folder and a name longer than any fixed path buffer would hold: the path is built whole and
// opens (on Windows the system may refuse such a path; see windows_test.cc).
TEST_F(Posix, BuildsLongPathsWhole) {
  std::string deep = dir.str();
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directory(deep);
  }
  const std::string name = std::string(120, 'n') + ".csv";
  ASSERT_GT(deep.size() + name.size(), 400u);
  ASSERT_EQ(flatcsv(data.c_str(), name.c_str(), deep.c_str(), layout.c_str()), 0);
  EXPECT_EQ(read_file(deep + "/" + name), "001;SMITH\n002;JONES\n");
  EXPECT_EQ(read_file(deep + "/schema.ini").substr(0, name.size() + 2), "[" + name + "]");
}

// A file read after its size was seen, then changed in place: every byte that it holds when it
// is read arrives, whether it grew (read at once, or in pieces the size of what it held before)
// or shrank; a read that comes back short at the size seen ends it only when that is its end.
TEST_F(Posix, AFileThatChangedAfterItsSizeWasSeenIsReadToItsEnd) {
  struct Case {
    const char* name;
    std::string seen;
    std::string read;
    std::size_t piece;
  };
  const Case cases[] = {
      {"grew, read at once", "abc", "abcdef", 4096},
      {"grew, read in pieces of what it held", "abc", "abcdef", 3},
      {"shrank", "abcdef", "abc", 4096},
      {"the same, in pieces", "abcdef", "abcdef", 4},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "changing.dat";
    write_file(path, c.seen);
    platform::ReadableFile file(FileRole::data);
    ASSERT_TRUE(file.open(path.c_str()).ok()) << c.name;
    platform::FileId id;
    ASSERT_TRUE(file.id(&id).ok()) << c.name;
    ASSERT_EQ(file.size_hint(), c.seen.size()) << c.name;
    write_file(path, c.read);
    std::string got;
    std::string piece(c.piece, '\0');
    for (int reads = 0; reads < 100; ++reads) {
      std::size_t n = 0;
      ASSERT_TRUE(file.read(piece.data(), piece.size(), &n).ok()) << c.name;
      if (n == 0) break;
      got.append(piece, 0, n);
    }
    EXPECT_EQ(got, c.read) << c.name;
  }
  // A file object that has reached one file's end reads the next file that it opens whole.
  const std::string first = dir / "first.dat", second = dir / "second.dat";
  write_file(first, "abc");
  write_file(second, "defgh");
  platform::ReadableFile file(FileRole::data);
  platform::FileId id;
  char buffer[64];
  std::size_t n = 0;
  ASSERT_TRUE(file.open(first.c_str()).ok());
  ASSERT_TRUE(file.id(&id).ok());
  ASSERT_TRUE(file.read(buffer, sizeof buffer, &n).ok());
  ASSERT_EQ(n, 3u);
  ASSERT_TRUE(file.open(second.c_str()).ok());
  ASSERT_TRUE(file.read(buffer, sizeof buffer, &n).ok());
  EXPECT_EQ(std::string(buffer, n), "defgh");
}

// A data file fed through a pipe: each line reaches the output while the call still waits for
// the next one.
TEST_F(Posix, EveryLineReachesTheOutputBeforeTheNextWaitForInput) {
  const std::string fifo = dir / "feed";
  const std::string output = dir / "out.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int result = -1;
  std::thread call([&] { result = flatsep(fifo.c_str(), output.c_str(), ",", layout.c_str()); });
  // Opening the write end without blocking fails until the call has opened the read end.
  int fd = -1;
  const auto opened_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
         std::chrono::steady_clock::now() < opened_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (fd < 0) call.join();  // the call failed before it opened the pipe
  ASSERT_GE(fd, 0) << "the call never opened the data file";
  ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
  std::string expected;
  bool seen_in_time = true;
  for (int i = 0; i < 5; ++i) {
    const std::string line = "00" + std::to_string(i) + "NAME" + std::to_string(i) + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    expected += "00" + std::to_string(i) + ",NAME" + std::to_string(i) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!testing::exists(output) || read_file(output) != expected) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!testing::exists(output) || read_file(output) != expected) seen_in_time = false;
  }
  ::close(fd);
  call.join();
  EXPECT_TRUE(seen_in_time);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_file(output), expected);
}

}  // namespace
}  // namespace flat
