#include "io/block_writer.h"

#include <cstring>

namespace flat::io {

BlockWriter::BlockWriter(platform::ByteSink& sink, std::size_t capacity)
    : sink_(sink), capacity_(capacity == 0 ? 1 : capacity), buffer_(new char[capacity_ + kSlack]) {}

platform::Error BlockWriter::append(const char* data, std::size_t size) {
  if (size <= available()) {
    if (size > 0) std::memcpy(cursor(), data, size);
    used_ += size;
    return 0;
  }
  if (platform::Error error = flush(); error != 0) return error;
  if (size >= capacity_) return sink_.write(data, size);
  std::memcpy(cursor(), data, size);
  used_ += size;
  return 0;
}

platform::Error BlockWriter::flush() {
  if (used_ == 0) return 0;
  std::size_t size = used_;
  used_ = 0;
  return sink_.write(buffer_.get(), size);
}

}  // namespace flat::io
