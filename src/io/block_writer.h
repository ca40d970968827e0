// Gathers output in a large buffer and hands it to the sink in blocks, so that a conversion
// makes one system call per block, not per line.
//
// The sink gets whole blocks at offsets that are multiples of the block size wherever it can:
// the owner writes until the next block boundary and calls flush_to_boundary(), which hands over
// exactly the bytes up to that boundary. A page cache stores such writes in a few large pages,
// where writes that start and end anywhere are split into many small ones. flush() hands over
// everything, wherever it ends.
//
// The bytes not yet handed over start at the same offset within a page of the buffer as they
// will have in the output, so that the system copies them page to page even after a flush()
// that ended within a page.
#ifndef FLATCSV_IO_BLOCK_WRITER_H_
#define FLATCSV_IO_BLOCK_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file.h"
#include "simd/padding.h"
#include "status.h"

namespace flat::io {

class BlockWriter {
 public:
  static constexpr std::size_t kDefaultBlock = std::size_t{1} << 20;

  // The buffer holds three blocks: one to fill up to the boundary, and room past it for the line
  // that crosses it, however long the layout makes a line. When the whole output will take at
  // most `expected` bytes, and that is less, the buffer starts at that size (a small file's
  // output needs no 3 MiB); make_room() grows it to the three blocks should more come.
  explicit BlockWriter(platform::ByteSink& sink, std::size_t block = kDefaultBlock,
                       std::uint64_t expected = UINT64_MAX);

  // A writer with no sink, which keeps everything written in its buffer, grown as needed from
  // `capacity` bytes, and hands nothing over: flush() and flush_to_boundary() do nothing, and
  // the room to the boundary is all the room there is. `buffer`, if it has room, is reused.
  // written() then gives the output. Its bytes start at offset 0, and `spare` bytes past them
  // are always free, for the owner to move them by.
  struct Keep {
    std::size_t capacity;
    std::size_t spare = 0;
  };
  BlockWriter(Keep keep, simd::PaddedBuffer buffer = {});
  // What a writer that keeps everything holds: its buffer, and its bytes [0, size).
  simd::PaddedBuffer& buffer() { return buffer_; }
  std::size_t size() const { return used_; }

  std::size_t capacity() const { return buffer_.capacity(); }
  std::size_t available() const { return buffer_.capacity() - used_ - spare_; }
  // The bytes that may still be written before the next block boundary (or the buffer's end).
  std::size_t room_to_boundary() const {
    const std::size_t end = capacity() - spare_;
    const std::size_t limit = boundary_ < end ? boundary_ : end;
    return used_ < limit ? limit - used_ : 0;
  }
  // Where the next bytes go; the caller may fill up to available() bytes (and scribble on the
  // simd::kPadding bytes past them), then call advance() with the end of what it means to keep.
  char* cursor() { return buffer_.get() + used_; }
  void advance(char* new_cursor) { used_ = static_cast<std::size_t>(new_cursor - buffer_.get()); }

  // Copies `size` bytes, flushing as needed; a piece larger than the buffer goes straight to the
  // sink after what is buffered.
  Status append(const char* data, std::size_t size);

  // Makes room for `size` more bytes where it can: grows a buffer that started small to its
  // full size, or else hands everything buffered to the sink (afterwards available() may still
  // be less than `size`, for a piece larger than the buffer).
  Status make_room(std::size_t size);

  // Once the buffer reaches the next block boundary, hands the sink the bytes up to the last
  // boundary reached and keeps the rest; before that, does nothing.
  Status flush_to_boundary();

  // Hands everything buffered to the sink.
  Status flush();

 private:
  // Hands `size` bytes to the sink; keep_from() must follow.
  Status write(const char* data, std::size_t size);

  // After bytes went to the sink: moves the buffered bytes from `from` on to the front, and the
  // next boundary to match. `source` holds them at the same positions: the buffer itself, or the
  // one that it replaces.
  void keep_from(std::size_t from, const char* source);
  void keep_from(std::size_t from) { keep_from(from, buffer_.get()); }

  // Where the buffered bytes start: the offset within a page that the next byte handed over will
  // have in the output. A buffer that started small, or of blocks smaller than a page, keeps them
  // at its start, so that it never grows for this.
  std::size_t front() const;

  // Moves the buffered bytes into a buffer of `capacity` bytes.
  void reallocate(std::size_t capacity);

  platform::ByteSink* sink_;  // nullptr: everything is kept
  std::size_t block_;
  std::size_t full_capacity_;  // three blocks
  // buffer_[0, capacity()) and its padding, page-aligned: [start_, used_) is written but not yet
  // handed to the sink, [used_, capacity()) is room.
  simd::PaddedBuffer buffer_;
  std::size_t start_ = 0;
  std::size_t used_ = 0;
  std::size_t boundary_;   // buffer_[boundary_] goes to the sink at a multiple of block_
  std::uint64_t sent_ = 0;  // bytes handed to the sink so far
  std::size_t spare_ = 0;   // for a writer that keeps everything: bytes always left free
};

}  // namespace flat::io

#endif  // FLATCSV_IO_BLOCK_WRITER_H_
