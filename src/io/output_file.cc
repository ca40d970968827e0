#include "io/output_file.h"

namespace flat::io {

OutputOpened open_output(const char* path, const InputFiles& inputs, platform::WritableFile* file) {
  if (platform::Error error = file->open(path); error != 0) return {OutputOpened::failed, error};
  platform::FileId id;
  if (platform::Error error = file->id(&id); error != 0) {
    file->close();
    return {OutputOpened::failed, error};
  }
  const Input* input =
      inputs.find(id, [file](platform::FileId* full) { return file->complete_id(full); });
  if (input != nullptr) {
    file->close();
    return {OutputOpened::is_input, 0, *input};
  }
  if (platform::Error error = file->truncate(); error != 0) {
    file->close();
    return {OutputOpened::failed, error};
  }
  return {OutputOpened::opened, 0};
}

}  // namespace flat::io
