#include "layout/layout.h"

#include <cstring>
#include <string_view>

#include "ascii.h"
#include "io/line_reader.h"

namespace flat {
namespace {

// Layout files are small; this block holds many of their lines.
constexpr std::size_t kLayoutBlock = 4096;

// Splits one layout line into fields the way a character stream reads them with a bounded
// getline: each read stores at most `most` characters and stops at the separator (which it
// consumes) or at the end of the line. A read that finds its field too long, or that reaches the
// end of the line, leaves the stream spent: every later read yields empty text.
class FieldScanner {
 public:
  FieldScanner(std::string_view text, char separator) : rest_(text), separator_(separator) {}

  LayoutField read(std::size_t most) {
    if (spent_) return {{}, LayoutField::not_read};
    for (std::size_t i = 0;; ++i) {
      if (i == rest_.size()) {
        spent_ = true;
        return {rest_, LayoutField::line_end};
      }
      if (rest_[i] == separator_) {
        std::string_view field = rest_.substr(0, i);
        rest_.remove_prefix(i + 1);
        return {field, LayoutField::separator};
      }
      if (i == most) {
        spent_ = true;
        return {rest_.substr(0, i), LayoutField::cut};
      }
    }
  }

 private:
  std::string_view rest_;
  char separator_;
  bool spent_ = false;
};

// Reads one column line into `entry` and tells `observer`, if any, what it met.
void parse_line(std::string_view raw, std::int64_t number, char separator, ColumnSpec* entry,
                LayoutObserver* observer) {
  // The line's text ends at its first NUL.
  std::string_view line = raw;
  const void* nul = std::memchr(raw.data(), '\0', raw.size());
  if (nul != nullptr) line = raw.substr(0, static_cast<const char*>(nul) - raw.data());
  FieldScanner fields(line, separator);
  const LayoutField name = fields.read(kMaxLayoutName);
  const LayoutField start = fields.read(kMaxLayoutNumber);
  const LayoutField width = fields.read(kMaxLayoutNumber);
  std::memcpy(entry->name, name.text.data(), name.text.size());
  entry->name[name.text.size()] = '\0';
  entry->start = read_layout_number(start.text).value;
  entry->width = read_layout_number(width.text).value;
  if (observer != nullptr)
    observer->line({number, raw, nul != nullptr, line, name, start, width, *entry});
}

// Counts the lines that follow the point where the reading ended, for an observer.
Status count_rest(io::LineReader& reader, std::int64_t* lines) {
  for (;;) {
    std::string_view line;
    std::uint64_t length = 0;
    switch (reader.next(&line)) {
      case io::LineReader::Next::line:
        ++*lines;
        continue;
      case io::LineReader::Next::too_long:
        if (Status status = reader.skip_line(&length); !status.ok()) return status;
        ++*lines;
        continue;
      case io::LineReader::Next::more:
        if (Status status = reader.fill(); !status.ok()) return status;
        continue;
      case io::LineReader::Next::end:
      case io::LineReader::Next::bad_word:  // (records of descriptor words: never in text)
        return {};
    }
  }
}

Status finished(std::int64_t lines) {
  return lines > ColumnTable::kCapacity ? Status::too_many_columns(lines) : Status();
}

}  // namespace

LayoutNumber read_layout_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t first = i;
  std::int32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  return {negative ? -value : value, i > first};
}

Status read_layout(platform::ByteSource& source, char separator, ColumnTable* table,
                   LayoutObserver* observer) {
  table->count = 0;
  io::LineReader reader(source, io::Framing{}, kLayoutBlock, kMaxLayoutLine);
  std::int64_t lines = 0;
  ColumnSpec spare;  // receives the lines past the table's capacity, which are only counted
  for (;;) {
    std::string_view line;
    std::uint64_t long_line = 0;  // the length of a line too long to be read, or 0
    switch (reader.next(&line)) {
      case io::LineReader::Next::more:
        if (Status status = reader.fill(); !status.ok()) return status;
        continue;
      case io::LineReader::Next::end:
      case io::LineReader::Next::bad_word:  // (records of descriptor words: never in text)
        return finished(lines);
      case io::LineReader::Next::too_long:
        long_line = kMaxLayoutLine + 1;
        // Only an observer needs the line's length and the lines after it.
        if (observer != nullptr) {
          if (Status status = reader.skip_line(&long_line); !status.ok()) return status;
        }
        break;
      case io::LineReader::Next::line:
        if (line.size() > static_cast<std::size_t>(kMaxLayoutLine)) long_line = line.size();
        break;
    }
    if (long_line != 0) {
      if (observer != nullptr) {
        std::int64_t ignored = 0;
        if (Status status = count_rest(reader, &ignored); !status.ok()) return status;
        observer->stopped(lines + 1, long_line, ignored);
      }
      return finished(lines);
    }
    ++lines;
    if (table->count < ColumnTable::kCapacity)
      parse_line(line, lines, separator, &table->entries[table->count++], observer);
    else if (observer != nullptr)
      parse_line(line, lines, separator, &spare, observer);
  }
}

Status read_layout(const char* layout_path, char separator, ColumnTable* table,
                   platform::FileId* id, LayoutObserver* observer) {
  table->count = 0;
  platform::ReadableFile file(FileRole::layout);
  if (Status status = file.open(layout_path); !status.ok()) return status;
  if (id != nullptr) {
    if (Status status = file.id(id); !status.ok()) return status;
  }
  return read_layout(file, separator, table, observer);
}

}  // namespace flat
