// Opening a file for output without ever emptying a file that the same call reads.
#ifndef FLATCSV_IO_OUTPUT_FILE_H_
#define FLATCSV_IO_OUTPUT_FILE_H_

#include "platform/file.h"
#include "status.h"

namespace flat::io {

// The identities of the files that a call reads (the layout file and the data file, as
// File::layout and File::data), with the paths that name them where known, so that a volume
// left out of an id can still be asked for.
class InputFiles {
 public:
  // `path`, if given, must outlive every find().
  void add(const platform::FileId& id, File input, const char* path = nullptr) {
    if (count_ < kMax) {
      ids_[count_] = id;
      paths_[count_] = path;
      inputs_[count_++] = input;
    }
  }

  // Which input `id` is, or File::none when it is none of them. When an input has the same
  // index and a volume is missing, `complete(&id)` adds the volume to `id` (returning the
  // system's error) and the input's path gives its own; an id that cannot be completed counts as
  // the input, so that a file that cannot be told apart from an input is never emptied.
  template <typename Complete>
  File find(const platform::FileId& id, Complete&& complete) const {
    platform::FileId full = id;
    for (int i = 0; i < count_; ++i) {
      switch (platform::compare(ids_[i], full)) {
        case platform::Sameness::different:
          continue;
        case platform::Sameness::same:
          return inputs_[i];
        case platform::Sameness::volume_unknown:
          break;
      }
      if (!full.has_volume && complete(&full) != 0) return inputs_[i];
      platform::FileId input = ids_[i];
      if (!input.has_volume &&
          (paths_[i] == nullptr || platform::complete_path_id(paths_[i], &input) != 0))
        return inputs_[i];
      if (platform::compare(input, full) != platform::Sameness::different) return inputs_[i];
    }
    return File::none;
  }

  // The same for an id that cannot be asked for again (a stream's): a missing volume counts as
  // the input's.
  File find(const platform::FileId& id) const {
    return find(id, [](platform::FileId*) { return platform::Error{-1}; });
  }

  // The same for the file that `path` names now, whose id is `id`.
  File find_path(const platform::FileId& id, const char* path) const {
    return find(id,
                [path](platform::FileId* full) { return platform::complete_path_id(path, full); });
  }

 private:
  static constexpr int kMax = 4;
  platform::FileId ids_[kMax];
  const char* paths_[kMax] = {};
  File inputs_[kMax] = {};
  int count_ = 0;
};

// Opens `path` for writing into `file` (creating it if missing), checks by identity that it is
// none of `inputs`, and only then empties it. A file that is an input is closed untouched, and
// the Status says which input it is.
Status open_output(const char* path, const InputFiles& inputs, platform::WritableFile* file);

}  // namespace flat::io

#endif  // FLATCSV_IO_OUTPUT_FILE_H_
