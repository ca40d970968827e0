// Reads text lines from a byte source the way Windows text mode reads a file, on every platform:
// a CR LF pair is one line end (also when a block boundary splits it), a CR that no LF follows is
// an ordinary character, and the first Ctrl-Z byte ends the input.
#ifndef FLATCSV_IO_LINE_READER_H_
#define FLATCSV_IO_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "io/byte_scan.h"
#include "io/page_buffer.h"
#include "platform/file.h"

namespace flat::io {

class LineReader {
 public:
  // 2 MiB: with the block writer's three blocks of 1 MiB, a call holds 5 MiB of buffers
  // whatever the file's size. Fewer, larger reads and writes cost the system less per byte:
  // against 768 KiB reads and 256 KiB writes, a conversion of 300 MB took about 6 % less time
  // on Linux ext4 and under Wine (measured on AMD EPYC); smaller reads, which would keep the
  // block in the processor's cache, took more.
  static constexpr std::size_t kDefaultBlock = std::size_t{2048} << 10;
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
  // Every line that next() gives is followed in memory by at least this many readable bytes
  // (of the next line, or of the buffer's slack), so that a caller may copy fixed-size chunks
  // that run past the end of a short field; the slack also lets the scans read whole chunks.
  static constexpr std::size_t kSlack = 64;
  static_assert(kSlack >= platform::ByteMask::kWidth);

  // Reads `source` in blocks of `block_size` bytes, or in one smaller buffer when the source's
  // size hint says that the whole source fits in it. A line longer than `max_line` bytes (its line
  // end not counted) is reported as too_long instead of being gathered whole, so a reader that
  // only wants short lines never buffers a huge one.
  explicit LineReader(platform::ByteSource& source, std::size_t block_size = kDefaultBlock,
                      std::size_t max_line = kNoLimit);

  enum class Next {
    line,      // *line holds the next line, without its line end
    more,      // no complete line is buffered: call fill(), then next() again
    too_long,  // the next line is longer than max_line
    end,       // the input has no more lines
  };

  // The returned view stays valid until the next call to fill().
  Next next(std::string_view* line);

  // How the line that next() returned last was ended.
  enum class LineEnd { lf, cr_lf, none };
  LineEnd line_end() const { return line_end_; }

  // Drops the line that next() reported as too_long, reading on to its line end, and sets
  // `*length` to its length (line end not counted). Memory stays at one block whatever the
  // line's length. Afterwards next() gives the line after it.
  platform::Error skip_line(std::uint64_t* length);

  // Whether a Ctrl-Z ended the input, and how many bytes of the block that held it came after
  // it (the source's later bytes were never read).
  bool met_ctrl_z() const { return met_ctrl_z_; }
  std::size_t bytes_after_ctrl_z() const { return bytes_after_ctrl_z_; }

  // Hands each complete line that is buffered to `take(line)`, in order, for as long as take()
  // returns true; a line that take() refuses stays unread. It stops at the first refusal or when
  // no complete line is left, and next() then gives the rest: a refused line, the last line of
  // the input, or a wait for more. The same lines as next() gives, without a call per line.
  template <typename Take>
  void take_lines(Take&& take) {
    const LinesPass pass = begin_lines();
    const char* line = pass.line;
    const char* refused = nullptr;
    LineEnds<> ends(pass.scan, pass.end);
    for (const char* lf; (lf = ends.next()) != nullptr; line = lf + 1) {
      if (!take(std::string_view(line, text_size(line, lf)))) {
        refused = lf;
        break;
      }
    }
    end_lines(line, refused != nullptr ? refused : ends.stop());
  }

  // The same as a pass of the caller's own, for a loop that take_lines() cannot hold: the
  // buffered lines start at `line`, and their LFs are to be looked for in [scan, end) (with
  // LineEnds, which stops at a Ctrl-Z); afterwards end_lines() says where the next line starts
  // and that no LF or Ctrl-Z lies between it and `scan`: the LF that the pass stopped at, or
  // LineEnds' stop() once it gave every LF. next() then ends the input at a Ctrl-Z there. The
  // pointers stay valid until the next call to fill().
  struct LinesPass {
    const char* line;
    const char* scan;
    const char* end;
  };
  LinesPass begin_lines() const {
    const char* base = buffer_.get();
    return {base + pos_, base + scan_, base + end_};
  }
  void end_lines(const char* line, const char* scan) {
    pos_ = static_cast<std::size_t>(line - buffer_.get());
    scan_ = static_cast<std::size_t>(scan - buffer_.get());
  }

  // The size of the line from `line` to its LF at `lf`: a CR just before the LF belongs to the
  // line end.
  static std::size_t text_size(const char* line, const char* lf) {
    const auto size = static_cast<std::size_t>(lf - line);
    return size > 0 && lf[-1] == '\r' ? size - 1 : size;
  }

  // Reads the next block of the source; afterwards next() may have lines to give. Returns the
  // source's error. Growing the buffer for a long line may throw std::bad_alloc. Called when
  // next() gave more or too_long, or skip_line() needs it: their search has then looked at every
  // buffered byte, so that a Ctrl-Z among them has ended the input and nothing more is read.
  platform::Error fill();

  // The buffered bytes not yet given as lines: every line that next() and take_lines() give
  // before the next fill() lies inside it (it may run on past a Ctrl-Z that no scan has met yet).
  // Valid until the next call to fill().
  std::string_view buffered() const { return {buffer_.get() + pos_, end_ - pos_}; }

 private:
  static constexpr std::size_t kPage = 4096;

  // The size of the first buffer: a block, or less for a source that says it is smaller.
  std::size_t first_capacity() const;
  // The first LF in [from, end_), or end_: a Ctrl-Z before it ends the input there.
  std::size_t find_lf(std::size_t from);
  // Ends the input at the Ctrl-Z at `at`.
  void end_at_ctrl_z(std::size_t at);

  platform::ByteSource& source_;
  std::size_t block_size_;
  std::size_t max_line_;
  // buffer_[0, capacity_ + kSlack), page-aligned: the block being read, then kSlack zeroed bytes
  // that reads never fill; [pos_, end_) is unread text, and scan_ is where the search for the
  // next LF resumes (bytes in [pos_, scan_) are known to hold none). A read's bytes are not
  // looked through for a Ctrl-Z: every search for an LF also stops at one, and [pos_, scan_)
  // holds none either, so the first Ctrl-Z is met before any line after it is given.
  PageBuffer buffer_;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t scan_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;           // the source is exhausted or a Ctrl-Z was met
  bool outgrown_ = false;         // a read filled a first buffer that was smaller than a block
  std::uint64_t bytes_read_ = 0;  // from the source so far
  bool met_ctrl_z_ = false;
  std::size_t bytes_after_ctrl_z_ = 0;
  LineEnd line_end_ = LineEnd::none;
};

}  // namespace flat::io

#endif  // FLATCSV_IO_LINE_READER_H_
