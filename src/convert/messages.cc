#include "convert/messages.h"

#include "platform/file.h"

namespace flat {

std::string_view CallFiles::of(File file) const {
  switch (file) {
    case File::layout:
      return layout;
    case File::data:
      return data;
    case File::output:
      return output;
    case File::schema:
      return schema;
    case File::none:
      break;
  }
  return "a file";
}

std::string file_named(std::string_view kind, std::string_view path) {
  std::string text(kind);
  text.append(" '").append(path).append("'");
  return text;
}

std::string error_text(SystemError error) {
  std::string text = platform::error_text(error);
  // Windows ends its system messages with a period and a line end; one line is wanted here.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string failure_message(const Status& status, const CallFiles& files) {
  const std::string file(files.of(status.file()));
  const std::string because = ": " + error_text(status.system_error());
  switch (status.code()) {
    case Status::Code::ok:
      return "the conversion ran";
    case Status::Code::null_argument:
      return "internal error: an argument was missing";
    case Status::Code::bad_options:
      return status.detail();
    case Status::Code::open_failed:
      return "cannot open " + file + because;
    case Status::Code::read_failed:
      return "cannot read " + file + because;
    case Status::Code::write_failed:
      return "cannot write " + file + because;
    case Status::Code::is_input:
      return file + " is the " + std::string(files.of(status.input())) +
             ": refusing to overwrite it";
    case Status::Code::too_many_columns:
      return files.layout + " has " + std::to_string(status.count()) +
             " column lines; at most 255 are allowed";
    case Status::Code::out_of_memory:
      return "out of memory: a line of " + files.data + " is too long to convert";
    case Status::Code::internal_error:
      break;
  }
  return "internal error while converting " + files.data;
}

std::string warning_message(const Outcome& outcome, const CallFiles& files) {
  if (outcome.schema_warning.ok()) return "";
  return "warning: could not write " + files.schema + ": " +
         error_text(outcome.schema_warning.system_error()) + "; the conversion ran without it";
}

}  // namespace flat
