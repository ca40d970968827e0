// Opening a file for output without ever emptying a file that the same call reads.
#ifndef FLATCSV_IO_OUTPUT_FILE_H_
#define FLATCSV_IO_OUTPUT_FILE_H_

#include "platform/file.h"

namespace flat::io {

// The files that a call reads.
enum class Input { layout, data };

// The identities of the files that a call reads (the layout file and the data file).
class InputFiles {
 public:
  void add(const platform::FileId& id, Input input) {
    if (count_ < kMax) {
      ids_[count_] = id;
      inputs_[count_++] = input;
    }
  }
  // Which input `id` is, or nullptr when it is none of them.
  const Input* find(const platform::FileId& id) const {
    for (int i = 0; i < count_; ++i)
      if (ids_[i] == id) return &inputs_[i];
    return nullptr;
  }
  bool contains(const platform::FileId& id) const { return find(id) != nullptr; }

 private:
  static constexpr int kMax = 4;
  platform::FileId ids_[kMax];
  Input inputs_[kMax] = {};
  int count_ = 0;
};

struct OutputOpened {
  enum Result {
    opened,    // the file is open and empty
    failed,    // the system refused; error says why
    is_input,  // the path names one of the inputs: the file was closed untouched
  };
  Result result;
  platform::Error error;
  Input input = Input::data;  // for is_input: which input the path names
};

// Opens `path` for writing (creating it if missing), checks by identity that it is none of
// `inputs`, and only then empties it.
OutputOpened open_output(const char* path, const InputFiles& inputs, platform::WritableFile* file);

}  // namespace flat::io

#endif  // FLATCSV_IO_OUTPUT_FILE_H_
