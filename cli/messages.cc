/*
 * Turns the outcome of a conversion into one line of text and prints such lines on standard error.
 * failure_message() picks the sentence by the kind of failure and puts in the caller's file
 * descriptions as they stand, so these must already carry their kind and quotes. Where the system
 * gave a reason, error_text() supplies it after a colon.
 */
#include "messages.h"

#include <cstdio>

namespace flat::cli {

std::string file_named(std::string_view kind, std::string_view path) {
  std::string text(kind);
  text.append(" '").append(path).append("'");
  return text;
}

std::string error_text(platform::Error error) {
  std::string text = platform::error_text(error);
  // Windows ends its system messages with a period and a line end; one line is wanted here.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  // The period can be seen only once the line end behind it is gone: "Access is denied.\r\n"
  // becomes "Access is denied".
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string failure_message(const CallOutcome& outcome, const CallFiles& files) {
  // Used only where an output turns out to be an input; whatever is not the layout counts as the
  // data.
  const std::string& input = outcome.input == io::Input::layout ? files.layout : files.data;
  const std::string because = ": " + error_text(outcome.error);
  switch (outcome.failure) {
    case CallOutcome::none:
      return "the conversion ran";
    case CallOutcome::null_argument:
      return "internal error: an argument was missing";
    case CallOutcome::layout_open:
      return "cannot open " + files.layout + because;
    case CallOutcome::layout_read:
      return "cannot read " + files.layout + because;
    case CallOutcome::too_many_columns:
      return files.layout + " has " + std::to_string(outcome.column_lines) +
             " column lines; at most 255 are allowed";
    case CallOutcome::schema_is_input:
      return files.schema + " is the " + input + ": refusing to overwrite it";
    case CallOutcome::data_open:
      return "cannot open " + files.data + because;
    case CallOutcome::output_open:
      return "cannot open " + files.output + because;
    case CallOutcome::output_is_input:
      return files.output + " is the " + input + ": refusing to overwrite it";
    case CallOutcome::data_read:
      return "cannot read " + files.data + because;
    case CallOutcome::output_write:
      return "cannot write " + files.output + because;
    case CallOutcome::out_of_memory:
      return "out of memory: a line of " + files.data + " is too long to convert";
    // Leaves the switch, so a value outside the listed cases gets the same text.
    case CallOutcome::internal_error:
      break;
  }
  return "internal error while converting " + files.data;
}

void print_error(const std::string& message) {
  // The message is an argument, not the format, so a % in a path prints as it is.
  std::fprintf(stderr, "flatcsv: %s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace flat::cli
