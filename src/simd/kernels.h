// The kernel sets: the scans and shuffles of bytes that the line reader and the conversion are
// built on, written once (generic/) and compiled for each instruction set in a region of its own
// (portable.cc, ssse3.cc, avx2.cc). One set is chosen for the process, once, from what the
// processor has; the tests run every set that the processor has against the portable one. (The
// conversion's own loops, compiled per set over the same vectors, are convert/passes.h.)
#ifndef FLATCSV_SIMD_KERNELS_H_
#define FLATCSV_SIMD_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "simd/shuffle.h"

namespace flat::simd {

struct Kernels {
  const char* name;
  std::uint32_t needs;  // the cpu.h features that it runs on
  bool fast_shuffle;    // cuts whole lines by shuffles faster than it copies their fields
  bool wide_steps;      // can take the shuffle's steps 32 bytes at a time (WideShuffle)

  // The scans that the line reader is built on. Each reads whole 32-byte chunks at multiples of
  // 32, from the chunk that holds `from` (or p) to the one that holds the last byte, and up to
  // 64 bytes past the end (the buffers' padding).
  // The first byte at or after `from` before `end` that is `a` or `b`, or end: the line reader
  // looks for a line end or the byte that ends the input (io/framing.h says which they are).
  const char* (*find_line_end)(const char* from, const char* end, char a, char b);
  // Calls on_lf(context, lf) for every `lf` byte of [from, end) before its first `stop`, in
  // order, while it returns true; returns the byte refused, or where the scan stopped.
  const char* (*each_line_end)(const char* from, const char* end, char lf, char stop,
                               bool (*on_lf)(void* context, const char* lf), void* context);
  // Bit i set where p[i] == byte, for i < 32.
  std::uint32_t (*equal)(const char* p, char byte);
  // Whether p[0, 64) holds `byte`.
  bool (*any_equal)(const char* p, char byte);
  // How many bytes of p[0, n) are `byte`, or kMetOther where any of them is `other`.
  std::size_t (*count_unless)(const char* p, std::size_t n, char byte, char other);
  // How many bytes of p[0, n) are `a` or `b`.
  std::size_t (*count_either)(const char* p, std::size_t n, char a, char b);
  // Whether any byte of p[0, n) is a, b or c.
  bool (*any_of)(const char* p, std::size_t n, char a, char b, char c);
  // Whether [from, from + lines * stride) holds `lines` lines of one length: an LF at the end of
  // every stride and none elsewhere, no `stop`, and with `no_cr` no CR before any LF.
  bool (*same_length_lines)(const char* from, std::size_t stride, std::size_t lines, bool no_cr,
                            char stop);
  // Writes the shuffle's output from the line at `in`, as its apply_portable() does.
  void (*apply_shuffle)(const ByteShuffle& shuffle, const char* in, char* out);
  // The same for a WideShuffle; nullptr where the set takes no 32-byte steps.
  void (*apply_wide_shuffle)(const WideShuffle& shuffle, const char* in, char* out);
  // The shuffle applied to `lines` lines `stride` bytes apart, into output lines `out_size` bytes
  // apart, with its steps held as the conversion holds them; returns the end of the output.
  char* (*apply_shuffle_lines)(const ByteShuffle& shuffle, const char* in, std::size_t stride,
                               char* out, std::size_t out_size, std::size_t lines);
  char* (*apply_wide_shuffle_lines)(const WideShuffle& shuffle, const char* in, std::size_t stride,
                                    char* out, std::size_t out_size, std::size_t lines);

};

inline constexpr std::size_t kMetOther = static_cast<std::size_t>(-1);

// The set that this process uses: the widest one that the processor runs, chosen once.
const Kernels& active();

// The portable set, which runs anywhere.
const Kernels& portable_kernels();

// Every set built in, whether this processor runs it or not (runs_here() says).
std::vector<const Kernels*> all_kernels();
bool runs_here(const Kernels& set);

}  // namespace flat::simd

#endif  // FLATCSV_SIMD_KERNELS_H_
