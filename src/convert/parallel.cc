#include "convert/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "convert/pieces.h"
#include "simd/padding.h"

namespace flat {
namespace {

constexpr std::size_t kPage = simd::kPageSize;

// A source that gives `head` first, then what `rest` gives.
class PrefixedSource final : public platform::ByteSource {
 public:
  PrefixedSource(std::string_view head, platform::ByteSource& rest) : head_(head), rest_(rest) {}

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
  enum class Stage : std::uint8_t { free, filling, read, converting, converted };

  simd::PaddedBuffer input;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t filled = 0;  // the bytes put into the block after its headroom
  Kind kind = Kind::lines;
  bool last = false;  // the data has nothing after this block
  simd::PaddedBuffer output;
  // output[front, written) is the block's output: its bytes sit at the same offset within a page
  // as they get in the output file, which the system copies fastest.
  std::size_t front = 0;
  std::size_t written = 0;
  Counts counts;
  bool counted = false;  // its lines were counted before it was converted: its Start is exact
  Status status;         // the failure of its conversion, after the lines before it
  Stage stage = Stage::free;
};

}  // namespace

// The blocks on their way from the reader through the workers to the writer, the threads, and
// what each of them knows of the others.
class ParallelConversion::Pipeline {
 public:
  Pipeline(const Plan& plan, platform::ByteSink& output, const Start& start, unsigned workers,
           std::size_t block)
      : plan_(plan),
        output_(output),
        start_(start),
        block_(std::max<std::size_t>((block + kPage - 1) / kPage * kPage, kPage)),
        // Room before a block's data for the unfinished line of the block before it; a longer
        // line ends the threads' work.
        headroom_(std::max(block_ / 8 / kPage * kPage, kPage)),
        // Every worker holds a block, one is read ahead of them and one is written behind.
        blocks_(std::max(workers, 1u) + 2) {
    placed_at_ = start.header ? plan.header.size() : 0;
    threads_.reserve(std::max(workers, 1u) + 1);
    const platform::ThreadsTakeNoSignals held_off;
    try {
      for (unsigned i = 0; i < std::max(workers, 1u); ++i)
        threads_.emplace_back([this] { work(); });
    } catch (...) {
      // A thread that the system would not start: the ones started are stopped before the
      // failure goes on to the caller.
      stop();
      throw;
    }
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline() { stop(); }

  Status add(const char* data, std::size_t size) {
    if (!status_.ok() || done_) return status_;
    status_ = take(data, size);
    return status_;
  }

  Status finish() {
    if (!status_.ok() || done_) return status_;
    status_ = end_input();
    return status_;
  }

  Status convert(platform::ByteSource& data) {
    try {
      const platform::ThreadsTakeNoSignals held_off;
      threads_.emplace_back([this, &data] { read_all(data); });
    } catch (...) {
      stop();
      throw;
    }
    status_ = write_all(&data);
    return status_;
  }

  bool takes_no_input() const { return !status_.ok() || done_; }
  const Counts& counts() const { return counts_; }

 private:
  Block& slot(std::uint64_t sequence) {
    return blocks_[static_cast<std::size_t>(sequence % blocks_.size())];
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    to_reader_.notify_all();
    to_workers_.notify_all();
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }

  // Memory that a thread could not get fails the block it works on, and so the run, as it fails
  // the conversion on one thread: the writer returns the failure when it comes to that block.
  static void fail_for_memory(Block& block) {
    block.kind = Block::Kind::failed;
    block.status = Status::of(Status::Code::out_of_memory);
  }

  void hand_to_workers(Block& block) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      block.stage = Block::Stage::read;
    }
    to_workers_.notify_one();
  }

  // --- Cutting the input into blocks --------------------------------------------------------

  // Makes `block` the next to fill: its buffer, and the unfinished line of the block before it
  // at the end of its headroom; false, with the block holding that line, when it is longer than
  // the headroom: a line longer than a block, whose rest takes the long way.
  bool begin_block(Block& block, const std::string& carry) {
    if (block.input.capacity() == 0) block.input = simd::PaddedBuffer(headroom_ + block_);
    block.kind = Block::Kind::lines;
    block.last = false;
    block.filled = 0;
    block.counted = false;
    block.status = {};
    if (carry.size() > headroom_) {
      std::memcpy(block.input.get(), carry.data(), carry.size());
      block.begin = 0;
      block.end = carry.size();
      block.kind = Block::Kind::long_line;
      return false;
    }
    block.begin = headroom_ - carry.size();
    std::memcpy(block.input.get() + block.begin, carry.data(), carry.size());
    return true;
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

  // Ends the filled block at its last line end, keeping the unfinished line after it in `carry`
  // (`at_end`: the input ends with the block, which then takes everything), and hands it on.
  void cut(Block& block, bool at_end, std::string& carry) {
    const std::size_t data_end = headroom_ + block.filled;
    carry.clear();
    if (at_end) {
      block.end = data_end;
      block.last = true;
    } else {
      block.end = end_of_lines(block.input.get(), block.begin, data_end);
      if (block.end == block.begin) {
        // Not one line end in a whole block.
        block.end = data_end;
        block.kind = Block::Kind::long_line;
      } else {
        carry.assign(block.input.get() + block.end, data_end - block.end);
      }
    }
    hand_to_workers(block);
  }

  // Waits until `block` is free, writing what is converted meanwhile (input added on this
  // thread); false when the run stops.
  Status wait_until_free(Block& block) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (block.stage == Block::Stage::free) return {};
      }
      bool ended = false;
      if (Status status = write_next(/*wait=*/true, &ended); !status.ok()) return status;
      if (ended) return {};
    }
  }

  // Input added on this thread: copied into blocks, which go to the workers as they fill, and
  // what is converted is written out.
  Status take(const char* data, std::size_t size) {
    while (size > 0) {
      if (fallback_) return fallback_->feed(data, size);
      Block& block = slot(filling_);
      if (!filling_started_) {
        if (Status status = wait_until_free(block); !status.ok() || done_) return status;
        filling_started_ = true;
        if (!begin_block(block, carry_)) {
          // The unfinished line is longer than the headroom: everything from it on converts
          // on this thread, once the blocks before it are written.
          hand_to_workers(block);
          ++filling_;
          filling_started_ = false;
          if (Status status = write_through_long_line(); !status.ok() || done_) return status;
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        block.stage = Block::Stage::filling;
      }
      const std::size_t here = std::min(size, block_ - block.filled);
      std::memcpy(block.input.get() + headroom_ + block.filled, data, here);
      block.filled += here;
      data += here;
      size -= here;
      if (block.filled == block_) {
        cut(block, /*at_end=*/false, carry_);
        ++filling_;
        filling_started_ = false;
        if (block.kind == Block::Kind::long_line) {
          if (Status status = write_through_long_line(); !status.ok() || done_) return status;
        }
      }
    }
    // What is converted by now goes out.
    for (bool ended = false; !ended;) {
      bool wrote = false;
      if (Status status = write_ready(&wrote, &ended); !status.ok()) return status;
      if (!wrote) break;
    }
    return {};
  }

  Status end_input() {
    if (fallback_) return fallback_->finish_input();
    Block& block = slot(filling_);
    if (!filling_started_) {
      if (Status status = wait_until_free(block); !status.ok() || done_) return status;
      if (!begin_block(block, carry_)) {
        hand_to_workers(block);
        ++filling_;
        if (Status status = write_through_long_line(); !status.ok() || done_) return status;
        return fallback_ ? fallback_->finish_input() : Status();
      }
    }
    cut(block, /*at_end=*/true, carry_);
    ++filling_;
    filling_started_ = false;
    for (bool ended = false; !ended;) {
      if (Status status = write_next(/*wait=*/true, &ended); !status.ok()) return status;
    }
    return fallback_ ? fallback_->finish_input() : Status();
  }

  // Writes every block up to the one that starts a line longer than a block, which then
  // continues on this thread: its bytes go into a conversion of the rest of the input.
  Status write_through_long_line() {
    for (bool ended = false; !ended && !fallback_;) {
      if (Status status = write_next(/*wait=*/true, &ended); !status.ok()) return status;
    }
    return {};
  }

  // The reader, for input read on a thread of its own: fills the blocks in order, each with
  // whole lines, and hands on the unfinished line at its end to the next.
  void read_all(platform::ByteSource& data) {
    std::string carry;  // the unfinished line of the block before
    for (std::uint64_t sequence = 0;; ++sequence) {
      Block& block = slot(sequence);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        to_reader_.wait(lock, [&] { return stop_ || block.stage == Block::Stage::free; });
        if (stop_) return;
      }
      try {
        if (!begin_block(block, carry)) {
          hand_to_workers(block);
          return;
        }
        bool at_end = false;
        while (block.filled < block_) {
          std::size_t got = 0;
          Status status =
              data.read(block.input.get() + headroom_ + block.filled, block_ - block.filled, &got);
          if (!status.ok()) {
            block.kind = Block::Kind::failed;
            block.status = std::move(status);
            hand_to_workers(block);
            return;
          }
          if (got == 0) {
            at_end = true;
            break;
          }
          block.filled += got;
        }
        cut(block, at_end, carry);
        if (at_end || block.kind != Block::Kind::lines) return;
      } catch (const std::bad_alloc&) {
        fail_for_memory(block);
        hand_to_workers(block);
        return;
      }
    }
  }

  // --- Converting -----------------------------------------------------------------------------

  // With the record number, the lines before the block: its own lines are counted, then added to
  // those of the blocks before it once they are known.
  bool lines_before(std::uint64_t sequence, const Block& block, std::uint64_t* before) {
    std::uint64_t own = 0;
    if (block.kind == Block::Kind::lines) {
      LineCounter counter(plan_.framing, plan_.kernels, sequence == 0 && start_.data_start);
      counter.add(std::string_view(block.input.get() + block.begin, block.end - block.begin));
      own = counter.result(block.last).lines;
    }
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
  void work() {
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
      if (plan_.options.record_number && !lines_before(sequence, *block, &before)) return;
      if (block->kind == Block::Kind::lines) {
        try {
          convert_block(*block, sequence, before);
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

  // Converts the block's lines as a piece of the data that stands after `before` lines (known
  // only with the record number, which counts them first).
  void convert_block(Block& block, std::uint64_t sequence, std::uint64_t before) {
    Start start;
    start.lines_before = start_.lines_before + before;
    start.header = false;
    start.data_start = sequence == 0 && start_.data_start;
    block.counted = plan_.options.record_number;
    const std::size_t size = block.end - block.begin;
    // Room for the output of the most that a block holds, the same for every block, so that a
    // block's output buffer is made once and kept, and memory does not grow with the file.
    const std::size_t most = headroom_ + block_;
    const std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(
        plan_.output_bound(most), 2 * static_cast<std::uint64_t>(most) + kPage));
    Conversion conversion(plan_, std::string_view(block.input.get() + block.begin, size),
                          io::BlockWriter::Keep{expected, kPage}, std::move(block.output), start);
    block.status = conversion.run();
    block.output = std::move(conversion.output().buffer());
    block.written = conversion.output().size();
    block.counts = conversion.counts();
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
    // The block keeps a page free after its output, so that the move needs no more.
    if (size > 0 && front > 0) std::memmove(block.output.get() + front, block.output.get(), size);
    block.front = size > 0 ? front : 0;
    block.written = block.front + size;
    return true;
  }

  // --- Writing ------------------------------------------------------------------------------

  // Writes the next block in order if it is converted (waiting for it where `wait` asks), and
  // frees it; `*ended` once nothing follows it (the last block, a Ctrl-Z, a line longer than a
  // block, whose rest then converts on this thread).
  Status write_next(bool wait, bool* ended) {
    bool wrote = false;
    Block& block = slot(written_);
    if (wait) {
      std::unique_lock<std::mutex> lock(mutex_);
      to_writer_.wait(lock, [&] { return block.stage == Block::Stage::converted; });
    }
    return write_ready(&wrote, ended);
  }

  Status write_ready(bool* wrote, bool* ended) {
    *wrote = false;
    *ended = done_ || fallback_ != nullptr;
    if (*ended) return {};
    Block& block = slot(written_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (block.stage != Block::Stage::converted) return {};
    }
    if (!header_written_) {
      header_written_ = true;
      if (start_.header && !plan_.header.empty()) {
        if (Status status = output_.write(plan_.header.data(), plan_.header.size()); !status.ok())
          return status;
      }
    }
    *wrote = true;
    switch (block.kind) {
      case Block::Kind::failed:
        return block.status;
      case Block::Kind::long_line:
        *ended = true;
        return begin_on_this_thread(block);
      case Block::Kind::lines:
        break;
    }
    if (Status status = output_.write(block.output.get() + block.front,
                                      block.written - block.front);
        !status.ok())
      return status;
    counts_.replaced += block.counts.replaced;
    counts_.emptied += block.counts.emptied;
    if (!block.status.ok()) {
      // A line that cannot be converted: named by its number in the whole data.
      const Status& failed = block.status;
      const bool in_line = failed.code() == Status::Code::undecodable ||
                           failed.code() == Status::Code::cut_character ||
                           failed.code() == Status::Code::bad_number;
      if (in_line && !block.counted)
        return Status::in_line(failed.code(), counts_.lines + failed.count(), failed.column(),
                               failed.offset(), failed.detail());
      return failed;
    }
    counts_.lines += block.counts.lines;
    counts_.ctrl_z = block.counts.ctrl_z;
    if (block.last || block.counts.ctrl_z) {
      done_ = true;
      *ended = true;
      return {};
    }
    ++written_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      block.stage = Block::Stage::free;
    }
    to_reader_.notify_one();
    return {};
  }

  // The data from a line too long for a block on, converted on this thread as on one thread
  // alone, after the lines of the blocks before it: the block's bytes, then the rest of the
  // input (read from `data`, or added later).
  Status begin_on_this_thread(const Block& block) {
    Start start;
    start.lines_before = start_.lines_before + counts_.lines;
    start.header = false;
    start.data_start = written_ == 0 && start_.data_start;
    const std::string_view head(block.input.get() + block.begin, block.end - block.begin);
    if (source_ != nullptr) {
      PrefixedSource from_line(head, *source_);
      Counts counts;
      Status status = flat::convert(from_line, output_, plan_, start, &counts);
      add_counts(counts);
      done_ = true;
      return status;
    }
    fallback_ = std::make_unique<FallbackConversion>(plan_, output_, start, *this);
    return fallback_->feed(head.data(), head.size());
  }

  void add_counts(const Counts& counts) {
    counts_.lines += counts.lines;
    counts_.replaced += counts.replaced;
    counts_.emptied += counts.emptied;
    counts_.ctrl_z = counts.ctrl_z;
  }

  // Input read on a thread of its own: every block written in order, until the last.
  Status write_all(platform::ByteSource* data) {
    source_ = data;
    for (bool ended = false; !ended;) {
      if (Status status = write_next(/*wait=*/true, &ended); !status.ok()) return status;
    }
    return {};
  }

  // The conversion that takes the added input on from a line longer than a block, on this
  // thread, and counts what it converted into the run's counts as it ends.
  class FallbackConversion {
   public:
    FallbackConversion(const Plan& plan, platform::ByteSink& output, const Start& start,
                       Pipeline& pipeline)
        : conversion_(plan, output, start), pipeline_(pipeline) {}
    Status feed(const char* data, std::size_t size) {
      Status status = conversion_.feed(data, size);
      if (!status.ok() || conversion_.takes_no_input()) settle();
      return status;
    }
    Status finish_input() {
      Status status = conversion_.finish_input();
      settle();
      return status;
    }

   private:
    void settle() {
      if (settled_) return;
      settled_ = true;
      pipeline_.add_counts(conversion_.counts());
    }
    Conversion conversion_;
    Pipeline& pipeline_;
    bool settled_ = false;
  };

  const Plan& plan_;
  platform::ByteSink& output_;
  const Start start_;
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

  // The writer's own (the calling thread's).
  std::uint64_t written_ = 0;  // the blocks written
  bool header_written_ = false;
  bool done_ = false;  // the last block is written, or a Ctrl-Z ended the data
  Counts counts_;
  Status status_;
  platform::ByteSource* source_ = nullptr;  // input read on a thread of its own
  // Input added on this thread: the block being filled, and the unfinished line to begin the
  // next; and after a line longer than a block, the conversion that takes the rest.
  std::uint64_t filling_ = 0;
  bool filling_started_ = false;
  std::string carry_;
  std::unique_ptr<FallbackConversion> fallback_;
};

unsigned ParallelConversion::workers_for(const Plan& plan) {
  // Without options that shape the fields, three workers outrun the system's reads and writes;
  // trimming, quoting, the record number and decoding make more work of each byte, which up to
  // eight share.
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned most = plan.options.trim || plan.options.quote || plan.options.record_number ||
                                plan.options.encoding != nullptr
                            ? 8
                            : 3;
  return std::clamp(cores > 2 ? cores - 2 : 1u, 1u, most);
}

ParallelConversion::ParallelConversion(const Plan& plan, platform::ByteSink& output,
                                       const Start& start, unsigned workers, std::size_t block)
    : pipeline_(std::make_unique<Pipeline>(plan, output, start, workers, block)) {}

ParallelConversion::~ParallelConversion() = default;

Status ParallelConversion::add(const char* data, std::size_t size) {
  return pipeline_->add(data, size);
}
Status ParallelConversion::finish() { return pipeline_->finish(); }
Status ParallelConversion::convert(platform::ByteSource& data) { return pipeline_->convert(data); }
bool ParallelConversion::takes_no_input() const { return pipeline_->takes_no_input(); }
const Counts& ParallelConversion::counts() const { return pipeline_->counts(); }

}  // namespace flat
