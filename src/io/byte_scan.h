// Scanning a buffer for line ends, 32 bytes at a time, in place of the C library's memchr: the
// library's own speed on every system (the memchr of msvcrt, which the Windows DLL links, and of
// Wine compares one byte at a time), and all the line ends of a block found in one pass, with no
// call per line. The same compares find the first Ctrl-Z, which ends a text file's input as
// Windows text mode reads it: no other pass over the data looks for it.
//
// The scans read the whole Mask::kWidth-byte chunks, at addresses that are multiples of kWidth,
// from the one that holds `from` to the one that holds end - 1: the memory from `from` rounded
// down to a multiple of kWidth up to end + kWidth must be readable (the line reader's buffers
// start on a page and keep that much slack), whatever it holds outside [from, end).
#ifndef FLATCSV_IO_BYTE_SCAN_H_
#define FLATCSV_IO_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/byte_mask.h"

namespace flat::io {

// The bytes from the chunk boundary at or before `from` to `from`.
template <typename Mask>
std::size_t chunk_skip(const char* from) {
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(from) % Mask::kWidth);
}

// The byte that ends a text file's input.
constexpr char kCtrlZ = '\x1a';

// The first LF or Ctrl-Z in [from, end), or end when there is none.
template <typename Mask = platform::ByteMask>
FLATCSV_SCAN_INLINE const char* find_line_end(const char* from, const char* end) {
  constexpr std::size_t kWidth = Mask::kWidth;
  if (from >= end) return end;
  const auto ends_at = [](const char* chunk) {
    return Mask::equal(chunk, '\n') | Mask::equal(chunk, kCtrlZ);
  };
  const std::size_t skip = chunk_skip<Mask>(from);
  const char* chunk = from - skip;
  std::uint32_t mask = ends_at(chunk) & ~std::uint32_t{0} << skip;
  for (chunk += kWidth; mask == 0; chunk += kWidth) {
    if (chunk >= end) return end;
    // Two chunks at a time where they hold neither, which is nearly everywhere.
    while (end - chunk > static_cast<std::ptrdiff_t>(kWidth) && !Mask::any_equal(chunk, '\n') &&
           !Mask::any_equal(chunk, kCtrlZ))
      chunk += 2 * kWidth;
    if (chunk >= end) return end;
    mask = ends_at(chunk);
  }
  // The match may lie in the bytes past end that the last chunk read.
  const char* at = chunk - kWidth + static_cast<unsigned>(std::countr_zero(mask));
  return at < end ? at : end;
}

// The LFs of [from, end) that come before its first Ctrl-Z, one after the other, all those of a
// chunk from one comparison.
template <typename Mask = platform::ByteMask>
class LineEnds {
 public:
  FLATCSV_SCAN_INLINE LineEnds(const char* from, const char* end) : end_(end) {
    if (from >= end) {
      chunk_ = end;
      return;
    }
    const std::size_t skip = chunk_skip<Mask>(from);
    chunk_ = from - skip;
    load(~std::uint32_t{0} << skip);
  }

  // The next LF, or nullptr when none is left.
  FLATCSV_SCAN_INLINE const char* next() {
    while (mask_ == 0) {
      if (last_) return nullptr;
      chunk_ += Mask::kWidth;
      load(~std::uint32_t{0});
    }
    const char* lf = chunk_ + static_cast<unsigned>(std::countr_zero(mask_));
    mask_ &= mask_ - 1;
    return lf;
  }

  // Once next() has given nullptr: where the search ended, at the first Ctrl-Z or at end.
  const char* stop() const { return end_; }

 private:
  // The LFs of the chunk at chunk_, of the bytes that `keep` has; the last chunk loses the bytes
  // past end, so that no LF found needs checking, and a Ctrl-Z makes its chunk the last, ending
  // the range there.
  FLATCSV_SCAN_INLINE void load(std::uint32_t keep) {
    mask_ = Mask::equal(chunk_, '\n') & keep;
    if (const std::uint32_t ctrl_z = Mask::equal(chunk_, kCtrlZ) & keep; ctrl_z != 0) {
      const char* at = chunk_ + static_cast<unsigned>(std::countr_zero(ctrl_z));
      if (at < end_) end_ = at;
    }
    const auto left = static_cast<std::size_t>(end_ - chunk_);
    last_ = left <= Mask::kWidth;
    if (last_) mask_ &= left == 0 ? 0 : ~std::uint32_t{0} >> (Mask::kWidth - left);
  }

  const char* chunk_;
  const char* end_;
  std::uint32_t mask_ = 0;  // the LFs of the chunk that are still to come
  bool last_ = true;        // the chunk holds end_ - 1, or end_ is its first byte
};

// Calls check(p) for the last byte of each of the `lines` strides from `from`, four at a time.
template <typename Check>
FLATCSV_SCAN_INLINE void each_stride_end(const char* from, std::size_t stride, std::size_t lines,
                                         Check&& check) {
  const char* at = from + stride - 1;
  std::size_t i = 0;
  for (; i + 4 <= lines; i += 4, at += 4 * stride) {
    check(at);
    check(at + stride);
    check(at + 2 * stride);
    check(at + 3 * stride);
  }
  for (; i < lines; ++i, at += stride) check(at);
}

// Whether [from, from + lines * stride) holds `lines` lines of one length: an LF at the end of
// every `stride` bytes, and none elsewhere; with `no_cr` also no CR just before any of them (the
// line end is then an LF alone), for a stride of at least 2; and no Ctrl-Z anywhere. Every line
// end is looked at by its place, and the LFs of the whole range are counted; no branch depends
// on the data but the answer. Reads up to 15 bytes past the range.
template <typename Mask = platform::ByteMask>
FLATCSV_SCAN_INLINE bool same_length_lines(const char* from, std::size_t stride, std::size_t lines,
                                           bool no_cr) {
  unsigned wrong = 0;
  if (no_cr) {
    // In the two bytes that end a line, x is 0 only for CR LF, below 256 only for an LF after
    // some byte, and 256 for a VT after a CR: (x - 1) | x is below 256 exactly for an LF after a
    // byte that is no CR.
    each_stride_end(from, stride, lines, [&wrong](const char* lf) {
      std::uint16_t pair;
      std::memcpy(&pair, lf - 1, 2);
      if constexpr (std::endian::native != std::endian::little)
        pair = static_cast<std::uint16_t>(pair >> 8 | pair << 8);
      const unsigned x = pair ^ 0x0a0du;
      wrong |= ((x - 1) | x) >> 8;
    });
  } else {
    each_stride_end(from, stride, lines, [&wrong](const char* lf) {
      wrong |= static_cast<unsigned char>(*lf) ^ unsigned{'\n'};
    });
  }
  return wrong == 0 && Mask::count_unless(from, lines * stride, '\n', kCtrlZ) == lines;
}

// Calls on_lf(lf) for every LF in [from, end) before its first Ctrl-Z, in order, while it returns
// true. Returns the LF that on_lf() refused, or where LineEnds stopped when it took them all.
template <typename Mask = platform::ByteMask, typename OnLf>
const char* scan_line_ends(const char* from, const char* end, OnLf&& on_lf) {
  LineEnds<Mask> ends(from, end);
  for (const char* lf; (lf = ends.next()) != nullptr;)
    if (!on_lf(lf)) return lf;
  return ends.stop();
}

}  // namespace flat::io

#endif  // FLATCSV_IO_BYTE_SCAN_H_
