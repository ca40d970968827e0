// The plan of one conversion: built once per call from the column table, the separator and the
// options, it holds everything that the kernels need to cut each line and write it out, and
// picks, once, the fastest way to write the lines that hold every column whole.
#ifndef FLATCSV_CONVERT_PLAN_H_
#define FLATCSV_CONVERT_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/encoding.h"
#include "convert/options.h"
#include "convert/passes.h"
#include "convert/quoting.h"
#include "convert/record_number.h"
#include "io/block_writer.h"
#include "io/line_reader.h"
#include "layout/copybook.h"
#include "layout/field_type.h"
#include "layout/layout.h"
#include "layout/layout_file.h"
#include "platform/file.h"
#include "simd/kernels.h"
#include "simd/padding.h"
#include "simd/shuffle.h"
#include "status.h"

namespace flat {

// How a piece of at most a known width is copied, chosen once from the width: as one chunk of
// 16 bytes or one of 32 whatever the piece's size (the output cursor then moves on by the
// piece's real size, and the next piece overwrites the rest), or with its own size.
enum class Copy : unsigned char { chunk, double_chunk, bytes };
inline constexpr std::size_t kChunk = 16;
constexpr Copy copy_for(std::size_t width) {
  return width <= kChunk ? Copy::chunk : width <= 2 * kChunk ? Copy::double_chunk : Copy::bytes;
}

// One column as every conversion cuts it, decided once per layout.
struct Column {
  std::size_t start = 0;  // the field's first byte in the line
  std::size_t width = 0;  // its bytes, unless `rest`
  bool rest = false;      // the field takes the rest of the line from `start`
  Copy copy = Copy::chunk;

  // The column of a layout entry: a start below 0 never holds any bytes, a width below 0 takes
  // the rest of the line.
  static Column of(std::int64_t start, std::int64_t width);

  // The one rule that bounds a field: the part of a line of `size` bytes that begins at start
  // and holds width bytes, or fewer where the line ends first (or the rest of the line); a
  // column that starts at or past the line's end gives an empty field.
  struct Bounds {
    std::size_t begin, end;
  };
  Bounds bounds(std::size_t size) const {
    const std::size_t begin = start < size ? start : size;
    const std::size_t left = size - begin;
    return {begin, begin + (rest || width > left ? left : width)};
  }
};

// How whole lines (those that hold every fixed-width column whole: Plan::whole_line_length) that
// hold nothing that the options must look at are written, chosen once per plan:
enum class WholeLinePath : std::uint8_t {
  shuffled,       // by byte shuffles into the whole output line: no column takes the rest of the
                  // line, at most kMostShuffled bytes of output, and a kernel set that shuffles
  chunks,         // each field as one 16-byte chunk into its fixed place: a one-byte separator,
                  // every field at most 16 bytes
  double_chunks,  // the same with 32-byte chunks, for fields of at most 32 bytes
  trimmed,        // trimmed by vector compares, each as one 32-byte chunk: the same layouts
  by_field,       // field after field, as the other lines are
};

// Where a field of a whole line comes from and goes, for WholeLinePath::chunks, double_chunks and
// trimmed: `from` in the line, `to` in the output after the record number, and the separator
// after it at `separator_at`; every offset is below 256 * (999 + 1 + 1), so 32 bits hold it.
struct Place {
  std::uint32_t from;
  std::uint32_t to;
  std::uint32_t separator_at;
  // For WholeLinePath::trimmed: of the 32 bytes from `from`, those of the field, a bit each.
  std::uint32_t width_mask;
};

// How a call's conversion runs, beside what it writes: block sizes, and which kernels and ways of
// cutting it may use. The tests and benchmarks set them; a call takes the defaults.
struct Tuning {
  std::size_t read_block = io::LineReader::kDefaultBlock;
  std::size_t write_block = io::BlockWriter::kDefaultBlock;
  const simd::Kernels* kernels = nullptr;  // nullptr: the process's own choice
  bool shuffle = true;  // whole lines may be cut by byte shuffles
  bool runs = true;     // runs of lines of one length may be cut at constant strides
  std::string_view line_end = platform::line_end();  // unless Options::crlf asks for CR LF
  // With threads (Options::threads): the blocks that they convert, and the least data, by its
  // size, for which they pay (below it, and for data of unknown size, the conversion runs on the
  // caller's thread).
  static constexpr std::size_t kThreadBlock = std::size_t{1024} << 10;
  std::size_t thread_block = kThreadBlock;
  std::uint64_t threads_from = std::uint64_t{8} << 20;
};

// How `options` frame the data into lines, with the record length of `copybook` where the layout
// is a copybook (nullptr for a layout file): variable-length records (rdw, bdw), records of
// record-length or of the copybook's record, EBCDIC text (and a copybook's records are decoded
// every one), or text; a byte order mark is dropped at the start of UTF-8 text.
io::Framing framing_for(const Options& options, const CopybookLayout* copybook);

class Plan {
 public:
  // `size_hint` is what the data's source says it holds: a source that says it is small is cut
  // without shuffles, whose planning costs more than they save on a few hundred lines.
  Plan(const ColumnTable& table, std::string_view separator, const Options& options,
       const Tuning& tuning = {}, std::uint64_t size_hint = platform::ByteSource::kUnknownSize);
  // The columns of a copybook's record: its fields, each decoded by its type (field_types).
  Plan(const CopybookLayout& copybook, std::string_view separator, const Options& options,
       const Tuning& tuning = {}, std::uint64_t size_hint = platform::ByteSource::kUnknownSize);
  // The columns of what a layout file holds: its table, or a copybook's record.
  Plan(const LayoutFile& layout, std::string_view separator, const Options& options,
       const Tuning& tuning = {}, std::uint64_t size_hint = platform::ByteSource::kUnknownSize);

  // The most bytes that a data line of `size` bytes gives, record number and line end included.
  std::size_t bound(std::size_t size) const {
    if (bound_per_byte == 0) return fixed_bound;
    if (size > longest_bounded) return SIZE_MAX;
    return fixed_bound + bound_per_byte * size;
  }
  // The most bytes that `input` bytes of data can give (at most input + 1 lines, every byte of
  // which may go into each rest-of-line column), or UINT64_MAX for more than 64 bits hold.
  std::uint64_t output_bound(std::uint64_t input) const;
  // The shortest line that gives every field in full: it holds every fixed-width column whole
  // and a byte at least of each rest-of-line column; a shorter line gives some field short or
  // empty.
  std::size_t shortest_full_line() const { return shortest_full_line_; }

  // What the conversion is asked for: the options as given (counting characters and replacing
  // bytes only where an encoding asks for them), and how it runs.
  const Options options;
  const Tuning tuning;
  const simd::Kernels& kernels;
  const Passes& passes;  // the kernel set's
  io::Framing framing;
  // With an encoding (options.encoding) the output is UTF-8: a line that holds no byte of 0x80
  // or above is its own UTF-8 in every encoding but EBCDIC and takes the ways of byte-copied
  // lines; any other line is decoded (or, for UTF-8 counted in bytes, checked) before it is cut
  // (convert/transcode.h). A copybook's record is always decoded, field by field by its type
  // (convert/typed_fields.h).
  bool decode_every_line = false;  // EBCDIC, or a copybook: no line is its own UTF-8
  // The columns' names, for the messages of a line's problem: with an encoding or a copybook.
  std::vector<std::string> names;
  std::vector<Column> columns;
  // A copybook's: each column's type (empty for the columns of a layout file, which are text),
  // and the most bytes that a record's fields take decoded.
  std::vector<FieldType> field_types;
  std::size_t typed_bytes = 0;
  simd::PaddedText separator;
  simd::PaddedText line_end;
  Quoting quoting;
  std::string header;      // the header line with its line end, or empty
  // Lines are looked at for the bytes that ask for quotes before they take the whole-line path:
  // a line without them is written as without quoting.
  bool look_for_quotes;
  // Every line goes field by field through the options' writer (quoting with one column, whose
  // empty field must be quoted; a record number that a separator with digits makes a field that
  // may need quotes).
  bool every_line_shaped;
  // The least length of a whole line, one that holds every fixed-width column whole: where the
  // furthest fixed-width column ends, in the columns' units (bytes, or characters with chars).
  std::size_t whole_line_length = 0;
  // The first bytes of any line that hold its fixed-width columns whole: whole_line_length, or
  // four times as many where widths count UTF-8 characters.
  std::size_t whole_line_bytes = 0;
  std::size_t rest_columns = 0;
  std::size_t fixed_bound = 0;  // bound() of a line, without the bytes of rest-of-line columns
  std::size_t bound_per_byte = 0;          // bound() grows by this many bytes per byte of the line
  std::size_t longest_bounded = SIZE_MAX;  // the longest line whose bound() a size_t holds
  WholeLinePath whole_line_path = WholeLinePath::by_field;
  std::vector<Place> places;    // WholeLinePath::chunks, double_chunks and trimmed: one a column
  char separator_byte = 0;      // the same: the separator's one byte
  std::size_t line_end_at = 0;  // where the line end goes in a whole line, after the number
  std::size_t whole_line_output = 0;  // the output of a whole line, after the number
  simd::ByteShuffle shuffle;          // WholeLinePath::shuffled: the steps, 16 bytes each
  simd::WideShuffle wide_shuffle;     // the same steps two at a time, where that takes fewer

 private:
  // One column as a layout gives it: a layout file's entry, or a copybook's field with its type.
  struct Given {
    std::string_view name;
    std::int64_t start;
    std::int64_t width;
    const FieldType* type;  // a copybook's field's; nullptr for a layout file's column
  };
  static std::vector<Given> given_of(const ColumnTable& table);
  static std::vector<Given> given_of(const CopybookLayout& copybook);
  static std::vector<Given> given_of(const LayoutFile& layout);
  Plan(const std::vector<Given>& given, const CopybookLayout* copybook,
       std::string_view separator, const Options& options, const Tuning& tuning,
       std::uint64_t size_hint);

  simd::ShufflePlan shuffle_plan() const;
  std::string header_line(const std::vector<Given>& given) const;

  std::size_t shortest_full_line_ = 0;
};

// Why a line cannot be converted: a byte of an output field that its encoding does not hold, a
// field's start or end that cuts a UTF-8 character in two, or a copybook's field that holds a
// malformed number (its byte at fault, or the first that the record lacks;
// LineState::problem_detail says what is wrong).
struct LineProblem {
  enum class Kind : std::uint8_t { none, undecodable, cut_character, bad_number };
  Kind kind = Kind::none;
  std::size_t column = 0;    // the field's column, an index of plan.columns
  std::uint64_t offset = 0;  // the byte's offset in the line (for a cut, the character's first)
  unsigned char byte = 0;    // the byte (undecodable)
  bool at_start = false;     // cut_character: the field begins inside the character (else its
                             // width ends inside it)
};

// The room that the lines which are decoded or checked work in, kept from line to line so that
// no line allocates once it has grown to the longest one.
struct TextScratch {
  std::string text;                          // a line's decoded text, and the padding after it
  std::vector<Column::Bounds> bounds;        // each column's field in that text
  std::vector<std::size_t> chars;            // where each character begins, for widths in them
  struct Replaced {
    std::size_t at;       // the U+FFFD's offset in the decoded text
    std::uint64_t from;   // the byte's offset in the line
    unsigned char byte;
  };
  std::vector<Replaced> replaced;
};

// What a conversion carries from line to line.
struct LineState {
  explicit LineState(const Plan& plan) : record_number(plan.separator.view()) {}
  RecordNumber record_number;  // the last record's number
  std::uint64_t lines = 0;   // the lines converted so far
  std::uint64_t replaced = 0;  // the U+FFFDs written for bytes that no character stands for
  // Set when a line cannot be converted: the passes stop before it, and write_line() gives
  // nullptr; the line is the one after the `lines` converted.
  LineProblem problem;
  TextScratch scratch;
  // A copybook's malformed numbers written empty (invalid=replace), and the problem's detail
  // where a malformed one stopped the conversion (what is wrong with its bytes).
  std::uint64_t emptied = 0;
  std::string problem_detail;
};

}  // namespace flat

#endif  // FLATCSV_CONVERT_PLAN_H_
