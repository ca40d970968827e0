#include "layout/layout.h"

#include <cstring>
#include <string_view>

#include "io/line_reader.h"

namespace flat {
namespace {

// Layout files are small; this block holds many of their lines.
constexpr std::size_t kLayoutBlock = 4096;

// Splits one layout line into fields the way a character stream reads them with a bounded
// getline: each read stores at most capacity - 1 characters and stops at the separator (which
// it consumes) or at the end of the line. A read that finds its field too long, or that reaches
// the end of the line, leaves the stream spent: every later read yields empty text.
class FieldScanner {
 public:
  FieldScanner(std::string_view text, char separator) : rest_(text), separator_(separator) {}

  std::string_view read(std::size_t capacity) {
    if (spent_) return {};
    const std::size_t limit = capacity - 1;
    for (std::size_t i = 0;; ++i) {
      if (i == rest_.size()) {
        spent_ = true;
        return rest_;
      }
      if (rest_[i] == separator_) {
        std::string_view field = rest_.substr(0, i);
        rest_.remove_prefix(i + 1);
        return field;
      }
      if (i == limit) {
        spent_ = true;
        return rest_.substr(0, i);
      }
    }
  }

 private:
  std::string_view rest_;
  char separator_;
  bool spent_ = false;
};

// Reads a number as the C library's atoi does: leading white space, an optional sign, then
// decimal digits up to the first other character; no digits give 0. The text has at most three
// characters, so the value cannot overflow.
std::int32_t read_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

void parse_line(std::string_view line, char separator, ColumnSpec* spec) {
  // The line's text ends at its first NUL.
  if (const void* nul = std::memchr(line.data(), '\0', line.size()); nul != nullptr)
    line = line.substr(0, static_cast<const char*>(nul) - line.data());
  FieldScanner fields(line, separator);
  std::string_view name = fields.read(sizeof spec->name);
  std::string_view start = fields.read(4);
  std::string_view width = fields.read(4);
  std::memcpy(spec->name, name.data(), name.size());
  spec->name[name.size()] = '\0';
  spec->start = read_number(start);
  spec->width = read_number(width);
}

}  // namespace

LayoutRead read_layout(platform::ByteSource& source, char separator, ColumnTable* table) {
  table->count = 0;
  io::LineReader reader(source, kLayoutBlock, kMaxLayoutLine);
  for (;;) {
    std::string_view line;
    switch (reader.next(&line)) {
      case io::LineReader::Next::more:
        if (platform::Error error = reader.fill(); error != 0)
          return {LayoutRead::read_failed, error};
        continue;
      case io::LineReader::Next::too_long:
      case io::LineReader::Next::end:
        return {LayoutRead::ok, 0};
      case io::LineReader::Next::line:
        break;
    }
    if (line.size() > static_cast<std::size_t>(kMaxLayoutLine)) return {LayoutRead::ok, 0};
    if (table->count == ColumnTable::kCapacity) return {LayoutRead::too_many_columns, 0};
    parse_line(line, separator, &table->entries[table->count]);
    ++table->count;
  }
}

LayoutRead read_layout(const char* layout_path, char separator, ColumnTable* table,
                       platform::FileId* id) {
  table->count = 0;
  platform::ReadableFile file;
  if (platform::Error error = file.open(layout_path); error != 0)
    return {LayoutRead::open_failed, error};
  if (id != nullptr) {
    if (platform::Error error = file.id(id); error != 0) return {LayoutRead::open_failed, error};
  }
  return read_layout(file, separator, table);
}

}  // namespace flat
