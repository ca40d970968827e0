// Scanning a buffer for one byte value, 32 bytes at a time, in place of the C library's memchr:
// the library's own speed on every system (the memchr of msvcrt, which the Windows DLL links, and
// of Wine compares one byte at a time), and all the line ends of a block found in one pass, with
// no call per line.
//
// Both functions read whole Mask::kWidth-byte chunks at base + k * kWidth, from the one that
// holds `from` on, and never a byte at or past end + kWidth: that memory must be readable (the
// line reader's buffers keep that much slack), whatever it holds past end.
#ifndef FLATCSV_IO_BYTE_SCAN_H_
#define FLATCSV_IO_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/byte_mask.h"

namespace flat::io {

// The offset of the first `byte` in base[from, end), or end when there is none.
template <typename Mask = platform::ByteMask>
std::size_t find_byte(const char* base, std::size_t from, std::size_t end, char byte) {
  constexpr std::size_t kWidth = Mask::kWidth;
  if (from >= end) return end;
  std::size_t chunk = from - from % kWidth;
  std::uint32_t mask = Mask::equal(base + chunk, byte) & ~std::uint32_t{0} << (from - chunk);
  for (chunk += kWidth; mask == 0; chunk += kWidth) {
    if (chunk >= end) return end;
    // Two chunks at a time where they hold no match, which is nearly everywhere.
    while (chunk + kWidth < end && !Mask::any_equal(base + chunk, byte)) chunk += 2 * kWidth;
    if (chunk >= end) return end;
    mask = Mask::equal(base + chunk, byte);
  }
  // The match may lie in the bytes past end that the last chunk read.
  const std::size_t at = chunk - kWidth + static_cast<std::size_t>(std::countr_zero(mask));
  return at < end ? at : end;
}

// Calls on_lf(offset) for every LF in base[from, end), in order, while it returns true. Returns
// the offset of the LF that on_lf() refused, or end when it took them all.
template <typename Mask = platform::ByteMask, typename OnLf>
std::size_t scan_line_ends(const char* base, std::size_t from, std::size_t end, OnLf&& on_lf) {
  constexpr std::size_t kWidth = Mask::kWidth;
  if (from >= end) return end;
  std::size_t chunk = from - from % kWidth;
  std::uint32_t mask = Mask::equal(base + chunk, '\n') & ~std::uint32_t{0} << (from - chunk);
  for (;;) {
    // The last chunk loses the bytes past end, so that no LF found needs checking.
    const bool last = end - chunk <= kWidth;
    if (last) mask &= ~std::uint32_t{0} >> (kWidth - (end - chunk));
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t lf = chunk + static_cast<std::size_t>(std::countr_zero(mask));
      if (!on_lf(lf)) return lf;
    }
    if (last) return end;
    chunk += kWidth;
    mask = Mask::equal(base + chunk, '\n');
  }
}

}  // namespace flat::io

#endif  // FLATCSV_IO_BYTE_SCAN_H_
