// Pieces of the data: byte ranges that begin and end between two lines, so that every line is
// converted exactly once however the data is cut, converted apart (on other threads, in other
// processes, on other machines) and put together again in order; and the cheap count of their
// lines, which tells each piece where its lines stand in the whole data.
//
// The piece rule: the piece that begins at byte a of the data starts at 0 where a is 0, and
// otherwise just past the first line end at or after byte a - 1 (a LF, or with an EBCDIC
// encoding its LF or NL; the CR of a CR LF belongs to the line end); it holds every line that
// begins before its end, which is where the next piece starts. With fixed-length records a piece
// starts at the first record boundary at or after a. A piece that starts at or past its end holds
// no line.
//
// Variable-length records (RDW) have no pieces: a record's start cannot be found from the middle
// of the data, where a descriptor word looks like any other bytes, only by a walk through every
// word from the data's start. Their data is converted whole, on one thread; the calls that would
// cut it refuse it (range), and nothing here counts its records.
#ifndef FLATCSV_CONVERT_PIECES_H_
#define FLATCSV_CONVERT_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/framing.h"
#include "platform/file.h"
#include "simd/kernels.h"
#include "status.h"

namespace flat {

// The lines of a piece, and whether a Ctrl-Z ends the data inside it (the pieces after it then
// hold no line, whatever their bytes).
struct LineCount {
  std::uint64_t lines = 0;
  bool ctrl_z = false;
};

// Counts lines as the conversion cuts them, from bytes given a part at a time: line ends are
// counted (never lines converted), at memory speed.
class LineCounter {
 public:
  // `begins_data`: the bytes begin the data, where a byte order mark that the conversion drops
  // (framing.drop_bom) starts no line of its own.
  LineCounter(const io::Framing& framing, const simd::Kernels& kernels, bool begins_data);

  // The next bytes, followed by simd::kPadding readable bytes.
  void add(std::string_view bytes);
  // Whether a Ctrl-Z has ended the data: later bytes are not looked at.
  bool ended() const { return count_.ctrl_z; }
  // Takes on the count of `next`, which was given the bytes that come right after those given
  // here (and was made with `begins_data` false): as if this one had been given them too.
  void append(const LineCounter& next);
  // The count; `ends_data`: the bytes given run to the end of the data, where a last line
  // without a line end (or a shorter last record) counts too.
  LineCount result(bool ends_data) const;

 private:
  io::Framing framing_;
  const simd::Kernels& kernels_;
  bool begins_data_;
  LineCount count_;
  std::uint64_t bytes_ = 0;    // given so far (before a Ctrl-Z)
  std::uint64_t pending_ = 0;  // after the last line end
  bool any_end_ = false;       // a line end has been seen
  std::string first_;          // the first bytes given, up to a byte order mark's length
};

// Where the piece that begins at byte `offset` starts, looked for in `bytes`, the data's bytes
// from offset - 1 on (none for offset 0 or records), followed by simd::kPadding readable bytes:
// `*found` false when they hold no line end (the piece starts later: look on in the bytes after
// them, as the piece that begins just past them, or at the data's end if there are none).
std::uint64_t piece_start(const io::Framing& framing, const simd::Kernels& kernels,
                          std::uint64_t offset, std::string_view bytes, bool* found);

// A piece of a data file, found by the piece rule.
struct Piece {
  std::uint64_t start = 0;  // its first byte
  std::uint64_t end = 0;    // just past its last byte (the next piece's start)
  LineCount count;          // where asked for
};

// The piece of `file` (its size `size`) that begins at `offset` and holds `length` bytes (or runs
// to the data's end), with its lines counted where `count` asks: read from the file at those
// offsets, in memory of a block. `threads` as Options::threads: a piece of 8 MiB or more is
// counted in parts side by side on that many threads (0: as many as help), each in memory of a
// block, where it is given.
Status find_piece(platform::ReadableFile& file, std::uint64_t size, const io::Framing& framing,
                  const simd::Kernels& kernels, std::uint64_t offset, std::uint64_t length,
                  bool count, Piece* piece, std::optional<unsigned> threads = std::nullopt);

// A source that gives `length` bytes of `file` from where it stands: a piece, as a conversion's
// data.
class PieceSource final : public platform::ByteSource {
 public:
  PieceSource(platform::ByteSource& file, std::uint64_t length) : file_(file), left_(length) {}
  Status read(char* buffer, std::size_t capacity, std::size_t* got) override;
  std::uint64_t size_hint() const override { return left_; }

 private:
  platform::ByteSource& file_;
  std::uint64_t left_;
};

}  // namespace flat

#endif  // FLATCSV_CONVERT_PIECES_H_
