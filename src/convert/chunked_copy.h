// Copies of short pieces in fixed-size chunks, shared by the plain and the shaped conversion.
//
// Short pieces are copied as one fixed-size chunk of kChunk or 2 * kChunk bytes, whatever their
// size, and the output cursor then moves on by the piece's real size: what the chunk wrote past
// the piece is overwritten by the next piece. A fixed-size copy is a couple of register moves
// where a copy of a variable size is a library call. It relies on the slack that the line reader
// keeps readable past every line and the block writer keeps writable past its room.
#ifndef FLATCSV_CONVERT_CHUNKED_COPY_H_
#define FLATCSV_CONVERT_CHUNKED_COPY_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "io/block_writer.h"
#include "io/line_reader.h"

namespace flat::chunked {

constexpr std::size_t kChunk = 16;
static_assert(2 * kChunk <= io::LineReader::kSlack && 2 * kChunk <= io::BlockWriter::kSlack);

// Copies `size` bytes from `from` to `out` and returns the end of the copy; may read and write
// up to 2 * kChunk bytes whatever the size.
inline char* put(char* out, const char* from, std::size_t size) {
  if (size <= kChunk)
    std::memcpy(out, from, kChunk);
  else if (size <= 2 * kChunk)
    std::memcpy(out, from, 2 * kChunk);
  else
    std::memcpy(out, from, size);
  return out + size;
}

// How a piece of at most a known width is copied, chosen once from the width: as one chunk or
// one double chunk whatever the piece's size, or with its own size.
enum class Copy : unsigned char { chunk, double_chunk, bytes };

constexpr Copy copy_for(std::size_t width) {
  return width <= kChunk ? Copy::chunk : width <= 2 * kChunk ? Copy::double_chunk : Copy::bytes;
}

// Copies `size` bytes, at most the width that `copy` was chosen for, from `from` to `out`, and
// returns the end of the copy; reads and writes as put() does.
inline char* put_as(char* out, const char* from, std::size_t size, Copy copy) {
  switch (copy) {
    case Copy::chunk:
      std::memcpy(out, from, kChunk);
      break;
    case Copy::double_chunk:
      std::memcpy(out, from, 2 * kChunk);
      break;
    case Copy::bytes:
      std::memcpy(out, from, size);
      break;
  }
  return out + size;
}

// Text followed by 2 * kChunk readable bytes, so that put() may copy it in chunks.
class PaddedText {
 public:
  explicit PaddedText(std::string_view text) : text_(text), size_(text.size()) {
    text_.append(2 * kChunk, '\0');
  }
  const char* data() const { return text_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::string text_;  // the text, then 2 * kChunk zero bytes
  std::size_t size_;
};

}  // namespace flat::chunked

#endif  // FLATCSV_CONVERT_CHUNKED_COPY_H_
