#include "convert/engine.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/messages.h"

namespace flat {
namespace {

// Whether a line too long for a block can be written without holding it whole: every field but
// one that takes the rest of the line lies in its first bytes, and that one is copied (or
// decoded) as it is read, which neither trimming nor quoting allows (they depend on its last
// bytes).
bool streams_long_lines(const Plan& plan) {
  return plan.rest_columns == 0 || (plan.rest_columns == 1 && !plan.options.trim && !plan.options.quote);
}

// The first bytes of a line that a line too long for a block keeps: those that hold its fixed
// fields whole, and with an encoding the bytes of a character that the last of them may begin,
// so that a width that cuts it is told from a byte that begins none.
std::size_t kept_head(const Plan& plan) {
  return plan.whole_line_bytes + (plan.options.encoding != nullptr ? 4 : 0);
}

// A line longer than this is streamed; it is at least the bytes that the fixed fields need.
std::size_t longest_held(const Plan& plan) {
  return streams_long_lines(plan) ? std::max(plan.tuning.read_block, kept_head(plan))
                                  : io::LineReader::kNoLimit;
}

}  // namespace

Conversion::Conversion(const Plan& plan, platform::ByteSink& output, const Start& start,
                       std::uint64_t size_hint)
    : plan_(plan),
      reader_(plan.framing, plan.tuning.read_block, longest_held(plan), plan.kernels, size_hint),
      writer_(output, plan.tuning.write_block, plan.output_bound(size_hint)),
      state_(plan),
      start_(start) {
  reader_.at_data_start(start.data_start);
  state_.lines = start.lines_before;
  state_.record_number.set(start.lines_before);
}

Conversion::Conversion(const Plan& plan, std::string_view data, io::BlockWriter::Keep keep,
                       simd::PaddedBuffer buffer, const Start& start)
    : plan_(plan),
      reader_(data, plan.framing, plan.kernels, start.data_start),
      writer_(keep, std::move(buffer)),
      state_(plan),
      start_(start) {
  state_.lines = start.lines_before;
  state_.record_number.set(start.lines_before);
}

Counts Conversion::counts() const {
  Counts counts;
  counts.lines = state_.lines - start_.lines_before;
  counts.replaced = state_.replaced;
  counts.emptied = state_.emptied;
  counts.ctrl_z = reader_.met_ctrl_z();
  return counts;
}

Status Conversion::run() {
  if (!status_.ok() || finished_) return status_;
  status_ = convert_lines();
  return status_;
}

Status Conversion::feed(const char* data, std::size_t size) {
  while (size > 0 && !takes_no_input()) {
    const std::span<char> free = room();
    const std::size_t here = std::min(size, free.size());
    std::memcpy(free.data(), data, here);
    added(here);
    data += here;
    size -= here;
    if (Status status = run(); !status.ok()) return status;
  }
  return status_;
}

Status Conversion::finish_input() {
  if (!takes_no_input()) added(0);
  return run();
}

Status Conversion::stop_at_problem() {
  if (Status status = writer_.flush(); !status.ok()) return status;
  return line_problem_status(plan_, state_.problem, state_.lines + 1, reader_.dropped_bom(),
                             state_.problem_detail);
}

Status Conversion::begin_long_line() {
  // The line is longer than the reader's limit, which is at least kept_head(plan): its fixed
  // fields are whole in its first bytes.
  const std::string_view buffered = reader_.long_line_head();
  const std::size_t kept = std::min(buffered.size(), kept_head(plan_));
  // The kernels read past a line into the padding that the reader's lines have.
  head_.assign(buffered.substr(0, kept));
  head_.append(simd::kPadding, '\0');
  const std::string_view first(head_.data(), kept);
  long_line_ = {};
  in_long_line_ = true;
  field_.reset();
  if (plan_.rest_columns == 0) {
    // Every field lies in the first bytes: the line gives what they give as a line of their own,
    // shaped (and decoded) by the options alike, and the rest of it is skipped.
    streamed_ = kNoColumn;
    return plan_.passes.append_line(plan_, first, state_, writer_);
  }
  // One field takes the rest of the line, and no option shapes the fields. With an encoding the
  // fixed fields come from the decoded first bytes, which are checked (with the first bytes of
  // the rest) before anything of the line is written; the rest is decoded as it is read, and a
  // byte of it further on that no character stands for ends the conversion after the part of the
  // line before it.
  streamed_ = 0;
  while (!plan_.columns[streamed_].rest) ++streamed_;
  text_ = first.data();
  decoded_ = nullptr;
  long_line_.from = plan_.columns[streamed_].start;
  if (plan_.options.encoding != nullptr) {
    text_ = cut_transcoded(plan_, first.data(), first.size(), state_, streamed_);
    if (text_ == nullptr) return {};
    decoded_ = state_.scratch.bounds.data();
    long_line_.from = rest_start(plan_, plan_.columns[streamed_], first);
    field_.emplace(plan_, streamed_, long_line_.from, state_, writer_);
  }
  Status status;
  if (plan_.options.record_number) {
    state_.record_number.increment();
    status = writer_.append(state_.record_number.data(), state_.record_number.size());
  }
  for (std::size_t i = 0; i <= streamed_ && status.ok(); ++i) {
    if (i > 0) status = writer_.append(plan_.separator.data(), plan_.separator.size());
    if (i == streamed_ || !status.ok()) break;
    const Column::Bounds bounds =
        decoded_ != nullptr ? decoded_[i] : plan_.columns[i].bounds(first.size());
    status = writer_.append(text_ + bounds.begin, bounds.end - bounds.begin);
  }
  return status;
}

Status Conversion::go_on_with_long_line(bool* ended) {
  Status status;
  if (streamed_ == kNoColumn) {
    status = reader_.stream_part(
        long_line_, [](const char*, std::size_t) { return Status(); }, ended);
  } else if (field_) {
    status = reader_.stream_part(
        long_line_, [this](const char* data, std::size_t size) { return field_->feed(data, size); },
        ended);
    if (status.ok() && *ended) status = field_->finish();
  } else {
    status = reader_.stream_part(
        long_line_,
        [this](const char* data, std::size_t size) { return writer_.append(data, size); }, ended);
  }
  // A problem of the streamed field has stopped the reading; the conversion ends there.
  if (state_.problem.kind != LineProblem::Kind::none) {
    *ended = true;
    return {};
  }
  if (!status.ok() || !*ended || streamed_ == kNoColumn) return status;
  // The fixed fields after the streamed one, from the first bytes, and the line end.
  const std::size_t size = head_.size() - simd::kPadding;
  for (std::size_t i = streamed_ + 1; i < plan_.columns.size() && status.ok(); ++i) {
    status = writer_.append(plan_.separator.data(), plan_.separator.size());
    const Column::Bounds bounds =
        decoded_ != nullptr ? decoded_[i] : plan_.columns[i].bounds(size);
    if (status.ok()) status = writer_.append(text_ + bounds.begin, bounds.end - bounds.begin);
  }
  if (status.ok()) status = writer_.append(plan_.line_end.data(), plan_.line_end.size());
  if (status.ok()) ++state_.lines;
  return status;
}

Status Conversion::convert_lines() {
  if (!header_written_) {
    header_written_ = true;
    if (start_.header && !plan_.header.empty()) {
      if (Status status = writer_.append(plan_.header.data(), plan_.header.size()); !status.ok())
        return status;
    }
  }
  for (;;) {
    if (in_long_line_) {
      bool ended = false;
      if (Status status = go_on_with_long_line(&ended); !status.ok()) return status;
      if (state_.problem.kind != LineProblem::Kind::none) return stop_at_problem();
      // The rest of the line comes with more input.
      if (!ended) return {};
      in_long_line_ = false;
      if (Status status = writer_.flush_to_boundary(); !status.ok()) return status;
    }

    // The buffered lines that end before the output's next block boundary, in one pass.
    io::LineBatch batch = reader_.begin_lines();
    char* const out = writer_.cursor();
    writer_.advance(
        plan_.passes.write_lines(plan_, batch, state_, out, out + writer_.room_to_boundary()));
    reader_.end_lines(batch);
    if (state_.problem.kind != LineProblem::Kind::none) return stop_at_problem();

    // Then what the pass left: the line that crosses the boundary, the last line, a line too
    // long for a block, or the end of the buffered data.
    std::string_view line;
    Status status;
    switch (reader_.next(&line)) {
      case io::LineReader::Next::line: {
        const std::size_t bound = plan_.bound(line.size());
        status = writer_.make_room(bound);
        if (!status.ok()) return status;
        if (bound > writer_.available()) {
          status = plan_.passes.append_line(plan_, line, state_, writer_);
        } else if (char* end = plan_.passes.write_line(plan_, line, state_, writer_.cursor())) {
          writer_.advance(end);
        }
        if (status.ok() && state_.problem.kind != LineProblem::Kind::none)
          return stop_at_problem();
        break;
      }
      case io::LineReader::Next::too_long:
        // Streaming the line reads on: every complete line goes out first.
        if (status = writer_.flush(); !status.ok()) return status;
        status = begin_long_line();
        if (status.ok() && state_.problem.kind != LineProblem::Kind::none)
          return stop_at_problem();
        if (!status.ok()) return status;
        continue;
      case io::LineReader::Next::more:
        // Every complete line goes out before the wait for more input.
        return writer_.flush();
      case io::LineReader::Next::end:
        finished_ = true;
        return writer_.flush();
      case io::LineReader::Next::bad_word: {
        // The records before the impossible word go out; the conversion ends there.
        if (status = writer_.flush(); !status.ok()) return status;
        const io::RecordStep& fault = reader_.word_fault();
        return Status::bad_record_word(state_.lines + 1, fault.at,
                                       io::record_fault_message(fault));
      }
    }
    if (status.ok()) status = writer_.flush_to_boundary();
    if (!status.ok()) return status;
  }
}

Status convert(platform::ByteSource& data, platform::ByteSink& output, const Plan& plan,
               const Start& start, Counts* counts) {
  Conversion conversion(plan, output, start, data.size_hint());
  Status status;
  for (;;) {
    status = conversion.run();
    if (!status.ok() || conversion.finished()) break;
    const std::span<char> room = conversion.room();
    std::size_t got = 0;
    status = data.read(room.data(), room.size(), &got);
    if (!status.ok()) break;
    conversion.added(got);
  }
  if (counts != nullptr) *counts = conversion.counts();
  return status;
}

}  // namespace flat
