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

// The conversion: split into lines, cut each field, join.
inline std::string convert(const std::vector<Column>& columns, const std::string& data,
                           const std::string& separator, bool with_counter,
                           const std::string& line_end = "\n") {
  const std::string text = text_mode(data);
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t lf = text.find('\n', from);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (with_counter) out += std::to_string(k + 1) + ";";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += separator;
      const Column& c = columns[i];
      if (c.start < 0 || static_cast<std::size_t>(c.start) >= line.size()) continue;
      if (c.width < 0)
        out += line.substr(static_cast<std::size_t>(c.start));
      else
        out += line.substr(static_cast<std::size_t>(c.start), static_cast<std::size_t>(c.width));
    }
    out += line_end;
  }
  return out;
}

}  // namespace flat::reference

#endif  // FLATCSV_TESTS_REFERENCE_REFERENCE_H_
