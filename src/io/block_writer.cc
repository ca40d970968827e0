#include "io/block_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace flat::io {

namespace {

constexpr std::size_t kPage = 4096;

}  // namespace

BlockWriter::BlockWriter(platform::ByteSink& sink, std::size_t block, std::uint64_t expected)
    : sink_(sink), block_(block == 0 ? 1 : block), boundary_(block_) {
  if (block_ > (std::numeric_limits<std::size_t>::max() - kSlack) / 3) throw std::bad_alloc();
  full_capacity_ = 3 * block_;
  capacity_ = full_capacity_;
  if (expected < full_capacity_) {
    const std::size_t pages = (static_cast<std::size_t>(expected) + kPage - 1) / kPage;
    capacity_ = std::min(full_capacity_, std::max<std::size_t>(pages, 1) * kPage);
  }
  buffer_ = allocate_page_buffer(capacity_ + kSlack);
}

void BlockWriter::reallocate(std::size_t capacity) {
  PageBuffer grown = allocate_page_buffer(capacity + kSlack);
  if (used_ > 0) std::memcpy(grown.get(), buffer_.get(), used_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

platform::Error BlockWriter::make_room(std::size_t size) {
  if (size <= available()) return 0;
  if (capacity_ < full_capacity_) {
    reallocate(full_capacity_);
    if (size <= available()) return 0;
  }
  return flush();
}

platform::Error BlockWriter::write(const char* data, std::size_t size) {
  sent_ += size;
  // Buffer position p reaches the sink at offset sent_ + p: the next boundary is the position
  // where that offset is the next multiple of the block.
  boundary_ = block_ - static_cast<std::size_t>(sent_ % block_);
  return sink_.write(data, size);
}

platform::Error BlockWriter::append(const char* data, std::size_t size) {
  if (size > available()) {
    if (platform::Error error = make_room(size); error != 0) return error;
    if (size > available()) return write(data, size);
  }
  if (size > 0) std::memcpy(cursor(), data, size);
  used_ += size;
  return 0;
}

platform::Error BlockWriter::flush_to_boundary() {
  if (used_ < boundary_) return 0;
  // Every whole block up to the last boundary that the buffer has reached.
  const std::size_t size = boundary_ + (used_ - boundary_) / block_ * block_;
  used_ -= size;
  const platform::Error error = write(buffer_.get(), size);
  if (used_ > 0) std::memmove(buffer_.get(), buffer_.get() + size, used_);
  return error;
}

platform::Error BlockWriter::flush() {
  if (used_ == 0) return 0;
  const std::size_t size = used_;
  used_ = 0;
  return write(buffer_.get(), size);
}

}  // namespace flat::io
