// Reads the lines of a byte source in blocks, as the data's framing says they are made:
// - text, as Windows text mode reads a file, on every platform: a CR LF pair is one line end
//   (also when a block boundary splits it), a CR that no LF follows is an ordinary character,
//   and the first Ctrl-Z byte ends the input;
// - EBCDIC text: an LF (0x25) or an NL (0x15) ends a line, and a CR (0x0D) just before it
//   belongs to the line end; no byte ends the input;
// - fixed-length records: every N bytes are one line, whatever they hold; a last record that is
//   shorter is a line too;
// - variable-length records: each record is one line, its record descriptor word (and any block
//   descriptor word before it) not part of it. A record is held whole however long (an RDW
//   describes at most 65,531 bytes): none is too_long. An impossible word, or data that ends
//   inside a word or a record, ends the lines there (bad_word).
#ifndef FLATCSV_IO_LINE_READER_H_
#define FLATCSV_IO_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "io/framing.h"
#include "io/record_words.h"
#include "platform/file.h"
#include "simd/kernels.h"
#include "simd/padding.h"
#include "status.h"

namespace flat::io {

// Complete lines buffered for a pass: they start at `line`, and the line ends that are still to
// be found lie in [scan, end) (bytes in [line, scan) hold none). A pass takes lines from the
// front and moves `line` (and `scan`) past them; the lines it leaves start at `line`. For
// variable-length records, `line` is where the next descriptor word begins, and `words` where
// their reading stands there (a pass moves it on with `line`).
struct LineBatch {
  const char* line;
  const char* scan;
  const char* end;
  RecordCursor words = {};
};

class LineReader {
 public:
  // 2 MiB: with the block writer's three blocks of 1 MiB, a call holds 5 MiB of buffers
  // whatever the file's size. Fewer, larger reads cost the system less per byte, more than a
  // block small enough to stay in the processor's cache saves.
  static constexpr std::size_t kDefaultBlock = std::size_t{2048} << 10;
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
  static constexpr std::uint64_t kNoBytes = std::numeric_limits<std::uint64_t>::max();

  // Takes the input in blocks of `block_size` bytes, or in one smaller buffer when `size_hint`
  // says that the whole input fits in it. A line longer than `max_line` bytes (its line end not
  // counted) is reported as too_long instead of being gathered whole, so that its reader can
  // stream it through skip_line() or stream_line() in memory of one block. Every line and every
  // byte of the batches is followed in memory by simd::kPadding readable bytes.
  //
  // The input comes from `source`, which fill() reads, or (without a source) as the owner puts
  // it into room() and tells added().
  explicit LineReader(platform::ByteSource& source, const Framing& framing = {},
                      std::size_t block_size = kDefaultBlock, std::size_t max_line = kNoLimit,
                      const simd::Kernels& kernels = simd::active());
  LineReader(const Framing& framing, std::size_t block_size, std::size_t max_line,
             const simd::Kernels& kernels, std::uint64_t size_hint);

  // Reads the whole input from `data`, which the caller keeps, unchanged and followed by
  // simd::kPadding readable bytes, for as long as the reader lives; nothing is copied. A byte
  // order mark may start it only where it is the start of the data (`data_start`).
  LineReader(std::string_view data, const Framing& framing, const simd::Kernels& kernels,
             bool data_start);

  // Whether a byte order mark may start the input: only at the start of the data (Framing's
  // drop_bom), never at the start of a piece of it.
  void at_data_start(bool start) { bom_pending_ = start && framing_.drop_bom; }

  enum class Next {
    line,      // *line holds the next line, without its line end
    more,      // no complete line is buffered: call fill() (or add input), then next() again
    too_long,  // the next line is longer than max_line: skip_line() or stream_line() it
    end,       // the input has no more lines
    bad_word,  // variable-length records: the next descriptor word is impossible, or the data
               // ends inside a word or a record; word_fault() says how. No more lines come.
  };

  // The returned view stays valid until the next call to fill().
  Next next(std::string_view* line);
  // After bad_word: the fault (its kind, the word's offset in the data).
  const RecordStep& word_fault() const { return word_fault_; }

  // How the line that next() returned last was ended.
  enum class LineEnd { lf, cr_lf, none };
  LineEnd line_end() const { return line_end_; }

  // For a line that next() reported as too_long: its buffered first bytes (more than max_line of
  // them, perhaps with a CR that is the start of its line end), valid until the next fill().
  std::string_view long_line_head() const { return {base_ + pos_, end_ - pos_}; }

  // Drops the line that next() reported as too_long, reading on to its line end, and sets
  // `*length` to its length (line end not counted). Afterwards next() gives the line after it.
  Status skip_line(std::uint64_t* length) {
    return stream_line(
        kNoBytes, [](const char*, std::size_t) { return Status(); }, length);
  }

  // Gives the bytes of the line that next() reported as too_long, from its byte `from` on to its
  // end (without the line end), to piece(data, size) as they are read, in memory of one block;
  // stops at the first piece() that does not return ok, and returns that Status, or a read's.
  // Sets `*length` to the line's length. Afterwards next() gives the line after it.
  template <typename Piece>
  Status stream_line(std::uint64_t from, Piece&& piece, std::uint64_t* length);

  // The same a part at a time, for input that is added as it comes: a line too long for a block,
  // as far as it is given.
  struct LongLine {
    std::uint64_t from = kNoBytes;  // the first byte to give (kNoBytes: none, the line is skipped)
    std::uint64_t taken = 0;        // bytes of the line dropped or given so far: at the end, its length
    bool held_cr = false;  // a CR that ended the bytes given is held back: it may start the line end
  };
  // Gives piece() every buffered byte of `line` (from line.from on), and sets `*ended` once the
  // line's end is read (next() then gives the line after it); otherwise every buffered byte is
  // taken, and the rest of the line comes after more input.
  template <typename Piece>
  Status stream_part(LongLine& line, Piece&& piece, bool* ended);

  // Whether a Ctrl-Z ended the input, and how many bytes of the block that held it came after
  // it (the source's later bytes were never read).
  bool met_ctrl_z() const { return met_ctrl_z_; }
  // Whether the data started with a byte order mark, which was dropped (Framing::drop_bom).
  bool dropped_bom() const { return dropped_bom_; }
  std::size_t bytes_after_ctrl_z() const { return bytes_after_ctrl_z_; }

  // The complete lines that are buffered, for a kernel's pass over them (LineBatch says
  // how); end_lines() then takes what the pass left. The pointers stay valid until the next
  // call to fill().
  LineBatch begin_lines() const {
    if (bom_pending_) return {base_ + pos_, base_ + pos_, base_ + pos_, words_};
    return {base_ + pos_, base_ + scan_, base_ + end_, words_};
  }
  void end_lines(const LineBatch& batch) {
    pos_ = static_cast<std::size_t>(batch.line - base_);
    scan_ = static_cast<std::size_t>(batch.scan - base_);
    words_ = batch.words;
  }

  // The size of the line from `line` to its LF at `lf`: a CR just before the LF belongs to the
  // line end.
  static std::size_t text_size(const char* line, const char* lf) {
    const auto size = static_cast<std::size_t>(lf - line);
    return size > 0 && lf[-1] == '\r' ? size - 1 : size;
  }

  // Reads the next block of the source; afterwards next() may have lines to give. Growing the
  // buffer for a long line may throw std::bad_alloc. Called when next() gave more or too_long,
  // or stream_line() needs it: their search has then looked at every buffered byte, so that a
  // Ctrl-Z among them has ended the input and nothing more is read.
  Status fill();

  // Input that the owner adds: room() is where the next bytes go (at least half a block, after
  // the unfinished line, which it may move: views of the buffer end there), and added() says how
  // many it put there, 0 for the end of the input. Called where fill() would be. Whether the
  // input has ended (at its end, or at a Ctrl-Z): no more is taken.
  std::span<char> room();
  void added(std::size_t size);
  bool input_ended() const { return at_end_; }

 private:
  // The size of the first buffer: a block, or less for a source that says it is smaller.
  std::size_t first_capacity() const;
  // The end of the line that starts at pos_ and whose line end is looked for from `from`: the
  // offset of its LF (or, for records, of the byte past it), or end_ if it is not buffered whole.
  std::size_t find_end(std::size_t from);
  // Decides, once enough bytes are buffered, whether the data starts with a byte order mark.
  void settle_bom();
  // next() for variable-length records.
  Next next_record_line(std::string_view* line);

  platform::ByteSource* source_ = nullptr;  // the input, or nullptr for input that is added
  std::uint64_t size_hint_;                 // what the input says it holds
  Framing framing_;
  const simd::Kernels& kernels_;
  std::size_t block_size_;
  std::size_t max_line_;
  // buffer_[0, buffer_.capacity() + padding), page-aligned: the block being read, then the
  // padding that reads never fill; [pos_, end_) is unread text, and scan_ is where the search for
  // the next line end resumes (bytes in [pos_, scan_) are known to hold none). A read's bytes are
  // not looked through for a Ctrl-Z: every search for an LF also stops at one, and [pos_, scan_)
  // holds none either, so the first Ctrl-Z is met before any line after it is given.
  simd::PaddedBuffer buffer_;
  const char* base_ = nullptr;  // buffer_.get(), or the data given whole
  std::size_t room_size_ = 0;   // the size of the last room()
  std::size_t pos_ = 0;
  std::size_t scan_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;           // the source is exhausted or a Ctrl-Z was met
  bool outgrown_ = false;         // a read filled a first buffer that was smaller than a block
  bool bom_pending_ = false;      // not yet known whether the data starts with a byte order mark
  std::uint64_t bytes_read_ = 0;  // from the source so far
  bool met_ctrl_z_ = false;
  bool dropped_bom_ = false;
  std::size_t bytes_after_ctrl_z_ = 0;
  LineEnd line_end_ = LineEnd::none;
  // Variable-length records: where the reading of the descriptor words stands at pos_, and the
  // fault that ended it, if any.
  RecordCursor words_;
  RecordStep word_fault_;
};

template <typename Piece>
Status LineReader::stream_line(std::uint64_t from, Piece&& piece, std::uint64_t* length) {
  LongLine line;
  line.from = from;
  for (;;) {
    bool ended = false;
    if (Status status = stream_part(line, piece, &ended); !status.ok()) return status;
    if (ended) {
      *length = line.taken;
      return {};
    }
    if (Status status = fill(); !status.ok()) return status;
  }
}

template <typename Piece>
Status LineReader::stream_part(LongLine& line, Piece&& piece, bool* ended) {
  const auto give = [&](const char* data, std::size_t size) -> Status {
    // The part of [taken, taken + size) at or past `from`.
    const std::uint64_t skip = line.from > line.taken ? line.from - line.taken : 0;
    line.taken += size;
    if (skip >= size || line.from == kNoBytes) return {};
    return piece(data + skip, static_cast<std::size_t>(size - skip));
  };
  *ended = false;
  if (framing_.kind == Framing::Kind::records) {
    const std::uint64_t left = framing_.record_length - line.taken;
    const std::size_t here = end_ - pos_ < left ? end_ - pos_ : static_cast<std::size_t>(left);
    if (Status status = give(base_ + pos_, here); !status.ok()) return status;
    pos_ += here;
    scan_ = pos_;
    if (line.taken == framing_.record_length || at_end_) {
      line_end_ = LineEnd::none;
      *ended = true;
    }
    return {};
  }
  const std::size_t stop = find_end(scan_);
  const bool found = stop < end_;  // the line's LF is buffered
  const bool done = found || at_end_;
  std::size_t size = stop - pos_;
  // A CR just before the LF belongs to the line end; so may a CR that ends the buffered bytes
  // while more are to come.
  const bool cr_before_lf = found && (size > 0 ? base_[stop - 1] == '\r' : line.held_cr);
  if (line.held_cr && (size > 0 || done) && !(found && size == 0)) {
    if (Status status = give("\r", 1); !status.ok()) return status;
    line.held_cr = false;
  }
  if (found && size == 0) line.held_cr = false;
  if (size > 0 && base_[stop - 1] == '\r' && (found || !done)) {
    --size;
    line.held_cr = !done;
  }
  if (Status status = give(base_ + pos_, size); !status.ok()) return status;
  if (done) {
    line_end_ = found ? (cr_before_lf ? LineEnd::cr_lf : LineEnd::lf) : LineEnd::none;
    pos_ = scan_ = found ? stop + 1 : end_;
    *ended = true;
    return {};
  }
  pos_ = scan_ = end_;
  return {};
}

}  // namespace flat::io

#endif  // FLATCSV_IO_LINE_READER_H_
