// Hostile conditions that only a POSIX system can stage: a storm of signals that interrupt every
// blocking read and write, pipes that deliver and take bytes in odd amounts, and a data file
// that another process appends to and truncates while the library reads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "flatcsv.h"
#include "reference/reference.h"
#include "support/files.h"
#include "support/streams.h"

namespace flat {
namespace {

std::atomic<int> alarms{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free count");

void count_alarm(int) { alarms.fetch_add(1, std::memory_order_relaxed); }

// While it lives: SIGALRM every `interval_us` microseconds, with a handler installed without
// SA_RESTART, so that a blocking read, write or open in a thread that takes the signal returns
// EINTR or a short count.
class AlarmStorm {
 public:
  explicit AlarmStorm(long interval_us) {
    struct sigaction action = {};
    action.sa_handler = count_alarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    EXPECT_EQ(::sigaction(SIGALRM, &action, &old_action_), 0);
    const itimerval timer = {{0, interval_us}, {0, interval_us}};
    EXPECT_EQ(::setitimer(ITIMER_REAL, &timer, nullptr), 0);
  }
  AlarmStorm(const AlarmStorm&) = delete;
  AlarmStorm& operator=(const AlarmStorm&) = delete;
  ~AlarmStorm() {
    const itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    // Ignoring the signal discards one still pending, which the old action might not survive.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGALRM, &ignore, nullptr);
    ::sigaction(SIGALRM, &old_action_, nullptr);
  }

 private:
  struct sigaction old_action_ = {};
};

// A thread that never takes SIGALRM, so that the storm hits only the thread that converts, and
// that gets EPIPE instead of SIGPIPE when the call closes its end of a pipe early.
template <typename Work>
std::thread without_alarms(Work work) {
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGALRM);
  sigaddset(&blocked, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old);
  std::thread thread(std::move(work));
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

// Opens and closes the other end of a FIFO without waiting, so that a helper still waiting in
// open() for a call that never opened its end gets going and then sees the pipe end.
void release_fifo(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

// A small generator of uneven sizes and pauses.
struct Dice {
  std::uint32_t state;
  std::uint32_t next(std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  }
};

// Writes `bytes` into the FIFO at `path` in uneven pieces, pausing now and then so that the
// reader at the other end finds the pipe empty and blocks.
void feed_fifo(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  Dice dice{7};
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + dice.next(70000));
    const ssize_t wrote = ::write(fd, bytes.data() + at, n);
    if (wrote < 0) break;
    at += static_cast<std::size_t>(wrote);
    if (dice.next(8) == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  ::close(fd);
}

// Reads the FIFO at `path` to its end in uneven pieces, pausing now and then so that the writer
// at the other end finds the pipe full and blocks, and checks what arrives.
void drain_fifo(const std::string& path, testing::StreamCheck* check) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  Dice dice{11};
  std::vector<char> buffer(1 << 17);  // one read from the pipe
  for (;;) {
    const ssize_t got =
        ::read(fd, buffer.data(), 1 + dice.next(static_cast<std::uint32_t>(buffer.size())));
    if (got <= 0) break;
    check->feed(buffer.data(), static_cast<std::size_t>(got));
    if (dice.next(8) == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  ::close(fd);
}

// Lines of uneven lengths, CR LF and LF, a few longer than the library's read block.
std::string storm_data() {
  std::string data;
  Dice dice{3};
  for (std::uint64_t offset = 0; data.size() < (std::size_t{12} << 20);) {
    const std::uint64_t size = dice.next(40) == 0 ? 300000 + dice.next(400000) : dice.next(120);
    testing::Pattern::append(&data, offset, size);
    offset += size;
    data += dice.next(2) ? "\r\n" : "\n";
  }
  return data;
}

// Every conversion gives the exact output while SIGALRM keeps interrupting its system calls,
// with the data and the output each a regular file or a pipe.
TEST(PosixHostile, InterruptedReadsAndWritesLoseNothing) {
  const std::string data = storm_data();
  const std::string layout = "HEAD;0;7\nMID;40;30\nREST;90;-1\nFAR;999;999\n";
  const std::string expected =
      reference::convert(reference::read_layout(layout).columns, data, ",", false);
  struct Case {
    const char* what;
    bool data_pipe;
    bool output_pipe;
  };
  for (const Case& c : {Case{"file to file", false, false}, Case{"pipe to file", true, false},
                        Case{"file to pipe", false, true}, Case{"pipe to pipe", true, true}}) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string data_path = dir / "data";
    const std::string output_path = dir / "output";
    testing::write_file(dir / "layout.txt", layout);
    if (c.data_pipe) {
      ASSERT_EQ(::mkfifo(data_path.c_str(), 0600), 0);
    } else {
      testing::write_file(data_path, data);
    }
    if (c.output_pipe) {
      ASSERT_EQ(::mkfifo(output_path.c_str(), 0600), 0);
    }

    testing::StreamCheck check(testing::chunks_of({testing::Piece::literal(expected)}));
    std::vector<std::thread> helpers;
    if (c.data_pipe) helpers.push_back(without_alarms([&] { feed_fifo(data_path, data); }));
    if (c.output_pipe) helpers.push_back(without_alarms([&] { drain_fifo(output_path, &check); }));
    int result;
    const int alarms_before = alarms.load();
    {
      AlarmStorm storm(100);
      result = flatsep(data_path.c_str(), output_path.c_str(), ",", (dir / "layout.txt").c_str());
    }
    const int alarms_taken = alarms.load() - alarms_before;
    if (c.data_pipe) release_fifo(data_path, O_RDONLY);
    if (c.output_pipe) release_fifo(output_path, O_WRONLY);
    for (std::thread& helper : helpers) helper.join();

    EXPECT_EQ(result, 0);
    EXPECT_GT(alarms_taken, 20) << "the storm did not reach the conversion";
    if (c.output_pipe) {
      EXPECT_EQ(check.result(), "");
    } else {
      EXPECT_EQ(testing::compare_file(output_path,
                                      testing::chunks_of({testing::Piece::literal(expected)})),
                "");
    }
  }
}

// Another process appends to the data file and truncates it at random while calls read it. No
// call may crash or hang, each answers 0 or 1, and what a call writes is whole lines: every
// output line has all its separators, and the record numbers run without a gap.
TEST(PosixHostile, ADataFileAppendedToAndTruncatedWhileItIsRead) {
  testing::TempDir dir;
  const std::string data = dir / "data.dat";
  const std::string layout = dir / "layout.txt";
  std::string block;
  for (int i = 0; block.size() < 16384; ++i)
    block += "REC" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 90), 'x') +
             (i % 2 ? "\r\n" : "\n");
  testing::write_file(data, block + block);
  testing::write_file(layout, "A;0;4\nB;3;20\nC;50;-1\n");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The changing process: only system calls from here on, and an end of its own in case the
    // test never stops it.
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    const int fd = ::open(data.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) ::_exit(1);
    Dice dice{5};
    const ::time_t give_up = ::time(nullptr) + 120;
    for (unsigned round = 0;; ++round) {
      if (dice.next(40) == 0) {
        if (::ftruncate(fd, dice.next(1 << 20)) != 0) ::_exit(1);
      } else if (::write(fd, block.data(), block.size()) < 0) {
        ::_exit(1);
      }
      struct stat st;
      if (::fstat(fd, &st) == 0 && st.st_size > (8 << 20) && ::ftruncate(fd, 0) != 0) ::_exit(1);
      if (round % 1024 == 0 && ::time(nullptr) > give_up) ::_exit(0);
    }
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      int status;
      ::waitpid(pid, &status, 0);
    }
  } reaper{child};

  for (int call = 0; call < 40; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const bool counter = call % 2 != 0;
    int result;
    if (counter)
      result = flatcsvcpt(data.c_str(), "OUT.CSV", dir.str().c_str(), layout.c_str());
    else
      result = flatsep(data.c_str(), (dir / "OUT.CSV").c_str(), ",", layout.c_str());
    ASSERT_TRUE(result == 0 || result == 1) << result;
    if (result != 0) continue;
    const std::string output = testing::read_file(dir / "OUT.CSV");
    ASSERT_TRUE(output.empty() || output.back() == '\n');
    const char separator = counter ? ';' : ',';
    std::size_t from = 0;
    for (std::uint64_t line = 1; from < output.size(); ++line) {
      const std::size_t lf = output.find('\n', from);
      const std::string_view text(output.data() + from, lf - from);
      from = lf + 1;
      ASSERT_EQ(std::count(text.begin(), text.end(), separator), counter ? 3 : 2)
          << "output line " << line << " is not whole";
      if (counter) {
        ASSERT_EQ(text.substr(0, text.find(';')), std::to_string(line));
      }
    }
  }
}

}  // namespace
}  // namespace flat
