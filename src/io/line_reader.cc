#include "io/line_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace flat::io {

using simd::kPageSize;

LineReader::LineReader(platform::ByteSource& source, const Framing& framing, std::size_t block_size,
                       std::size_t max_line, const simd::Kernels& kernels)
    : LineReader(framing, block_size, max_line, kernels, source.size_hint()) {
  source_ = &source;
}

LineReader::LineReader(const Framing& framing, std::size_t block_size, std::size_t max_line,
                       const simd::Kernels& kernels, std::uint64_t size_hint)
    : size_hint_(size_hint),
      framing_(framing),
      kernels_(kernels),
      block_size_(block_size == 0 ? 1 : block_size),
      max_line_(max_line),
      bom_pending_(framing.drop_bom) {
  if (framing_.kind == Framing::Kind::records && framing_.record_length == 0)
    framing_.record_length = 1;
}

LineReader::LineReader(std::string_view data, const Framing& framing,
                       const simd::Kernels& kernels, bool data_start)
    : LineReader(framing, data.size(), kNoLimit, kernels, data.size()) {
  base_ = data.data();
  end_ = data.size();
  at_end_ = true;
  bytes_read_ = data.size();
  at_data_start(data_start);
  if (bom_pending_) settle_bom();
}

std::size_t LineReader::first_capacity() const {
  // A file of a few bytes gets a page, read whole by the first read with room to spare, so that
  // the second read finds the end without the buffer filling (which would make it grow).
  const std::uint64_t hint = size_hint_;
  if (hint >= block_size_) return block_size_;
  const std::size_t wanted = (static_cast<std::size_t>(hint) / kPageSize + 1) * kPageSize;
  return wanted < block_size_ ? wanted : block_size_;
}

std::size_t LineReader::find_end(std::size_t from) {
  const char* base = base_;
  if (framing_.kind == Framing::Kind::records) {
    const std::uint64_t line_end = pos_ + framing_.record_length;
    return line_end <= end_ ? static_cast<std::size_t>(line_end) : end_;
  }
  const bool ebcdic = framing_.kind == Framing::Kind::ebcdic_text;
  const auto at = static_cast<std::size_t>(
      (ebcdic ? kernels_.find_line_end(base + from, base + end_, kEbcdicLineFeed, kEbcdicNewLine)
              : kernels_.find_line_end(base + from, base + end_, '\n', kCtrlZ)) -
      base);
  if (!ebcdic && at < end_ && base[at] == kCtrlZ) {
    // The first Ctrl-Z ends the input there.
    bytes_after_ctrl_z_ = end_ - at - 1;
    end_ = at;
    at_end_ = true;
    met_ctrl_z_ = true;
  }
  return at;
}

LineReader::Next LineReader::next_record_line(std::string_view* line) {
  if (word_fault_.kind == RecordStep::Kind::fault) return Next::bad_word;
  const RecordStep step =
      next_record(framing_.blocked, words_, std::string_view(base_ + pos_, end_ - pos_), at_end_);
  switch (step.kind) {
    case RecordStep::Kind::record:
      *line = std::string_view(base_ + pos_ + step.data, step.size);
      line_end_ = LineEnd::none;
      pos_ = scan_ = pos_ + step.used;
      words_ = step.next;
      return Next::line;
    case RecordStep::Kind::more:
      // The record, however long, is read whole: room() grows the buffer for it.
      return Next::more;
    case RecordStep::Kind::end:
      return Next::end;
    case RecordStep::Kind::fault:
      break;
  }
  word_fault_ = step;
  return Next::bad_word;
}

LineReader::Next LineReader::next(std::string_view* line) {
  const char* base = base_;
  if (bom_pending_) return Next::more;
  if (framing_.kind == Framing::Kind::variable_records) return next_record_line(line);
  if (scan_ < end_) {
    const std::size_t stop = find_end(scan_);
    if (stop < end_) {
      if (framing_.kind == Framing::Kind::records) {
        *line = std::string_view(base + pos_, stop - pos_);
        line_end_ = LineEnd::none;
        pos_ = scan_ = stop;
        return Next::line;
      }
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
    // The last line has no line end (a CR at its end is then an ordinary character), or is the
    // last record, shorter than the others.
    *line = std::string_view(base + pos_, pending);
    line_end_ = LineEnd::none;
    pos_ = scan_ = end_;
    return Next::line;
  }
  // One more byte than max_line may still be the CR of a CR LF pair.
  if (max_line_ != kNoLimit && pending > max_line_ + 1) return Next::too_long;
  return Next::more;
}

void LineReader::settle_bom() {
  const std::size_t pending = end_ - pos_;
  const std::size_t seen = std::min(pending, kUtf8Bom.size());
  if (seen > 0 && std::memcmp(base_ + pos_, kUtf8Bom.data(), seen) != 0) {
    bom_pending_ = false;
  } else if (seen == kUtf8Bom.size()) {
    pos_ += seen;
    scan_ = std::max(scan_, pos_);
    bom_pending_ = false;
    dropped_bom_ = true;
  } else if (at_end_) {
    bom_pending_ = false;
  }
}

Status LineReader::fill() {
  if (at_end_) {
    if (bom_pending_) settle_bom();
    return {};
  }
  const std::span<char> free = room();
  std::size_t got = 0;
  if (Status status = source_->read(free.data(), free.size(), &got); !status.ok()) return status;
  added(got);
  return {};
}

std::span<char> LineReader::room() {
  const std::size_t pending = end_ - pos_;
  // The unfinished line is kept, and placed so that the next read lands at the same offset
  // within a page as the source's next byte has in its file, which the system copies fastest
  // (simd/padding.h); the unfinished line of short records would otherwise put it elsewhere on
  // nearly every read. A buffer smaller than a block (a small file's, or a test's) does
  // without, so that the read that finds the end never makes it grow.
  const std::size_t front = buffer_.capacity() >= block_size_ && block_size_ >= kPageSize
                                ? static_cast<std::size_t>((bytes_read_ - pending) % kPageSize)
                                : 0;
  // A first buffer smaller than a block serves a file whose size says that it is enough; it
  // counts as the block until a read fills it (the file is longer than it said) or a line takes
  // more than half of it, and grows to a whole block then.
  const std::size_t block =
      buffer_.capacity() < block_size_ && !outgrown_ ? buffer_.capacity() : block_size_;
  const std::size_t needed = front + pending;
  if (buffer_.capacity() == 0 || buffer_.capacity() < needed ||
      buffer_.capacity() - needed < (block + 1) / 2) {
    // The buffer grows only while one unfinished line leaves less than half a block free, so
    // every read still gets at least half a block and memory follows the longest line that is
    // held, not the file. It grows by half, not double: a line of a quarter of a 32-bit address
    // space must still fit beside its old buffer while it is copied over.
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max() - simd::kPadding;
    const std::size_t step =
        buffer_.capacity() / 2 > block_size_ ? buffer_.capacity() / 2 : block_size_;
    if (buffer_.capacity() > kMax - step || needed > kMax - block_size_) throw std::bad_alloc();
    const std::size_t capacity =
        buffer_.capacity() == 0
            ? first_capacity()
            : std::max({buffer_.capacity() + step, block_size_, needed + block_size_});
    simd::PaddedBuffer grown(capacity);
    if (pending > 0) std::memcpy(grown.get() + front, base_ + pos_, pending);
    buffer_ = std::move(grown);
  } else if (pos_ != front && pending > 0) {
    std::memmove(buffer_.get() + front, base_ + pos_, pending);
  }
  base_ = buffer_.get();
  scan_ = scan_ - pos_ + front;
  pos_ = front;
  end_ = needed;
  room_size_ = buffer_.capacity() - end_;
  return {buffer_.get() + end_, room_size_};
}

void LineReader::added(std::size_t size) {
  bytes_read_ += size;
  if (size == room_size_ && buffer_.capacity() < block_size_) outgrown_ = true;
  room_size_ -= size;
  if (size == 0) {
    at_end_ = true;
  } else {
    end_ += size;
  }
  if (bom_pending_) settle_bom();
}

}  // namespace flat::io
