#include "convert/format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/block_writer.h"
#include "io/line_reader.h"

namespace flat {
namespace {

constexpr char kQuote = '"';

// Short pieces are copied as one fixed-size chunk of kChunk or 2 * kChunk bytes, and the output
// cursor then moves on by the piece's real size, as the plain conversion copies them: a
// fixed-size copy is a couple of register moves where a copy of a variable size is a library
// call. It relies on the slack that the line reader keeps readable past every line and the block
// writer keeps writable past its room.
constexpr std::size_t kChunk = 16;
static_assert(2 * kChunk <= io::LineReader::kSlack && 2 * kChunk <= io::BlockWriter::kSlack);

inline char* copy_chunked(char* out, const char* from, std::size_t size) {
  if (size <= kChunk)
    std::memcpy(out, from, kChunk);
  else if (size <= 2 * kChunk)
    std::memcpy(out, from, 2 * kChunk);
  else
    std::memcpy(out, from, size);
  return out + size;
}

// Output straight into the block writer's buffer, which has room for the whole line. Every piece
// must be followed by 2 * kChunk readable bytes.
struct BufferOut {
  char* at;
  void bytes(const char* data, std::size_t size) { at = copy_chunked(at, data, size); }
  void byte(char c) { *at++ = c; }
};

// Output through the block writer's append(), for the header and for a line too long to be
// gathered in one block; keeps the first error.
struct AppendOut {
  io::BlockWriter& writer;
  platform::Error error = 0;
  void bytes(const char* data, std::size_t size) {
    if (error == 0) error = writer.append(data, size);
  }
  void byte(char c) { bytes(&c, 1); }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Narrows text[begin, end) to its part without leading and trailing blanks. Padding is mostly
// spaces, so runs of eight spaces are stepped over a word at a time.
void trim(const char* text, std::size_t* begin, std::size_t* end) {
  constexpr std::uint64_t kEightSpaces = 0x2020202020202020ULL;
  const auto eight_spaces_at = [text](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, text + at, sizeof word);
    return word == kEightSpaces;
  };
  std::size_t b = *begin, e = *end;
  while (e - b >= 8 && eight_spaces_at(e - 8)) e -= 8;
  while (e > b && is_blank(text[e - 1])) --e;
  while (e - b >= 8 && eight_spaces_at(b)) b += 8;
  while (b < e && is_blank(text[b])) ++b;
  *begin = b;
  *end = e;
}

// Which fields a CSV reader could not split back out of the output for one separator.
class Quoting {
 public:
  explicit Quoting(std::string_view separator) : separator_(separator) {
    std::memset(special_, 0, sizeof special_);
    special_[static_cast<unsigned char>(kQuote)] = true;
    special_[static_cast<unsigned char>('\r')] = true;
    special_[static_cast<unsigned char>('\n')] = true;
    if (separator.size() == 1) special_[static_cast<unsigned char>(separator[0])] = true;
    // The shifts k at which the separator overlaps itself: its last n - k bytes are its first
    // n - k. Only then can a field's last k bytes, which are the separator's first k, run into
    // the separator after the field and form the separator early.
    for (std::size_t k = 1; k < separator.size(); ++k)
      if (separator.substr(k) == separator.substr(0, separator.size() - k)) shifts_.push_back(k);
  }

  // Whether any field cut from `line` may need quotes: each such field holds a double quote, a
  // CR or the separator's first byte (a line holds no LF: that ends it), so a line without them
  // is written without a look at its fields.
  bool may_need(std::string_view line) const {
    return std::memchr(line.data(), kQuote, line.size()) != nullptr ||
           std::memchr(line.data(), '\r', line.size()) != nullptr ||
           (!separator_.empty() &&
            std::memchr(line.data(), separator_[0], line.size()) != nullptr);
  }

  // Whether `field` must be quoted; `followed` says that the separator comes after it.
  bool needs(std::string_view field, bool followed) const {
    for (const char c : field)
      if (special_[static_cast<unsigned char>(c)]) return true;
    if (separator_.size() <= 1) return false;
    if (field.find(separator_) != std::string_view::npos) return true;
    if (followed) {
      for (const std::size_t k : shifts_)
        if (k <= field.size() && field.substr(field.size() - k) == separator_.substr(0, k))
          return true;
    }
    return false;
  }

 private:
  std::string separator_;
  bool special_[256];  // bytes that a field cannot hold unquoted
  std::vector<std::size_t> shifts_;
};

// Text followed by 2 * kChunk readable bytes, so that BufferOut may copy it in chunks.
class PaddedText {
 public:
  explicit PaddedText(std::string_view text) : text_(text), size_(text.size()) {
    text_.append(2 * kChunk, '\0');
  }
  const char* data() const { return text_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::string text_;  // the text, then 2 * kChunk zero bytes
  std::size_t size_;
};

// One column, decided once per layout: the field is line[start, start + width), or the rest of
// the line from start when `rest` is set. A column that starts below 0 never holds any bytes.
struct Column {
  std::size_t start;
  std::size_t width;
  bool rest;
};

// The columns, options and separator of one conversion, and the work per line that follows them.
class FieldWriter {
 public:
  FieldWriter(const ColumnTable& table, std::string_view separator, const FormatOptions& options,
              std::string_view line_end)
      : separator_(separator),
        line_end_(line_end),
        quoting_(separator),
        trim_(options.trim),
        quote_(options.quote) {
    const std::size_t count = static_cast<std::size_t>(table.count);
    columns_.reserve(count);
    // A quoted field may double every byte and adds two quotes.
    const std::size_t factor = quote_ ? 2 : 1;
    const std::size_t quotes = quote_ ? 2 : 0;
    fixed_bound_ = line_end.size() + (count > 0 ? (count - 1) * separator.size() : 0);
    for (std::size_t i = 0; i < count; ++i) {
      const ColumnSpec& entry = table.entries[i];
      Column column{0, 0, false};
      if (entry.start >= 0) {
        column.start = static_cast<std::size_t>(entry.start);
        column.rest = entry.width < 0;
        column.width = column.rest ? 0 : static_cast<std::size_t>(entry.width);
      }
      if (column.rest) rest_factor_ += factor;
      fixed_bound_ += column.width * factor + quotes;
      columns_.push_back(column);
    }
  }

  // The most bytes that write_line() can give for a data line of `size` bytes.
  std::size_t bound(std::size_t size) const {
    if (rest_factor_ == 0) return fixed_bound_;
    if (size > (SIZE_MAX - fixed_bound_) / rest_factor_) return SIZE_MAX;
    return fixed_bound_ + rest_factor_ * size;
  }

  // Writes the names of `table`'s columns as one line.
  template <typename Out>
  void write_header(const ColumnTable& table, Out& out) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) write_separator(out);
      const char* name = table.entries[i].name;
      write_field(name, 0, std::strlen(name), i + 1 < columns_.size(), true, out);
    }
    out.bytes(line_end_.data(), line_end_.size());
  }

  // Writes the output line for `line`, which comes from the line reader (with readable slack
  // after it).
  template <typename Out>
  void write_line(std::string_view line, Out& out) const {
    const char* text = line.data();
    const std::size_t size = line.size();
    const bool may_quote = quote_ && quoting_.may_need(line);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) write_separator(out);
      const Column& column = columns_[i];
      std::size_t begin = std::min(column.start, size);
      std::size_t end = column.rest ? size : begin + std::min(column.width, size - begin);
      write_field(text, begin, end, i + 1 < columns_.size(), may_quote, out);
    }
    out.bytes(line_end_.data(), line_end_.size());
  }

 private:
  template <typename Out>
  void write_separator(Out& out) const {
    if (separator_.size() == 1)
      out.byte(*separator_.data());
    else
      out.bytes(separator_.data(), separator_.size());
  }

  // Writes text[begin, end) as one field; `followed` says that a separator comes after it, and
  // `may_quote` that it may need quotes.
  template <typename Out>
  void write_field(const char* text, std::size_t begin, std::size_t end, bool followed,
                   bool may_quote, Out& out) const {
    if (trim_) trim(text, &begin, &end);
    const std::string_view field(text + begin, end - begin);
    // A lone empty field would leave its line blank, which CSV readers skip.
    const bool quoted = quote_ && ((may_quote && quoting_.needs(field, followed)) ||
                                   (field.empty() && columns_.size() == 1));
    if (!quoted) {
      out.bytes(field.data(), field.size());
      return;
    }
    out.byte(kQuote);
    std::string_view rest = field;
    for (;;) {
      const void* found = std::memchr(rest.data(), kQuote, rest.size());
      if (found == nullptr) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - rest.data());
      // The segment up to and with the quote, then the quote again.
      out.bytes(rest.data(), at + 1);
      out.byte(kQuote);
      rest.remove_prefix(at + 1);
    }
    out.bytes(rest.data(), rest.size());
    out.byte(kQuote);
  }

  std::vector<Column> columns_;
  PaddedText separator_;
  PaddedText line_end_;
  Quoting quoting_;
  bool trim_;
  bool quote_;
  std::size_t fixed_bound_ = 0;
  std::size_t rest_factor_ = 0;  // bound() grows by this many bytes per byte of the line
};

// Converts the complete lines that the reader holds into out, as long as they fit before limit,
// and returns the end of what it wrote.
char* write_buffered_lines(io::LineReader& reader, const FieldWriter& fields, char* out,
                           char* const limit) {
  reader.take_lines([&](std::string_view line) {
    if (fields.bound(line.size()) > static_cast<std::size_t>(limit - out)) return false;
    BufferOut to{out};
    fields.write_line(line, to);
    out = to.at;
    return true;
  });
  return out;
}

}  // namespace

const char* separator_problem(const FormatOptions& options, std::string_view separator) {
  if (!options.quote) return nullptr;
  if (separator.empty()) return "is empty";
  if (separator.find(kQuote) != std::string_view::npos) return "holds a double quote";
  if (separator.find('\r') != std::string_view::npos) return "holds a CR";
  if (separator.find('\n') != std::string_view::npos) return "holds a LF";
  return nullptr;
}

Converted convert_formatted(platform::ByteSource& data, platform::ByteSink& output,
                            const ColumnTable& table, std::string_view separator,
                            const FormatOptions& options, const ConvertOptions& conversion) {
  const std::string_view line_end = options.crlf ? "\r\n" : conversion.line_end;
  // CR LF alone changes only the line end, which the plain conversion takes as it is.
  if (!options.header && !options.trim && !options.quote) {
    ConvertOptions with_line_end = conversion;
    with_line_end.line_end = line_end;
    return convert_lines(data, output, table, separator, false, with_line_end);
  }
  const FieldWriter fields(table, separator, options, line_end);
  io::LineReader reader(data, conversion.read_block);
  io::BlockWriter writer(output, conversion.write_block);
  if (options.header) {
    AppendOut out{writer};
    fields.write_header(table, out);
    if (out.error != 0) return {Converted::write_failed, out.error};
  }
  for (;;) {
    // The lines that end before the output's next block boundary, in one pass over the
    // buffered data.
    writer.advance(write_buffered_lines(reader, fields, writer.cursor(),
                                        writer.cursor() + writer.room_to_boundary()));

    // Then what the pass left: the line that crosses the boundary, the last line, or the end of
    // the buffered data.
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
    const std::size_t bound = fields.bound(line.size());
    if (bound > writer.available()) {
      if (platform::Error error = writer.flush(); error != 0)
        return {Converted::write_failed, error};
    }
    platform::Error error = 0;
    if (bound <= writer.available()) {
      BufferOut out{writer.cursor()};
      fields.write_line(line, out);
      writer.advance(out.at);
    } else {
      AppendOut out{writer};
      fields.write_line(line, out);
      error = out.error;
    }
    if (error == 0) error = writer.flush_to_boundary();
    if (error != 0) return {Converted::write_failed, error};
  }
}

}  // namespace flat
