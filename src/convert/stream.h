// The conversion as a stream: made once from a layout, a separator and the option words, it
// takes the data from memory in parts of any size, cut anywhere, and hands the output to a sink
// as each line is complete; a line that a part leaves unfinished waits for the next. This is
// what the C interface's conversion object (flatcsv_stream_*) runs.
#ifndef FLATCSV_CONVERT_STREAM_H_
#define FLATCSV_CONVERT_STREAM_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert/engine.h"
#include "convert/messages.h"
#include "convert/options.h"
#include "convert/parallel.h"
#include "convert/pieces.h"
#include "convert/plan.h"
#include "layout/layout.h"
#include "layout/layout_file.h"
#include "platform/file.h"
#include "status.h"

namespace flat {

// The layout of a stream: a layout file, or a layout file's text.
struct StreamLayout {
  const char* path = nullptr;  // the file, or nullptr for `text`
  std::string_view text;
};

class Stream {
 public:
  // Reads the layout and the options; a failure (a layout that cannot be read, malformed
  // options: bad_options) leaves the stream failed, as status() says. The output goes to
  // `output`, which must outlive the stream.
  Stream(const StreamLayout& layout, std::string_view separator, const Options& options,
         platform::ByteSink& output, const Tuning& tuning = {});
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The next part of the data; its complete lines are converted and handed to the output
  // before it returns. After a failure nothing more is taken, and the failure is returned again.
  Status feed(const char* data, std::size_t size);
  // The end of the data: a last line without a line end is converted, and with a header the
  // header of an empty data is written. Afterwards the stream takes no more.
  Status finish();

  // ok, or why the stream failed (and converts no more).
  const Status& status() const { return status_; }
  bool finished() const { return finished_; }
  // The lines converted, the U+FFFDs written, whether a Ctrl-Z ended the data.
  Counts counts() const;
  // The one line that the stream says: the cause of its failure, or its warning (U+FFFDs
  // written), or nothing; in the library's form (UTF-8).
  std::string message() const;

  // Whether the data can be cut into pieces, counted and converted apart: not variable-length
  // records (convert/pieces.h).
  bool has_pieces() const {
    return plan_ && plan_->framing.kind != io::Framing::Kind::variable_records;
  }
  // The cheap count of the lines of `data` (followed by simd::kPadding readable bytes, or copied
  // to where it is) as this stream's options frame them: see LineCounter.
  LineCount count(std::string_view data, bool begins_data, bool ends_data) const;
  // Where the piece that begins at byte `offset` starts, looked for in `data` (the data's bytes
  // from offset - 1 on): see piece_start().
  std::uint64_t piece_start(std::uint64_t offset, std::string_view data, bool* found) const;

 private:
  platform::ByteSink& output_;
  std::unique_ptr<LayoutFile> layout_;
  std::string separator_;
  CallFiles files_;  // as its messages name the data, the output and the layout
  Options options_;
  std::optional<Plan> plan_;
  std::optional<Conversion> conversion_;
  std::unique_ptr<ParallelConversion> parallel_;
  Status status_;
  bool finished_ = false;
};

}  // namespace flat

#endif  // FLATCSV_CONVERT_STREAM_H_
