#include "convert/options.h"

#include <charconv>
#include <string>

#include "convert/encoding.h"
#include "convert/messages.h"
#include "schema/schema.h"

namespace flat {
namespace {

// The options that are on or off, by name.
struct Switch {
  std::string_view name;
  bool Options::*field;
};
constexpr Switch kSwitches[] = {
    {"header", &Options::header}, {"trim", &Options::trim},     {"quote", &Options::quote},
    {"crlf", &Options::crlf},     {"number", &Options::number}, {"schema", &Options::schema},
    {"chars", &Options::chars},
};

// The most bytes of a record: far more than any record of a real file, and little enough that
// offsets within a record never come near the limits of 64 bits.
constexpr std::uint64_t kMostRecordBytes = std::uint64_t{1} << 40;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The quoting problem of a separator, as a phrase after "it", or nullptr.
const char* quoting_problem(std::string_view separator) {
  if (separator.empty()) return "is empty";
  if (separator.find('"') != std::string_view::npos) return "holds a double quote";
  if (separator.find('\r') != std::string_view::npos) return "holds a CR";
  if (separator.find('\n') != std::string_view::npos) return "holds a LF";
  return nullptr;
}

}  // namespace

std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool option_takes_value(std::string_view name) {
  return name == "encoding" || name == "record-length" || name == "invalid";
}

Status OptionReader::set(std::string_view name, std::optional<std::string_view> value) {
  const std::string option = std::string(dashes_) + std::string(name);
  if (!option_takes_value(name)) {
    for (const Switch& each : kSwitches) {
      if (name != each.name) continue;
      if (value) return Status::bad_options(takes_no_value_message(option));
      options_->*each.field = true;
      return {};
    }
    return Status::bad_options(unknown_option_message(name));
  }
  if (!value) return Status::bad_options(needs_value_message(option));
  const std::string_view given = *value;
  // Where the option's first value is kept, and whether this one means what that one meant (an
  // option given for the first time means what it says).
  std::optional<std::string_view>* first;
  bool same;
  if (name == "encoding") {
    const Encoding* encoding = find_encoding(given);
    if (encoding == nullptr) return Status::bad_options(unknown_encoding_message(given));
    first = &encoding_;
    same = !*first || encoding == options_->encoding;
    options_->encoding = encoding;
  } else if (name == "record-length") {
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), length);
    if (error != std::errc() || end != given.data() + given.size() || length == 0 ||
        length > kMostRecordBytes)
      return Status::bad_options(record_length_message(given));
    first = &record_length_;
    same = !*first || length == options_->record_length;
    options_->record_length = length;
  } else {
    const std::string how = lower(given);
    if (how != "replace" && how != "error")
      return Status::bad_options(invalid_value_message(option, given));
    first = &invalid_;
    same = !*first || (how == "replace") == options_->replace;
    options_->replace = how == "replace";
  }
  if (!same) return Status::bad_options(given_twice_message(option, **first, given));
  if (!*first) *first = given;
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
    const std::string name = lower(without_blanks(word.substr(0, equals)));
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) value = without_blanks(word.substr(equals + 1));
    if (Status status = reader.set(name, value); !status.ok()) return status;
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
}

Status check_options(const Options& options, std::string_view separator,
                     std::string_view dashes) {
  const std::string quote = std::string(dashes) + "quote";
  if (options.quote) {
    if (const char* problem = quoting_problem(separator); problem != nullptr)
      return Status::bad_options(quote + " cannot use this separator: it " + problem +
                                 " (CSV readers could not split the fields back)");
  }
  const std::string encoding = std::string(dashes) + "encoding";
  if (options.encoding == nullptr && options.chars)
    return Status::bad_options(std::string(dashes) + "chars needs " + encoding +
                               ": without one, starts and widths count bytes");
  if (options.encoding == nullptr && options.replace)
    return Status::bad_options(std::string(dashes) + "invalid needs " + encoding +
                               ": without one, every byte is copied as it is");
  if (options.encoding != nullptr && utf8_find_invalid(separator) != separator.size())
    return Status::bad_options("with " + encoding +
                               " the output is UTF-8, and the separator is no UTF-8 text");
  if (options.schema && !schema_can_name(separator))
    return Status::bad_options(
        std::string(dashes) +
        "schema cannot use this separator: schema.ini names a separator of one character, "
        "neither a double quote, a CR, a LF nor a NUL");
  return {};
}

}  // namespace flat
