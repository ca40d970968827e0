// Gathers output in one large block and hands it to the sink only when the block is full or when
// the owner flushes, so that a conversion makes one system call per block, not per line.
#ifndef FLATCSV_IO_BLOCK_WRITER_H_
#define FLATCSV_IO_BLOCK_WRITER_H_

#include <cstddef>
#include <memory>

#include "platform/file.h"

namespace flat::io {

class BlockWriter {
 public:
  static constexpr std::size_t kDefaultBlock = std::size_t{1} << 18;
  // Bytes past available() that a caller filling cursor() may overwrite freely, so that it can
  // store fixed-size chunks that run past the end of a short field.
  static constexpr std::size_t kSlack = 64;

  explicit BlockWriter(platform::ByteSink& sink, std::size_t capacity = kDefaultBlock);

  std::size_t capacity() const { return capacity_; }
  std::size_t available() const { return capacity_ - used_; }
  // Where the next bytes go; the caller may fill up to available() bytes (and scribble on
  // kSlack more), then call advance() with the end of what it means to keep.
  char* cursor() { return buffer_.get() + used_; }
  void advance(char* new_cursor) { used_ = static_cast<std::size_t>(new_cursor - buffer_.get()); }

  // Copies `size` bytes, flushing as needed; a piece larger than the block goes straight to the
  // sink after what is buffered.
  platform::Error append(const char* data, std::size_t size);

  // Hands everything buffered to the sink.
  platform::Error flush();

 private:
  platform::ByteSink& sink_;
  std::size_t capacity_;
  // buffer_[0, capacity_ + kSlack): [0, used_) is written but not yet flushed, the rest is room.
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace flat::io

#endif  // FLATCSV_IO_BLOCK_WRITER_H_
