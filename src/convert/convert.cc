#include "convert/convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/chunked_copy.h"
#include "convert/line_loop.h"
#include "platform/byte_shuffle.h"

namespace flat {
namespace {

using chunked::kChunk;
using chunked::PaddedText;
using chunked::put;

// The record number in decimal and the ";" after it, counted up digit by digit in place, so
// that no division runs per line.
class RecordNumber {
 public:
  // At most 20 digits for a 64-bit count, and the ";".
  static constexpr std::size_t kMaxSize = 21;

  RecordNumber() {
    std::memset(text_, 0, sizeof text_);
    std::memset(text_, '0', kDigits);
    text_[kDigits] = ';';
  }

  void increment() {
    // The carry stops within the digits: 10^24 lines are beyond any 64-bit count.
    std::size_t i = kDigits - 1;
    while (text_[i] == '9') text_[i--] = '0';
    ++text_[i];
    first_ = std::min(first_, i);
  }

  // The number, then ";", then at least 2 * kChunk readable bytes.
  const char* data() const { return text_ + first_; }
  std::size_t size() const { return kDigits + 1 - first_; }

 private:
  static constexpr std::size_t kDigits = 24;
  // Digits (with leading zeros before first_), ";", then zero bytes for chunked copies.
  char text_[kDigits + 1 + 2 * kChunk];
  std::size_t first_ = kDigits - 1;
};

// One column, decided once per layout: the field is line[start, start + width), or the rest of
// the line from start when `rest` is set. A column that starts below 0 never holds any bytes.
// `copy` says how a whole field of a fixed width is copied: known once the width is. `to` is
// where the field goes in the output of a line that holds every column whole, after the record
// number: each field then has a fixed place when the separator has one byte and no column takes
// the rest.
struct Cut {
  std::size_t start;
  std::size_t width;
  std::size_t to;
  bool rest;
  chunked::Copy copy;
};

// How the lines that hold every column whole are copied, decided once per layout: by byte
// shuffles of 16 bytes at a time into the whole output line (no column takes the rest of the
// line, at most kMostShuffled bytes of output, and a processor that shuffles); each field as one
// chunk, or one double chunk, into its fixed place (a one-byte separator, and every field fits);
// or field after field, as the other lines are.
enum class WholeLines { shuffled, chunks, double_chunks, by_field };

// The least data, by its source's size hint, for which whole lines are cut by shuffles.
constexpr std::uint64_t kShuffleFrom = std::uint64_t{64} << 10;

// The most output bytes of a whole line that are shuffled: 64 steps or more of 16 bytes, beyond
// which a field's copy in one piece costs no more than its steps.
constexpr std::size_t kMostShuffled = 1024;
// A shuffled line reads and writes past its ends into the line reader's and block writer's slack.
static_assert(platform::ByteShuffle::kReadPast <= io::LineReader::kSlack &&
              platform::WideShuffle::kReadPast <= io::LineReader::kSlack);
static_assert(platform::ByteShuffle::kWritePast <= io::BlockWriter::kSlack &&
              platform::WideShuffle::kWritePast <= io::BlockWriter::kSlack);

// The copy plan for one layout and separator, and the per-line work that follows it.
class LineCutter {
 public:
  LineCutter(const ColumnTable& table, std::string_view separator, bool with_counter,
             std::string_view line_end, bool shuffle, bool wide_shuffle, bool runs)
      : separator_(separator),
        line_end_(line_end),
        with_counter_(with_counter),
        runs_(runs) {
    cuts_.reserve(static_cast<std::size_t>(table.count));
    // The counter, the line end, and each field with a separator after it (write() puts one
    // after the last field too before the line end overwrites it).
    fixed_bound_ = RecordNumber::kMaxSize + line_end.size();
    chunked::Copy widest = chunked::Copy::chunk;
    std::size_t to = 0;
    for (int i = 0; i < table.count; ++i) {
      const ColumnSpec& entry = table.entries[i];
      Cut cut{0, 0, to, false, chunked::Copy::chunk};
      if (entry.start >= 0) {
        cut.start = static_cast<std::size_t>(entry.start);
        cut.rest = entry.width < 0;
        cut.width = cut.rest ? 0 : static_cast<std::size_t>(entry.width);
        whole_from_ = std::max(whole_from_, cut.start + cut.width);
      }
      // A rest-of-line column counts as the widest, for the choice of whole-line copies.
      cut.copy = cut.rest ? chunked::Copy::bytes : chunked::copy_for(cut.width);
      if (cut.rest) ++rest_columns_;
      widest = std::max(widest, cut.copy);
      fixed_bound_ += cut.width + separator.size();
      to += cut.width + separator.size();
      cuts_.push_back(cut);
    }
    // The last field's separator gives way to the line end.
    line_end_at_ = cuts_.empty() ? 0 : to - separator.size();
    if (separator.size() == 1 && !cuts_.empty() && widest <= chunked::Copy::double_chunk) {
      whole_lines_ =
          widest == chunked::Copy::chunk ? WholeLines::chunks : WholeLines::double_chunks;
      separator_byte_ = separator.front();
      places_.reserve(cuts_.size());
      // Every offset is below 256 * (999 + 1 + 1): 32 bits hold it.
      for (const Cut& cut : cuts_) {
        places_.push_back({static_cast<std::uint32_t>(cut.start),
                           static_cast<std::uint32_t>(cut.to),
                           static_cast<std::uint32_t>(cut.to + cut.width)});
      }
    }
    whole_size_ = line_end_at_ + line_end.size();
    if (shuffle && !cuts_.empty() && rest_columns_ == 0 && whole_size_ <= kMostShuffled &&
        platform::has_byte_shuffle()) {
      whole_lines_ = WholeLines::shuffled;
      shuffle_ = platform::ByteShuffle(shuffle_plan(separator, line_end));
      // Two steps at a time where the processor can and that makes fewer steps.
      if (wide_shuffle && platform::has_wide_byte_shuffle()) {
        platform::WideShuffle wide(shuffle_);
        if (wide.steps() < shuffle_.steps()) wide_ = std::move(wide);
      }
    }
  }

  // The most bytes that write() can take for a data line of `size` bytes.
  std::size_t bound(std::size_t size) const {
    if (rest_columns_ == 0) return fixed_bound_;
    if (size > (SIZE_MAX - fixed_bound_) / rest_columns_) return SIZE_MAX;
    return fixed_bound_ + rest_columns_ * size;
  }

  // The most bytes that the output can take for `input` bytes of data (at most input + 1 lines,
  // every byte of which may be cut into each rest-of-line column), or UINT64_MAX for more than
  // a 64-bit count holds.
  std::uint64_t output_bound(std::uint64_t input) const {
    constexpr std::uint64_t kMax = UINT64_MAX;
    if (input >= kMax / 2 || input + 1 > kMax / fixed_bound_) return kMax;
    const std::uint64_t lines = (input + 1) * fixed_bound_;
    if (rest_columns_ != 0 && input > (kMax - lines) / rest_columns_) return kMax;
    return lines + rest_columns_ * input;
  }

  // Writes the output line for `line` at `out`, which has room for bound(line.size()) bytes and
  // the block writer's slack after them, and returns the end of the line written. The line must
  // come from the line reader, which keeps readable slack after it.
  char* write(std::string_view line, const RecordNumber& record, char* out) const {
    if (with_counter_) out = put(out, record.data(), record.size());
    return write_fields(line, out);
  }

  // Converts the complete lines that the reader holds into `out`, as long as they fit before
  // `limit`, and returns the end of what it wrote: one pass over the buffered data, with the
  // per-line work chosen once for the layout.
  char* write_buffered(io::LineReader& reader, RecordNumber& record, char* out, char* limit) const {
    switch (whole_lines_) {
      case WholeLines::shuffled:
        if (wide_.steps() > 0) {
          return with_counter_ ? pass_wide_shuffled<true>(reader, record, out, limit)
                               : pass_wide_shuffled<false>(reader, record, out, limit);
        }
        return with_counter_ ? pass_shuffled<true>(reader, record, out, limit)
                             : pass_shuffled<false>(reader, record, out, limit);
      case WholeLines::chunks:
        return with_counter_ ? pass<WholeLines::chunks, true>(reader, record, out, limit)
                             : pass<WholeLines::chunks, false>(reader, record, out, limit);
      case WholeLines::double_chunks:
        return with_counter_ ? pass<WholeLines::double_chunks, true>(reader, record, out, limit)
                             : pass<WholeLines::double_chunks, false>(reader, record, out, limit);
      case WholeLines::by_field:
        break;
    }
    return with_counter_ ? pass<WholeLines::by_field, true>(reader, record, out, limit)
                         : pass<WholeLines::by_field, false>(reader, record, out, limit);
  }

  // Writes the same output line piece by piece through `writer`, for a line too long to be
  // gathered in one block.
  platform::Error write_pieces(std::string_view line, const RecordNumber& record,
                               io::BlockWriter& writer) const {
    platform::Error error = 0;
    if (with_counter_) error = writer.append(record.data(), record.size());
    for (std::size_t i = 0; i < cuts_.size() && error == 0; ++i) {
      if (i > 0) error = writer.append(separator_.data(), separator_.size());
      const std::size_t start = std::min(cuts_[i].start, line.size());
      if (error == 0) error = writer.append(line.data() + start, field_size(cuts_[i], line.size()));
    }
    if (error == 0) error = writer.append(line_end_.data(), line_end_.size());
    return error;
  }

 private:
  // Where a field of a whole line comes from and goes: `from` in the line, `to` in the output
  // after the record number, and the separator after it at `separator_at`.
  struct Place {
    std::uint32_t from;
    std::uint32_t to;
    std::uint32_t separator_at;
  };
  static constexpr int kPlaceGroup = 4;
  // The lines of a run that are checked and cut at a time, and the lines after a run's failed
  // check before the next run is tried.
  static constexpr std::size_t kRunGroup = 32;
  static constexpr std::size_t kRunRetry = 64;

  template <WholeLines kWhole, bool kCounter>
  char* pass(io::LineReader& reader, RecordNumber& record, char* out, char* const limit) const {
    reader.take_lines([&](std::string_view line) {
      // Without rest-of-line columns (always so for whole lines by chunks) every line has the
      // same bound.
      const std::size_t bound =
          kWhole == WholeLines::by_field ? this->bound(line.size()) : fixed_bound_;
      if (static_cast<std::size_t>(limit - out) < bound) return false;
      if constexpr (kCounter) {
        record.increment();
        out = put(out, record.data(), record.size());
      }
      if (kWhole != WholeLines::by_field && line.size() >= whole_from_)
        out = write_whole<kWhole>(line.data(), out);
      else
        out = write_fields(line, out);
      return true;
    });
    return out;
  }

  // The pass for whole lines by shuffle, compiled for the processors that have it. Its loops are
  // written out here rather than handed to take_lines() as a lambda: a lambda is compiled for
  // the build's floor, into which the shuffle cannot be inlined.
  //
  // Records in fixed-width files nearly always have one length. Once two lines in a row have
  // the same length and hold every column whole, the lines after them are taken as a run of that
  // length, a group at a time: the group is checked first (same_length_lines() looks at every
  // line end where it must be and counts the LFs), then cut at constant strides, with the room
  // in the output checked once for the group. A group that fails the check goes the way of the
  // other lines, and the next run is tried only kRunRetry lines later.
  template <bool kCounter>
  FLATCSV_SHUFFLE_TARGET char* pass_shuffled(io::LineReader& reader, RecordNumber& record,
                                             char* out, char* const limit) const {
    // A few steps, as short records take, are held in registers.
    using platform::FixedShuffle;
    switch (shuffle_.steps()) {
      case 1:
        return pass_shuffled<kCounter>(reader, record, out, limit, FixedShuffle<1>(shuffle_));
      case 2:
        return pass_shuffled<kCounter>(reader, record, out, limit, FixedShuffle<2>(shuffle_));
      case 3:
        return pass_shuffled<kCounter>(reader, record, out, limit, FixedShuffle<3>(shuffle_));
      case 4:
        return pass_shuffled<kCounter>(reader, record, out, limit, FixedShuffle<4>(shuffle_));
      default:
        return pass_shuffled<kCounter>(reader, record, out, limit, FixedShuffle<0>(shuffle_));
    }
  }

  // The same pass with the shuffle's steps taken two at a time, compiled for the processors
  // that have it.
  template <bool kCounter>
  FLATCSV_WIDE_SHUFFLE_TARGET char* pass_wide_shuffled(io::LineReader& reader,
                                                       RecordNumber& record, char* out,
                                                       char* const limit) const {
    using platform::FixedWideShuffle;
    switch (wide_.steps()) {
      case 1:
        return pass_shuffled<kCounter>(reader, record, out, limit, FixedWideShuffle<1>(wide_));
      case 2:
        return pass_shuffled<kCounter>(reader, record, out, limit, FixedWideShuffle<2>(wide_));
      case 3:
        return pass_shuffled<kCounter>(reader, record, out, limit, FixedWideShuffle<3>(wide_));
      default:
        return pass_shuffled<kCounter>(reader, record, out, limit, FixedWideShuffle<0>(wide_));
    }
  }

  // The pass itself, compiled into each of the two above with the shuffle's steps inlined.
  template <bool kCounter, typename Shuffle>
  FLATCSV_SHUFFLE_TARGET FLATCSV_SHUFFLE_INLINE char* pass_shuffled(io::LineReader& reader,
                                                                    RecordNumber& record,
                                                                    char* out, char* const limit,
                                                                    const Shuffle& shuffle) const {
    using Mask = typename Shuffle::ScanMask;
    const io::LineReader::LinesPass pass = reader.begin_lines();
    const char* line = pass.line;
    const char* refused = nullptr;  // the LF of the line that found no room
    io::LineEnds<Mask> ends(pass.scan, pass.end);
    std::size_t stride = 0;  // of the line before
    std::size_t wait = 0;    // lines before a run may be tried again
    for (const char* lf; (lf = ends.next()) != nullptr;) {
      if (static_cast<std::size_t>(limit - out) < fixed_bound_) {
        refused = lf;
        break;
      }
      if constexpr (kCounter) {
        record.increment();
        out = put(out, record.data(), record.size());
      }
      const char* const text = line;
      const std::size_t size = io::LineReader::text_size(text, lf);
      const auto line_stride = static_cast<std::size_t>(lf + 1 - text);
      line = lf + 1;
      if (size < whole_from_) {
        out = write_fields(std::string_view(text, size), out);
        stride = 0;
        continue;
      }
      // The bytes read and written run into the line reader's and the block writer's slack.
      shuffle.apply(text, out);
      out += whole_size_;
      if (line_stride != stride || !runs_) {
        stride = line_stride;
        continue;
      }
      if (wait > 0) {
        --wait;
        continue;
      }
      // A run of lines as long as these two. Whatever its line end, a line of the run holds every
      // column whole, and is cut the same, unless a CR before its LF would take the last byte that
      // a column needs.
      const bool no_cr = line_stride >= 2 && line_stride - 2 < whole_from_;
      const std::size_t bound = kCounter ? whole_size_ + RecordNumber::kMaxSize : whole_size_;
      const char* const run = line;
      for (;;) {
        const std::size_t lines =
            std::min({kRunGroup, static_cast<std::size_t>(pass.end - line) / line_stride,
                      static_cast<std::size_t>(limit - out) / bound});
        if (lines == 0) break;
        if (!io::same_length_lines<Mask>(line, line_stride, lines, no_cr)) {
          wait = kRunRetry;
          break;
        }
        if constexpr (kCounter) {
          for (std::size_t i = 0; i < lines; ++i, line += line_stride) {
            record.increment();
            out = put(out, record.data(), record.size());
            shuffle.apply(line, out);
            out += whole_size_;
          }
        } else {
          out = shuffle.apply_lines(line, line_stride, out, whole_size_, lines);
          line += lines * line_stride;
        }
      }
      // Where a run stopped, the search for line ends starts over.
      if (line != run) ends = io::LineEnds<Mask>(line, pass.end);
    }
    reader.end_lines(line, refused != nullptr ? refused : ends.stop());
    return out;
  }

  // The shuffle that writes a whole line: each field's bytes from its place in the line, the
  // separators between them and the line end after the last.
  platform::ShufflePlan shuffle_plan(std::string_view separator, std::string_view line_end) const {
    platform::ShufflePlan plan;
    plan.source.assign(whole_size_, platform::ShufflePlan::kNone);
    plan.constant.assign(whole_size_, '\0');
    for (std::size_t i = 0; i < cuts_.size(); ++i) {
      const Cut& cut = cuts_[i];
      for (std::size_t k = 0; k < cut.width; ++k)
        plan.source[cut.to + k] = static_cast<std::uint32_t>(cut.start + k);
      if (i > 0) separator.copy(plan.constant.data() + cut.to - separator.size(), separator.size());
    }
    line_end.copy(plan.constant.data() + line_end_at_, line_end.size());
    return plan;
  }

  // A line that holds every column whole, each field one fixed-size copy into its fixed place:
  // no branch per column, and no field waits for the one before it. Four places at a time, then
  // the rest one by one.
  template <WholeLines kWhole>
  char* write_whole(const char* text, char* out) const {
    constexpr std::size_t kCopy = kWhole == WholeLines::chunks ? kChunk : 2 * kChunk;
    const char byte = separator_byte_;
    const Place* place = places_.data();
    const Place* const end = place + places_.size();
    const auto copy = [text, out, byte](const Place& field) {
      // The offsets are read before the first store, which might change them as far as the
      // compiler knows.
      const std::size_t from = field.from, to = field.to, after = field.separator_at;
      std::memcpy(out + to, text + from, kCopy);
      out[after] = byte;
    };
    for (; end - place >= kPlaceGroup; place += kPlaceGroup) {
      copy(place[0]);
      copy(place[1]);
      copy(place[2]);
      copy(place[3]);
    }
    for (; place != end; ++place) copy(*place);
    return put(out + line_end_at_, line_end_.data(), line_end_.size());
  }

  // Any line, field after field: each field cut short where the line ends first.
  char* write_fields(std::string_view line, char* out) const {
    const char* text = line.data();
    const std::size_t size = line.size();
    const char* separator = separator_.data();
    const std::size_t separator_size = separator_.size();
    if (size >= whole_from_) {
      for (const Cut& cut : cuts_) {
        out = put_whole(out, text, size, cut);
        out = put(out, separator, separator_size);
      }
    } else {
      for (const Cut& cut : cuts_) {
        out = put(out, text + std::min(cut.start, size), field_size(cut, size));
        out = put(out, separator, separator_size);
      }
    }
    // The separator after the last field gives way to the line end.
    if (!cuts_.empty()) out -= separator_size;
    return put(out, line_end_.data(), line_end_.size());
  }

  // Copies the field of `cut` from a line of `size` bytes that holds it whole.
  static char* put_whole(char* out, const char* text, std::size_t size, const Cut& cut) {
    const char* from = text + cut.start;
    if (cut.rest) return put(out, from, size - cut.start);
    return chunked::put_as(out, from, cut.width, cut.copy);
  }

  static std::size_t field_size(const Cut& cut, std::size_t size) {
    if (cut.start >= size) return 0;
    const std::size_t left = size - cut.start;
    return cut.rest ? left : std::min(cut.width, left);
  }

  std::vector<Cut> cuts_;
  std::vector<Place> places_;  // for whole lines by chunks: one per column
  char separator_byte_ = 0;
  PaddedText separator_;
  PaddedText line_end_;
  bool with_counter_;
  bool runs_;  // whether runs of lines of one length are cut at constant strides
  std::size_t whole_from_ = 0;  // lines at least this long hold every column whole
  std::size_t fixed_bound_ = 0;
  std::size_t rest_columns_ = 0;
  std::size_t line_end_at_ = 0;  // where the line end goes in a whole line, after the counter
  std::size_t whole_size_ = 0;   // the output of a whole line, after the counter
  WholeLines whole_lines_ = WholeLines::by_field;
  platform::ByteShuffle shuffle_;
  platform::WideShuffle wide_;  // the same steps two at a time, or none
};

}  // namespace

Converted convert_lines(platform::ByteSource& data, platform::ByteSink& output,
                        const ColumnTable& table, std::string_view separator, bool with_counter,
                        const ConvertOptions& options) {
  // Planning the shuffles costs about a microsecond, more than they save on a file of a few
  // hundred lines: a source that says it is that small is cut by the copy plan alone.
  const std::uint64_t size = data.size_hint();
  const bool shuffle = options.shuffle && size >= kShuffleFrom;
  const LineCutter cutter(table, separator, with_counter, options.line_end, shuffle,
                          options.wide_shuffle, options.runs);
  io::LineReader reader(data, options.read_block);
  io::BlockWriter writer(output, options.write_block, cutter.output_bound(size));
  RecordNumber record;
  return stream_lines(
      reader, writer,
      [&](char* out, char* limit) { return cutter.write_buffered(reader, record, out, limit); },
      [&](std::string_view line) {
        if (with_counter) record.increment();
        const std::size_t bound = cutter.bound(line.size());
        if (platform::Error error = writer.make_room(bound); error != 0) return error;
        if (bound > writer.available()) return cutter.write_pieces(line, record, writer);
        writer.advance(cutter.write(line, record, writer.cursor()));
        return platform::Error{0};
      },
      [] {});
}

}  // namespace flat
