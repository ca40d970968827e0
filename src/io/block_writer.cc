#include "io/block_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace flat::io {

using simd::kPageSize;

BlockWriter::BlockWriter(platform::ByteSink& sink, std::size_t block, std::uint64_t expected)
    : sink_(&sink), block_(block == 0 ? 1 : block), boundary_(block_) {
  if (block_ > (std::numeric_limits<std::size_t>::max() - simd::kPadding) / 3)
    throw std::bad_alloc();
  full_capacity_ = 3 * block_;
  std::size_t capacity = full_capacity_;
  if (expected < full_capacity_) {
    const std::size_t pages = (static_cast<std::size_t>(expected) + kPageSize - 1) / kPageSize;
    capacity = std::min(full_capacity_, std::max<std::size_t>(pages, 1) * kPageSize);
  }
  buffer_ = simd::PaddedBuffer(capacity);
}

BlockWriter::BlockWriter(Keep keep, simd::PaddedBuffer buffer)
    : sink_(nullptr),
      block_(1),
      full_capacity_(std::numeric_limits<std::size_t>::max()),
      buffer_(std::move(buffer)),
      boundary_(std::numeric_limits<std::size_t>::max()),
      spare_(keep.spare) {
  if (buffer_.capacity() < keep.capacity + spare_) buffer_ = simd::PaddedBuffer(keep.capacity + spare_);
}

std::size_t BlockWriter::front() const {
  if (sink_ == nullptr || buffer_.capacity() < full_capacity_ || block_ < kPageSize) return 0;
  return static_cast<std::size_t>(sent_ % kPageSize);
}

void BlockWriter::keep_from(std::size_t from, const char* source) {
  const std::size_t pending = used_ - from;
  const std::size_t to = front();
  if (pending > 0 && (source != buffer_.get() || from != to))
    std::memmove(buffer_.get() + to, source + from, pending);
  start_ = to;
  used_ = to + pending;
  // Buffer position start_ reaches the sink at offset sent_: the next boundary is the position
  // where that offset is the next multiple of the block. A writer that keeps everything has none.
  boundary_ = sink_ == nullptr ? std::numeric_limits<std::size_t>::max()
                               : start_ + (block_ - static_cast<std::size_t>(sent_ % block_));
}

void BlockWriter::reallocate(std::size_t capacity) {
  const simd::PaddedBuffer old = std::exchange(buffer_, simd::PaddedBuffer(capacity));
  // The larger buffer may keep its bytes at another offset: they are copied there at once.
  keep_from(start_, old.get());
}

Status BlockWriter::make_room(std::size_t size) {
  if (size <= available()) return {};
  if (sink_ == nullptr) {
    // Kept whole: the buffer grows by half or to what is asked, whichever is more.
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max() - simd::kPadding;
    if (size > kMax - used_ - spare_ || buffer_.capacity() > kMax - buffer_.capacity() / 2)
      throw std::bad_alloc();
    reallocate(std::max(buffer_.capacity() + buffer_.capacity() / 2, used_ + size + spare_));
    return {};
  }
  if (buffer_.capacity() < full_capacity_) {
    reallocate(full_capacity_);
    if (size <= available()) return {};
  }
  return flush();
}

Status BlockWriter::write(const char* data, std::size_t size) {
  sent_ += size;
  return sink_->write(data, size);
}

Status BlockWriter::append(const char* data, std::size_t size) {
  if (size > available() && sink_ == nullptr) make_room(size);
  if (size > available()) {
    if (Status status = make_room(size); !status.ok()) return status;
    if (size > available()) {
      // Nothing is buffered now: the piece goes out as it is.
      Status status = write(data, size);
      keep_from(used_);
      return status;
    }
  }
  if (size > 0) std::memcpy(cursor(), data, size);
  used_ += size;
  return {};
}

Status BlockWriter::flush_to_boundary() {
  if (used_ < boundary_) return {};
  // Every whole block up to the last boundary that the buffer has reached.
  const std::size_t end = boundary_ + (used_ - boundary_) / block_ * block_;
  Status status = write(buffer_.get() + start_, end - start_);
  keep_from(end);
  return status;
}

Status BlockWriter::flush() {
  if (used_ == start_ || sink_ == nullptr) return {};
  Status status = write(buffer_.get() + start_, used_ - start_);
  keep_from(used_);
  return status;
}

}  // namespace flat::io
