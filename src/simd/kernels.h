// The kernel sets: every loop that the conversion runs over the bytes of its data, written once
// (generic/) and compiled for each instruction set in a region of its own (portable.cc,
// ssse3.cc, avx2.cc). One set is chosen for the process, once, from what the processor has;
// the tests run every set that the processor has against the portable one.
#ifndef FLATCSV_SIMD_KERNELS_H_
#define FLATCSV_SIMD_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "simd/shuffle.h"
#include "status.h"

namespace flat {
class Plan;
struct LineState;
namespace io {
class BlockWriter;
}
}  // namespace flat

namespace flat::simd {

// The byte that ends a text file's input, as Windows text mode reads it.
inline constexpr char kCtrlZ = '\x1a';
// The bytes that end a line of EBCDIC text: LF, and NL, which EBCDIC systems write in place of
// LF and which Python's codecs (and iconv) decode as U+0085.
inline constexpr char kEbcdicLineFeed = '\x25';
inline constexpr char kEbcdicNewLine = '\x15';

// Complete lines buffered for a pass: they start at `line`, and the line ends that are still to
// be found lie in [scan, end) (bytes in [line, scan) hold none). A pass takes lines from the
// front and moves `line` (and `scan`) past them; the lines it leaves start at `line`.
struct LineBatch {
  const char* line;
  const char* scan;
  const char* end;
};

struct Kernels {
  const char* name;
  std::uint32_t needs;  // the cpu.h features that it runs on
  bool fast_shuffle;    // cuts whole lines by shuffles faster than it copies their fields
  bool wide_steps;      // can take the shuffle's steps 32 bytes at a time (WideShuffle)

  // The scans that the line reader is built on. Each reads whole 32-byte chunks at multiples of
  // 32, from the chunk that holds `from` (or p) to the one that holds the last byte, and up to
  // 64 bytes past the end (the buffers' padding).
  // The first line end at or after `from` before `end`, or end: an LF or Ctrl-Z (text), or an
  // LF or NL (EBCDIC text: 0x25, 0x15).
  const char* (*find_line_end)(const char* from, const char* end, bool ebcdic);
  // Calls on_lf(context, lf) for every LF of [from, end) before its first Ctrl-Z, in order,
  // while it returns true; returns the LF refused, or where the scan stopped.
  const char* (*each_line_end)(const char* from, const char* end,
                               bool (*on_lf)(void* context, const char* lf), void* context);
  // Bit i set where p[i] == byte, for i < 32.
  std::uint32_t (*equal)(const char* p, char byte);
  // Whether p[0, 64) holds `byte`.
  bool (*any_equal)(const char* p, char byte);
  // How many bytes of p[0, n) are `byte`, or kMetOther where any of them is `other`.
  std::size_t (*count_unless)(const char* p, std::size_t n, char byte, char other);
  // Whether any byte of p[0, n) is a, b or c.
  bool (*any_of)(const char* p, std::size_t n, char a, char b, char c);
  // Whether [from, from + lines * stride) holds `lines` lines of one length: an LF at the end of
  // every stride and none elsewhere, no Ctrl-Z, and with `no_cr` no CR before any LF.
  bool (*same_length_lines)(const char* from, std::size_t stride, std::size_t lines, bool no_cr);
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

  // The conversion (convert/plan.h says what a plan asks for).
  // Converts the complete lines of `batch` into `out` for as long as each one's bound fits
  // before `limit`, and returns the end of what it wrote. A line that cannot be converted (see
  // LineState) stops the pass before it.
  char* (*write_lines)(const Plan& plan, LineBatch& batch, LineState& state, char* out,
                       char* limit);
  // Converts one line into `out`, which has room for plan.bound(line.size()) bytes and the
  // padding after them; returns the end of what it wrote, or nullptr if the line cannot be
  // converted (see LineState).
  char* (*write_line)(const Plan& plan, std::string_view line, LineState& state, char* out);
  // The same through the block writer, piece by piece, for a line too long to be gathered in
  // one block.
  Status (*append_line)(const Plan& plan, std::string_view line, LineState& state,
                        io::BlockWriter& writer);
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
