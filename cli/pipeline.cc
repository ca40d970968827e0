#include "pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "convert/engine.h"
#include "convert/messages.h"
#include "convert/transcode.h"
#include "io/line_reader.h"
#include "signals.h"
#include "simd/kernels.h"
#include "simd/padding.h"

namespace flat::cli {
namespace {

constexpr std::size_t kPage = 4096;

// A source that gives `head` first, then what `rest` gives.
class HeadThenRest final : public platform::ByteSource {
 public:
  HeadThenRest(std::string_view head, platform::ByteSource& rest) : head_(head), rest_(rest) {}

  Status read(char* buffer, std::size_t capacity, std::size_t* got) override {
    if (head_.empty()) return rest_.read(buffer, capacity, got);
    *got = std::min(capacity, head_.size());
    std::memcpy(buffer, head_.data(), *got);
    head_.remove_prefix(*got);
    return {};
  }

 private:
  std::string_view head_;
  platform::ByteSource& rest_;
};

// One block of the data on its way through: read, converted, written.
struct Block {
  enum class Kind : std::uint8_t {
    lines,      // [begin, end) holds whole lines (and in the last block the data's last line)
    failed,     // reading or converting the data failed: `status` says how
    long_line,  // [begin, end) starts a line longer than a block: the rest goes another way
  };
  enum class Stage : std::uint8_t { free, read, converting, converted };

  simd::PaddedBuffer input;
  std::size_t begin = 0;
  std::size_t end = 0;
  Kind kind = Kind::lines;
  bool last = false;  // the data has nothing after this block
  simd::PaddedBuffer output;
  // output[front, written) is the block's output: its bytes sit at the same offset within a page
  // as they get in the output file, which the system copies fastest.
  std::size_t front = 0;
  std::size_t written = 0;
  std::uint64_t lines = 0;     // the lines converted
  std::uint64_t replaced = 0;  // the U+FFFDs written
  // A line that cannot be converted ends the block's output before it; it is the one after the
  // `lines` converted.
  LineProblem problem;
  bool ends_data = false;  // a Ctrl-Z ended the data in this block
  bool dropped_bom = false;  // the block starts the data, and its byte order mark was dropped
  Status status;
  Stage stage = Stage::free;
};

class Run {
 public:
  Run(platform::ByteSource& data, platform::ByteSink& output, const Plan& plan,
      const Tuning& tuning, unsigned workers, std::size_t block)
      : data_(data),
        output_(output),
        plan_(plan),
        tuning_(tuning),
        block_(block),
        // Room before a block's data for the unfinished line of the block before it; a longer
        // line ends the threads' work.
        headroom_(std::max(block / 8 / kPage * kPage, kPage)),
        // Every worker holds a block, one is read ahead of them and one is written behind.
        blocks_(workers + 2) {
    placed_at_ = plan.header.size();
    threads_.reserve(workers + 1);
    // The threads take no signal: it comes to this one, between two writes of the output.
    const SignalsHeldOff held_off;
    try {
      threads_.emplace_back([this] { read(); });
      for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { convert(); });
    } catch (...) {
      // A thread that the system would not start: the ones started are stopped before the
      // failure goes on to the caller.
      stop();
      throw;
    }
  }

  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ~Run() { stop(); }

  // Writes the blocks in order, as they are converted; adds the U+FFFDs written to `*replaced`.
  Status write(std::uint64_t* replaced) {
    if (!plan_.header.empty()) {
      if (Status status = output_.write(plan_.header.data(), plan_.header.size()); !status.ok())
        return status;
    }
    std::uint64_t lines = 0;
    for (std::uint64_t sequence = 0;; ++sequence) {
      Block& block = slot(sequence);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        to_writer_.wait(lock, [&] { return block.stage == Block::Stage::converted; });
      }
      switch (block.kind) {
        case Block::Kind::failed:
          return block.status;
        case Block::Kind::long_line:
          return finish_on_this_thread(block, lines, replaced);
        case Block::Kind::lines:
          break;
      }
      if (Status status =
              output_.write(block.output.get() + block.front, block.written - block.front);
          !status.ok())
        return status;
      *replaced += block.replaced;
      if (block.problem.kind != LineProblem::Kind::none)
        return line_problem_status(plan_, block.problem, lines + block.lines + 1,
                                   block.dropped_bom);
      lines += block.lines;
      if (block.last || block.ends_data) return {};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        block.stage = Block::Stage::free;
      }
      to_reader_.notify_one();
    }
  }

 private:
  Block& slot(std::uint64_t sequence) { return blocks_[sequence % blocks_.size()]; }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    to_reader_.notify_all();
    to_workers_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Memory that a thread could not get fails the block it works on, and so the run, as it fails
  // the library's call: the writer returns the failure when it comes to that block.
  static void fail_for_memory(Block& block) {
    block.kind = Block::Kind::failed;
    block.status = Status::of(Status::Code::out_of_memory);
  }

  // The data from a line too long for a block on: converted on this thread as the library
  // converts it, after the lines of the blocks before it.
  Status finish_on_this_thread(const Block& block, std::uint64_t lines, std::uint64_t* replaced) {
    HeadThenRest rest(std::string_view(block.input.get() + block.begin, block.end - block.begin),
                      data_);
    Resume resume;
    resume.lines = lines;
    resume.header_written = true;
    resume.at_start = false;  // the reading thread dealt with the data's byte order mark
    resume.dropped_bom = block.dropped_bom;
    Counts counts;
    Status status = flat::convert(rest, output_, plan_, tuning_, resume, &counts);
    *replaced += counts.replaced;
    return status;
  }

  // Where the last line end of [from, to) is: the offset past it, or `from` if there is none.
  std::size_t end_of_lines(const char* base, std::size_t from, std::size_t to) const {
    if (plan_.framing.kind == io::Framing::Kind::records) {
      const std::uint64_t length = plan_.framing.record_length;
      return from + static_cast<std::size_t>((to - from) / length * length);
    }
    for (std::size_t at = to; at > from; --at)
      if (plan_.framing.ends_line(base[at - 1])) return at;
    return from;
  }

  // The line ends in [from, to), for the record numbers of the blocks after it. A Ctrl-Z ends
  // the data in this block: the blocks after it are never written.
  std::uint64_t count_lines(const char* base, std::size_t from, std::size_t to) const {
    switch (plan_.framing.kind) {
      case io::Framing::Kind::text: {
        const std::size_t count =
            plan_.kernels.count_unless(base + from, to - from, '\n', simd::kCtrlZ);
        return count == simd::kMetOther ? 0 : count;
      }
      case io::Framing::Kind::ebcdic_text:
        return static_cast<std::uint64_t>(std::count_if(
            base + from, base + to, [this](char c) { return plan_.framing.ends_line(c); }));
      case io::Framing::Kind::records:
        break;
    }
    return (to - from) / plan_.framing.record_length;
  }

  void hand_to_workers(Block& block) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      block.stage = Block::Stage::read;
    }
    to_workers_.notify_one();
  }

  // The reader: fills the blocks in order, each with whole lines, and hands on the unfinished
  // line at its end to the next.
  void read() {
    std::string carry;  // the unfinished line of the block before
    for (std::uint64_t sequence = 0;; ++sequence) {
      Block& block = slot(sequence);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        to_reader_.wait(lock, [&] { return stop_ || block.stage == Block::Stage::free; });
        if (stop_) return;
      }
      bool more = false;
      try {
        more = fill(block, sequence, carry);
      } catch (const std::bad_alloc&) {
        fail_for_memory(block);
        hand_to_workers(block);
        return;
      }
      if (!more) return;
    }
  }

  // Fills the block of `sequence` after the unfinished line `carry`, keeps the unfinished line
  // at its end in `carry` and hands the block to the workers; false when no block follows it.
  bool fill(Block& block, std::uint64_t sequence, std::string& carry) {
    if (block.input.capacity() == 0) block.input = simd::PaddedBuffer(headroom_ + block_);
    char* const base = block.input.get();
    block.kind = Block::Kind::lines;
    block.last = false;
    block.dropped_bom = false;
    if (carry.size() > headroom_) {
      // The line goes on past the room before a block: the rest takes the long way.
      std::memcpy(base, carry.data(), carry.size());
      block.begin = 0;
      block.end = carry.size();
      block.kind = Block::Kind::long_line;
      hand_to_workers(block);
      return false;
    }
    block.begin = headroom_ - carry.size();
    std::memcpy(base + block.begin, carry.data(), carry.size());
    std::size_t filled = 0;
    bool at_end = false;
    while (filled < block_) {
      std::size_t got = 0;
      Status status = data_.read(base + headroom_ + filled, block_ - filled, &got);
      if (!status.ok()) {
        block.kind = Block::Kind::failed;
        block.status = std::move(status);
        hand_to_workers(block);
        return false;
      }
      if (got == 0) {
        at_end = true;
        break;
      }
      filled += got;
    }
    const std::size_t data_end = headroom_ + filled;
    if (sequence == 0 && plan_.framing.drop_bom &&
        std::string_view(base + block.begin, data_end - block.begin).starts_with(io::kUtf8Bom)) {
      block.begin += io::kUtf8Bom.size();
      block.dropped_bom = true;
    }
    if (at_end) {
      block.end = data_end;
      block.last = true;
      hand_to_workers(block);
      return false;
    }
    block.end = end_of_lines(base, block.begin, data_end);
    if (block.end == block.begin) {
      // Not one line end in a whole block.
      block.end = data_end;
      block.kind = Block::Kind::long_line;
      hand_to_workers(block);
      return false;
    }
    carry.assign(base + block.end, data_end - block.end);
    hand_to_workers(block);
    return true;
  }

  // With the record number, the number that goes before the block's first line: its own lines
  // are counted, then added to those of the blocks before it once they are known.
  bool number_from(std::uint64_t sequence, const Block& block, std::uint64_t* before) {
    const std::uint64_t own = block.kind == Block::Kind::lines
                                  ? count_lines(block.input.get(), block.begin, block.end)
                                  : 0;
    std::unique_lock<std::mutex> lock(mutex_);
    to_workers_.wait(lock, [&] { return stop_ || counted_ == sequence; });
    if (stop_) return false;
    *before = counted_lines_;
    counted_lines_ += own;
    ++counted_;
    lock.unlock();
    to_workers_.notify_all();
    return true;
  }

  // A worker: converts the next block that is read, until the run stops.
  void convert() {
    LineState state(plan_);
    for (;;) {
      Block* block = nullptr;
      std::uint64_t sequence = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        to_workers_.wait(lock, [&] { return stop_ || slot(taken_).stage == Block::Stage::read; });
        if (stop_) return;
        sequence = taken_++;
        block = &slot(sequence);
        block->stage = Block::Stage::converting;
      }
      std::uint64_t before = 0;
      if (plan_.counter && !number_from(sequence, *block, &before)) return;
      if (block->kind == Block::Kind::lines) {
        try {
          convert_block(*block, before, state);
        } catch (const std::bad_alloc&) {
          fail_for_memory(*block);
        }
      }
      if (!place(sequence, *block)) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        block->stage = Block::Stage::converted;
      }
      to_writer_.notify_one();
    }
  }

  // Moves the block's output to where its bytes have the offset within a page that they get in
  // the output file, once the blocks before it are placed.
  bool place(std::uint64_t sequence, Block& block) {
    std::unique_lock<std::mutex> lock(mutex_);
    to_workers_.wait(lock, [&] { return stop_ || placed_ == sequence; });
    if (stop_) return false;
    const std::size_t front = static_cast<std::size_t>(placed_at_ % kPage);
    const std::size_t size = block.kind == Block::Kind::lines ? block.written : 0;
    placed_at_ += size;
    ++placed_;
    lock.unlock();
    to_workers_.notify_all();
    // The block keeps a page free after its output (reserve()), so that the move needs no more.
    if (size > 0 && front > 0) {
      std::memmove(block.output.get() + front, block.output.get(), size);
    }
    block.front = size > 0 ? front : 0;
    block.written = block.front + size;
    return true;
  }

  // Makes room for `size` more bytes of output after what the block holds, and a page more for
  // place() to move them by.
  static void reserve(Block& block, std::size_t size) {
    if (block.output.capacity() - block.written >= size + kPage) return;
    const std::size_t capacity =
        std::max(block.written + size + kPage, 2 * block.output.capacity());
    simd::PaddedBuffer grown(capacity);
    if (block.written > 0) std::memcpy(grown.get(), block.output.get(), block.written);
    block.output = std::move(grown);
  }

  void convert_block(Block& block, std::uint64_t lines_before, LineState& state) {
    state.lines = 0;
    state.replaced = 0;
    state.problem = {};
    if (plan_.counter) state.number.set(lines_before);
    block.written = 0;
    block.ends_data = false;
    const char* const base = block.input.get();
    const std::size_t size = block.end - block.begin;
    reserve(block, static_cast<std::size_t>(std::min<std::uint64_t>(
                       plan_.output_bound(size), 2 * static_cast<std::uint64_t>(size) + kPage)));
    simd::LineBatch batch{base + block.begin, base + block.begin, base + block.end};
    const bool records = plan_.framing.kind == io::Framing::Kind::records;
    for (;;) {
      char* const out = block.output.get() + block.written;
      char* const limit = block.output.get() + block.output.capacity() - kPage;
      block.written = static_cast<std::size_t>(
          plan_.kernels.write_lines(plan_, batch, state, out, limit) - block.output.get());
      if (state.problem.kind != LineProblem::Kind::none || batch.line == batch.end) break;
      // Out of room before a line that is whole in the block: more room, and on.
      const bool whole_line_left =
          records ? static_cast<std::size_t>(batch.end - batch.line) >= plan_.framing.record_length
                  : batch.scan < batch.end && plan_.framing.ends_line(*batch.scan);
      if (whole_line_left) {
        reserve(block, block.output.capacity());
        continue;
      }
      // No whole line is left: a Ctrl-Z ends the data here, or the data's last line has no line
      // end (or is a shorter last record).
      const char* line_end = batch.end;
      if (plan_.framing.kind == io::Framing::Kind::text && batch.scan < batch.end &&
          *batch.scan == simd::kCtrlZ) {
        line_end = batch.scan;
        block.ends_data = true;
      }
      const std::string_view line(batch.line, static_cast<std::size_t>(line_end - batch.line));
      if (!line.empty()) {
        reserve(block, plan_.bound(line.size()));
        if (char* end =
                plan_.kernels.write_line(plan_, line, state, block.output.get() + block.written))
          block.written = static_cast<std::size_t>(end - block.output.get());
      }
      break;
    }
    block.lines = state.lines;
    block.replaced = state.replaced;
    block.problem = state.problem;
  }

  platform::ByteSource& data_;
  platform::ByteSink& output_;
  const Plan& plan_;
  const Tuning& tuning_;
  const std::size_t block_;
  const std::size_t headroom_;
  std::vector<Block> blocks_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable to_reader_, to_workers_, to_writer_;
  std::uint64_t taken_ = 0;  // the blocks that workers have taken
  // With the record number: the blocks whose lines are counted, and how many lines they hold.
  std::uint64_t counted_ = 0;
  std::uint64_t counted_lines_ = 0;
  // The blocks whose output is placed, and the offset in the output where the next one goes.
  std::uint64_t placed_ = 0;
  std::uint64_t placed_at_ = 0;
  bool stop_ = false;
};

}  // namespace

Pipeline::Pipeline(unsigned workers, std::size_t block, std::uint64_t from)
    : workers_(workers), block_(block), from_(from) {
  block_ = std::max<std::size_t>((block_ + kPage - 1) / kPage * kPage, kPage);
}

Status Pipeline::convert(platform::ByteSource& data, platform::ByteSink& output, const Plan& plan,
                         const Tuning& tuning, std::uint64_t* replaced) {
  *replaced = 0;
  const std::uint64_t size = data.size_hint();
  if (size == platform::ByteSource::kUnknownSize || size < from_) {
    Counts counts;
    Status status = flat::convert(data, output, plan, tuning, {}, &counts);
    *replaced = counts.replaced;
    return status;
  }
  unsigned workers = workers_;
  if (workers == 0) {
    // Without options that shape the fields, three workers outrun the system's reads and
    // writes; trimming, quoting and the record number take more (measured with 20-byte records:
    // four left the writer waiting for them, eight did not).
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned most =
        plan.trim || plan.quote || plan.counter || plan.encoding != nullptr ? 8 : 3;
    workers = std::clamp(cores > 2 ? cores - 2 : 1u, 1u, most);
  }
  Run run(data, output, plan, tuning, workers, block_);
  return run.write(replaced);
}

}  // namespace flat::cli
