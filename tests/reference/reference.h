// Plain reference models of the layout reader and of the line conversion, written the obvious
// way on standard streams and strings, for differential tests and fuzzers. They favour clarity
// over speed and share no code with the library.
#ifndef FLATCSV_TESTS_REFERENCE_REFERENCE_H_
#define FLATCSV_TESTS_REFERENCE_REFERENCE_H_

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace flat::reference {

struct Column {
  std::string name;
  int start = 0;
  int width = 0;
  friend bool operator==(const Column&, const Column&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Column& c) {
    return out << '{' << '"' << c.name << '"' << ", " << c.start << ", " << c.width << '}';
  }
};

struct Layout {
  std::vector<Column> columns;
  bool too_many = false;  // a 256th column line was met
};

// The bytes as Windows text mode delivers them: everything from the first Ctrl-Z on is gone,
// and each CR LF pair becomes a LF.
inline std::string text_mode(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\x1a'));
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The layout reader, on istream::getline and atoi.
inline Layout read_layout(const std::string& bytes, char separator = ';') {
  std::istringstream file(text_mode(bytes));
  Layout layout;
  char line[60];
  while (file.getline(line, sizeof line)) {
    std::istringstream fields{std::string(line)};  // the text ends at a NUL
    char name[50] = "";
    char start[4] = "";
    char width[4] = "";
    fields.getline(name, sizeof name, separator);
    fields.getline(start, sizeof start, separator);
    fields.getline(width, sizeof width, separator);
    if (layout.columns.size() == 255) {
      layout.too_many = true;
      break;
    }
    layout.columns.push_back({name, std::atoi(start), std::atoi(width)});
  }
  return layout;
}

// The lines of a data file in text mode, without their line ends.
inline std::vector<std::string> lines_of(const std::string& data) {
  const std::string text = text_mode(data);
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t lf = text.find('\n', from);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  return lines;
}

// The records of data that is `length`-byte records without line ends: every `length` bytes,
// whatever they hold, and a shorter last one.
inline std::vector<std::string> records_of(const std::string& data, std::size_t length) {
  std::vector<std::string> records;
  for (std::size_t from = 0; from < data.size(); from += length)
    records.push_back(data.substr(from, length));
  return records;
}

// The field of column `c` in `line`.
inline std::string field_of(const Column& c, const std::string& line) {
  if (c.start < 0 || static_cast<std::size_t>(c.start) >= line.size()) return "";
  if (c.width < 0) return line.substr(static_cast<std::size_t>(c.start));
  return line.substr(static_cast<std::size_t>(c.start), static_cast<std::size_t>(c.width));
}

// The conversion: split into lines, cut each field, join; the record number first, with the
// separator after it (flatcsvcpt's is ";").
inline std::string convert(const std::vector<Column>& columns, const std::string& data,
                           const std::string& separator, bool with_record_number,
                           const std::string& line_end = "\n") {
  const std::vector<std::string> lines = lines_of(data);
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (with_record_number) out += std::to_string(k + 1) + separator;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += separator;
      out += field_of(columns[i], lines[k]);
    }
    out += line_end;
  }
  return out;
}

// The tool's shaped output, the obvious way: the plain conversion's fields, trimmed of spaces and
// tabs, quoted where a CSV reader that splits at the separator would not get them back.
struct Format {
  bool header = false;
  bool trim = false;
  bool quote = false;
  bool number = false;  // the record number first, as a field that the separator always follows
  std::size_t record_length = 0;  // the data is records of this many bytes; 0 for text lines
};

// Whether a reader that splits a line at the first separator after the start of `field` gets
// `field` back whole: the separator must not begin inside the field, also not where the field's
// end and the separator after it (if any) run together.
inline bool splits_back(const std::string& field, const std::string& separator, bool followed) {
  if (separator.empty()) return true;
  const std::string joined = followed ? field + separator : field;
  const std::size_t found = joined.find(separator);
  return found == std::string::npos || found >= field.size();
}

inline std::string format_field(std::string field, const std::string& separator, bool followed,
                                const Format& format, bool alone) {
  if (format.trim) {
    const std::size_t first = field.find_first_not_of(" \t");
    const std::size_t last = field.find_last_not_of(" \t");
    field = first == std::string::npos ? "" : field.substr(first, last + 1 - first);
  }
  if (!format.quote) return field;
  const bool quoted = field.find_first_of("\"\r\n") != std::string::npos ||
                      !splits_back(field, separator, followed) || (alone && field.empty());
  if (!quoted) return field;
  std::string out = "\"";
  for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

inline std::string formatted(const std::vector<Column>& columns, const std::string& data,
                          const std::string& separator, const Format& format,
                          const std::string& line_end = "\n") {
  // The record number (or its column's name) comes first, with the separator after it.
  const auto join = [&](const std::string& number, const std::vector<std::string>& fields) {
    const std::size_t count = fields.size() + (format.number ? 1 : 0);
    std::string line;
    if (format.number) line += format_field(number, separator, true, format, false) + separator;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += separator;
      line += format_field(fields[i], separator, i + 1 < fields.size(), format, count == 1);
    }
    return line + line_end;
  };
  std::string out;
  if (format.header) {
    std::vector<std::string> names;
    for (const Column& c : columns) names.push_back(c.name);
    out += join("CPTENR", names);
  }
  std::size_t record = 0;
  const std::vector<std::string> lines =
      format.record_length > 0 ? records_of(data, format.record_length) : lines_of(data);
  for (const std::string& line : lines) {
    std::vector<std::string> fields;
    for (const Column& c : columns) fields.push_back(field_of(c, line));
    out += join(std::to_string(++record), fields);
  }
  return out;
}

}  // namespace flat::reference

#endif  // FLATCSV_TESTS_REFERENCE_REFERENCE_H_
