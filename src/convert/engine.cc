#include "convert/engine.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "convert/messages.h"
#include "convert/transcode.h"
#include "io/block_writer.h"
#include "io/line_reader.h"

namespace flat {
namespace {

// Whether a line too long for a block can be written without holding it whole: every field but
// one that takes the rest of the line lies in its first bytes, and that one is copied (or
// decoded) as it is read, which neither trimming nor quoting allows (they depend on its last
// bytes).
bool streams_long_lines(const Plan& plan) {
  return plan.rest_columns == 0 || (plan.rest_columns == 1 && !plan.trim && !plan.quote);
}

// The first bytes of a line that a line too long for a block keeps: those that hold its fixed
// fields whole, and with an encoding the bytes of a character that the last of them may begin,
// so that a width that cuts it is told from a byte that begins none.
std::size_t kept_head(const Plan& plan) {
  return plan.head_bytes + (plan.encoding != nullptr ? 4 : 0);
}

// Writes the output line of the line that the reader found too long for a block, reading on to
// its end: its fixed fields from its first bytes, which `head` keeps (with the padding after
// them), and the field that takes the rest of the line piece by piece as the reader gives it.
Status stream_long_line(const Plan& plan, io::LineReader& reader, io::BlockWriter& writer,
                        LineState& state, std::string& head) {
  // The line is longer than the reader's limit, which is at least kept_head(plan): its fixed
  // fields are whole in its first bytes.
  const std::string_view buffered = reader.long_line_head();
  const std::size_t kept = std::min(buffered.size(), kept_head(plan));
  // The kernels read past a line into the padding that the reader's lines have.
  head.assign(buffered.substr(0, kept));
  head.append(simd::kPadding, '\0');
  const std::string_view first(head.data(), kept);
  std::uint64_t length = 0;
  if (plan.rest_columns == 0) {
    // Every field lies in the first bytes: the line gives what they give as a line of their own,
    // shaped (and decoded) by the options alike.
    Status status = plan.kernels.append_line(plan, first, state, writer);
    if (!status.ok() || state.problem.kind != LineProblem::Kind::none) return status;
    return reader.skip_line(&length);
  }
  // One field takes the rest of the line, and no option shapes the fields. With an encoding the
  // fixed fields come from the decoded first bytes, which are checked (with the first bytes of
  // the rest) before anything of the line is written; the rest is decoded as it is read, and a
  // byte of it further on that no character stands for ends the conversion after the part of the
  // line before it.
  std::size_t rest = 0;
  while (!plan.columns[rest].rest) ++rest;
  const char* text = first.data();
  const Column::Bounds* decoded = nullptr;
  std::uint64_t rest_from = plan.columns[rest].start;
  if (plan.encoding != nullptr) {
    text = cut_transcoded(plan, first.data(), first.size(), state, rest);
    if (text == nullptr) return {};
    decoded = state.scratch.bounds.data();
    rest_from = rest_start(plan, plan.columns[rest], first);
  }
  Status status;
  if (plan.counter) {
    state.number.increment();
    status = writer.append(state.number.data(), state.number.size());
  }
  for (std::size_t i = 0; i < plan.columns.size() && status.ok(); ++i) {
    if (i > 0) status = writer.append(plan.separator.data(), plan.separator.size());
    const Column& column = plan.columns[i];
    if (!status.ok()) break;
    if (i == rest && plan.encoding != nullptr) {
      FieldStream field(plan, i, rest_from, state, writer);
      status = reader.stream_line(
          rest_from, [&field](const char* data, std::size_t size) { return field.feed(data, size); },
          &length);
      if (status.ok()) status = field.finish();
    } else if (i == rest) {
      status = reader.stream_line(
          rest_from,
          [&writer](const char* data, std::size_t size) { return writer.append(data, size); },
          &length);
    } else {
      const Column::Bounds bounds = decoded != nullptr ? decoded[i] : column.bounds(first.size());
      status = writer.append(text + bounds.begin, bounds.end - bounds.begin);
    }
  }
  // A problem of the streamed field has stopped the reading; the conversion ends there.
  if (state.problem.kind != LineProblem::Kind::none) return {};
  if (status.ok()) status = writer.append(plan.line_end.data(), plan.line_end.size());
  if (status.ok()) ++state.lines;
  return status;
}

// Ends the conversion at the line that cannot be converted: the lines before it go out.
// `dropped_bom`: the data began with a byte order mark that was dropped.
Status stop_at_problem(const Plan& plan, const LineState& state, io::BlockWriter& writer,
                       bool dropped_bom) {
  if (Status status = writer.flush(); !status.ok()) return status;
  return line_problem_status(plan, state.problem, state.lines + 1, dropped_bom);
}

// The conversion's loop, with the state that it carries from line to line.
Status convert_lines(platform::ByteSource& data, platform::ByteSink& output, const Plan& plan,
                     const Tuning& tuning, const Resume& resume, LineState& state) {
  // A line longer than this is streamed; it is at least the bytes that the fixed fields need.
  const std::size_t max_line = streams_long_lines(plan)
                                   ? std::max(tuning.read_block, kept_head(plan))
                                   : io::LineReader::kNoLimit;
  // A byte order mark is looked for only at the start of the data.
  io::Framing framing = plan.framing;
  if (!resume.at_start) framing.drop_bom = false;
  io::LineReader reader(data, framing, tuning.read_block, max_line, plan.kernels);
  const auto dropped_bom = [&] {
    return resume.at_start ? reader.dropped_bom() : resume.dropped_bom;
  };
  io::BlockWriter writer(output, tuning.write_block, plan.output_bound(data.size_hint()));
  if (!plan.header.empty() && !resume.header_written) {
    if (Status status = writer.append(plan.header.data(), plan.header.size()); !status.ok())
      return status;
  }
  std::string head;  // the first bytes of a line too long for a block
  for (;;) {
    // The buffered lines that end before the output's next block boundary, in one pass.
    simd::LineBatch batch = reader.begin_lines();
    char* const out = writer.cursor();
    writer.advance(plan.kernels.write_lines(plan, batch, state, out, out + writer.room_to_boundary()));
    reader.end_lines(batch);
    if (state.problem.kind != LineProblem::Kind::none)
      return stop_at_problem(plan, state, writer, dropped_bom());

    // Then what the pass left: the line that crosses the boundary, the last line, a line too
    // long for a block, or the end of the buffered data.
    std::string_view line;
    Status status;
    switch (reader.next(&line)) {
      case io::LineReader::Next::line: {
        const std::size_t bound = plan.bound(line.size());
        status = writer.make_room(bound);
        if (!status.ok()) return status;
        if (bound > writer.available()) {
          status = plan.kernels.append_line(plan, line, state, writer);
        } else if (char* end = plan.kernels.write_line(plan, line, state, writer.cursor())) {
          writer.advance(end);
        }
        if (status.ok() && state.problem.kind != LineProblem::Kind::none)
          return stop_at_problem(plan, state, writer, dropped_bom());
        break;
      }
      case io::LineReader::Next::too_long:
        // Streaming the line reads on: every complete line goes out first.
        if (status = writer.flush(); !status.ok()) return status;
        status = stream_long_line(plan, reader, writer, state, head);
        if (status.ok() && state.problem.kind != LineProblem::Kind::none)
          return stop_at_problem(plan, state, writer, dropped_bom());
        break;
      case io::LineReader::Next::more:
        // Every complete line goes out before the next wait for input.
        if (status = writer.flush(); !status.ok()) return status;
        if (status = reader.fill(); !status.ok()) return status;
        continue;
      case io::LineReader::Next::end:
        return writer.flush();
    }
    if (status.ok()) status = writer.flush_to_boundary();
    if (!status.ok()) return status;
  }
}

}  // namespace

Status convert(platform::ByteSource& data, platform::ByteSink& output, const Plan& plan,
               const Tuning& tuning, const Resume& resume, Counts* counts) {
  LineState state(plan);
  state.lines = resume.lines;
  state.number.set(resume.lines);
  Status status = convert_lines(data, output, plan, tuning, resume, state);
  if (counts != nullptr) {
    counts->lines = state.lines - resume.lines;
    counts->replaced = state.replaced;
  }
  return status;
}

}  // namespace flat

