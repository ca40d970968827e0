// The exported C functions: each turns its strings into the library's form (platform/text.h),
// runs one request and answers 0 or 1 (or 2, for flatcsv_convert's malformed options), and
// flatcsv_convert_cause the cause as data too.
#include <cstring>
#include <string>
#include <string_view>

#include "convert/call.h"
#include "convert/cause.h"
#include "convert/encoding.h"
#include "convert/host_message.h"
#include "convert/messages.h"
#include "flatcsv.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/wtf8.h"

namespace flat {
namespace {

int answer(const Outcome& outcome) { return outcome.ok() ? 0 : 1; }

// The strings of one call in the library's form.
struct CallStrings {
  std::string input, output, layout;
  std::string separator;             // flatsep: the bytes written between two fields
  std::string file_name, directory;  // flatcsv, flatcsvcpt
};

// flatsep(): `separator` between the fields, no schema.ini.
int run_sep(const CallStrings& call) {
  Request request;
  request.data_path = call.input.c_str();
  request.output_path = call.output.c_str();
  request.layout_path = call.layout.c_str();
  request.separator = call.separator;
  return answer(run(request));
}

// flatcsv() and flatcsvcpt(): the semicolon file `file_name` in `directory`, and schema.ini
// beside it, whose section is named `section` (the bytes that an 8-bit host gave) or, where that
// is null, after the file name in the ANSI code page.
int run_csv(const CallStrings& call, const char* section, bool number) {
  Options options;
  options.record_number = number;
  CsvRequest csv(call.input.c_str(), call.file_name.c_str(), call.directory, call.layout.c_str(),
                 options);
  csv.request.section_name = section;
  return answer(run(csv.request));
}

// The schema file of an output path: schema.ini in place of the output's own name, so that the
// folder is spelt as the caller spelt it ("out.csv" gives "schema.ini", "C:out.csv"
// "C:schema.ini").
std::string schema_path_of(std::string_view output_path, std::string_view name) {
  return std::string(output_path.substr(0, output_path.size() - name.size())) + "schema.ini";
}

// What flatcsv_convert() answers, the one line that it says, and the cause as data.
struct Answer {
  int result;
  std::string message;  // in the library's form (UTF-8; WTF-8 for a path on Windows)
  flatcsv_cause cause;
};

// flatcsv_convert(): the tool's conversion with the options that the words name. With "schema",
// schema.ini goes beside the output, its section named after the output's file name in the ANSI
// code page.
Answer run_convert(const CallStrings& call, const Options& options) {
  Request request;
  request.data_path = call.input.c_str();
  request.output_path = call.output.c_str();
  request.layout_path = call.layout.c_str();
  request.separator = call.separator;
  request.options = options;
  std::string schema_path;
  std::string file_name;
  if (options.schema) {
    file_name = platform::split_path(call.output).name;
    schema_path = schema_path_of(call.output, file_name);
    request.schema_path = schema_path.c_str();
    request.file_name = file_name.c_str();
  }
  const Outcome outcome = run(request);
  if (outcome.status.code() == Status::Code::bad_options)
    return {2, outcome.status.detail(), cause_of(outcome)};
  const CallFiles files = files_of(request, Caller::library);
  if (!outcome.ok()) return {1, failure_message(outcome.status, files), cause_of(outcome)};
  return {0, warnings_line(outcome, files), cause_of(outcome)};
}

// The 8-bit functions: paths as the system's ...A functions read them; the separator's bytes, and
// the file name's as the section's name, exactly as given.
int sep_from_host(const char* input_path, const char* output_path, const char* separator,
                  const char* layout_path) noexcept {
  if (input_path == nullptr || output_path == nullptr || separator == nullptr ||
      layout_path == nullptr)
    return 1;
  try {
    CallStrings call;
    call.input = platform::from_host_path(input_path);
    call.output = platform::from_host_path(output_path);
    call.layout = platform::from_host_path(layout_path);
    call.separator = separator;
    return run_sep(call);
  } catch (...) {
    // Only the conversions can throw (std::bad_alloc) before run() takes over.
    return 1;
  }
}

int csv_from_host(const char* input_path, const char* file_name, const char* directory,
                  const char* layout_path, bool number) noexcept {
  if (input_path == nullptr || file_name == nullptr || directory == nullptr ||
      layout_path == nullptr)
    return 1;
  try {
    CallStrings call;
    call.input = platform::from_host_path(input_path);
    call.file_name = platform::from_host_path(file_name);
    call.directory = platform::from_host_path(directory);
    call.layout = platform::from_host_path(layout_path);
    return run_csv(call, file_name, number);
  } catch (...) {
    return 1;
  }
}

// What flatcsv_convert() and flatcsv_convertW() share. `words()` gives the option words, which
// are checked first (2, and nothing is touched); then the arguments (`any_null`); `strings` puts
// the call's strings into the library's form and answers why it cannot take the separator ("" when
// it can; 2).
template <typename Words, typename Strings>
Answer convert_answer(bool any_null, Words words, Strings strings) {
  Options parsed;
  if (Status status = parse_option_words(words().c_str(), &parsed); !status.ok())
    return {2, status.detail(), cause_of(status)};
  if (any_null)
    return {1, null_argument_message(), cause_of(Status::of(Status::Code::null_argument))};
  CallStrings call;
  if (std::string refused = strings(parsed, call); !refused.empty())
    return {2, std::move(refused), cause_of(Status::of(Status::Code::bad_options))};
  return run_convert(call, parsed);
}

// convert_answer() for the host: `give` hands it its one message ("" until there is one), and
// `*cause`, where the host gave one, gets the cause.
template <typename Words, typename Strings, typename Give>
int convert_call(bool any_null, Words words, Strings strings, Give give,
                 flatcsv_cause* cause) noexcept {
  give("");
  if (cause != nullptr) *cause = cause_of(Status::of(Status::Code::out_of_memory));
  try {
    const Answer done = convert_answer(any_null, words, strings);
    give(done.message);
    if (cause != nullptr) *cause = done.cause;
    return done.result;
  } catch (...) {
    // Converting the strings or building a message ran out of memory: the call did not run, or
    // ran and cannot say more.
    give(out_of_memory_message());
    return 1;
  }
}

int convert_from_host(const char* input_path, const char* output_path, const char* separator,
                      const char* layout_path, const char* options, char* message, int message_size,
                      flatcsv_cause* cause) noexcept {
  return convert_call(
      input_path == nullptr || output_path == nullptr || separator == nullptr ||
          layout_path == nullptr,
      [options] { return std::string(options == nullptr ? "" : options); },
      [&](const Options&, CallStrings& call) {
        call.input = platform::from_host_path(input_path);
        call.output = platform::from_host_path(output_path);
        call.layout = platform::from_host_path(layout_path);
        call.separator = separator;
        return std::string();
      },
      [message, message_size](std::string_view text) { give_message(text, message, message_size); },
      cause);
}

#if defined(_WIN32)
// The Unicode functions: every string from UTF-16 (WTF-8, so that a lone surrogate reaches the
// system as it is); the separator as the bytes that the 8-bit function would be given, and the
// file name's section after it in the ANSI code page.
int sep_from_wide(const wchar_t* input_path, const wchar_t* output_path, const wchar_t* separator,
                  const wchar_t* layout_path) noexcept {
  if (input_path == nullptr || output_path == nullptr || separator == nullptr ||
      layout_path == nullptr)
    return 1;
  try {
    CallStrings call;
    // A separator that the ANSI code page cannot hold exactly fails before any file is touched.
    if (!platform::separator_bytes(platform::from_wide(separator), &call.separator)) return 1;
    call.input = platform::from_wide(input_path);
    call.output = platform::from_wide(output_path);
    call.layout = platform::from_wide(layout_path);
    return run_sep(call);
  } catch (...) {
    return 1;
  }
}

int csv_from_wide(const wchar_t* input_path, const wchar_t* file_name, const wchar_t* directory,
                  const wchar_t* layout_path, bool number) noexcept {
  if (input_path == nullptr || file_name == nullptr || directory == nullptr ||
      layout_path == nullptr)
    return 1;
  try {
    CallStrings call;
    call.input = platform::from_wide(input_path);
    call.file_name = platform::from_wide(file_name);
    call.directory = platform::from_wide(directory);
    call.layout = platform::from_wide(layout_path);
    return run_csv(call, nullptr, number);
  } catch (...) {
    return 1;
  }
}

// flatcsv_convertW(): the separator is the bytes that flatcsv_convert() would be given (the ANSI
// code page), or with an encoding, whose output is UTF-8, its UTF-8.
int convert_from_wide(const wchar_t* input_path, const wchar_t* output_path,
                      const wchar_t* separator, const wchar_t* layout_path, const wchar_t* options,
                      wchar_t* message, int message_size, flatcsv_cause* cause) noexcept {
  return convert_call(
      input_path == nullptr || output_path == nullptr || separator == nullptr ||
          layout_path == nullptr,
      [options] { return options == nullptr ? std::string() : platform::from_wide(options); },
      [&](const Options& parsed, CallStrings& call) {
        const std::string separator_text = platform::from_wide(separator);
        if (!platform::separator_bytes(separator_text, parsed.encoding != nullptr,
                                       &call.separator)) {
          return ansi_separator_message(Caller::library, separator_text);
        }
        call.input = platform::from_wide(input_path);
        call.output = platform::from_wide(output_path);
        call.layout = platform::from_wide(layout_path);
        return std::string();
      },
      [message, message_size](std::string_view text) {
        give_wide_message(text, message, message_size);
      },
      cause);
}
#endif

}  // namespace
}  // namespace flat

extern "C" {

FLATCSV_API int FLATCSV_CALL flatsep(const char* input_path, const char* output_path,
                                     const char* separator, const char* layout_path) {
  return flat::sep_from_host(input_path, output_path, separator, layout_path);
}

FLATCSV_API int FLATCSV_CALL flatcsv(const char* input_path, const char* file_name,
                                     const char* directory, const char* layout_path) {
  return flat::csv_from_host(input_path, file_name, directory, layout_path, false);
}

FLATCSV_API int FLATCSV_CALL flatcsvcpt(const char* input_path, const char* file_name,
                                        const char* directory, const char* layout_path) {
  return flat::csv_from_host(input_path, file_name, directory, layout_path, true);
}

FLATCSV_API int FLATCSV_CALL flatcsv_convert(const char* input_path, const char* output_path,
                                             const char* separator, const char* layout_path,
                                             const char* options, char* message, int message_size) {
  return flat::convert_from_host(input_path, output_path, separator, layout_path, options, message,
                                 message_size, nullptr);
}

FLATCSV_API int FLATCSV_CALL flatcsv_convert_cause(const char* input_path, const char* output_path,
                                                   const char* separator, const char* layout_path,
                                                   const char* options, char* message,
                                                   int message_size, flatcsv_cause* cause) {
  return flat::convert_from_host(input_path, output_path, separator, layout_path, options, message,
                                 message_size, cause);
}

#if defined(_WIN32)
FLATCSV_API int FLATCSV_CALL flatsepW(const wchar_t* input_path, const wchar_t* output_path,
                                      const wchar_t* separator, const wchar_t* layout_path) {
  return flat::sep_from_wide(input_path, output_path, separator, layout_path);
}

FLATCSV_API int FLATCSV_CALL flatcsvW(const wchar_t* input_path, const wchar_t* file_name,
                                      const wchar_t* directory, const wchar_t* layout_path) {
  return flat::csv_from_wide(input_path, file_name, directory, layout_path, false);
}

FLATCSV_API int FLATCSV_CALL flatcsvcptW(const wchar_t* input_path, const wchar_t* file_name,
                                         const wchar_t* directory, const wchar_t* layout_path) {
  return flat::csv_from_wide(input_path, file_name, directory, layout_path, true);
}

FLATCSV_API int FLATCSV_CALL flatcsv_convertW(const wchar_t* input_path, const wchar_t* output_path,
                                              const wchar_t* separator, const wchar_t* layout_path,
                                              const wchar_t* options, wchar_t* message,
                                              int message_size) {
  return flat::convert_from_wide(input_path, output_path, separator, layout_path, options, message,
                                 message_size, nullptr);
}

FLATCSV_API int FLATCSV_CALL flatcsv_convert_causeW(const wchar_t* input_path,
                                                    const wchar_t* output_path,
                                                    const wchar_t* separator,
                                                    const wchar_t* layout_path,
                                                    const wchar_t* options, wchar_t* message,
                                                    int message_size, flatcsv_cause* cause) {
  return flat::convert_from_wide(input_path, output_path, separator, layout_path, options, message,
                                 message_size, cause);
}
#endif

}  // extern "C"
