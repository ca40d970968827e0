#include "convert/convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace flat {
namespace {

// One column, decided once per layout: the field is line[start, start + width), or the rest of
// the line from start when `rest` is set. A column that starts below 0 never holds any bytes.
struct Cut {
  std::size_t start;
  std::size_t width;
  bool rest;
};

// The copy plan for one layout and separator, and the per-line work that follows it.
class LineCutter {
 public:
  LineCutter(const ColumnTable& table, std::string_view separator, bool with_counter,
             std::string_view line_end)
      : separator_(separator), line_end_(line_end), with_counter_(with_counter) {
    cuts_.reserve(static_cast<std::size_t>(table.count));
    fixed_bound_ = kCounterBound + line_end.size();
    for (int i = 0; i < table.count; ++i) {
      const ColumnSpec& spec = table.entries[i];
      Cut cut{0, 0, false};
      if (spec.start >= 0) {
        cut.start = static_cast<std::size_t>(spec.start);
        cut.rest = spec.width < 0;
        cut.width = cut.rest ? 0 : static_cast<std::size_t>(spec.width);
        whole_from_ = std::max(whole_from_, cut.start + cut.width);
      }
      if (cut.rest) ++rest_columns_;
      fixed_bound_ += cut.width + (i > 0 ? separator.size() : 0);
      cuts_.push_back(cut);
    }
  }

  // The most bytes that the output line for a data line of `size` bytes can take.
  std::size_t bound(std::size_t size) const {
    if (rest_columns_ == 0) return fixed_bound_;
    if (size > (SIZE_MAX - fixed_bound_) / rest_columns_) return SIZE_MAX;
    return fixed_bound_ + rest_columns_ * size;
  }

  // Writes the output line for `line` at `out`, which has room for bound(line.size()) bytes, and
  // returns the end of what it wrote.
  char* write(std::string_view line, std::uint64_t record, char* out) const {
    if (with_counter_) {
      out = write_decimal(record, out);
      *out++ = ';';
    }
    const char* text = line.data();
    const std::size_t size = line.size();
    if (size >= whole_from_) {
      // Every column lies inside the line: no clipping.
      for (std::size_t i = 0; i < cuts_.size(); ++i) {
        const Cut& cut = cuts_[i];
        if (i > 0) out = copy(separator_.data(), separator_.size(), out);
        out = copy(text + cut.start, cut.rest ? size - cut.start : cut.width, out);
      }
    } else {
      for (std::size_t i = 0; i < cuts_.size(); ++i) {
        if (i > 0) out = copy(separator_.data(), separator_.size(), out);
        out = copy(text + std::min(cuts_[i].start, size), field_size(cuts_[i], size), out);
      }
    }
    return copy(line_end_.data(), line_end_.size(), out);
  }

  // Writes the same output line piece by piece through `writer`, for a line too long to be
  // gathered in one block.
  platform::Error write_pieces(std::string_view line, std::uint64_t record,
                               io::BlockWriter& writer) const {
    platform::Error error = 0;
    if (with_counter_) {
      char digits[kCounterBound];
      char* end = write_decimal(record, digits);
      *end++ = ';';
      error = writer.append(digits, static_cast<std::size_t>(end - digits));
    }
    for (std::size_t i = 0; i < cuts_.size() && error == 0; ++i) {
      if (i > 0) error = writer.append(separator_.data(), separator_.size());
      const std::size_t start = std::min(cuts_[i].start, line.size());
      if (error == 0) error = writer.append(line.data() + start, field_size(cuts_[i], line.size()));
    }
    if (error == 0) error = writer.append(line_end_.data(), line_end_.size());
    return error;
  }

 private:
  // The record number and its ";": at most 20 digits for a 64-bit count, and one byte.
  static constexpr std::size_t kCounterBound = 21;

  static std::size_t field_size(const Cut& cut, std::size_t size) {
    if (cut.start >= size) return 0;
    const std::size_t left = size - cut.start;
    return cut.rest ? left : std::min(cut.width, left);
  }

  static char* copy(const char* from, std::size_t size, char* out) {
    std::memcpy(out, from, size);
    return out + size;
  }

  static char* write_decimal(std::uint64_t value, char* out) {
    char digits[20];
    char* p = digits + sizeof digits;
    do {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    return copy(p, static_cast<std::size_t>(digits + sizeof digits - p), out);
  }

  std::vector<Cut> cuts_;
  std::string_view separator_;
  std::string_view line_end_;
  bool with_counter_;
  std::size_t whole_from_ = 0;  // lines at least this long hold every column whole
  std::size_t fixed_bound_ = 0;
  std::size_t rest_columns_ = 0;
};

}  // namespace

Converted convert_lines(platform::ByteSource& data, platform::ByteSink& output,
                        const ColumnTable& table, std::string_view separator, bool with_counter,
                        const ConvertOptions& options) {
  const LineCutter cutter(table, separator, with_counter, options.line_end);
  io::LineReader reader(data, options.read_block);
  io::BlockWriter writer(output, options.write_block);
  std::uint64_t record = 0;
  for (;;) {
    std::string_view line;
    switch (reader.next(&line)) {
      case io::LineReader::Next::line:
        break;
      case io::LineReader::Next::more:
      case io::LineReader::Next::too_long:
        // Every complete line goes out before the next wait for input.
        if (platform::Error error = writer.flush(); error != 0)
          return {Converted::write_failed, error};
        if (platform::Error error = reader.fill(); error != 0)
          return {Converted::read_failed, error};
        continue;
      case io::LineReader::Next::end:
        if (platform::Error error = writer.flush(); error != 0)
          return {Converted::write_failed, error};
        return {Converted::ok, 0};
    }
    ++record;
    const std::size_t bound = cutter.bound(line.size());
    if (bound > writer.available()) {
      if (platform::Error error = writer.flush(); error != 0)
        return {Converted::write_failed, error};
    }
    platform::Error error = 0;
    if (bound <= writer.available())
      writer.advance(cutter.write(line, record, writer.cursor()));
    else
      error = cutter.write_pieces(line, record, writer);
    if (error != 0) return {Converted::write_failed, error};
  }
}

}  // namespace flat
