// Lines that are not their own UTF-8: a line of a code page that holds a byte of 0x80 or above,
// every line of EBCDIC, and a line of UTF-8 with bytes above ASCII. Such a line is decoded into
// UTF-8 (or, UTF-8 cut by bytes, checked) before it is cut, and its fields are then written by
// the kernels from where the decoding says they lie. Lines of ASCII never come here: they are
// their own UTF-8 and take the ways of byte-copied lines.
#ifndef FLATCSV_CONVERT_TRANSCODE_H_
#define FLATCSV_CONVERT_TRANSCODE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "convert/plan.h"
#include "io/block_writer.h"
#include "status.h"

namespace flat {

// Makes the line text[0, size) ready to be cut, by plan.options.encoding:
// - a code page: every byte becomes its character's UTF-8, and the columns count characters
//   (which are its bytes);
// - UTF-8 counted in characters: the line is checked, and the columns count its code points;
// - UTF-8 counted in bytes: each field is checked, and one that a width cuts in the middle of a
//   character is a problem.
// A byte that no character stands for, in a field, is a problem, or with plan.options.replace becomes
// U+FFFD (state.replaced counts them); outside every field it does no harm. Returns the text
// whose fields state.scratch.bounds gives, one for each column (the line itself, or its decoded
// text in state.scratch, followed by padding), or nullptr when the line cannot be converted:
// state.problem then says why. Reads up to simd::kPadding bytes past the line.
//
// `streamed` names a column whose field is not cut here: the field that takes the rest of a line
// too long for a block, which FieldStream decodes as it is read (kNoColumn for none).
inline constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
const char* cut_transcoded(const Plan& plan, const char* text, std::size_t size, LineState& state,
                           std::size_t streamed = kNoColumn);

// A line as cut_transcoded() cuts it, for a report on the data rather than a conversion (the
// tool's check): the length that its columns count, and every problem that its fields hold,
// where a conversion stops at the first.
struct LineReview {
  // Bytes, or the characters of the decoded text where the columns count characters (each byte
  // that no character stands for one U+FFFD): counted as far as one past the furthest that a
  // fixed column reaches, which tells every line that is shorter than Plan::shortest_full_line().
  std::size_t length = 0;
  // Each byte of a field that no character stands for once (named by the first column that
  // holds it), and each character that a field's start or end cuts; for UTF-8 counted in bytes
  // by column, then by offset, otherwise by offset.
  std::vector<LineProblem> problems;
};

// Cuts the line text[0, size) as cut_transcoded() does, whatever its problems, and tells them
// all in `*review`. Returns the text whose fields state.scratch.bounds gives: the decoded text,
// each byte that no character stands for as U+FFFD, or for UTF-8 counted in bytes the line
// itself. Reads up to simd::kPadding bytes past the line.
const char* review_transcoded(const Plan& plan, const char* text, std::size_t size,
                              LineState& state, LineReview* review);

// The first problem of the field `field` of the line text[0, size), column `column`, as UTF-8
// counted in bytes is checked: a character that the field's start or end cuts, a byte that
// begins none; Kind::none where it is well-formed.
LineProblem utf8_field_problem(const char* text, std::size_t size, Column::Bounds field,
                               std::size_t column);

// Copies `bytes` to `out`, which has room for three bytes for each, each byte that begins no
// well-formed UTF-8 sequence as U+FFFD (counted in `*replaced`); returns the bytes written.
std::size_t copy_utf8_replacing(std::string_view bytes, char* out, std::uint64_t* replaced);

// Makes room in the scratch text for `size` bytes and the padding after them; returns it.
char* scratch_text(TextScratch& scratch, std::size_t size);

// Where the field that takes the rest of a line begins in the line's bytes, when its column
// counts characters: the line's first bytes `head` hold it.
std::size_t rest_start(const Plan& plan, const Column& column, std::string_view head);

// The field that takes the rest of a line too long for a block, decoded (or checked) piece by
// piece as the line reader gives it, into `writer`: the pieces are the line's bytes from offset
// `from` on. A byte that no character stands for is the line's problem (state.problem, and a
// Status that stops the reading), or with plan.options.replace U+FFFD. finish() settles a character
// that the last piece left unfinished.
class FieldStream {
 public:
  FieldStream(const Plan& plan, std::size_t column, std::uint64_t from, LineState& state,
              io::BlockWriter& writer)
      : plan_(plan), column_(column), offset_(from), state_(state), writer_(writer) {}

  Status feed(const char* data, std::size_t size);
  Status finish();

 private:
  Status bad_byte(std::uint64_t offset, char byte);
  // The bytes held back in carry_, which begin no character, each as bad_byte().
  Status drop_carry();
  Status feed_utf8(const char* data, std::size_t size);

  const Plan& plan_;
  std::size_t column_;
  std::uint64_t offset_;  // the line offset of the next byte that a piece gives
  LineState& state_;
  io::BlockWriter& writer_;
  char carry_[4] = {};  // the first bytes of a UTF-8 character that the last piece cut short
  std::size_t carry_size_ = 0;
  // The most bytes of a piece that are decoded at a time, and room for their UTF-8.
  static constexpr std::size_t kPart = 4096;
  char decoded_[kMaxCodePageUtf8 * kPart];
};

}  // namespace flat

#endif  // FLATCSV_CONVERT_TRANSCODE_H_
