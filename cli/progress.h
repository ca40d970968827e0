// The progress line of a conversion: per cent done, MB/s and time left, redrawn in place on
// standard error as the data is read, at most ten times a second, and erased at the end.
#ifndef FLATCSV_CLI_PROGRESS_H_
#define FLATCSV_CLI_PROGRESS_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "convert/call.h"

namespace flat::cli {

// The line's text after `seconds` with `done` bytes read of `total` (unknown for a pipe):
// "42% of 315 MB, 1499 MB/s, 0:03 left", or "132 MB read, 1499 MB/s" when the size is unknown.
// The rate and the time left appear once a tenth of a second has passed.
std::string progress_text(std::uint64_t done, std::optional<std::uint64_t> total, double seconds);

class ProgressLine final : public ReadObserver {
 public:
  // Seconds from any fixed point, never going back.
  using Clock = double (*)();
  static double steady_seconds();
  static constexpr double kInterval = 0.1;  // the shortest time between two drawings

  // Draws on `out`; `total` is the number of bytes to read, when known.
  ProgressLine(std::FILE* out, std::optional<std::uint64_t> total, Clock clock = steady_seconds);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Counts the bytes and redraws the line: at the first read, then when kInterval has passed
  // since the last drawing.
  void read(std::size_t bytes) override;

  // Erases the line, if it was drawn, so that what follows starts on a clean line.
  void finish();

  // Erases the line that is shown, if any, from a signal handler: by the stream's descriptor, with
  // nothing but async-signal-safe calls.
  static void erase_after_signal();

 private:
  void put(const std::string& text);

  std::FILE* out_;
  std::optional<std::uint64_t> total_;
  Clock clock_;
  double start_;
  double drawn_at_ = 0;
  std::uint64_t done_ = 0;
  std::size_t shown_ = 0;  // characters on the line now; 0 when nothing is shown
  bool drawn_ = false;
};

}  // namespace flat::cli

#endif  // FLATCSV_CLI_PROGRESS_H_
