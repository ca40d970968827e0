#include "convert/stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "convert/call.h"
#include "convert/messages.h"

namespace flat {

Stream::Stream(const StreamLayout& layout, std::string_view separator, const Options& options,
               platform::ByteSink& output, const Tuning& tuning)
    : output_(output),
      separator_(separator),
      files_(stream_files(layout.path, options)),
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
  layout_ = std::make_unique<LayoutFile>();
  Status read = layout.path != nullptr
                    ? read_layout_file(layout.path, layout_kind(options_), layout_.get())
                    : read_layout_text(layout.text, layout_kind(options_), layout_.get());
  if (read.ok()) read = check_layout(*layout_, options_);
  if (!read.ok()) {
    status_ = std::move(read);
    return;
  }
  plan_.emplace(*layout_, separator_, options_, tuning);
  Start start = Start::after_first_line(options_);
  // A byte order mark starts the data only: a piece after the first one begins after line 1.
  start.data_start = options_.first_line <= 1;
  if (options_.threads && ParallelConversion::serves(*plan_)) {
    parallel_ = std::make_unique<ParallelConversion>(
        *plan_, output_, start, ParallelConversion::workers_asked(*plan_), tuning.thread_block);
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
  if (!status_.ok()) return failure_message(status_, files_);
  Outcome outcome;
  outcome.replaced = counts().replaced;
  outcome.emptied = counts().emptied;
  return warnings_line(outcome, files_);
}

namespace {

// Gives part(bytes, at) the bytes of `data` from offset `at` on, a part at a time, for as long as
// more() says: the scans read past the bytes that they look at, so each part is copied where
// padding follows it.
template <typename Part, typename More>
void each_padded_part(std::string_view data, const Part& part, const More& more) {
  constexpr std::size_t kPart = std::size_t{1} << 20;
  simd::PaddedBuffer copy(std::min(kPart, std::max<std::size_t>(data.size(), 1)));
  for (std::size_t at = 0; at < data.size() && more(); at += kPart) {
    const std::size_t here = std::min(kPart, data.size() - at);
    std::memcpy(copy.get(), data.data() + at, here);
    part(std::string_view(copy.get(), here), at);
  }
}

}  // namespace

LineCount Stream::count(std::string_view data, bool begins_data, bool ends_data) const {
  const io::Framing framing = plan_ ? plan_->framing : io::Framing{};
  const simd::Kernels& kernels = plan_ ? plan_->kernels : simd::active();
  LineCounter counter(framing, kernels, begins_data);
  each_padded_part(
      data, [&](std::string_view bytes, std::size_t) { counter.add(bytes); },
      [&] { return !counter.ended(); });
  return counter.result(ends_data);
}

std::uint64_t Stream::piece_start(std::uint64_t offset, std::string_view data, bool* found) const {
  const io::Framing framing = plan_ ? plan_->framing : io::Framing{};
  const simd::Kernels& kernels = plan_ ? plan_->kernels : simd::active();
  std::uint64_t start = flat::piece_start(framing, kernels, offset, {}, found);
  each_padded_part(
      data,
      [&](std::string_view bytes, std::size_t at) {
        start = flat::piece_start(framing, kernels, offset + at, bytes, found);
      },
      [&] { return !*found; });
  return start;
}

}  // namespace flat
