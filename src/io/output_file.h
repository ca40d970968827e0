// Opening a file for output, or replacing one whole, without ever emptying a file that the same
// call reads.
#ifndef FLATCSV_IO_OUTPUT_FILE_H_
#define FLATCSV_IO_OUTPUT_FILE_H_

#include <functional>

#include "platform/file.h"
#include "status.h"

namespace flat::io {

// The identities of the files that a call reads (the layout file and the data file, as
// FileRole::layout and FileRole::data), with the paths that name them where known, so that a volume
// left out of an id can still be asked for.
class InputFiles {
 public:
  // `path`, if given, must outlive every find().
  void add(const platform::FileId& id, FileRole input, const char* path = nullptr) {
    if (count_ < kMax) {
      ids_[count_] = id;
      paths_[count_] = path;
      while_at_[count_] = false;
      inputs_[count_++] = input;
    }
  }

  // Adds a file that the call has written and holds no longer (schema.ini), which counts only
  // while `path` (which must outlive every find()) still names it: once another program (another
  // call) has replaced it there, the system may give its identity to the next new file, such as
  // the output that the call creates next, which is no file of the call's then.
  void add_while_at(const platform::FileId& id, FileRole file, const char* path) {
    const int at = count_;
    add(id, file, path);
    if (at < count_) while_at_[at] = true;
  }

  // Which input `id` is, or FileRole::none when it is none of them. When an input has the same
  // index and a volume is missing, `complete(&id)` adds the volume to `id` (returning the
  // system's error) and the input's path gives its own; an id that cannot be completed counts as
  // the input, so that a file that cannot be told apart from an input is never emptied.
  template <typename Complete>
  FileRole find(const platform::FileId& id, Complete&& complete) const {
    platform::FileId full = id;
    for (int i = 0; i < count_; ++i) {
      if (may_be(i, &full, complete) && (!while_at_[i] || still_at(i))) return inputs_[i];
    }
    return FileRole::none;
  }

  // The same for an id that cannot be asked for again (a stream's): a missing volume counts as
  // the input's.
  FileRole find(const platform::FileId& id) const {
    return find(id, [](platform::FileId*) { return platform::Error{-1}; });
  }

  // The same for the file that `path` names now, whose id is `id`.
  FileRole find_path(const platform::FileId& id, const char* path) const {
    return find(id,
                [path](platform::FileId* full) { return platform::complete_path_id(path, full); });
  }

 private:
  // Whether the file of `*full` is, or cannot be told apart from, input `i`.
  template <typename Complete>
  bool may_be(int i, platform::FileId* full, Complete& complete) const {
    switch (platform::compare(ids_[i], *full)) {
      case platform::Sameness::different:
        return false;
      case platform::Sameness::same:
        return true;
      case platform::Sameness::volume_unknown:
        break;
    }
    if (!full->has_volume && complete(full) != 0) return true;
    platform::FileId input = ids_[i];
    if (!input.has_volume &&
        (paths_[i] == nullptr || platform::complete_path_id(paths_[i], &input) != 0))
      return true;
    return platform::compare(input, *full) != platform::Sameness::different;
  }

  // Whether the path of input `i` still names a file with its index (on its volume, where known).
  bool still_at(int i) const {
    platform::FileId now;
    return platform::path_id(paths_[i], &now) == 0 &&
           platform::compare(now, ids_[i]) != platform::Sameness::different;
  }

  static constexpr int kMax = 4;
  platform::FileId ids_[kMax];
  const char* paths_[kMax] = {};
  bool while_at_[kMax] = {};
  FileRole inputs_[kMax] = {};
  int count_ = 0;
};

// Opens `path` for writing into `file` (creating it if missing), checks by identity that it is
// none of `inputs`, and only then empties it. A file that is an input is closed untouched, and
// the Status says which input it is.
Status open_output(const char* path, const InputFiles& inputs, platform::WritableFile* file);

// Replaces the file at `path` whole with the bytes that `write` gives the sink it is handed. The
// file standing there is checked first, by identity as open_output() checks it, and one that is
// an input is left untouched (the Status says which input it is); so is one that this process
// could not open for writing (platform::WritableFile::open_existing()), and the Status is that
// open's failure.
//
// The bytes go into a new file beside the old one, under a name of its own created exclusively
// (".flatcsv-PID-N.tmp", which no other call, thread or process takes), and once they are all
// written and the new file is closed, it takes the old one's place in one step
// (platform::move_over()). Whoever opens the path meanwhile finds the old file whole or the new
// one whole; of calls that replace one file at once, it ends as one of them wrote it; a failure at
// any step (a full disk, an I/O error, a move that the system refuses) leaves the old file byte
// for byte and removes the new one. The new file gets the old one's permissions. A path that is a
// symbolic link stays a link, and its target is replaced in the target's folder. A file that
// holds no stored data (a device, a FIFO) is written in place, as there is no part to spoil.
//
// `*written`, if not null, gets the identity of the file written.
Status replace_file(const char* path, FileRole role, const InputFiles& inputs,
                    const std::function<Status(platform::ByteSink&)>& write,
                    platform::FileId* written = nullptr);

}  // namespace flat::io

#endif  // FLATCSV_IO_OUTPUT_FILE_H_
