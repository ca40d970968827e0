#include "convert/stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "convert/call.h"
#include "convert/messages.h"

namespace flat {
namespace {

// The separator of every layout file.
constexpr char kSemicolon = ';';

// A layout file's text, as the layout reader reads a file.
class TextSource final : public platform::ByteSource {
 public:
  explicit TextSource(std::string_view text) : rest_(text) {}
  Status read(char* buffer, std::size_t capacity, std::size_t* got) override {
    *got = std::min(capacity, rest_.size());
    std::memcpy(buffer, rest_.data(), *got);
    rest_.remove_prefix(*got);
    return {};
  }
  std::uint64_t size_hint() const override { return rest_.size(); }

 private:
  std::string_view rest_;
};

}  // namespace

Stream::Stream(const StreamLayout& layout, std::string_view separator, const Options& options,
               platform::ByteSink& output, const Tuning& tuning)
    : output_(output),
      separator_(separator),
      layout_name_(layout.path != nullptr ? file_named("layout file", layout.path)
                                          : std::string("the layout")),
      options_(options) {
  // A stream has no output file for schema.ini to go beside, and it is given its piece's bytes.
  if (options.schema) {
    status_ = Status::bad_options(stream_refuses_message("schema"));
    return;
  }
  if (options.range) {
    status_ = Status::bad_options(stream_refuses_message("range"));
    return;
  }
  if (Status checked = check_options(options_, separator_); !checked.ok()) {
    status_ = std::move(checked);
    return;
  }
  Status read;
  if (layout.path != nullptr) {
    read = read_layout(layout.path, kSemicolon, &table_);
  } else {
    TextSource text(layout.text);
    read = read_layout(text, kSemicolon, &table_);
  }
  if (read.ok()) read = check_names(table_, options_);
  if (!read.ok()) {
    status_ = std::move(read);
    return;
  }
  plan_.emplace(table_, separator_, options_, tuning);
  Start start;
  start.lines_before = options_.first_line > 0 ? options_.first_line - 1 : 0;
  // A byte order mark starts the data only: a piece after the first one begins after line 1.
  start.data_start = options_.first_line <= 1;
  if (options_.threads) {
    parallel_ = std::make_unique<ParallelConversion>(
        *plan_, output_, start,
        *options_.threads == 0 ? ParallelConversion::workers_for(*plan_) : *options_.threads,
        tuning.thread_block);
  } else {
    conversion_.emplace(*plan_, output_, start);
  }
}

Stream::~Stream() = default;

Status Stream::feed(const char* data, std::size_t size) {
  if (!status_.ok()) return status_;
  if (finished_) {
    status_ = Status::of(Status::Code::stream_finished);
    return status_;
  }
  try {
    status_ = conversion_ ? conversion_->feed(data, size) : parallel_->add(data, size);
  } catch (const std::bad_alloc&) {
    status_ = Status::of(Status::Code::out_of_memory);
  }
  return status_;
}

Status Stream::finish() {
  if (!status_.ok()) return status_;
  if (finished_) return status_;
  finished_ = true;
  try {
    status_ = conversion_ ? conversion_->finish_input() : parallel_->finish();
  } catch (const std::bad_alloc&) {
    status_ = Status::of(Status::Code::out_of_memory);
  }
  return status_;
}

Counts Stream::counts() const {
  if (conversion_) return conversion_->counts();
  if (parallel_) return parallel_->counts();
  return {};
}

std::string Stream::message() const {
  CallFiles files;
  files.data = "the data";
  files.output = "the output";
  files.layout = layout_name_;
  if (options_.record_length > 0) files.line = "record";
  if (!status_.ok()) return failure_message(status_, files);
  Outcome outcome;
  outcome.replaced = counts().replaced;
  std::string text;
  for (const std::string& warning : warning_messages(outcome, files))
    text += (text.empty() ? "" : "; ") + warning;
  return text;
}

LineCount Stream::count(std::string_view data, bool begins_data, bool ends_data) const {
  const io::Framing framing = plan_ ? plan_->framing : io::Framing{};
  const simd::Kernels& kernels = plan_ ? plan_->kernels : simd::active();
  LineCounter counter(framing, kernels, begins_data);
  // The scans read past the bytes they look at: a copy with padding, in parts.
  constexpr std::size_t kPart = std::size_t{1} << 20;
  simd::PaddedBuffer copy(std::min(kPart, std::max<std::size_t>(data.size(), 1)));
  for (std::size_t at = 0; at < data.size() && !counter.ended(); at += kPart) {
    const std::size_t here = std::min(kPart, data.size() - at);
    std::memcpy(copy.get(), data.data() + at, here);
    counter.add(std::string_view(copy.get(), here));
  }
  return counter.result(ends_data);
}

std::uint64_t Stream::piece_start(std::uint64_t offset, std::string_view data, bool* found) const {
  const io::Framing framing = plan_ ? plan_->framing : io::Framing{};
  const simd::Kernels& kernels = plan_ ? plan_->kernels : simd::active();
  constexpr std::size_t kPart = std::size_t{1} << 20;
  simd::PaddedBuffer copy(std::min(kPart, std::max<std::size_t>(data.size(), 1)));
  std::uint64_t start = flat::piece_start(framing, kernels, offset, {}, found);
  for (std::size_t at = 0; at < data.size() && !*found; at += kPart) {
    const std::size_t here = std::min(kPart, data.size() - at);
    std::memcpy(copy.get(), data.data() + at, here);
    start = flat::piece_start(framing, kernels, offset + at, std::string_view(copy.get(), here),
                              found);
  }
  return start;
}

}  // namespace flat
