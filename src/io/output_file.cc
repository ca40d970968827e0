#include "io/output_file.h"

#include <atomic>
#include <string>

namespace flat::io {
namespace {

// Whether the open `file` is one of `inputs`: the same_file Status if it is.
Status check_not_input(const platform::WritableFile& file, const InputFiles& inputs) {
  platform::FileId id;
  Status status = file.id(&id);
  if (status.ok()) {
    const FileRole input =
        inputs.find(id, [&file](platform::FileId* full) { return file.complete_id(full); });
    if (input != FileRole::none) status = Status::same_file(file.role(), input);
  }
  return status;
}

// The names of new files that replace others count up within the process, beside its id; a name
// is taken only by a file that a killed process left, and the next one is tried, up to this many.
std::atomic<unsigned long> g_replacements{0};
constexpr int kNamesTried = 100;

// Removes the new file of a replacement that did not take the old one's place, whatever way the
// replacement ends (an exception too).
class RemovedUnlessMoved {
 public:
  explicit RemovedUnlessMoved(const std::string& path) : path_(path) {}
  RemovedUnlessMoved(const RemovedUnlessMoved&) = delete;
  RemovedUnlessMoved& operator=(const RemovedUnlessMoved&) = delete;
  ~RemovedUnlessMoved() {
    if (!moved_ && !path_.empty()) platform::remove_file(path_.c_str());
  }
  void moved() { moved_ = true; }

 private:
  const std::string& path_;
  bool moved_ = false;
};

}  // namespace

Status open_output(const char* path, const InputFiles& inputs, platform::WritableFile* file) {
  if (Status status = file->open(path); !status.ok()) return status;
  Status status = check_not_input(*file, inputs);
  if (status.ok()) status = file->truncate();
  if (!status.ok()) file->close();
  return status;
}

Status replace_file(const char* path, FileRole role, const InputFiles& inputs,
                    const std::function<Status(platform::ByteSink&)>& write,
                    platform::FileId* written) {
  std::string target;
  if (const platform::Error error = platform::follow_links(path, &target); error != 0)
    return Status::open_failed(role, error);
  platform::WritableFile existing(role);
  Status status = existing.open_existing(target.c_str());
  const bool missing = !status.ok() && platform::is_missing(status.system_error());
  if (!status.ok() && !missing) return status;
  if (!missing) {
    if (status = check_not_input(existing, inputs); !status.ok()) return status;
    if (!existing.is_regular()) {
      if (written != nullptr) status = existing.id(written);
      if (status.ok()) status = write(existing);
      const Status closed = existing.close();
      return status.ok() ? closed : status;
    }
  }

  // The new file, in the folder of the file that it replaces.
  const std::string folder(target, 0, target.size() - platform::split_path(target).name.size());
  std::string temporary;
  RemovedUnlessMoved removed(temporary);
  platform::WritableFile file(role);
  for (int tried = 1;; ++tried) {
    temporary = folder + ".flatcsv-" + std::to_string(platform::process_id()) + "-" +
                std::to_string(g_replacements.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
    status = file.create_new(temporary.c_str(), missing ? nullptr : &existing);
    if (status.ok()) break;
    const bool taken = platform::is_taken(status.system_error());
    temporary.clear();  // nothing of this call's to remove
    if (!taken || tried == kNamesTried) return status;
  }
  // The old file is closed as soon as the new one has what it keeps of it: Windows replaces no
  // file that is open, so another call's move into its place would fail while it is.
  existing.close();
  if (written != nullptr) status = file.id(written);
  if (status.ok()) status = write(file);
  const Status closed = file.close();
  if (status.ok()) status = closed;
  if (!status.ok()) return status;
  if (const platform::Error error = platform::move_over(temporary.c_str(), target.c_str());
      error != 0)
    return Status::write_failed(role, error);
  removed.moved();
  return {};
}

}  // namespace flat::io
