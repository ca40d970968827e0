// What a conversion is asked to do beyond cutting and joining: the options of the tool's sep and
// csv commands, and the option words of flatcsv_convert(), which name them alike.
#ifndef FLATCSV_CONVERT_OPTIONS_H_
#define FLATCSV_CONVERT_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "status.h"

namespace flat {

struct Encoding;

struct Options {
  bool header = false;  // a first line with the columns' names, joined by the separator
  bool trim = false;    // fields (and names) lose their leading and trailing spaces and tabs
  bool quote = false;   // RFC 4180: a field that could not be read back is written in quotes
  bool crlf = false;    // every line ends with CR LF, on every platform
  bool record_number = false;  // the record number (1, 2, ...) first on every line (number)
  bool schema = false;  // schema.ini in the output's folder, as flatcsv
  // The data's text encoding, turned into UTF-8 on the way out; nullptr copies bytes as they are.
  const Encoding* encoding = nullptr;
  bool chars = false;               // starts and widths count the encoding's characters
  std::uint64_t record_length = 0;  // the data is records of this many bytes, no line ends
  bool replace = false;             // a byte that no character stands for becomes U+FFFD
  // A piece of the data file: from byte `offset`, `length` bytes, cut between lines by the piece
  // rule (convert/pieces.h).
  struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::optional<Range> range;
  // The data's (or the piece's) first line is this line of the whole data: the record numbers
  // and the line numbers of messages count from it. 0 where not given: line 1.
  std::uint64_t first_line = 0;
  // The threads that convert: none given, the caller's thread alone; 0, as many as help.
  std::optional<unsigned> threads;
  // The layout file is a COBOL copybook (layout/copybook.h), of which `record` names the 01
  // record to convert (empty: the first). The data is then records of its record's length,
  // unless record_length or rdw says otherwise.
  bool copybook = false;
  std::string record;
  // The data is variable-length records, each after its record descriptor word; with `bdw` in
  // blocks, each after its block descriptor word too (io/record_words.h).
  bool rdw = false;
  bool bdw = false;

  // Whether the data is records rather than lines, as messages name them.
  bool records() const { return record_length > 0 || copybook || rdw || bdw; }
};

// Whom a message about options speaks to, and so how it spells an option: a caller of the
// library writes the option words ("invalid=replace", "chars"), a user of the tool its flags
// ("--invalid replace", "--chars").
enum class Caller : std::uint8_t { library, tool };

// The option `name` (as the words spell it), with `value` where one is given, as `caller` writes
// it: "invalid=replace" or "--invalid replace", "chars" or "--chars".
std::string option_as(Caller caller, std::string_view name, std::string_view value = {});

// Every option, by the name that the words and the tool's flags ("--" and the name) give it: the
// one table that the reader of options, the messages that list them and the tool's help read.
struct OptionWord {
  enum class Id : std::uint8_t {
    header, trim, quote, crlf, record_number, schema, encoding, chars, invalid, record_length,
    range, first_line, threads, copybook, record, rdw, bdw,
  };
  static constexpr std::size_t kIds = static_cast<std::size_t>(Id::bdw) + 1;
  Id id;
  std::string_view name;
  std::string_view value;  // what its value is called ("NAME"); empty for an option without one
  std::string_view help;   // what it does, in lines of at most 63 characters (as printed)
  unsigned commands;       // the tool's commands that take it (kSepCommand, ...); 0: words only
  // What the tool's flag takes where the word takes nothing: --copybook FILE names the layout,
  // which a call of the library gives as its layout file.
  std::string_view tool_value = {};
};
inline constexpr unsigned kSepCommand = 1, kCsvCommand = 2, kCheckCommand = 4;
std::span<const OptionWord> option_words();
// The option of that name, or nullptr.
const OptionWord* find_option_word(std::string_view name);

// Whether the option `name` (as the words spell it: "header", "encoding", ...) takes a value.
bool option_takes_value(std::string_view name);

// The most threads that threads=N asks for.
inline constexpr unsigned kMostThreads = 256;

// Reads options one at a time into `*options`, as flatcsv_convert()'s words and the tool's
// command line give them. An option given again with the same meaning changes nothing ("header"
// twice; encoding=latin1 and encoding=ISO-8859-1; record-length=80 and record-length=080); one
// given again with another value (encoding=latin1 then encoding=utf-8, invalid=replace then
// invalid=error) is refused, since nothing tells which of the two was meant.
class OptionReader {
 public:
  // Its messages name the options as `caller` spells them.
  explicit OptionReader(Options* options, Caller caller = Caller::library)
      : options_(options), caller_(caller) {}

  // Sets the option `name` (as the words spell it: "header", "encoding", ...), with `value` for
  // an option that takes one. bad_options says why it cannot: an unknown name, a missing or
  // unwanted value, a value that the option does not know, or another value than the one that
  // the option was given before. The text of a value must outlive the reader.
  Status set(std::string_view name, std::optional<std::string_view> value);

 private:
  Options* options_;
  Caller caller_;
  // The values that the options which take one were first given, as they were written.
  std::optional<std::string_view> first_[OptionWord::kIds];
};

// Reads flatcsv_convert()'s option words into `options`: words separated by commas, each a name
// or name=value, in any letter case, blanks around a word ignored; nullptr or blanks alone mean
// none. A word given twice is read as OptionReader reads it.
Status parse_option_words(const char* words, Options* options);

// Why `options` cannot be used with `separator`, as a sentence that names the options as
// `caller` spells them ("quote cannot use this separator: it holds a double quote (...)"), or
// ok. Quoting needs a separator that CSV readers can split at (not empty; no double quote, CR or
// LF); a schema needs one that the Text driver's Format line can name (one byte; no double
// quote, CR, LF or NUL); counting characters and replacing bytes need an encoding, and with one
// the separator is UTF-8 text; record needs copybook, whose fields count bytes (not chars);
// variable-length records have no record length and no pieces (range).
Status check_options(const Options& options, std::string_view separator,
                     Caller caller = Caller::library);

}  // namespace flat

#endif  // FLATCSV_CONVERT_OPTIONS_H_
