#include "convert/options.h"

#include <charconv>
#include <string>

#include "ascii.h"
#include "convert/encoding.h"
#include "convert/messages.h"
#include "schema/schema.h"

namespace flat {
namespace {

using Id = OptionWord::Id;

constexpr unsigned kConverting = kSepCommand | kCsvCommand;
constexpr unsigned kReading = kConverting | kCheckCommand;

constexpr OptionWord kOptionWords[] = {
    {Id::header, "header", "", "first write a line with the columns' names, joined by SEPARATOR",
     kSepCommand},
    {Id::trim, "trim", "",
     R"(drop the leading and trailing blanks (spaces and tabs) of every field,
and of every name of the header line)",
     kSepCommand},
    {Id::quote, "quote", "",
     R"(RFC 4180 quoting: a field that holds SEPARATOR, a double quote, a CR or
a LF is written in double quotes, its double quotes doubled (also one
whose end runs into a SEPARATOR of several bytes); with a single column
an empty field is written "". SEPARATOR must then not be empty and
hold no double quote, CR or LF)",
     kSepCommand},
    {Id::crlf, "crlf", "", "end every line with CR LF, on any platform", kSepCommand},
    {Id::record_number, "number", "",
     R"(put the record number (1, 2, 3, ...) first on every line, as flatcsvcpt
counts it, in a column named CPTENR (in the header line and schema.ini))",
     kConverting},
    {Id::schema, "schema", "", "also write schema.ini beside the output, as flatcsv does", 0},
    {Id::encoding, "encoding", "NAME",
     R"(the data's encoding (flatcsv encodings lists them): the output is
UTF-8; a byte that NAME has no character for is an error, as is a
width that cuts a UTF-8 character in two. Without it, bytes are
copied as they are)",
     kReading},
    {Id::chars, "chars", "",
     R"(starts and widths count the characters of the encoding (UTF-8: code
points), not bytes)",
     kReading},
    {Id::record_length, "record-length", "N",
     R"(the data is N-byte records without line ends: every byte is data, line
end bytes too; a shorter last record is kept)",
     kReading},
    {Id::invalid, "invalid", "replace",
     R"(write U+FFFD for each byte that no character stands for, and say how
many, instead of failing; with --copybook a malformed number is
written empty, and counted too)",
     kConverting},
    {Id::range, "range", "OFFSET+LENGTH",
     R"(only the piece of DATA from byte OFFSET, LENGTH bytes long, cut between
lines: it starts past the first line end at or after byte OFFSET - 1 (a
record boundary with record lengths) and holds every line that begins
before OFFSET + LENGTH, so that pieces one after the other give every
line once; a header line belongs to the first piece only)",
     kSepCommand | kCheckCommand},
    {Id::first_line, "first-line", "N",
     R"(the data's (or the piece's) first line is line N of the whole data: the
record numbers and the messages count from there)",
     kSepCommand},
    {Id::threads, "threads", "N",
     R"(convert on N threads beside the reading and the writing (0: as many as
help); data of unknown size (a pipe) converts line by line as it comes)",
     kConverting},
    {Id::copybook, "copybook", "",
     R"(the layout is the COBOL copybook FILE, given in place of LAYOUT: the
columns are its record's fields (OCCURS as NAME_1, NAME_2, ...;
REDEFINES and FILLER skipped; check shows them), each decoded by its
type: text through --encoding (needed for text and zoned numbers),
zoned, packed and binary numbers as decimal text (-42.75); the data
is records of the record's length, without line ends; a malformed
number is an error (--invalid replace writes it empty))",
     kReading, "FILE"},
    {Id::record, "record", "NAME",
     R"(the copybook's 01 record NAME (any letter case), not its first one)",
     kReading},
    {Id::rdw, "rdw", "",
     R"(the data is variable-length records, each after its 4-byte record
descriptor word (RECFM=V); a record shorter than the columns gives
short or empty fields. Converted on one thread and never in pieces:
a record's start cannot be found from the middle of such data)",
     kReading},
    {Id::bdw, "bdw", "",
     R"(as --rdw, in blocks that each begin with a block descriptor word
(RECFM=VB))",
     kReading},
};

// The most bytes of a record: far more than any record of a real file, and little enough that
// offsets within a record never come near the limits of 64 bits.
constexpr std::uint64_t kMostRecordBytes = std::uint64_t{1} << 40;

// The largest byte offset, length or line number that an option takes: what a signed 64-bit
// file offset holds.
constexpr std::uint64_t kMostOffset = (std::uint64_t{1} << 63) - 1;

// The quoting problem of a separator, as a phrase after "it", or nullptr.
const char* quoting_problem(std::string_view separator) {
  if (separator.empty()) return "is empty";
  if (separator.find('"') != std::string_view::npos) return "holds a double quote";
  if (separator.find('\r') != std::string_view::npos) return "holds a CR";
  if (separator.find('\n') != std::string_view::npos) return "holds a LF";
  return nullptr;
}

}  // namespace

std::string option_as(Caller caller, std::string_view name, std::string_view value) {
  std::string text = caller == Caller::tool ? "--" + std::string(name) : std::string(name);
  if (!value.empty()) text += (caller == Caller::tool ? " " : "=") + std::string(value);
  return text;
}

std::span<const OptionWord> option_words() { return kOptionWords; }

const OptionWord* find_option_word(std::string_view name) {
  for (const OptionWord& word : kOptionWords)
    if (word.name == name) return &word;
  return nullptr;
}

bool option_takes_value(std::string_view name) {
  const OptionWord* word = find_option_word(name);
  return word != nullptr && !word->value.empty();
}

namespace {

// Reads a decimal number of at most `most` into `*value`: digits alone, no sign or blank.
bool read_number(std::string_view text, std::uint64_t most, std::uint64_t* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() &&
         text.front() != '-' && text.front() != '+' && *value <= most;
}

}  // namespace

Status OptionReader::set(std::string_view name, std::optional<std::string_view> value) {
  const std::string option = option_as(caller_, name);
  const OptionWord* word = find_option_word(name);
  if (word == nullptr) return Status::bad_options(unknown_option_message(name));
  if (word->value.empty()) {
    if (value) return Status::bad_options(takes_no_value_message(option));
    switch (word->id) {
      case Id::header: options_->header = true; break;
      case Id::trim: options_->trim = true; break;
      case Id::quote: options_->quote = true; break;
      case Id::crlf: options_->crlf = true; break;
      case Id::record_number: options_->record_number = true; break;
      case Id::schema: options_->schema = true; break;
      case Id::chars: options_->chars = true; break;
      case Id::copybook: options_->copybook = true; break;
      case Id::rdw: options_->rdw = true; break;
      case Id::bdw: options_->bdw = true; break;
      default: break;
    }
    return {};
  }
  if (!value) return Status::bad_options(needs_value_message(option));
  const std::string_view given = *value;
  // Where the option's first value is kept, and whether this one means what that one meant (an
  // option given for the first time means what it says).
  std::optional<std::string_view>& first = first_[static_cast<std::size_t>(word->id)];
  bool same = !first;
  switch (word->id) {
    case Id::encoding: {
      const Encoding* encoding = find_encoding(given);
      if (encoding == nullptr) return Status::bad_options(unknown_encoding_message(given));
      same = same || encoding == options_->encoding;
      options_->encoding = encoding;
      break;
    }
    case Id::record_length: {
      std::uint64_t length = 0;
      if (!read_number(given, kMostRecordBytes, &length) || length == 0)
        return Status::bad_options(record_length_message(given));
      same = same || length == options_->record_length;
      options_->record_length = length;
      break;
    }
    case Id::invalid: {
      const std::string how = ascii_lowered(given);
      if (how != "replace" && how != "error")
        return Status::bad_options(invalid_value_message(option, given));
      same = same || (how == "replace") == options_->replace;
      options_->replace = how == "replace";
      break;
    }
    case Id::range: {
      const std::size_t plus = given.find('+');
      Options::Range range;
      if (plus == std::string_view::npos ||
          !read_number(given.substr(0, plus), kMostOffset, &range.offset) ||
          !read_number(given.substr(plus + 1), kMostOffset, &range.length))
        return Status::bad_options(range_message(option, given));
      same = same || (options_->range && options_->range->offset == range.offset &&
                      options_->range->length == range.length);
      options_->range = range;
      break;
    }
    case Id::first_line: {
      std::uint64_t line = 0;
      if (!read_number(given, kMostOffset, &line) || line == 0)
        return Status::bad_options(first_line_message(option, given));
      same = same || line == options_->first_line;
      options_->first_line = line;
      break;
    }
    case Id::record: {
      if (given.empty()) return Status::bad_options(needs_value_message(option));
      // COBOL names are the same in any letter case.
      same = same || same_in_any_case(given, options_->record);
      options_->record = std::string(given);
      break;
    }
    case Id::threads: {
      std::uint64_t threads = 0;
      if (!read_number(given, kMostThreads, &threads))
        return Status::bad_options(threads_message(option, given, kMostThreads));
      same = same || options_->threads == static_cast<unsigned>(threads);
      options_->threads = static_cast<unsigned>(threads);
      break;
    }
    default:
      break;
  }
  if (!same) return Status::bad_options(given_twice_message(option, *first, given));
  if (!first) first = given;
  return {};
}

Status parse_option_words(const char* words, Options* options) {
  if (words == nullptr) return {};
  std::string_view rest = words;
  if (without_blanks(rest).empty()) return {};
  OptionReader reader(options);
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view word = without_blanks(rest.substr(0, comma));
    if (word.empty()) return Status::bad_options(empty_word_message(words));
    const std::size_t equals = word.find('=');
    const std::string name = ascii_lowered(without_blanks(word.substr(0, equals)));
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) value = without_blanks(word.substr(equals + 1));
    if (Status status = reader.set(name, value); !status.ok()) return status;
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
}

Status check_options(const Options& options, std::string_view separator, Caller caller) {
  if (options.quote) {
    if (const char* problem = quoting_problem(separator); problem != nullptr)
      return Status::bad_options(quote_separator_message(caller, problem));
  }
  if (options.encoding == nullptr && options.chars)
    return Status::bad_options(option_clash_message(OptionClash::chars_without_encoding, caller));
  if (options.encoding == nullptr && options.replace && !options.copybook)
    return Status::bad_options(option_clash_message(OptionClash::invalid_without_encoding, caller));
  if (options.encoding != nullptr && utf8_find_invalid(separator) != separator.size())
    return Status::bad_options(separator_not_utf8_message(caller));
  if (!options.record.empty() && !options.copybook)
    return Status::bad_options(option_clash_message(OptionClash::record_without_copybook, caller));
  if (options.copybook && options.chars)
    return Status::bad_options(option_clash_message(OptionClash::chars_with_copybook, caller));
  const std::string_view words = options.bdw ? "bdw" : "rdw";
  if ((options.rdw || options.bdw) && options.record_length > 0)
    return Status::bad_options(
        option_clash_message(OptionClash::record_words_with_length, caller, words));
  if ((options.rdw || options.bdw) && options.range)
    return Status::bad_options(record_words_with_range_message(caller, words));
  if (options.schema && !schema_can_name(separator))
    return Status::bad_options(schema_separator_message(caller));
  return {};
}

}  // namespace flat
