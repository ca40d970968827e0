// The exported C functions: each runs one request and answers 0 or 1.
#include <string>

#include "convert/call.h"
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
    Request request;
    request.data_path = input_path;
    request.output_path = output_path.c_str();
    request.layout_path = layout_path;
    request.separator = ";";
    request.options.schema = true;
    request.options.number = number;
    request.directory = directory;
    request.file_name = file_name;
    return answer(run(request));
  } catch (...) {
    // Only the joined path can throw (std::bad_alloc) before run() takes over.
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

}  // extern "C"
