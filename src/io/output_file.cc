/*
 * Opens an output without emptying it, checks the opened file's identity against the inputs, then
 * truncates.
 */
#include "io/output_file.h"

namespace flat::io {

Status open_output(const char* path, const InputFiles& inputs, platform::WritableFile* file) {
  if (Status status = file->open(path); !status.ok()) return status;
  platform::FileId id;
  Status status = file->id(&id);
  if (status.ok()) {
    const File input =
        inputs.find(id, [file](platform::FileId* full) { return file->complete_id(full); });
    if (input != File::none) status = Status::same_file(file->role(), input);
  }
  // A failed id() skips this too, so a file of unknown identity is closed with its contents kept.
  if (status.ok()) status = file->truncate();
  if (!status.ok()) file->close();
  return status;
}

}  // namespace flat::io
