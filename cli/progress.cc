#include "progress.h"

#include <atomic>
#include <chrono>
#include <cmath>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace flat::cli {
namespace {

constexpr double kMegabyte = 1e6;

// The line that is on the screen, for erase_after_signal(): the descriptor it is drawn on and
// its width (0: none).
std::atomic<int> g_screen_fd{-1};
std::atomic<std::size_t> g_screen_width{0};

void write_to(int fd, const char* data, std::size_t size) {
#if defined(_WIN32)
  _write(fd, data, static_cast<unsigned>(size));
#else
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
#endif
}

// Megabytes with one decimal below 10, whole above.
std::string megabytes(double bytes) {
  char text[32];
  const double value = bytes / kMegabyte;
  std::snprintf(text, sizeof text, value < 10 ? "%.1f" : "%.0f", value);
  return text;
}

// Whole seconds as M:SS, or H:MM:SS from an hour on.
std::string clock_time(double seconds) {
  const auto total = static_cast<std::uint64_t>(std::ceil(seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(total / 3600),
                  static_cast<unsigned long long>(total / 60 % 60),
                  static_cast<unsigned long long>(total % 60));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(total / 60),
                  static_cast<unsigned long long>(total % 60));
  return text;
}

}  // namespace

std::string progress_text(std::uint64_t done, std::optional<std::uint64_t> total, double seconds) {
  const bool timed = seconds >= ProgressLine::kInterval && done > 0;
  const double rate = timed ? static_cast<double>(done) / seconds : 0;  // bytes per second
  std::string text = "flatcsv: ";
  if (total) {
    const std::uint64_t percent = *total == 0 || done >= *total ? 100 : done * 100 / *total;
    text += std::to_string(percent) + "% of " + megabytes(static_cast<double>(*total)) + " MB";
  } else {
    text += megabytes(static_cast<double>(done)) + " MB read";
  }
  if (timed) {
    text += ", " + megabytes(rate) + " MB/s";
    if (total) {
      const double left = done >= *total ? 0 : static_cast<double>(*total - done) / rate;
      text += ", " + clock_time(left) + " left";
    }
  }
  return text;
}

double ProgressLine::steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressLine::ProgressLine(std::FILE* out, std::optional<std::uint64_t> total, Clock clock)
    : out_(out), total_(total), clock_(clock), start_(clock()) {}

void ProgressLine::read(std::size_t bytes) {
  done_ += bytes;
  const double now = clock_();
  if (drawn_ && now - drawn_at_ < kInterval) return;
  drawn_ = true;
  drawn_at_ = now;
  const std::string line = progress_text(done_, total_, now - start_);
  std::string text(1, '\r');
  text += line;
  // Spaces cover what a longer line before it left.
  if (line.size() < shown_) text.append(shown_ - line.size(), ' ');
  put(text);
  shown_ = line.size();
  g_screen_fd.store(fileno(out_), std::memory_order_relaxed);
  g_screen_width.store(shown_, std::memory_order_relaxed);
}

void ProgressLine::finish() {
  if (shown_ == 0) return;
  std::string text(1, '\r');
  text.append(shown_, ' ');
  text.push_back('\r');
  put(text);
  shown_ = 0;
  g_screen_width.store(0, std::memory_order_relaxed);
}

void ProgressLine::erase_after_signal() {
  std::size_t width = g_screen_width.exchange(0, std::memory_order_relaxed);
  const int fd = g_screen_fd.load(std::memory_order_relaxed);
  if (width == 0 || fd < 0) return;
  static const char kSpaces[64] = "                                                               ";
  write_to(fd, "\r", 1);
  for (; width > 0;) {
    const std::size_t n = width < 63 ? width : 63;
    write_to(fd, kSpaces, n);
    width -= n;
  }
  write_to(fd, "\r", 1);
}

void ProgressLine::put(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace flat::cli
