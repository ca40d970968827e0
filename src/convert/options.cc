#include "convert/options.h"

#include <string>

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
};

// The names that option words may use, for the message of an unknown one.
constexpr const char* kKnownWords = "header, trim, quote, crlf, number, schema";

std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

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

bool option_takes_value(std::string_view) { return false; }

Status set_option(std::string_view name, std::optional<std::string_view> value, Options* options) {
  for (const Switch& option : kSwitches) {
    if (name != option.name) continue;
    if (value) return Status::bad_options("option '" + std::string(name) + "' takes no value");
    options->*option.field = true;
    return {};
  }
  return Status::bad_options("unknown option '" + std::string(name) + "' (the options are " +
                             kKnownWords + ")");
}

Status parse_option_words(const char* words, Options* options) {
  if (words == nullptr) return {};
  std::string_view rest = words;
  if (without_blanks(rest).empty()) return {};
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view word = without_blanks(rest.substr(0, comma));
    if (word.empty())
      return Status::bad_options("an option word is empty in '" + std::string(words) + "'");
    const std::size_t equals = word.find('=');
    const std::string name = lower(without_blanks(word.substr(0, equals)));
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) value = without_blanks(word.substr(equals + 1));
    if (Status status = set_option(name, value, options); !status.ok()) return status;
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
}

Status check_options(const Options& options, std::string_view separator) {
  if (options.quote) {
    if (const char* problem = quoting_problem(separator); problem != nullptr)
      return Status::bad_options(std::string("quote cannot use this separator: it ") + problem +
                                 " (CSV readers could not split the fields back)");
  }
  if (options.schema && !schema_can_name(separator))
    return Status::bad_options(
        "schema cannot use this separator: schema.ini names a separator of one character, "
        "neither a double quote, a CR, a LF nor a NUL");
  return {};
}

}  // namespace flat
