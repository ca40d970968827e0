#include "check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"
#include "convert/call.h"
#include "convert/encoding.h"
#include "convert/messages.h"
#include "convert/numbers.h"
#include "convert/plan.h"
#include "convert/transcode.h"
#include "io/line_reader.h"
#include "io/record_words.h"
#include "layout/copybook.h"
#include "layout/layout.h"
#include "layout/layout_file.h"
#include "simd/padding.h"
#include "platform/file.h"
#include "report.h"
#include "schema/schema.h"
#include "standard_streams.h"

namespace flat::cli {
namespace {

// How many line numbers a finding lists before it says how many more there are.
constexpr std::size_t kListed = 5;
// Where a finding belongs when it is about no single layout line.
constexpr std::int64_t kWholeLayout = std::numeric_limits<std::int64_t>::max() - 1;
constexpr std::int64_t kData = std::numeric_limits<std::int64_t>::max();

// One thing a person should know before converting.
struct Finding {
  std::int64_t line;  // the layout line it is about, or kWholeLayout, or kData
  std::string text;   // one sentence
};

std::string number(std::int64_t value) { return std::to_string(value); }
std::string number(std::uint64_t value) { return std::to_string(value); }

// "1 line", "3 lines".
std::string count_of(std::int64_t n, const char* one, const char* many) {
  return number(n) + " " + (n == 1 ? one : many);
}

// How a finding names a column: bare when its name is a plain word, quoted otherwise.
std::string column_named(const ColumnSpec& column) {
  const std::string_view name(column.name);
  if (name.empty()) return "the column without a name";
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  return "column " + (plain ? std::string(name) : quoted(name));
}

// The line numbers at which something was met: how many, and the first few.
class LineList {
 public:
  void add(std::int64_t line) {
    if (first_.size() < kListed) first_.push_back(line);
    ++count_;
  }
  std::int64_t count() const { return count_; }
  std::int64_t first() const { return first_.empty() ? 0 : first_.front(); }

  // "line 4", "lines 3, 7 and 9", "lines 3, 7, 9, 10, 15 and 7 more"; with records, "record 4".
  std::string text(bool records = false) const {
    std::string out =
        count_ == 1 ? (records ? "record " : "line ") : (records ? "records " : "lines ");
    for (std::size_t i = 0; i < first_.size(); ++i) {
      if (i > 0) out += i + 1 == first_.size() && count_ == static_cast<std::int64_t>(first_.size())
                            ? " and "
                            : ", ";
      out += number(first_[i]);
    }
    if (count_ > static_cast<std::int64_t>(first_.size()))
      out += " and " + number(count_ - static_cast<std::int64_t>(first_.size())) + " more";
    return out;
  }

 private:
  std::vector<std::int64_t> first_;
  std::int64_t count_ = 0;
};

// The whole text of a field that the reader cut: from where the kept characters begin to the
// next separator or the end of the line's text.
std::string_view whole_field(std::string_view text, const LayoutField& field) {
  const std::string_view rest = text.substr(static_cast<std::size_t>(field.text.data() - text.data()));
  return rest.substr(0, rest.find(kLayoutSeparator));
}

// Listens to the layout reader and notes what it meets on each line.
class LayoutInspector final : public LayoutObserver {
 public:
  void line(const LayoutLine& line) override {
    const std::int64_t n = line.number;
    width_explained_.push_back(false);
    if (line.raw.empty()) {
      note(n, "the line is blank: it adds a column with an empty name, start 0 and width 0.");
      width_explained_.back() = true;
      return;
    }
    if (line.has_nul)
      note(n, "a NUL byte after " + count_of(static_cast<std::int64_t>(line.text.size()),
                                             "character", "characters") +
                  " ends the line's text: the rest of the line is not read.");
    if (line.name.end == LayoutField::cut) {
      const std::string most = number(std::uint64_t{kMaxLayoutName});
      note(n, "the name " + quoted(whole_field(line.text, line.name)) + " has " +
                  number(static_cast<std::int64_t>(whole_field(line.text, line.name).size())) +
                  " characters, more than " + most + ": it is cut to its first " + most +
                  ", and start and width read as 0.");
      width_explained_.back() = true;
      return;
    }
    if (line.name.text.empty() && !line.text.empty())
      note(n, "the column has no name.");
    if (line.name.end != LayoutField::separator) {
      note(n, "the line has no start and no width: both read as 0.");
      width_explained_.back() = true;
      return;
    }
    if (line.start.end == LayoutField::cut) {
      note(n, "the start " + quoted(whole_field(line.text, line.start)) +
                  " has more than " + number(std::uint64_t{kMaxLayoutNumber}) +
                  " characters: it reads as " + number(std::int64_t{line.column.start}) +
                  ", and the width is not read (0).");
      width_explained_.back() = true;
      return;
    }
    if (!read_layout_number(line.start.text).digits)
      note(n, line.start.text.empty()
                  ? std::string("the start is empty: it reads as 0.")
                  : "the start " + quoted(line.start.text) + " holds no digits: it reads as 0.");
    if (line.start.end != LayoutField::separator) {
      note(n, "the line has no width: it reads as 0.");
      width_explained_.back() = true;
      return;
    }
    if (line.width.end == LayoutField::cut) {
      note(n, "the width " + quoted(whole_field(line.text, line.width)) +
                  " has more than " + number(std::uint64_t{kMaxLayoutNumber}) +
                  " characters: it reads as " + number(std::int64_t{line.column.width}) + ".");
    } else if (!read_layout_number(line.width.text).digits) {
      note(n, line.width.text.empty()
                  ? std::string("the width is empty: it reads as 0.")
                  : "the width " + quoted(line.width.text) + " holds no digits: it reads as 0.");
      width_explained_.back() = true;
    }
  }

  void stopped(std::int64_t line, std::uint64_t length, std::int64_t ignored) override {
    std::string text = "the line has " + number(length) + " characters, more than " +
                       number(std::int64_t{kMaxLayoutLine}) +
                       ": the reading stops here, and this line";
    if (ignored > 0)
      text += " and the " + count_of(ignored, "line", "lines") + " after it are ignored.";
    else
      text += " is ignored.";
    note(line, text);
  }

  // Whether the finding of line `line` (counted from 1) already says why its width is 0.
  bool width_explained(std::int64_t line) const {
    return line >= 1 && line <= static_cast<std::int64_t>(width_explained_.size()) &&
           width_explained_[static_cast<std::size_t>(line - 1)];
  }

  std::vector<Finding> findings;

 private:
  void note(std::int64_t line, std::string text) { findings.push_back({line, std::move(text)}); }

  std::vector<bool> width_explained_;  // [i]: line i + 1 has a finding that explains its width
};

// The bytes [begin, end) of a data line that a column takes; end is "no end" for a column that
// takes the rest of the line.
struct Span {
  std::int64_t begin;
  std::int64_t end;
  int index;
};
constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();

// The spans of the columns that take any bytes at all.
std::vector<Span> spans_of(const ColumnTable& table) {
  std::vector<Span> spans;
  for (int i = 0; i < table.count; ++i) {
    const ColumnSpec& column = table.entries[i];
    if (column.start < 0 || column.width == 0) continue;
    spans.push_back({column.start, column.width < 0 ? kNoEnd : std::int64_t{column.start} + column.width, i});
  }
  return spans;
}

// "bytes 20 to 24", "byte 20".
std::string bytes_from_to(std::int64_t begin, std::int64_t end) {
  if (end - begin == 1) return "byte " + number(begin);
  return "bytes " + number(begin) + " to " + number(end - 1);
}

// What the table as a whole says: columns that never hold data, overlaps, gaps, duplicate names.
void check_table(const ColumnTable& table, const LayoutInspector& inspector,
                 std::vector<Finding>* findings) {
  for (int i = 0; i < table.count; ++i) {
    const ColumnSpec& column = table.entries[i];
    const std::int64_t line = i + 1;
    if (column.start < 0) {
      findings->push_back({line, column_named(column) + " starts at " + number(std::int64_t{column.start}) +
                                     ", before the line begins: its field is always empty."});
    } else if (column.width == 0) {
      if (!inspector.width_explained(line))
        findings->push_back({line, column_named(column) + " has width 0: its field is always empty."});
    } else if (column.width < 0) {
      findings->push_back({line, column_named(column) + " has width " + number(std::int64_t{column.width}) +
                                     ": it takes the rest of every line from byte " +
                                     number(std::int64_t{column.start}) + " on."});
    }
  }

  const std::vector<Span> spans = spans_of(table);
  for (std::size_t j = 0; j < spans.size(); ++j) {
    std::vector<int> over;
    for (std::size_t i = 0; i < j; ++i)
      if (spans[i].begin < spans[j].end && spans[j].begin < spans[i].end) over.push_back(spans[i].index);
    if (over.empty()) continue;
    std::string text = column_named(table.entries[spans[j].index]) + " overlaps ";
    const std::size_t shown_count = std::min<std::size_t>(over.size(), 3);
    for (std::size_t k = 0; k < shown_count; ++k) {
      if (k > 0) text += k + 1 == shown_count && shown_count == over.size() ? " and " : ", ";
      text += column_named(table.entries[over[k]]) + " (line " + number(std::int64_t{over[k] + 1}) + ")";
    }
    if (over.size() > shown_count) text += " and " + number(static_cast<std::int64_t>(over.size() - shown_count)) + " more";
    findings->push_back({spans[j].index + 1, text + ": the same bytes go into both fields."});
  }

  std::vector<Span> sorted = spans;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::int64_t covered = 0;  // bytes [0, covered) lie in some column
  for (const Span& span : sorted) {
    if (span.begin > covered) {
      const std::int64_t size = span.begin - covered;
      const std::string bytes = size == 1 ? "the byte" : "the " + number(size) + " bytes";
      findings->push_back(
          {span.index + 1, bytes + " before " + column_named(table.entries[span.index]) + " (" +
                               bytes_from_to(covered, span.begin) + ", counted from 0) " +
                               (size == 1 ? "belongs to no column: it is not converted."
                                          : "belong to no column: they are not converted.")});
    }
    covered = std::max(covered, span.end);
  }

  std::vector<std::pair<std::string, int>> seen;
  for (int i = 0; i < table.count; ++i) {
    const std::string_view name(table.entries[i].name);
    if (name.empty()) continue;
    const std::string key = ascii_lowered(name);
    auto first = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == key; });
    if (first == seen.end()) {
      seen.emplace_back(key, i);
      continue;
    }
    findings->push_back({i + 1, "the name " + quoted(name) + " is also the name of the column on line " +
                                    number(std::int64_t{first->second + 1}) +
                                    ": the text driver cannot tell them apart."});
  }

  if (table.count == 0)
    findings->push_back({kWholeLayout, "the layout has no columns: every data line becomes an empty line."});
}

bool holds(std::string_view text, char c) {
  return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

// How many lines (or records) the data holds, how long the shortest, the longest and the last
// are, and the numbers of the first two.
struct Lengths {
  std::int64_t lines = 0;
  std::uint64_t shortest = 0, longest = 0, last = 0;
  std::int64_t shortest_line = 0, longest_line = 0;

  // The next line, of `size` bytes; returns its number.
  std::int64_t add(std::uint64_t size) {
    const std::int64_t n = ++lines;
    if (n == 1 || size < shortest) {
      shortest = size;
      shortest_line = n;
    }
    if (n == 1 || size > longest) {
      longest = size;
      longest_line = n;
    }
    last = size;
    return n;
  }
};

// What streaming the data file found.
struct DataScan {
  Lengths lengths;
  LineList lf, cr_lf, short_lines, nuls, lone_crs;
  std::vector<LineList> semicolons;  // [i]: the lines whose field of column i holds ";"
  bool ctrl_z = false;
  std::uint64_t after_ctrl_z = 0;  // bytes after the Ctrl-Z that ended the data
  // With an encoding: the lines with a field that holds a byte it has no character for, and
  // those with a width that cuts a character; whether a byte order mark started the data.
  LineList undecodable, cut_characters;
  bool byte_order_mark = false;
  // Variable-length records: the fault of the descriptor words that ended the data, if any.
  std::string word_fault;
};

// Reads every line of `reader` as the conversion frames them, telling `*lengths` of each and
// giving it to line(n, text) with its number n. Returns at the end of the data, or at an
// impossible descriptor word of variable-length records, which `*word_fault` then tells; or a
// read's failure.
template <typename Line>
Status each_line(io::LineReader& reader, Lengths* lengths, std::string* word_fault, Line&& line) {
  for (;;) {
    std::string_view text;
    switch (reader.next(&text)) {
      case io::LineReader::Next::line:
        line(lengths->add(text.size()), text);
        continue;
      case io::LineReader::Next::more:
      case io::LineReader::Next::too_long:
        if (Status status = reader.fill(); !status.ok()) return status;
        continue;
      case io::LineReader::Next::bad_word:
        *word_fault = "after record " + number(lengths->lines) + ", " +
                      io::record_fault_message(reader.word_fault()) +
                      ": the conversion fails there.";
        return {};
      case io::LineReader::Next::end:
        return {};
    }
  }
}

// Streams `source` line by line, as the conversion reads it, and gathers what `scan` holds.
Status scan_data(platform::ByteSource& source, const Plan& plan, DataScan* scan) {
  const auto needed = static_cast<std::int64_t>(plan.shortest_full_line());
  scan->semicolons.resize(plan.columns.size());
  io::LineReader reader(source, plan.framing);
  LineState state(plan);
  LineReview review;
  const auto look_at = [&](std::int64_t n, std::string_view line) {
    const std::uint64_t size = line.size();
    if (reader.line_end() == io::LineReader::LineEnd::lf) scan->lf.add(n);
    if (reader.line_end() == io::LineReader::LineEnd::cr_lf) scan->cr_lf.add(n);
    if (!plan.framing.records()) {
      if (holds(line, '\0')) scan->nuls.add(n);
      if (holds(line, '\r')) scan->lone_crs.add(n);
    }
    // The fields as the conversion cuts them, and the length that its columns count: from the
    // line's bytes, or from its decoded text, with every problem that its fields hold.
    const char* text = line.data();
    const Column::Bounds* decoded = nullptr;
    std::uint64_t length = size;
    if (plan.options.encoding != nullptr) {
      text = review_transcoded(plan, line.data(), line.size(), state, &review);
      decoded = state.scratch.bounds.data();
      length = review.length;
      const auto has = [&review](LineProblem::Kind kind) {
        return std::any_of(review.problems.begin(), review.problems.end(),
                           [kind](const LineProblem& problem) { return problem.kind == kind; });
      };
      if (has(LineProblem::Kind::undecodable)) scan->undecodable.add(n);
      if (has(LineProblem::Kind::cut_character)) scan->cut_characters.add(n);
    }
    if (static_cast<std::int64_t>(length) < needed) scan->short_lines.add(n);
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
      const Column::Bounds bounds =
          decoded != nullptr ? decoded[i] : plan.columns[i].bounds(line.size());
      if (holds(std::string_view(text + bounds.begin, bounds.end - bounds.begin), kCsvSeparator[0]))
        scan->semicolons[i].add(n);
    }
  };
  if (Status status = each_line(reader, &scan->lengths, &scan->word_fault, look_at); !status.ok())
    return status;
  if (!scan->word_fault.empty()) return {};
  scan->byte_order_mark = reader.dropped_bom();
  if (reader.met_ctrl_z()) {
    scan->ctrl_z = true;
    scan->after_ctrl_z = reader.bytes_after_ctrl_z();
    // The reader stops at the Ctrl-Z; count the bytes that it never read.
    std::unique_ptr<char[]> block(new char[1 << 16]);  // scratch for bytes only counted
    for (;;) {
      std::size_t got = 0;
      if (Status status = source.read(block.get(), 1 << 16, &got); !status.ok()) return status;
      if (got == 0) break;
      scan->after_ctrl_z += got;
    }
  }
  return {};
}

std::string line_ends(const DataScan& scan) {
  if (scan.cr_lf.count() > 0 && scan.lf.count() > 0) return "CR LF and LF";
  if (scan.cr_lf.count() > 0) return "CR LF";
  if (scan.lf.count() > 0) return "LF";
  return "no line end";
}

// "of 20 bytes", "of 12 bytes (line 3) to 20 bytes (line 1)": how long the lines are.
std::string lengths_of(const Lengths& lengths, const char* line) {
  const auto bytes = [](std::uint64_t size) {
    return count_of(static_cast<std::int64_t>(size), "byte", "bytes");
  };
  if (lengths.shortest == lengths.longest) return "of " + bytes(lengths.longest);
  return "of " + bytes(lengths.shortest) + " (" + line + " " + number(lengths.shortest_line) +
         ") to " + bytes(lengths.longest) + " (" + line + " " + number(lengths.longest_line) + ")";
}

// The one line about records that the framing makes: fixed-length ones, or variable-length
// ones after their descriptor words.
std::string records_summary(const Lengths& lengths, const io::Framing& framing) {
  if (lengths.lines == 0) return "data: no records";
  const std::string records = "data: " + count_of(lengths.lines, "record", "records") + " ";
  if (framing.kind == io::Framing::Kind::variable_records)
    return records + lengths_of(lengths, "record") + ", each after its record descriptor word";
  const std::uint64_t length = framing.record_length;
  return records + "of " + count_of(static_cast<std::int64_t>(length), "byte", "bytes") +
         (lengths.last < length ? " (the last of " + number(lengths.last) + ")" : "");
}

// The finding of a last fixed-length record that is shorter than the others, or "".
std::string short_last_record(const Lengths& lengths, const io::Framing& framing,
                              std::string_view consequence) {
  if (framing.kind != io::Framing::Kind::records || lengths.lines == 0 ||
      lengths.last >= framing.record_length)
    return "";
  return "the last record (record " + number(lengths.lines) + ") has " +
         count_of(static_cast<std::int64_t>(lengths.last), "byte", "bytes") + ", fewer than " +
         number(framing.record_length) +
         ": the data's size is no multiple of the record length" + std::string(consequence) + ".";
}

// One line about the data, printed whatever it holds.
std::string summary_of(const DataScan& scan, const Plan& plan) {
  if (plan.framing.records()) return records_summary(scan.lengths, plan.framing);
  if (scan.lengths.lines == 0) return "data: no lines";
  return "data: " + count_of(scan.lengths.lines, "line", "lines") + " " +
         lengths_of(scan.lengths, "line") + ", line ends " + line_ends(scan);
}

// "(line 4)" for the one line of `lines`, "(the first is line 4)" for the first of several.
std::string first_of(const LineList& lines) {
  return (lines.count() == 1 ? "(line " : "(the first is line ") + number(lines.first()) + ")";
}

void data_findings(const DataScan& scan, const ColumnTable& table, const Plan& plan,
                   std::vector<Finding>* findings) {
  auto note = [&](std::string text) { findings->push_back({kData, std::move(text)}); };
  const auto needed = static_cast<std::int64_t>(plan.shortest_full_line());
  const bool records = plan.framing.records();
  // How the findings name the data's lines: records, with --record-length, --rdw or --bdw.
  const auto lines_of = [records](std::int64_t n, const char* verb_one, const char* verb_many) {
    return count_of(n, records ? "record" : "line", records ? "records" : "lines") + " " +
           (n == 1 ? verb_one : verb_many);
  };
  if (scan.byte_order_mark)
    note("the data starts with a UTF-8 byte order mark, which the conversion drops.");
  if (scan.undecodable.count() > 0)
    note(lines_of(scan.undecodable.count(), "holds", "hold") + " in a field a byte that " +
         undecodable_phrase(*plan.options.encoding) + ", which fails the conversion (unless " +
         remedy(Status::Code::undecodable, Caller::tool) + "): " +
         scan.undecodable.text(records) + ".");
  if (scan.cut_characters.count() > 0)
    note(lines_of(scan.cut_characters.count(), "has", "have") +
         " a width that cuts a UTF-8 character in two, which fails the conversion (" +
         remedy(Status::Code::cut_character, Caller::tool) + "): " +
         scan.cut_characters.text(records) + ".");
  if (!scan.word_fault.empty()) note("the record descriptor words fail " + scan.word_fault);
  if (std::string last = short_last_record(scan.lengths, plan.framing, ""); !last.empty())
    note(std::move(last));
  if (scan.short_lines.count() > 0)
    note(lines_of(scan.short_lines.count(), "is", "are") + " shorter than the " +
         count_of(needed, plan.options.chars ? "character" : "byte", plan.options.chars ? "characters" : "bytes") +
         " that the columns need, so " + (scan.short_lines.count() == 1 ? "its" : "their") +
         " last fields come out short or empty: " + scan.short_lines.text(records) + ".");
  if (scan.cr_lf.count() > 0 && scan.lf.count() > 0)
    note("the line ends are mixed: " + count_of(scan.cr_lf.count(), "line ends", "lines end") +
         " in CR LF " + first_of(scan.cr_lf) + " and " +
         count_of(scan.lf.count(), "line", "lines") + " in LF alone " + first_of(scan.lf) + ".");
  if (scan.ctrl_z && scan.after_ctrl_z > 0)
    note("a Ctrl-Z byte after line " + number(scan.lengths.lines) + " ends the data: " +
         (scan.after_ctrl_z == 1
              ? std::string("the byte after it is ignored.")
              : "the " + number(scan.after_ctrl_z) + " bytes after it are ignored."));
  if (scan.nuls.count() > 0)
    note(count_of(scan.nuls.count(), "line holds", "lines hold") +
         " NUL bytes, which are copied into the fields: " + scan.nuls.text() + ".");
  if (scan.lone_crs.count() > 0)
    note(count_of(scan.lone_crs.count(), "line holds", "lines hold") +
         " a CR that ends no line (only CR LF does), which is copied into the fields: " +
         scan.lone_crs.text() + ".");
  for (int i = 0; i < table.count; ++i) {
    const LineList& lines = scan.semicolons[static_cast<std::size_t>(i)];
    if (lines.count() == 0) continue;
    note(column_named(table.entries[i]) + " (line " + number(std::int64_t{i + 1}) +
         ") holds ';' in " +
         count_of(lines.count(), records ? "record" : "line", records ? "records" : "lines") +
         ", which the text driver would split into more fields: " + lines.text(records) + ".");
  }
}

void print_table(const ColumnTable& table, std::FILE* out) {
  if (table.count == 0) return;
  std::size_t name_width = 4;
  for (int i = 0; i < table.count; ++i)
    name_width = std::max(name_width, shown(table.entries[i].name).size());
  // Names padded to the widest, by their bytes.
  const auto padded = [name_width](std::string name) {
    name.resize(std::max(name.size(), name_width), ' ');
    return name;
  };
  std::string text = "column  " + padded("name") + "  start  width    end\n";
  for (int i = 0; i < table.count; ++i) {
    const ColumnSpec& column = table.entries[i];
    std::string end;
    if (column.start < 0)
      end = "-";
    else if (column.width < 0)
      end = "rest";
    else
      end = number(std::int64_t{column.start} + column.width);
    char numbers[3][24];
    std::snprintf(numbers[0], sizeof numbers[0], "%6d", i + 1);
    std::snprintf(numbers[1], sizeof numbers[1], "%5d", static_cast<int>(column.start));
    std::snprintf(numbers[2], sizeof numbers[2], "%5d", static_cast<int>(column.width));
    text += std::string(numbers[0]) + "  " + padded(shown(column.name)) + "  " + numbers[1] +
            "  " + numbers[2] + "  " + std::string(end.size() < 5 ? 5 - end.size() : 0, ' ') +
            end + "\n";
  }
  write_text(out, text);
}

void print_findings(std::vector<Finding> findings, std::FILE* out) {
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  for (const Finding& finding : findings) {
    std::string where = finding.line == kData          ? "data"
                        : finding.line == kWholeLayout ? "layout"
                                                       : "line " + number(finding.line);
    write_text(out, where + ": " + finding.text + "\n");
  }
}

// DATA as check reads it: the file, or standard input for "-", and the files as its messages
// name them.
class DataFile {
 public:
  DataFile(const char* layout_path, const char* path, const Options& options)
      : files(check_files(layout_path, path, options)), path_(path) {}

  // Opens the file; false, with the failure said after what `out` holds, where it cannot be.
  bool open(std::FILE* out) {
    if (is_standard(path_)) return true;
    if (Status opened = file_.open(path_); !opened.ok()) {
      std::fflush(out);
      print_error(failure_message(opened, files));
      return false;
    }
    source_ = &file_;
    return true;
  }
  platform::ByteSource& source() { return *source_; }

  const CallFiles files;

 private:
  const char* path_;
  platform::ReadableFile file_{FileRole::data};
  StandardInput standard_input_;
  platform::ByteSource* source_ = &standard_input_;
};

// --- A copybook ---------------------------------------------------------------------------

// A copybook field's type as check shows it: "text X(15)", "packed S9(7)V9(2)", "binary 9(9)
// COMP-5", "zoned S9(3) leading separate".
std::string type_text(const FieldType& type) {
  if (type.kind == FieldKind::text) return "text X(" + std::to_string(type.size) + ")";
  std::string picture = type.is_signed ? "S" : "";
  if (type.digits > type.scale) picture += "9(" + std::to_string(type.digits - type.scale) + ")";
  if (type.scale > 0) picture += "V9(" + std::to_string(type.scale) + ")";
  switch (type.kind) {
    case FieldKind::zoned:
      if (type.is_signed && type.sign_leading) picture += " leading";
      if (type.is_signed && type.sign_separate)
        picture += type.sign_leading ? " separate" : " trailing separate";
      if (type.blank_when_zero) picture += " blank when zero";
      return "zoned " + picture;
    case FieldKind::packed:
      return "packed " + picture;
    case FieldKind::binary:
      return "binary " + picture + (type.full_range ? " COMP-5" : "");
    case FieldKind::text:
      break;
  }
  return picture;
}

// "bytes 51 to 60", "byte 7".
std::string record_bytes(std::uint64_t offset, std::uint64_t size) {
  return bytes_from_to(static_cast<std::int64_t>(offset), static_cast<std::int64_t>(offset + size));
}

// The record as the conversion cuts it: one line about it, its columns, then the ranges that no
// column converts.
void print_copybook(const CopybookLayout& layout, std::FILE* out) {
  std::string text = "record " + (layout.record.empty() ? std::string("(without a name)")
                                                         : shown(layout.record)) +
                     ": " + count_of(layout.record_length, "byte", "bytes") + ", " +
                     count_of(static_cast<std::int64_t>(layout.fields.size()), "column",
                              "columns") +
                     " (the copybook in " +
                     (layout.form == CopybookForm::free ? "free" : "fixed") + " form)\n";
  std::size_t name_width = 4, type_width = 4;
  for (const CopybookField& field : layout.fields) {
    name_width = std::max(name_width, shown(field.name).size());
    type_width = std::max(type_width, type_text(field.type).size());
  }
  const auto padded = [](std::string word, std::size_t width) {
    word.resize(std::max(word.size(), width), ' ');
    return word;
  };
  if (!layout.fields.empty()) {
    text += "column  " + padded("name", name_width) + "  offset  bytes  " +
            padded("type", type_width) + "  width   line\n";
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
      const CopybookField& field = layout.fields[i];
      char numbers[5][24];
      std::snprintf(numbers[0], sizeof numbers[0], "%6zu", i + 1);
      std::snprintf(numbers[1], sizeof numbers[1], "%6lu", static_cast<unsigned long>(field.offset));
      std::snprintf(numbers[2], sizeof numbers[2], "%5lu",
                    static_cast<unsigned long>(field.type.size));
      std::snprintf(numbers[3], sizeof numbers[3], "%5lu", static_cast<unsigned long>(field.width));
      std::snprintf(numbers[4], sizeof numbers[4], "%6lu", static_cast<unsigned long>(field.line));
      text += std::string(numbers[0]) + "  " + padded(shown(field.name), name_width) + "  " +
              numbers[1] + "  " + numbers[2] + "  " + padded(type_text(field.type), type_width) +
              "  " + numbers[3] + "  " + numbers[4] + "\n";
    }
  }
  for (const SkippedRange& range : layout.redefines)
    text += "redefined: " + shown(range.name) + ", " + record_bytes(range.offset, range.size) +
            " (line " + std::to_string(range.line) + "), redefines " + shown(range.redefined) +
            ": not converted\n";
  for (const SkippedRange& range : layout.fillers)
    text += "filler: " + shown(range.name) + ", " + record_bytes(range.offset, range.size) +
            " (line " + std::to_string(range.line) + "): not converted\n";
  write_text(out, text);
}

// The first malformed number of a column, and how many records hold one there.
struct NumberFaults {
  std::int64_t records = 0;
  std::int64_t first = 0;  // the first record
  std::string what;        // what is wrong with it, and where
};

// What reading the data by a copybook found.
struct RecordScan {
  Lengths lengths;
  LineList short_records, long_records, undecodable;
  std::vector<NumberFaults> numbers;  // [i]: column i's
  std::string word_fault;
};

// Reads each record of `source` as the conversion frames it and decodes each field by its type,
// noting every malformed number and undecodable text instead of stopping at the first.
Status scan_records(platform::ByteSource& source, const Plan& plan, std::uint64_t record_length,
                    RecordScan* scan) {
  const std::size_t needed = plan.shortest_full_line();
  scan->numbers.resize(plan.columns.size());
  io::LineReader reader(source, plan.framing);
  const Encoding* const encoding = plan.options.encoding;
  const bool ebcdic = encoding != nullptr && encoding->ebcdic;
  std::string decoded;  // a field decoded, with room for its widest text
  const auto look_at = [&](std::int64_t n, std::string_view record) {
    const std::uint64_t size = record.size();
    if (size < needed) scan->short_records.add(n);
    if (size > record_length) scan->long_records.add(n);
    bool undecodable = false;
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
      const Column::Bounds bounds = plan.columns[i].bounds(record.size());
      const std::string_view field = record.substr(bounds.begin, bounds.end - bounds.begin);
      const FieldType& type = plan.field_types[i];
      decoded.resize(std::max<std::size_t>(kMaxCodePageUtf8 * field.size(), kMostNumberText) +
                     simd::kPadding);
      if (type.kind != FieldKind::text) {
        const NumberText number = write_number(type, ebcdic, field, decoded.data());
        if (number.fault == NumberFault::none) continue;
        NumberFaults& faults = scan->numbers[i];
        if (faults.records++ == 0) {
          faults.first = n;
          faults.what = "at offset " + std::to_string(plan.columns[i].start + number.at) +
                        " of the record: " + number_fault_message(type, ebcdic, field, number);
        }
      } else if (encoding != nullptr && !encoding->utf8()) {
        undecodable = undecodable ||
                      decode_code_page(*encoding->code_page, field, decoded.data()).read <
                          field.size();
      } else if (encoding != nullptr) {
        undecodable = undecodable ||
                      utf8_field_problem(record.data(), record.size(), bounds, i).kind !=
                          LineProblem::Kind::none;
      }
    }
    if (undecodable) scan->undecodable.add(n);
  };
  return each_line(reader, &scan->lengths, &scan->word_fault, look_at);
}

// The findings of the data read by a copybook.
void record_findings(const RecordScan& scan, const Plan& plan, std::uint64_t record_length,
                     std::vector<Finding>* findings) {
  auto note = [&](std::string text) { findings->push_back({kData, std::move(text)}); };
  const std::uint64_t length = plan.shortest_full_line();
  const bool fixed = plan.framing.kind == io::Framing::Kind::records;
  if (!scan.word_fault.empty()) note("the record descriptor words fail " + scan.word_fault);
  if (std::string last = short_last_record(scan.lengths, plan.framing,
                                           "; its fields past them come out empty (a number that "
                                           "its end cuts is malformed)");
      !last.empty())
    note(std::move(last));
  if (!fixed && scan.short_records.count() > 0)
    note(count_of(scan.short_records.count(), "record is", "records are") +
         " shorter than the " + count_of(static_cast<std::int64_t>(length), "byte", "bytes") +
         " that the columns need, so " + (scan.short_records.count() == 1 ? "its" : "their") +
         " last fields come out short or empty (a number that a record's end cuts is "
         "malformed): " + scan.short_records.text(true) + ".");
  if (!fixed && scan.long_records.count() > 0)
    note(count_of(scan.long_records.count(), "record is", "records are") +
         " longer than the copybook's record of " +
         count_of(static_cast<std::int64_t>(record_length), "byte", "bytes") +
         ": the bytes past it belong to no column and are not converted: " +
         scan.long_records.text(true) + ".");
  for (std::size_t i = 0; i < scan.numbers.size(); ++i) {
    const NumberFaults& faults = scan.numbers[i];
    if (faults.records == 0) continue;
    note("column " + shown(plan.names[i]) + " (" + std::to_string(i + 1) +
         ") holds a malformed number in " + count_of(faults.records, "record", "records") +
         " (" + (faults.records == 1 ? "record " : "the first is record ") +
         number(faults.first) + "): " + faults.what +
         "; it fails the conversion (" + remedy(Status::Code::bad_number, Caller::tool) + ").");
  }
  if (scan.undecodable.count() > 0)
    note(count_of(scan.undecodable.count(), "record holds", "records hold") +
         " in a text field a byte that " + undecodable_phrase(*plan.options.encoding) +
         ", which fails the conversion (unless " +
         remedy(Status::Code::undecodable, Caller::tool) + "): " + scan.undecodable.text(true) +
         ".");
}

// check --copybook: the record, and with data what reading it by the record finds.
CheckStatus run_copybook_check(const char* copybook_path, const char* data_path,
                               const Options& options, std::FILE* out) {
  const auto layout = std::make_unique<LayoutFile>();
  const Status read = read_layout_file(copybook_path, layout_kind(options), layout.get());
  if (read.code() == Status::Code::bad_layout) {
    // What the conversion would refuse is a finding: the copybook's line, and why.
    print_findings({{read.count() > 0 ? read.count() : kWholeLayout, read.detail()}}, out);
    return check_findings;
  }
  if (!read.ok()) {
    print_error(failure_message(read, check_files(copybook_path, nullptr, options)));
    return check_unreadable;
  }
  const CopybookLayout& record = *layout->copybook;
  print_copybook(record, out);
  if (data_path == nullptr) return check_clean;
  // The data's text and zoned numbers are read through its encoding.
  if (Status usable = check_layout(*layout, options); !usable.ok()) {
    print_findings({{kData, usable.detail() + "."}}, out);
    return check_findings;
  }

  const Plan plan(*layout, kCsvSeparator, options);
  DataFile data(copybook_path, data_path, options);
  if (!data.open(out)) return check_unreadable;
  RecordScan scan;
  if (Status scanned = scan_records(data.source(), plan, record.record_length, &scan);
      !scanned.ok()) {
    std::fflush(out);
    print_error(failure_message(scanned, data.files));
    return check_unreadable;
  }
  write_text(out, records_summary(scan.lengths, plan.framing) + "\n");
  std::vector<Finding> findings;
  record_findings(scan, plan, record.record_length, &findings);
  print_findings(findings, out);
  return findings.empty() ? check_clean : check_findings;
}

}  // namespace

CallFiles check_files(const char* layout_path, const char* data_path, const Options& options) {
  CallFiles files;
  files.caller = Caller::tool;
  files.layout = file_named(options.copybook ? "copybook" : "layout file", layout_path);
  if (data_path != nullptr)
    files.data = is_standard(data_path) ? "standard input" : file_named("data file", data_path);
  return files;
}

CheckStatus run_check(const char* layout_path, const char* data_path, const Options& options,
                      std::FILE* out) {
  if (options.copybook) return run_copybook_check(layout_path, data_path, options, out);
  ColumnTable table;
  LayoutInspector inspector;
  const Status read = read_layout(layout_path, kLayoutSeparator, &table, nullptr, &inspector);
  if (read.code() == Status::Code::too_many_columns) {
    inspector.findings.push_back(
        {ColumnTable::kCapacity + 1,
         "the layout has " + number(read.count()) + " column lines, more than " +
             std::to_string(ColumnTable::kCapacity) + ": every conversion with it fails."});
  } else if (!read.ok()) {
    print_error(failure_message(read, check_files(layout_path, nullptr, options)));
    return check_unreadable;
  }
  std::vector<Finding> findings = std::move(inspector.findings);
  check_table(table, inspector, &findings);
  print_table(table, out);
  print_findings(findings, out);
  CheckStatus status = findings.empty() ? check_clean : check_findings;
  if (data_path == nullptr) return status;

  const Plan plan(table, kCsvSeparator, options);
  DataFile data_file(layout_path, data_path, options);
  if (!data_file.open(out)) return check_unreadable;
  const CallFiles& files = data_file.files;
  DataScan scan;
  Status scanned;
  bool too_long = false;
  try {
    scanned = scan_data(data_file.source(), plan, &scan);
  } catch (const std::bad_alloc&) {
    too_long = true;
  }
  if (!scanned.ok() || too_long) {
    std::fflush(out);
    print_error(too_long ? line_too_long_message(files) : failure_message(scanned, files));
    return check_unreadable;
  }
  write_text(out, summary_of(scan, plan) + "\n");
  std::vector<Finding> data;
  data_findings(scan, table, plan, &data);
  print_findings(data, out);
  return data.empty() ? status : check_findings;
}

}  // namespace flat::cli
