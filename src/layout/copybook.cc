#include "layout/copybook.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ascii.h"
#include "hex.h"
#include "io/framing.h"

namespace flat {
namespace {

// The reader stops at its first error by throwing it; read_copybook() catches it.
[[noreturn]] void refuse(std::uint32_t line, std::string what) {
  throw CopybookError{line, std::move(what)};
}

// COBOL's words compare without regard to letter case, and are shown and keyed in capitals.
bool same_word(std::string_view a, std::string_view b) { return same_in_any_case(a, b); }
std::string folded(std::string_view text) { return ascii_uppered(text); }

bool is_quote(char c) { return c == '\'' || c == '"'; }
// What separates COBOL's words, beside the separators: a space, a line's end, FF or VT.
bool is_word_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A character of the copybook for a message: 'X', or its byte where it is no printable ASCII.
std::string shown_character(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F ? "'" + std::string(1, c) + "'" : "byte " + hex_byte(byte);
}

// The text of the copybook's entries, as one run of characters: the text areas of its lines
// (comment lines dropped, continuation lines joined to the line before them), each line's text
// after a '\n', and for every character the number of its line.
struct EntryText {
  std::string text;
  std::vector<std::uint32_t> lines;
  CopybookForm form = CopybookForm::fixed;
};

constexpr std::size_t kIndicator = 6;  // column 7
constexpr std::size_t kAreaA = 7;      // column 8
constexpr std::size_t kTextEnd = 72;   // the text ends with column 72
constexpr std::size_t kTabStop = 8;

// The physical lines: LF or CR LF ends them, a Ctrl-Z ends the text, a byte order mark before
// it is dropped, and tabs become blanks up to the next tab stop.
std::vector<std::string> physical_lines(std::string_view text) {
  if (text.substr(0, io::kUtf8Bom.size()) == io::kUtf8Bom) text.remove_prefix(io::kUtf8Bom.size());
  text = text.substr(0, text.find(io::kCtrlZ));
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line;
    for (char c : raw) {
      if (c == '\t') {
        line.append(kTabStop - line.size() % kTabStop, ' ');
      } else {
        line.push_back(c);
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

bool fixed_indicator(char c) {
  return c == ' ' || c == '*' || c == '/' || c == '-' || c == 'D' || c == 'd';
}

bool blank_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
}

// Whether a line cannot be one of fixed form: a character in column 7 that is no indicator, or
// words in columns 1 to 6 ("01 REC"), where a sequence number has none.
bool free_form_line(std::string_view line) {
  if (line.size() > kIndicator && !fixed_indicator(line[kIndicator])) return true;
  const std::string_view sequence = line.substr(0, kIndicator);
  const std::size_t first = sequence.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t last = sequence.find_last_not_of(' ');
  return sequence.substr(first, last - first).find(' ') != std::string_view::npos;
}

// Free form, unless every line that holds text could be a line of fixed form.
CopybookForm form_of(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (!blank_line(line) && free_form_line(line)) return CopybookForm::free;
  return CopybookForm::fixed;
}

class EntryTextBuilder {
 public:
  explicit EntryTextBuilder(EntryText& out) : out_(out) {}

  // A line's text that begins an entry's text or goes on with it.
  void line(std::string_view area, std::uint32_t number) {
    close_literal();
    push('\n', number);
    append(area, number);
  }

  // A continuation line's text area.
  void continuation(std::string_view area, std::uint32_t number) {
    if (out_.text.empty())
      refuse(number, "a continuation line ('-' in column 7) with no line before it");
    const std::size_t first = area.find_first_not_of(' ');
    if (quote_ != 0) {
      // A literal goes on after the quote that the continuation line starts with.
      if (first == std::string_view::npos || !is_quote(area[first]))
        refuse(number, "the line goes on with a literal, and so must start with a quote");
      append(area.substr(first + 1), number);
      return;
    }
    // A word goes on: its next character follows the last that is not blank.
    while (!out_.text.empty() && out_.text.back() == ' ') {
      out_.text.pop_back();
      out_.lines.pop_back();
    }
    if (first != std::string_view::npos) append(area.substr(first), number);
  }

  // In fixed form a literal that a line leaves open runs to column 72.
  void pad_literal(std::size_t area_size, std::uint32_t number) {
    if (quote_ == 0) return;
    for (std::size_t i = area_size; i < kTextEnd - kAreaA; ++i) push(' ', number);
  }

  void finish() { close_literal(); }

 private:
  void push(char c, std::uint32_t number) {
    out_.text.push_back(c);
    out_.lines.push_back(number);
  }

  // Copies `area`, following the literals in it; "*>" outside a literal ends it.
  void append(std::string_view area, std::uint32_t number) {
    for (std::size_t i = 0; i < area.size(); ++i) {
      const char c = area[i];
      if (quote_ == 0) {
        if (c == '*' && i + 1 < area.size() && area[i + 1] == '>') return;
        if (is_quote(c)) {
          quote_ = c;
          literal_line_ = number;
        }
      } else if (c == quote_) {
        if (i + 1 < area.size() && area[i + 1] == quote_) {
          push(c, number);
          ++i;  // a doubled quote stands for the quote itself
        } else {
          quote_ = 0;
        }
      }
      push(c, number);
    }
  }

  void close_literal() {
    if (quote_ != 0) refuse(literal_line_, "a literal is not closed");
  }

  EntryText& out_;
  char quote_ = 0;  // the quote of the literal that is open, or 0
  std::uint32_t literal_line_ = 0;
};

EntryText entry_text(const std::vector<std::string>& lines, CopybookForm form) {
  EntryText out;
  out.form = form;
  EntryTextBuilder builder(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(i + 1);
    std::string_view line = lines[i];
    if (out.form == CopybookForm::free) {
      const std::size_t first = line.find_first_not_of(' ');
      if (first == std::string_view::npos || line[first] == '*') continue;
      builder.line(line, number);
      continue;
    }
    const char indicator = line.size() > kIndicator ? line[kIndicator] : ' ';
    if (indicator == '*' || indicator == '/' || indicator == 'D' || indicator == 'd') continue;
    if (indicator != ' ' && indicator != '-')
      refuse(number, "column 7 holds " + shown_character(indicator) +
                         ", which is no indicator of fixed form (' ', '*', '/', '-' or 'D')");
    const std::string_view area =
        line.size() > kAreaA ? line.substr(kAreaA, kTextEnd - kAreaA) : std::string_view();
    if (indicator == '-') {
      builder.continuation(area, number);
    } else if (!blank_line(area)) {
      builder.line(area, number);
    } else {
      continue;
    }
    builder.pad_literal(area.size(), number);
  }
  builder.finish();
  return out;
}

// The words, literals and separator periods of the entries' text.
struct Token {
  enum class Kind : std::uint8_t { word, literal, period, end };
  Kind kind = Kind::end;
  std::string_view text;
  std::uint32_t line = 0;

  bool is(std::string_view word) const { return kind == Kind::word && same_word(text, word); }
  bool is_any(std::initializer_list<std::string_view> words) const {
    return std::any_of(words.begin(), words.end(), [this](std::string_view w) { return is(w); });
  }
  bool ends_entry() const { return kind == Kind::period || kind == Kind::end; }
};

class Lexer {
 public:
  explicit Lexer(const EntryText& text) : text_(text.text), lines_(text.lines) {}

  Token next() {
    while (pos_ < text_.size() && (is_word_space(text_[pos_]) || separator_at(pos_))) ++pos_;
    if (pos_ == text_.size()) return {Token::Kind::end, {}, lines_.empty() ? 0 : lines_.back()};
    const std::size_t start = pos_;
    const std::uint32_t line = lines_[start];
    if (text_[pos_] == '.' && ends_word(pos_ + 1)) {
      ++pos_;
      return {Token::Kind::period, text_.substr(start, 1), line};
    }
    if (is_quote(text_[pos_])) {
      skip_literal();
      return {Token::Kind::literal, text_.substr(start, pos_ - start), line};
    }
    while (pos_ < text_.size() && !is_word_space(text_[pos_])) {
      const char c = text_[pos_];
      if ((c == '.' || c == ',' || c == ';') && ends_word(pos_ + 1)) break;
      if (is_quote(c)) {
        // X'F1', N"..." and the like are literals; any other word ends before the quote.
        if (!literal_prefix(text_.substr(start, pos_ - start))) break;
        skip_literal();
        return {Token::Kind::literal, text_.substr(start, pos_ - start), line};
      }
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7F)
        refuse(lines_[pos_], "byte " + hex_byte(byte) +
                                 " is no character of a COBOL word (is the copybook in EBCDIC, "
                                 "or another encoding than ASCII?)");
      ++pos_;
    }
    return {Token::Kind::word, text_.substr(start, pos_ - start), line};
  }

 private:
  // Whether the text ends at `at`, or a blank follows there: a period, comma or semicolon
  // before it is a separator.
  bool ends_word(std::size_t at) const { return at == text_.size() || is_word_space(text_[at]); }
  bool separator_at(std::size_t at) const {
    return (text_[at] == ',' || text_[at] == ';') && ends_word(at + 1);
  }
  static bool literal_prefix(std::string_view word) {
    for (std::string_view prefix : {"X", "N", "NX", "Z", "G", "B", "BX", "U", "UX"})
      if (same_word(word, prefix)) return true;
    return false;
  }
  // Steps over the literal whose quote is at pos_ (the text builder has made sure that it
  // closes).
  void skip_literal() {
    const char quote = text_[pos_++];
    while (pos_ < text_.size()) {
      if (text_[pos_] == quote) {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == quote) {
          pos_ += 2;
          continue;
        }
        ++pos_;
        return;
      }
      ++pos_;
    }
  }

  std::string_view text_;
  const std::vector<std::uint32_t>& lines_;
  std::size_t pos_ = 0;
};

// One data description entry, as written.
enum class Usage : std::uint8_t { none, display, binary, native, packed };
enum class SignPlace : std::uint8_t { none, leading, trailing };

struct Entry {
  int level = 0;
  std::string name;  // empty for FILLER and entries without a name
  std::uint32_t line = 0;
  std::string picture;
  std::uint32_t picture_line = 0;
  Usage usage = Usage::none;
  SignPlace sign = SignPlace::none;
  bool separate = false;
  std::uint64_t occurs = 0;  // 0: no OCCURS
  std::string redefines;
  bool sync = false;
  bool blank_when_zero = false;
  // The first clause of the entry that is not read: an error where the entry is resolved.
  CopybookError refusal;

  bool filler() const { return name.empty(); }
  std::string shown_name() const { return filler() ? "FILLER" : name; }
  void refuse_later(std::uint32_t at, std::string what) {
    if (!refusal.failed()) refusal = {at, std::move(what)};
  }
};

struct UsageWord {
  std::string_view word;
  Usage usage;           // none: a usage that is not read
  std::string_view why;  // for those: what it is
};

constexpr UsageWord kUsageWords[] = {
    {"DISPLAY", Usage::display, {}},
    {"COMP", Usage::binary, {}},
    {"COMPUTATIONAL", Usage::binary, {}},
    {"COMP-4", Usage::binary, {}},
    {"COMPUTATIONAL-4", Usage::binary, {}},
    {"BINARY", Usage::binary, {}},
    {"COMP-5", Usage::native, {}},
    {"COMPUTATIONAL-5", Usage::native, {}},
    {"COMP-3", Usage::packed, {}},
    {"COMPUTATIONAL-3", Usage::packed, {}},
    {"PACKED-DECIMAL", Usage::packed, {}},
    {"COMP-1", Usage::none, "floating point"},
    {"COMPUTATIONAL-1", Usage::none, "floating point"},
    {"COMP-2", Usage::none, "floating point"},
    {"COMPUTATIONAL-2", Usage::none, "floating point"},
    {"FLOAT-SHORT", Usage::none, "floating point"},
    {"FLOAT-LONG", Usage::none, "floating point"},
    {"COMP-6", Usage::none, "unsigned packed decimal"},
    {"COMPUTATIONAL-6", Usage::none, "unsigned packed decimal"},
    {"COMP-X", Usage::none, "binary of the picture's bytes"},
    {"COMPUTATIONAL-X", Usage::none, "binary of the picture's bytes"},
    {"COMP-N", Usage::none, "native binary of the picture's bytes"},
    {"COMPUTATIONAL-N", Usage::none, "native binary of the picture's bytes"},
    {"INDEX", Usage::none, "an index, whose size the compiler decides"},
    {"POINTER", Usage::none, "an address"},
    {"PROCEDURE-POINTER", Usage::none, "an address"},
    {"FUNCTION-POINTER", Usage::none, "an address"},
    {"NATIONAL", Usage::none, "UTF-16 text"},
    {"DISPLAY-1", Usage::none, "DBCS text"},
};

const UsageWord* usage_word(const Token& token) {
  for (const UsageWord& usage : kUsageWords)
    if (token.is(usage.word)) return &usage;
  return nullptr;
}

// The words that begin a clause of a data entry, or a phrase of OCCURS.
bool clause_word(const Token& token) {
  return usage_word(token) != nullptr ||
         token.is_any({"PIC",       "PICTURE",    "USAGE",   "SIGN",     "LEADING", "TRAILING",
                       "OCCURS",    "REDEFINES",  "VALUE",   "VALUES",   "SYNC",    "SYNCHRONIZED",
                       "JUST",      "JUSTIFIED",  "BLANK",   "EXTERNAL", "GLOBAL",  "RENAMES",
                       "ASCENDING", "DESCENDING", "INDEXED", "DEPENDING"});
}

bool level_word(const Token& token) {
  return token.kind == Token::Kind::word && token.text.size() <= 2 && is_digits(token.text);
}

// A COBOL data name: letters, digits, hyphens and underscores, at least one letter.
bool data_name(std::string_view word) {
  bool letter = false;
  for (char c : word) {
    const char u = ascii_upper(c);
    if (u >= 'A' && u <= 'Z') {
      letter = true;
    } else if (!((c >= '0' && c <= '9') || c == '-' || c == '_')) {
      return false;
    }
  }
  return letter;
}

class Parser {
 public:
  explicit Parser(const EntryText& text) : lexer_(text) { token_ = lexer_.next(); }

  std::vector<Entry> entries() {
    std::vector<Entry> out;
    while (token_.kind != Token::Kind::end) {
      if (token_.kind == Token::Kind::period) {
        advance();
      } else if (level_word(token_)) {
        Entry entry = parse_entry();
        if (entry.level != 88) out.push_back(std::move(entry));
      } else if (token_.is_any({"EJECT", "SKIP1", "SKIP2", "SKIP3"})) {
        // Listing directives.
        advance();
      } else if (token_.is_any({"COPY", "REPLACE"})) {
        refuse(token_.line, std::string(token_.text) +
                                " statements are not read: give the copybook with the text that "
                                "they bring in its place");
      } else {
        refuse(token_.line,
               "'" + std::string(token_.text) + "' where a level number should begin an entry");
      }
    }
    return out;
  }

 private:
  void advance() { token_ = lexer_.next(); }
  void skip(std::string_view word) {
    if (token_.is(word)) advance();
  }
  [[noreturn]] void refuse_here(const std::string& what) { refuse(token_.line, what); }
  std::string shown() const {
    return token_.kind == Token::Kind::end ? std::string("the end of the copybook")
                                           : "'" + std::string(token_.text) + "'";
  }
  void skip_to_period() {
    while (!token_.ends_entry()) advance();
  }
  // The names of an OCCURS phrase: words up to the next clause.
  void skip_names() {
    while (token_.kind == Token::Kind::word && !clause_word(token_) && !level_word(token_))
      advance();
  }

  Entry parse_entry() {
    Entry entry;
    entry.line = token_.line;
    entry.level = std::stoi(std::string(token_.text));
    const int level = entry.level;
    if (!((level >= 1 && level <= 49) || level == 66 || level == 77 || level == 88))
      refuse_here("level number " + std::string(token_.text) +
                  " is none of 01 to 49, 66, 77 and 88");
    advance();
    if (level == 88 || level == 66) {
      // Condition names are skipped with their values; RENAMES is refused where its record is
      // resolved.
      if (level == 66)
        entry.refuse_later(entry.line,
                           "level 66 (RENAMES) is not read: give the renamed items "
                           "as a REDEFINES instead");
      skip_to_period();
      advance();
      return entry;
    }
    if (token_.kind == Token::Kind::word && !clause_word(token_)) {
      if (!data_name(token_.text))
        refuse_here("'" + std::string(token_.text) + "' is no data name");
      if (!same_word(token_.text, "FILLER")) entry.name = std::string(token_.text);
      advance();
    }
    while (!token_.ends_entry()) clause(entry);
    advance();
    return entry;
  }

  void clause(Entry& entry) {
    const std::uint32_t line = token_.line;
    if (token_.kind == Token::Kind::literal) refuse_here("a literal where a clause should be");
    if (token_.is_any({"PIC", "PICTURE"})) {
      advance();
      skip("IS");
      if (token_.kind != Token::Kind::word) refuse(line, "PIC without a picture string");
      if (!entry.picture.empty()) refuse(line, "a second PIC clause");
      entry.picture = std::string(token_.text);
      entry.picture_line = token_.line;
      advance();
    } else if (token_.is("USAGE")) {
      advance();
      skip("IS");
      if (usage_word(token_) == nullptr) refuse(line, "USAGE " + shown() + " is no usage");
      usage(entry);
    } else if (usage_word(token_) != nullptr) {
      usage(entry);
    } else if (token_.is_any({"SIGN", "LEADING", "TRAILING"})) {
      if (token_.is("SIGN")) {
        advance();
        skip("IS");
      }
      if (!token_.is_any({"LEADING", "TRAILING"}))
        refuse(line, "SIGN is followed by " + shown() + ", not LEADING or TRAILING");
      if (entry.sign != SignPlace::none) refuse(line, "a second SIGN clause");
      entry.sign = token_.is("LEADING") ? SignPlace::leading : SignPlace::trailing;
      advance();
      if (token_.is("SEPARATE")) {
        entry.separate = true;
        advance();
        skip("CHARACTER");
      }
    } else if (token_.is("OCCURS")) {
      occurs(entry);
    } else if (token_.is("REDEFINES")) {
      advance();
      if (token_.kind != Token::Kind::word || !data_name(token_.text))
        refuse(line, "REDEFINES is followed by " + shown() + ", not a data name");
      entry.redefines = std::string(token_.text);
      advance();
    } else if (token_.is_any({"VALUE", "VALUES"})) {
      // Initial values change nothing in the records: skipped up to the next clause.
      advance();
      while (!token_.ends_entry() && !(token_.kind == Token::Kind::word && clause_word(token_)))
        advance();
    } else if (token_.is_any({"SYNC", "SYNCHRONIZED"})) {
      entry.sync = true;
      advance();
      if (token_.is_any({"LEFT", "RIGHT"})) advance();
    } else if (token_.is_any({"JUST", "JUSTIFIED"})) {
      advance();
      skip("RIGHT");
    } else if (token_.is("BLANK")) {
      advance();
      skip("WHEN");
      if (!token_.is_any({"ZERO", "ZEROS", "ZEROES"}))
        refuse(line, "BLANK WHEN is followed by " + shown() + ", not ZERO");
      entry.blank_when_zero = true;
      advance();
    } else if (token_.is_any({"EXTERNAL", "GLOBAL"})) {
      advance();
    } else {
      std::string what = shown() + " is no clause of a data entry that is read";
      if (level_word(token_)) what += " (is the entry's period missing before it?)";
      refuse_here(what);
    }
  }

  void usage(Entry& entry) {
    const UsageWord& word = *usage_word(token_);
    if (word.usage == Usage::none) {
      entry.refuse_later(token_.line, "USAGE " + folded(word.word) + " (" + std::string(word.why) +
                                          ") is not read");
    } else {
      if (entry.usage != Usage::none && entry.usage != word.usage)
        refuse_here("a second USAGE, " + folded(word.word));
      entry.usage = word.usage;
    }
    advance();
  }

  void occurs(Entry& entry) {
    const std::uint32_t line = token_.line;
    advance();
    if (token_.kind != Token::Kind::word || !is_digits(token_.text))
      refuse(line, "OCCURS is followed by " + shown() + ", not a number");
    if (entry.occurs != 0) refuse(line, "a second OCCURS clause");
    const std::string_view count = token_.text;
    const std::size_t digits = count.size() - std::min(count.find_first_not_of('0'), count.size());
    entry.occurs = digits > 9 ? kMostRecordLength + 1 : std::stoull(std::string(count));
    if (entry.occurs == 0) refuse(line, "OCCURS 0 holds no item");
    advance();
    if (token_.is("TO")) {
      entry.refuse_later(line,
                         "OCCURS ... TO ... DEPENDING ON is not read: its records' lengths "
                         "vary with the data");
      advance();
      advance();
    }
    skip("TIMES");
    for (;;) {
      if (token_.is("DEPENDING")) {
        entry.refuse_later(token_.line,
                           "OCCURS ... DEPENDING ON is not read: its records' "
                           "lengths vary with the data");
        advance();
        skip("ON");
        skip_names();
      } else if (token_.is_any({"ASCENDING", "DESCENDING"})) {
        advance();
        skip("KEY");
        skip("IS");
        skip_names();
      } else if (token_.is("INDEXED")) {
        advance();
        skip("BY");
        skip_names();
      } else {
        return;
      }
    }
  }

  Lexer lexer_;
  Token token_;
};

// A picture as read: text of `size` characters, or a number.
struct Picture {
  bool text = false;
  std::uint64_t size = 0;  // text: its characters
  unsigned digits = 0;
  unsigned scale = 0;
  bool is_signed = false;
};

Picture read_picture(const std::string& picture, std::uint32_t line) {
  const std::string shown = "PIC " + picture;
  Picture out;
  bool has_text = false, has_v = false, has_s = false;
  std::uint64_t nines = 0, after_v = 0, total = 0;
  for (std::size_t i = 0; i < picture.size();) {
    const char symbol = ascii_upper(picture[i++]);
    std::uint64_t count = 1;
    if (i < picture.size() && picture[i] == '(') {
      const std::size_t close = picture.find(')', i);
      const std::string_view number = close == std::string::npos
                                          ? std::string_view()
                                          : std::string_view(picture).substr(i + 1, close - i - 1);
      if (!is_digits(number)) refuse(line, shown + ": a repeat count is no number in ( )");
      count = number.size() > 10 ? kMostRecordLength + 1 : std::stoull(std::string(number));
      if (count == 0) refuse(line, shown + ": a repeat count of 0");
      i = close + 1;
    }
    switch (symbol) {
      case 'X':
      case 'A':
        has_text = true;
        break;
      case '9':
        nines += count;
        if (has_v) after_v += count;
        break;
      case 'S':
        if (total != 0 || count != 1) refuse(line, shown + ": S may only begin the picture");
        has_s = true;
        break;
      case 'V':
        if (has_v || count != 1) refuse(line, shown + ": more than one V");
        has_v = true;
        break;
      case 'P':
        refuse(line, shown + ": P (decimal scaling) is not read");
      case 'N':
      case 'G':
        refuse(line,
               shown + ": " + std::string(1, symbol) + " (national or DBCS text) is not read");
      default:
        refuse(line, shown + ": the symbol '" + std::string(1, picture[i - 1]) +
                         "' is not read (edited pictures are not, only X, A, 9, S and V)");
    }
    total += count;
    if (total > kMostRecordLength) refuse(line, shown + ": more characters than a record holds");
  }
  if (has_text) {
    if (has_s || has_v) refuse(line, shown + ": S and V belong to numbers, not to text");
    out.text = true;
    out.size = total;
    return out;
  }
  if (nines == 0) refuse(line, shown + ": a number without a 9");
  if (nines > kMaxDigits)
    refuse(line, shown + ": more than " + std::to_string(kMaxDigits) + " digits are not read");
  out.digits = static_cast<unsigned>(nines);
  out.scale = static_cast<unsigned>(after_v);
  out.is_signed = has_s;
  return out;
}

// An item of a record, with its place in it once resolved.
struct Node {
  const Entry* entry = nullptr;  // nullptr for the record of the entries before any 01
  Node* parent = nullptr;
  std::vector<Node*> children;
  std::vector<const Entry*> refusals;  // a record's level-66 entries
  FieldType type;                      // elementary items
  std::uint64_t size = 0;              // one occurrence's bytes
  std::uint64_t offset = 0;            // from the start of the parent's occurrence
  bool redefining = false;

  int level() const { return entry == nullptr ? 0 : entry->level; }
  std::uint64_t occurrences() const {
    return entry == nullptr || entry->occurs == 0 ? 1 : entry->occurs;
  }
};

// The entries as records of items.
struct Records {
  std::deque<Node> nodes;
  std::vector<Node*> records;

  explicit Records(const std::vector<Entry>& entries) {
    std::vector<Node*> open;  // the record and the groups that the next entry may belong to
    for (const Entry& entry : entries) {
      if (entry.level == 66) {
        if (records.empty()) refuse(entry.line, "level 66 before any record");
        records.back()->refusals.push_back(&entry);
        continue;
      }
      if (entry.level == 1 || entry.level == 77) {
        records.push_back(&nodes.emplace_back());
        records.back()->entry = &entry;
        open.assign(1, records.back());
        continue;
      }
      while (!open.empty() && open.back()->level() >= entry.level) open.pop_back();
      if (open.empty()) {
        if (!records.empty())
          refuse(entry.line, "level " + std::to_string(entry.level) + " after the level-77 item " +
                                 records.back()->entry->shown_name() +
                                 ", which has no subordinate items");
        // Entries before any 01 make a record without a name.
        records.push_back(&nodes.emplace_back());
        open.push_back(records.back());
      }
      Node* parent = open.back();
      if (parent->entry != nullptr && !parent->entry->picture.empty())
        refuse(entry.line, parent->entry->shown_name() + " has a PIC, and so no subordinate items");
      if (parent->entry != nullptr && parent->entry->level == 77)
        refuse(entry.line,
               "the level-77 item " + parent->entry->shown_name() + " has no subordinate items");
      Node& node = nodes.emplace_back();
      node.entry = &entry;
      node.parent = parent;
      parent->children.push_back(&node);
      open.push_back(&node);
    }
  }

  // The first record named `name` (the first of all for an empty one), a level-77 item only
  // where no other record is.
  Node* find(std::string_view name) const {
    if (records.empty()) refuse(0, "the copybook holds no data entries");
    const auto named = [name](const Node* record) {
      return name.empty() || (record->entry != nullptr && !record->entry->filler() &&
                              same_word(record->entry->name, name));
    };
    for (bool items_77 : {false, true})
      for (Node* record : records)
        if ((record->level() == 77) == items_77 && named(record)) return record;
    std::string names;
    for (const Node* record : records)
      if (record->entry != nullptr && !record->entry->filler())
        names += (names.empty() ? "" : ", ") + record->entry->name;
    refuse(0, "the copybook holds no record named " + std::string(name) +
                  (names.empty() ? std::string() : "; its records: " + names));
  }
};

// What a group passes to its items: its USAGE and SIGN clauses.
struct Inherited {
  Usage usage = Usage::none;
  SignPlace sign = SignPlace::none;
  bool separate = false;
};

std::string usage_name(Usage usage) {
  switch (usage) {
    case Usage::binary:
      return "COMP";
    case Usage::native:
      return "COMP-5";
    case Usage::packed:
      return "COMP-3";
    case Usage::none:
    case Usage::display:
      break;
  }
  return "DISPLAY";
}

FieldType elementary_type(const Entry& entry, const Inherited& from_group) {
  const Picture picture = read_picture(entry.picture, entry.picture_line);
  const Usage usage = entry.usage != Usage::none ? entry.usage : from_group.usage;
  const std::string name = entry.shown_name();
  FieldType type;
  if (picture.text) {
    if (usage != Usage::none && usage != Usage::display)
      refuse(entry.line,
             name + ": USAGE " + usage_name(usage) + " with the text PIC " + entry.picture);
    if (entry.sign != SignPlace::none)
      refuse(entry.line, name + ": SIGN on the text PIC " + entry.picture);
    if (entry.blank_when_zero)
      refuse(entry.line, name + ": BLANK WHEN ZERO on the text PIC " + entry.picture);
    type.kind = FieldKind::text;
    type.size = static_cast<std::uint32_t>(picture.size);
    return type;
  }
  type.digits = static_cast<std::uint8_t>(picture.digits);
  type.scale = static_cast<std::uint8_t>(picture.scale);
  type.is_signed = picture.is_signed;
  switch (usage) {
    case Usage::none:
    case Usage::display:
      type.kind = FieldKind::zoned;
      break;
    case Usage::packed:
      type.kind = FieldKind::packed;
      break;
    case Usage::binary:
    case Usage::native:
      type.kind = FieldKind::binary;
      type.full_range = usage == Usage::native;
      break;
  }
  // A group's SIGN reaches the signed zoned numbers in it; the item's own must fit the item.
  if (entry.sign != SignPlace::none && (type.kind != FieldKind::zoned || !type.is_signed))
    refuse(entry.line, name + ": SIGN belongs to signed DISPLAY numbers, not to " +
                           usage_name(usage) + " PIC " + entry.picture);
  if (type.kind == FieldKind::zoned && type.is_signed) {
    const bool own = entry.sign != SignPlace::none;
    type.sign_leading = (own ? entry.sign : from_group.sign) == SignPlace::leading;
    type.sign_separate =
        own ? entry.separate : from_group.sign != SignPlace::none && from_group.separate;
  }
  if (entry.blank_when_zero) {
    if (type.kind != FieldKind::zoned || type.is_signed)
      refuse(entry.line, name + ": BLANK WHEN ZERO belongs to unsigned DISPLAY numbers, not to " +
                             usage_name(usage) + " PIC " + entry.picture);
    type.blank_when_zero = true;
  }
  type.size = number_size(type.kind, type.digits, type.sign_separate);
  return type;
}

// Resolves the sizes and offsets of `node` and of everything in it.
void resolve(Node& node, const Inherited& from_group) {
  const Entry* entry = node.entry;
  for (const Entry* renames : node.refusals) throw renames->refusal;
  if (entry != nullptr && entry->refusal.failed()) throw entry->refusal;
  if (entry != nullptr && entry->occurs != 0 && (entry->level == 1 || entry->level == 77))
    refuse(entry->line,
           "OCCURS on the level-" + std::to_string(entry->level) + " item " + entry->shown_name());
  if (node.children.empty()) {
    if (entry == nullptr) return;
    if (entry->picture.empty())
      refuse(entry->line, entry->shown_name() + " has neither a PIC nor subordinate items");
    node.type = elementary_type(*entry, from_group);
    node.size = node.type.size;
    return;
  }
  Inherited inherited = from_group;
  if (entry != nullptr) {
    if (entry->blank_when_zero)
      refuse(entry->line, "BLANK WHEN ZERO on the group " + entry->shown_name());
    if (entry->usage != Usage::none) inherited.usage = entry->usage;
    if (entry->sign != SignPlace::none) {
      inherited.sign = entry->sign;
      inherited.separate = entry->separate;
    }
  }
  // The items follow one another, except that a redefining item starts where the item that it
  // redefines does; such a run of items takes the bytes of the largest.
  std::uint64_t run_start = 0, end = 0;
  std::vector<const Node*> run;  // the redefined item and the items that redefine it so far
  for (Node* child : node.children) {
    resolve(*child, inherited);
    const std::uint64_t occurrences = child->occurrences();
    if (child->size > kMostRecordLength / occurrences)
      refuse(child->entry->line,
             "the record would be longer than " + std::to_string(kMostRecordLength) + " bytes");
    const std::uint64_t bytes = child->size * occurrences;
    const std::string& redefined = child->entry->redefines;
    if (redefined.empty()) {
      run_start = end;
      run.assign(1, child);
      child->offset = end;
      end += bytes;
    } else {
      const bool found = std::any_of(run.begin(), run.end(), [&](const Node* item) {
        return !item->entry->filler() && same_word(item->entry->name, redefined);
      });
      if (!found)
        refuse(child->entry->line,
               "REDEFINES " + redefined + ": " +
                   (run.empty() ? std::string("no item comes before it at its level")
                                : "the item before it at its level is " +
                                      run.front()->entry->shown_name()));
      child->redefining = true;
      child->offset = run_start;
      end = std::max(end, run_start + bytes);
      run.push_back(child);
    }
    if (end > kMostRecordLength)
      refuse(child->entry->line,
             "the record would be longer than " + std::to_string(kMostRecordLength) + " bytes");
  }
  node.size = end;
}

// The columns and ranges of the resolved record, in order.
class Emitter {
 public:
  explicit Emitter(CopybookLayout& layout) : layout_(layout) {}

  void item(const Node& node, std::uint64_t offset, const std::string& suffix) {
    if (node.children.empty()) {
      elementary(node, offset, suffix);
      return;
    }
    for (const Node* child : node.children) {
      const Entry& entry = *child->entry;
      const std::uint64_t start = offset + child->offset;
      if (child->redefining) {
        add_range(layout_.redefines,
                  {entry.shown_name() + suffix, entry.redefines, static_cast<std::uint32_t>(start),
                   static_cast<std::uint32_t>(child->size * child->occurrences()), entry.line});
        continue;
      }
      if (entry.occurs == 0) {
        item(*child, start, suffix);
        continue;
      }
      for (std::uint64_t k = 0; k < entry.occurs; ++k)
        item(*child, start + k * child->size, suffix + "_" + std::to_string(k + 1));
    }
  }

  // The fields' nodes, in the order of layout_.fields.
  const std::vector<const Node*>& field_nodes() const { return nodes_; }

 private:
  void elementary(const Node& node, std::uint64_t offset, const std::string& suffix) {
    const Entry& entry = *node.entry;
    if (entry.sync && node.type.kind == FieldKind::binary && offset % node.type.size != 0)
      refuse(entry.line, "SYNC on " + entry.shown_name() + suffix + ", at offset " +
                             std::to_string(offset) + ", which is no multiple of its " +
                             std::to_string(node.type.size) +
                             " bytes: a compiler adds slack bytes before it, as many as it "
                             "decides; write them as FILLER and drop the SYNC");
    if (entry.filler()) {
      add_range(layout_.fillers,
                {"FILLER", {}, static_cast<std::uint32_t>(offset), node.type.size, entry.line});
      return;
    }
    count();
    layout_.fields.push_back({entry.name + suffix, static_cast<std::uint32_t>(offset), node.type,
                              text_width(node.type), entry.line});
    nodes_.push_back(&node);
  }

  void add_range(std::vector<SkippedRange>& ranges, SkippedRange range) {
    count();
    ranges.push_back(std::move(range));
  }

  void count() {
    if (++count_ > kMostCopybookColumns)
      refuse(0, "the record resolves into more than " + std::to_string(kMostCopybookColumns) +
                    " columns and skipped ranges");
  }

  CopybookLayout& layout_;
  std::vector<const Node*> nodes_;
  std::size_t count_ = 0;
};

// Makes the fields' names unique: each name that more than one field has is qualified by the
// names of the enclosing groups, nearest first, as far as it takes; the names that stay the same
// take #2, #3, ... in the order of the record.
void unique_names(std::vector<CopybookField>& fields, const std::vector<const Node*>& nodes) {
  const std::size_t n = fields.size();
  std::vector<std::vector<std::string_view>> groups(n);  // the enclosing names, nearest first
  for (std::size_t i = 0; i < n; ++i)
    for (const Node* up = nodes[i]->parent; up != nullptr; up = up->parent)
      if (up->entry != nullptr && !up->entry->filler()) groups[i].push_back(up->entry->name);
  const std::vector<std::string> bases = [&] {
    std::vector<std::string> names;
    for (const CopybookField& field : fields) names.push_back(field.name);
    return names;
  }();
  std::vector<std::size_t> depth(n, 0);
  const auto name_at = [&](std::size_t i) {
    std::string name = bases[i];
    for (std::size_t k = 0; k < depth[i]; ++k) name = std::string(groups[i][k]) + "." + name;
    return name;
  };
  // Whether the groups of all of `same` are the same: then none tells them apart.
  const auto one_path = [&](const std::vector<std::size_t>& same) {
    return std::all_of(same.begin(), same.end(), [&](std::size_t i) {
      const auto& a = groups[i];
      const auto& b = groups[same.front()];
      return a.size() == b.size() &&
             std::equal(a.begin(), a.end(), b.begin(),
                        [](std::string_view x, std::string_view y) { return same_word(x, y); });
    });
  };
  for (bool changed = true; changed;) {
    changed = false;
    std::unordered_map<std::string, std::vector<std::size_t>> by_name;
    for (std::size_t i = 0; i < n; ++i) by_name[folded(name_at(i))].push_back(i);
    for (const auto& [name, same] : by_name) {
      if (same.size() < 2 || one_path(same)) continue;
      for (std::size_t i : same) {
        if (depth[i] < groups[i].size()) {
          ++depth[i];
          changed = true;
        }
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) fields[i].name = name_at(i);
  std::unordered_set<std::string> all;  // every name, so that a #k takes none of them
  for (const CopybookField& field : fields) all.insert(folded(field.name));
  std::unordered_set<std::string> given;
  for (CopybookField& field : fields) {
    if (given.insert(folded(field.name)).second) continue;
    for (int k = 2;; ++k) {
      std::string name = field.name + "#" + std::to_string(k);
      const std::string key = folded(name);
      if (all.count(key) == 0 && given.insert(key).second) {
        all.insert(key);
        field.name = std::move(name);
        break;
      }
    }
  }
}

}  // namespace

std::string CopybookError::message() const {
  return line == 0 ? what : "line " + std::to_string(line) + ": " + what;
}

CopybookError read_copybook(std::string_view text, const CopybookOptions& options,
                            CopybookLayout* layout) {
  *layout = CopybookLayout();
  if (text.size() > kMostCopybookBytes)
    return {0, "the file holds more than " + std::to_string(kMostCopybookBytes >> 20) +
                   " MiB, more than any copybook"};
  const std::vector<std::string> lines = physical_lines(text);
  const auto read_as = [&](CopybookForm form) -> CopybookError {
    try {
      const EntryText entries_text = entry_text(lines, form);
      const std::vector<Entry> entries = Parser(entries_text).entries();
      Records records(entries);
      Node& record = *records.find(options.record);
      resolve(record, {});
      CopybookLayout out;
      out.form = form;
      if (record.entry != nullptr && !record.entry->filler()) out.record = record.entry->name;
      out.record_length = static_cast<std::uint32_t>(record.size);
      Emitter emitter(out);
      emitter.item(record, 0, "");
      unique_names(out.fields, emitter.field_nodes());
      *layout = std::move(out);
      return {};
    } catch (CopybookError& error) {
      return std::move(error);
    }
  };
  if (options.form != CopybookForm::automatic) return read_as(options.form);
  // The form that the lines look like; where the copybook cannot be read in it but can in the
  // other, the other.
  const CopybookForm likely = form_of(lines);
  CopybookError error = read_as(likely);
  if (!error.failed()) return error;
  const CopybookForm other =
      likely == CopybookForm::fixed ? CopybookForm::free : CopybookForm::fixed;
  if (!read_as(other).failed()) return {};
  return error;
}

}  // namespace flat
