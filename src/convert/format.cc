#include "convert/format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "convert/chunked_copy.h"
#include "convert/line_loop.h"
#include "io/block_writer.h"
#include "io/line_reader.h"
#include "platform/byte_mask.h"

namespace flat {
namespace {

constexpr char kQuote = '"';

using chunked::Copy;
using chunked::PaddedText;

// Output straight into the block writer's buffer, which has room for the whole line. Every piece
// must be followed by 2 * kChunk readable bytes.
struct BufferOut {
  char* at;
  void bytes(const char* data, std::size_t size) { at = chunked::put(at, data, size); }
  void byte(char c) { *at++ = c; }
  void field(const char* data, std::size_t size, Copy copy) {
    at = chunked::put_as(at, data, size, copy);
  }
};

// Output through the block writer's append(), for the header and for a line too long to be
// gathered in one block; keeps the first error.
struct AppendOut {
  io::BlockWriter* writer;
  platform::Error error = 0;
  void bytes(const char* data, std::size_t size) {
    if (error == 0) error = writer->append(data, size);
  }
  void byte(char c) { bytes(&c, 1); }
  void field(const char* data, std::size_t size, Copy) { bytes(data, size); }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Narrows text[*begin, *end) to its part without leading and trailing blanks, byte by byte.
void trim_bytes(const char* text, std::size_t* begin, std::size_t* end) {
  while (*end > *begin && is_blank(text[*end - 1])) --*end;
  while (*begin < *end && is_blank(text[*begin])) ++*begin;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kSpaces = kOnes * ' ';

inline std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The bytes of a word that hold the first `n` bytes of memory, n < 8 (little end first).
inline std::uint64_t first_bytes(std::size_t n) { return (std::uint64_t{1} << (8 * n)) - 1; }

// In a word XORed with spaces, every space is a zero byte: the zero bytes at its high end are
// the spaces that end those 8 bytes of memory, the zero bytes at its low end the spaces that
// begin them (little end first).
inline std::size_t trailing_spaces(std::uint64_t x) {
  return static_cast<std::size_t>(std::countl_zero(x)) / 8;
}
inline std::size_t leading_spaces(std::uint64_t x) {
  return static_cast<std::size_t>(std::countr_zero(x)) / 8;
}

// Where the bytes of text[begin, end) that are not spaces end, or begin if there are none. The
// words that end at `end` are looked at all, and the nearest one that is not all spaces kept,
// without a branch on the data: the number of words is the field's width over 8, the same on
// every line that holds the field whole. Reads up to 8 bytes past `end`. Little-endian only.
inline std::size_t end_of_non_spaces(const char* text, std::size_t begin, std::size_t end) {
  const std::size_t words = (end - begin) / 8;
  std::size_t at = end;
  for (std::size_t j = words; j-- > 0;) {
    const std::size_t word = end - 8 * (j + 1);
    if (load_word(text + word) != kSpaces) at = word;
  }
  if (at != end) return at + 8 - trailing_spaces(load_word(text + at) ^ kSpaces);
  // All spaces but perhaps the bytes before the words; the bytes past them count as spaces.
  const std::uint64_t head =
      (load_word(text + begin) ^ kSpaces) & first_bytes(end - begin - 8 * words);
  return head == 0 ? begin : begin + 8 - trailing_spaces(head);
}

// Where the bytes of text[begin, end) that are not spaces begin, or end if there are none: as
// above, from the other end.
inline std::size_t first_non_space(const char* text, std::size_t begin, std::size_t end) {
  const std::size_t words = (end - begin) / 8;
  std::size_t at = end;
  for (std::size_t j = words; j-- > 0;) {
    const std::size_t word = begin + 8 * j;
    if (load_word(text + word) != kSpaces) at = word;
  }
  if (at != end) return at + leading_spaces(load_word(text + at) ^ kSpaces);
  const std::size_t tail = begin + 8 * words;
  const std::uint64_t rest = (load_word(text + tail) ^ kSpaces) & first_bytes(end - tail);
  return rest == 0 ? end : tail + leading_spaces(rest);
}

// Narrows text[*begin, *end) of a line to its part without leading and trailing blanks. An end
// whose byte is above ' ', as the start of a left-aligned text or the end of a right-aligned
// number, needs no look; the other end is found a word at a time (padding is spaces), and only
// where a tab stands there does the rest go byte by byte. Reads up to 8 bytes past *end, which
// the line reader's slack allows.
inline void trim_line_field(const char* text, std::size_t* begin, std::size_t* end) {
  if constexpr (std::endian::native != std::endian::little) {
    trim_bytes(text, begin, end);
  } else {
    std::size_t b = *begin, e = *end;
    if (b == e) return;
    if (static_cast<unsigned char>(text[e - 1]) <= ' ') e = end_of_non_spaces(text, b, e);
    if (b < e && static_cast<unsigned char>(text[b]) <= ' ') b = first_non_space(text, b, e);
    if (b < e && (text[b] == '\t' || text[e - 1] == '\t')) trim_bytes(text, &b, &e);
    *begin = b;
    *end = e;
  }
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

// Tells which lines may hold a field that needs quotes: each such field holds a double quote, a
// CR or the separator's first byte (a line holds no LF: that ends it). The reader's buffered data
// is looked at a window of many lines at a time, in one pass for the three bytes: in a window
// without them no line is looked at again. The lines of a window that holds one are looked at
// one by one.
class QuoteScan {
 public:
  explicit QuoteScan(std::string_view separator)
      : first_(separator.empty() ? kQuote : separator[0]) {}

  // Starts over on the reader's buffered data, after a fill.
  void restart(std::string_view buffered) {
    end_ = buffered.data() + buffered.size();
    known_to_ = buffered.data();
    clean_ = false;
  }

  // Whether `line` holds one of the bytes; the lines must come in order from the buffered data.
  bool holds(std::string_view line) {
    const char* const line_end = line.data() + line.size();
    if (line_end > known_to_) {
      // The next window, from the line on.
      const char* to =
          line.data() + std::min(kWindow, static_cast<std::size_t>(end_ - line.data()));
      if (to < line_end) to = line_end;
      clean_ = !any(line.data(), to);
      known_to_ = to;
    }
    return !clean_ && any(line.data(), line_end);
  }

 private:
  static constexpr std::size_t kWindow = std::size_t{1} << 12;

  // Reads up to 15 bytes past `to`, which the line reader's slack allows.
  bool any(const char* from, const char* to) const {
    const auto size = static_cast<std::size_t>(to - from);
    return wide_ ? platform::Avx2ByteMask::any_of(from, size, kQuote, '\r', first_)
                 : platform::ByteMask::any_of(from, size, kQuote, '\r', first_);
  }

  bool wide_ = platform::has_wide_byte_mask();  // 32 bytes to a compare
  char first_;
  const char* end_ = nullptr;       // the end of the buffered data
  const char* known_to_ = nullptr;  // the end of the window looked at last
  bool clean_ = false;              // that window holds none of the bytes
};

// One column, decided once per layout: the field is line[start, start + width), or the rest of
// the line from start when `rest` is set. A column that starts below 0 never holds any bytes.
struct Column {
  std::size_t start;
  std::size_t width;
  bool rest;
  Copy copy;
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
    whole_in_chunks_ = count > 0 && separator.size() == 1;
    // A quoted field may double every byte and adds two quotes.
    const std::size_t factor = quote_ ? 2 : 1;
    const std::size_t quotes = quote_ ? 2 : 0;
    fixed_bound_ = line_end.size() + (count > 0 ? (count - 1) * separator.size() : 0);
    for (std::size_t i = 0; i < count; ++i) {
      const ColumnSpec& entry = table.entries[i];
      Column column{0, 0, false, Copy::chunk};
      if (entry.start >= 0) {
        column.start = static_cast<std::size_t>(entry.start);
        column.rest = entry.width < 0;
        column.width = column.rest ? 0 : static_cast<std::size_t>(entry.width);
      }
      // A field may be trimmed shorter, never longer: the column's width decides its copy.
      column.copy = column.rest ? Copy::bytes : chunked::copy_for(column.width);
      if (column.rest) rest_factor_ += factor;
      fixed_bound_ += column.width * factor + quotes;
      if (!column.rest) whole_from_ = std::max(whole_from_, column.start + column.width);
      if (column.rest || column.width > 2 * chunked::kChunk) whole_in_chunks_ = false;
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
    const std::size_t count = columns_.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) write_separator(separator_.data(), separator_.size(), out);
      const char* name = table.entries[i].name;
      std::size_t begin = 0, end = std::strlen(name);
      if (trim_) trim_bytes(name, &begin, &end);
      const std::string_view field(name + begin, end - begin);
      if (quote_ && (quoting_.needs(field, i + 1 < count) || (field.empty() && count == 1)))
        out = write_quoted(field, out);
      else
        out.bytes(field.data(), field.size());
    }
    out.bytes(line_end_.data(), line_end_.size());
  }

  // Writes the output line for `line`, which comes from the line reader (with readable slack
  // after it); `may_quote` says that a field of it may need quotes. kTrim and kQuote are the
  // options, fixed per instance so that the loop over the columns holds no test of them. `out`
  // comes and goes by value, so that the output cursor stays in a register.
  template <bool kTrim, bool kQuote, typename Out>
  Out write_line(std::string_view line, bool may_quote, Out out) const {
    // The members are read once: as far as the compiler knows, any byte stored into the output
    // could change them.
    const Column* const columns = columns_.data();
    const std::size_t count = columns_.size();
    // A line that holds no byte that asks for quotes, in a layout of more than one column, is
    // written as without the option: no field of it is quoted.
    if constexpr (kQuote) {
      if (!may_quote && count != 1) return write_line<kTrim, false>(line, false, out);
    }
    const char* const separator = separator_.data();
    const std::size_t separator_size = separator_.size();
    const char* text = line.data();
    const std::size_t size = line.size();
    // A line that holds every column whole needs no clipping of its fields.
    const bool whole = size >= whole_from_;
    if constexpr (!kQuote && std::is_same_v<Out, BufferOut>) {
      if (whole && whole_in_chunks_) return {write_whole<kTrim>(text, out.at)};
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) write_separator(separator, separator_size, out);
      const Column& column = columns[i];
      std::size_t begin, end;
      if (whole && !column.rest) {
        begin = column.start;
        end = begin + column.width;
      } else {
        begin = std::min(column.start, size);
        end = column.rest ? size : begin + std::min(column.width, size - begin);
      }
      if constexpr (kTrim) trim_line_field(text, &begin, &end);
      const std::string_view field(text + begin, end - begin);
      if constexpr (kQuote) {
        // A lone empty field would leave its line blank, which CSV readers skip.
        if ((may_quote && quoting_.needs(field, i + 1 < count)) || (field.empty() && count == 1)) {
          out = write_quoted(field, out);
          continue;
        }
      }
      out.field(field.data(), field.size(), column.copy);
    }
    out.bytes(line_end_.data(), line_end_.size());
    return out;
  }

 private:
  template <typename Out>
  static void write_separator(const char* separator, std::size_t size, Out& out) {
    if (size == 1)
      out.byte(*separator);
    else
      out.bytes(separator, size);
  }

  // Writes the output line for a line that holds every column whole, where whole_in_chunks_
  // says that every field can be copied as one double chunk, into `out`, and returns the end of
  // what it wrote; no field is quoted. The loop of write_line() without its tests per field:
  // of the clipping, the column's kind, the copy and the separator's size.
  template <bool kTrim>
  char* write_whole(const char* text, char* out) const {
    const Column* column = columns_.data();
    const Column* const last = column + columns_.size();
    const char separator = *separator_.data();
    for (;;) {
      std::size_t begin = column->start, end = begin + column->width;
      if constexpr (kTrim) trim_line_field(text, &begin, &end);
      std::memcpy(out, text + begin, 2 * chunked::kChunk);
      out += end - begin;
      if (++column == last) break;
      *out++ = separator;
    }
    return chunked::put(out, line_end_.data(), line_end_.size());
  }

  // Writes `field` between double quotes, each double quote in it doubled. By value, as
  // write_line() does.
  template <typename Out>
  static Out write_quoted(std::string_view field, Out out) {
    out.byte(kQuote);
    for (;;) {
      const void* found = std::memchr(field.data(), kQuote, field.size());
      if (found == nullptr) break;
      const std::size_t at =
          static_cast<std::size_t>(static_cast<const char*>(found) - field.data());
      // The segment up to and with the quote, then the quote again.
      out.bytes(field.data(), at + 1);
      out.byte(kQuote);
      field.remove_prefix(at + 1);
    }
    out.bytes(field.data(), field.size());
    out.byte(kQuote);
    return out;
  }

  std::vector<Column> columns_;
  PaddedText separator_;
  PaddedText line_end_;
  Quoting quoting_;
  bool trim_;
  bool quote_;
  std::size_t fixed_bound_ = 0;
  std::size_t rest_factor_ = 0;  // bound() grows by this many bytes per byte of the line
  std::size_t whole_from_ = 0;   // lines at least this long hold every column whole
  // Every column has a fixed width of at most 2 * kChunk, and the separator is one byte.
  bool whole_in_chunks_ = false;
};

// Converts the complete lines that the reader holds into out, as long as they fit before limit,
// and returns the end of what it wrote.
template <bool kTrim, bool kQuote>
char* write_buffered_lines(io::LineReader& reader, const FieldWriter& fields, QuoteScan& scan,
                           char* out, char* const limit) {
  reader.take_lines([&](std::string_view line) {
    if (fields.bound(line.size()) > static_cast<std::size_t>(limit - out)) return false;
    out = fields.write_line<kTrim, kQuote>(line, kQuote && scan.holds(line), BufferOut{out}).at;
    return true;
  });
  return out;
}

// The conversion's loop over the data, after the header, as the plain conversion runs it.
template <bool kTrim, bool kQuote>
Converted write_lines(io::LineReader& reader, io::BlockWriter& writer, const FieldWriter& fields,
                      QuoteScan& scan) {
  return stream_lines(
      reader, writer,
      [&](char* out, char* limit) {
        return write_buffered_lines<kTrim, kQuote>(reader, fields, scan, out, limit);
      },
      [&](std::string_view line) {
        const bool may_quote = kQuote && scan.holds(line);
        const std::size_t bound = fields.bound(line.size());
        if (platform::Error error = writer.make_room(bound); error != 0) return error;
        if (bound > writer.available())
          return fields.write_line<kTrim, kQuote>(line, may_quote, AppendOut{&writer}).error;
        writer.advance(
            fields.write_line<kTrim, kQuote>(line, may_quote, BufferOut{writer.cursor()}).at);
        return platform::Error{0};
      },
      [&] {
        if constexpr (kQuote) scan.restart(reader.buffered());
      });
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
    AppendOut out{&writer};
    fields.write_header(table, out);
    if (out.error != 0) return {Converted::write_failed, out.error};
  }
  QuoteScan scan(separator);
  if (options.trim)
    return options.quote ? write_lines<true, true>(reader, writer, fields, scan)
                         : write_lines<true, false>(reader, writer, fields, scan);
  return options.quote ? write_lines<false, true>(reader, writer, fields, scan)
                       : write_lines<false, false>(reader, writer, fields, scan);
}

}  // namespace flat
