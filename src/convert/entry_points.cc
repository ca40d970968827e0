// The exported C functions: each runs one request and answers 0, 1 (or 2, for flatcsv_convert's
// malformed options).
#include <cstring>
#include <string>
#include <string_view>

#include "convert/call.h"
#include "convert/messages.h"
#include "flatcsv.h"
#include "platform/file.h"

namespace flat {
namespace {

int answer(const Outcome& outcome) { return outcome.ok() ? 0 : 1; }

// flatcsv() and flatcsvcpt(): the semicolon file `file_name` in `directory`, and schema.ini
// beside it.
int run_csv(const char* input_path, const char* file_name, const char* directory,
            const char* layout_path, bool number) noexcept {
  if (input_path == nullptr || file_name == nullptr || directory == nullptr ||
      layout_path == nullptr)
    return 1;
  try {
    const std::string output_path = platform::join_path(directory, file_name);
    const std::string schema_path = platform::join_path(directory, "schema.ini");
    Request request;
    request.data_path = input_path;
    request.output_path = output_path.c_str();
    request.layout_path = layout_path;
    request.separator = ";";
    request.options.schema = true;
    request.options.number = number;
    request.schema_path = schema_path.c_str();
    request.file_name = file_name;
    return answer(run(request));
  } catch (...) {
    // Only the joined paths can throw (std::bad_alloc) before run() takes over.
    return 1;
  }
}

// Copies `text` into the caller's buffer of `size` bytes, NUL-terminated; text that does not fit
// is cut before the character that would not fit whole, so that no half of a UTF-8 character
// ends the message.
void give_message(std::string_view text, char* message, int size) noexcept {
  if (message == nullptr || size <= 0) return;
  std::size_t length = text.size();
  if (length >= static_cast<std::size_t>(size)) {
    length = static_cast<std::size_t>(size) - 1;
    // Back to the first byte of the character that the cut falls in.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(message, text.data(), length);
  message[length] = '\0';
}

// The schema file of an output path: schema.ini in place of the output's own name, so that the
// folder is spelt as the caller spelt it ("out.csv" gives "schema.ini", "C:out.csv" "C:schema.ini").
std::string schema_path_of(std::string_view output_path, std::string_view name) {
  return std::string(output_path.substr(0, output_path.size() - name.size())) + "schema.ini";
}

int run_convert(const char* input_path, const char* output_path, const char* separator,
                const char* layout_path, const char* options, char* message,
                int message_size) noexcept {
  give_message("", message, message_size);
  try {
    Request request;
    request.data_path = input_path;
    request.output_path = output_path;
    request.layout_path = layout_path;
    request.separator = separator == nullptr ? std::string_view() : std::string_view(separator);
    if (Status words = parse_option_words(options, &request.options); !words.ok()) {
      give_message(words.detail(), message, message_size);
      return 2;
    }
    std::string schema_path;
    std::string file_name;
    if (request.options.schema && output_path != nullptr) {
      file_name = platform::split_path(output_path).name;
      schema_path = schema_path_of(output_path, file_name);
      request.schema_path = schema_path.c_str();
      request.file_name = file_name.c_str();
    }
    if (input_path == nullptr || output_path == nullptr || separator == nullptr ||
        layout_path == nullptr) {
      give_message("an argument is NULL", message, message_size);
      return 1;
    }
    const Outcome outcome = run(request);
    const CallFiles files = files_of(request);
    if (outcome.status.code() == Status::Code::bad_options) {
      give_message(outcome.status.detail(), message, message_size);
      return 2;
    }
    std::string text;
    if (outcome.ok()) {
      // One line: the warnings one after the other.
      for (const std::string& warning : warning_messages(outcome, files))
        text += (text.empty() ? "" : "; ") + warning;
    } else {
      text = failure_message(outcome.status, files);
    }
    give_message(text, message, message_size);
    return answer(outcome);
  } catch (...) {
    // Building the paths or a message ran out of memory: the call did not run, or ran and
    // cannot say more.
    give_message("out of memory", message, message_size);
    return 1;
  }
}

}  // namespace
}  // namespace flat

extern "C" {

FLATCSV_API int FLATCSV_CALL flatsep(const char* input_path, const char* output_path,
                                     const char* separator, const char* layout_path) {
  if (separator == nullptr) return 1;
  flat::Request request;
  request.data_path = input_path;
  request.output_path = output_path;
  request.layout_path = layout_path;
  request.separator = separator;
  return flat::answer(flat::run(request));
}

FLATCSV_API int FLATCSV_CALL flatcsv(const char* input_path, const char* file_name,
                                     const char* directory, const char* layout_path) {
  return flat::run_csv(input_path, file_name, directory, layout_path, false);
}

FLATCSV_API int FLATCSV_CALL flatcsvcpt(const char* input_path, const char* file_name,
                                        const char* directory, const char* layout_path) {
  return flat::run_csv(input_path, file_name, directory, layout_path, true);
}

FLATCSV_API int FLATCSV_CALL flatcsv_convert(const char* input_path, const char* output_path,
                                             const char* separator, const char* layout_path,
                                             const char* options, char* message,
                                             int message_size) {
  return flat::run_convert(input_path, output_path, separator, layout_path, options, message,
                           message_size);
}

}  // extern "C"
