#include "io/line_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace flat::io {
LineReader::LineReader(platform::ByteSource& source, std::size_t block_size, std::size_t max_line)
    : source_(source), block_size_(block_size == 0 ? 1 : block_size), max_line_(max_line) {}

std::size_t LineReader::first_capacity() const {
  // A file of a few bytes gets a page, read whole by the first read with room to spare, so that
  // the second read finds the end without the buffer filling (which would make it grow).
  const std::uint64_t hint = source_.size_hint();
  if (hint >= block_size_) return block_size_;
  const std::size_t wanted = (static_cast<std::size_t>(hint) / kPage + 1) * kPage;
  return wanted < block_size_ ? wanted : block_size_;
}

LineReader::Next LineReader::next(std::string_view* line) {
  const char* base = buffer_.get();
  if (scan_ < end_) {
    const std::size_t stop = find_lf(scan_);
    if (stop < end_) {
      const std::size_t size = text_size(base + pos_, base + stop);
      line_end_ = size < stop - pos_ ? LineEnd::cr_lf : LineEnd::lf;
      *line = std::string_view(base + pos_, size);
      pos_ = scan_ = stop + 1;
      return Next::line;
    }
    scan_ = end_;
  }
  std::size_t pending = end_ - pos_;
  if (at_end_) {
    if (pending == 0) return Next::end;
    // The last line has no line end; a CR at its end is then an ordinary character.
    *line = std::string_view(base + pos_, pending);
    line_end_ = LineEnd::none;
    pos_ = scan_ = end_;
    return Next::line;
  }
  // One more byte than max_line may still be the CR of a CR LF pair.
  if (max_line_ != kNoLimit && pending > max_line_ + 1) return Next::too_long;
  return Next::more;
}

platform::Error LineReader::fill() {
  if (at_end_) return 0;
  const std::size_t pending = end_ - pos_;
  // The unfinished line is kept, and placed so that the next read lands at the same offset
  // within a page as the source's next byte has in its file. The system copies a file's cached
  // pages into a buffer four times slower when the buffer's offset lies 1 to 32 bytes past the
  // file's (measured with Linux 6.18 on AMD EPYC; the unfinished line of a 21-byte record puts it
  // there on nearly every read). A buffer smaller than a block (a small file's, or a test's)
  // does without, so that the read that finds the end never makes it grow.
  const std::size_t front = capacity_ >= block_size_ && block_size_ >= kPage
                                ? static_cast<std::size_t>((bytes_read_ - pending) % kPage)
                                : 0;
  // A first buffer smaller than a block serves a file whose size says that it is enough; it
  // counts as the block until a read fills it (the file is longer than it said) or a line takes
  // more than half of it, and grows to a whole block then.
  const std::size_t block = capacity_ < block_size_ && !outgrown_ ? capacity_ : block_size_;
  const std::size_t needed = front + pending;
  if (capacity_ == 0 || capacity_ < needed || capacity_ - needed < (block + 1) / 2) {
    // The buffer grows only while one unfinished line leaves less than half a block free, so
    // every read still gets at least half a block and memory follows the longest line, not the
    // file. It grows by half, not double: a line of a quarter of a 32-bit address space must
    // still fit beside its old buffer while it is copied over.
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max() - kSlack;
    const std::size_t step = capacity_ / 2 > block_size_ ? capacity_ / 2 : block_size_;
    if (capacity_ > kMax - step || needed > kMax - block_size_) throw std::bad_alloc();
    const std::size_t capacity =
        capacity_ == 0 ? first_capacity()
                       : std::max({capacity_ + step, block_size_, needed + block_size_});
    PageBuffer grown = allocate_page_buffer(capacity + kSlack);
    if (pending > 0) std::memcpy(grown.get() + front, buffer_.get() + pos_, pending);
    std::memset(grown.get() + capacity, 0, kSlack);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  } else if (pos_ != front && pending > 0) {
    std::memmove(buffer_.get() + front, buffer_.get() + pos_, pending);
  }
  scan_ = scan_ - pos_ + front;
  pos_ = front;
  end_ = needed;
  std::size_t got = 0;
  platform::Error error = source_.read(buffer_.get() + end_, capacity_ - end_, &got);
  if (error != 0) return error;
  bytes_read_ += got;
  if (got == capacity_ - end_ && capacity_ < block_size_) outgrown_ = true;
  if (got == 0) {
    at_end_ = true;
    return 0;
  }
  end_ += got;
  return 0;
}

std::size_t LineReader::find_lf(std::size_t from) {
  const char* base = buffer_.get();
  const auto at = static_cast<std::size_t>(find_line_end(base + from, base + end_) - base);
  if (at < end_ && base[at] == kCtrlZ) end_at_ctrl_z(at);
  return at;
}

void LineReader::end_at_ctrl_z(std::size_t at) {
  bytes_after_ctrl_z_ = end_ - at - 1;
  end_ = at;
  at_end_ = true;
  met_ctrl_z_ = true;
}

platform::Error LineReader::skip_line(std::uint64_t* length) {
  std::uint64_t dropped = 0;
  bool dropped_cr = false;  // the last byte dropped so far was a CR
  for (;;) {
    const char* base = buffer_.get();
    const std::size_t stop = find_lf(pos_);
    if (stop < end_) {
      std::uint64_t size = dropped + (stop - pos_);
      const bool cr = stop > pos_ ? base[stop - 1] == '\r' : dropped_cr;
      if (cr && size > 0) --size;
      line_end_ = cr ? LineEnd::cr_lf : LineEnd::lf;
      pos_ = scan_ = stop + 1;
      *length = size;
      return 0;
    }
    dropped += end_ - pos_;
    if (end_ > pos_) dropped_cr = base[end_ - 1] == '\r';
    pos_ = scan_ = end_;
    if (at_end_) {
      line_end_ = LineEnd::none;
      *length = dropped;
      return 0;
    }
    if (platform::Error error = fill(); error != 0) return error;
  }
}

}  // namespace flat::io
