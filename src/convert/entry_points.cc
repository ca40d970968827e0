// The exported C functions: each turns its strings into the library's form (platform/text.h),
// runs one request and answers 0 or 1.
#include <string>
#include <string_view>

#include "convert/call.h"
#include "flatcsv.h"
#include "platform/file.h"
#include "platform/text.h"

namespace flat {
namespace {

int answer(const Outcome& outcome) { return outcome.ok() ? 0 : 1; }

// The strings of one call in the library's form.
struct CallStrings {
  std::string input, output, layout;
  std::string separator;  // flatsep: the bytes written between two fields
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
  const std::string output_path = platform::join_path(call.directory, call.file_name);
  Request request;
  request.data_path = call.input.c_str();
  request.output_path = output_path.c_str();
  request.layout_path = call.layout.c_str();
  request.separator = ";";
  request.options.schema = true;
  request.options.number = number;
  request.directory = call.directory.c_str();
  request.file_name = call.file_name.c_str();
  request.section_name = section;
  return answer(run(request));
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
#endif

}  // extern "C"
