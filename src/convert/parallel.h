// The conversion on threads of its own: the input is cut into blocks of whole lines, which
// several threads convert side by side, each block as a piece of the data (convert/pieces.h:
// its lines counted, then converted from where they stand), and the calling thread writes what
// they give, in order. The conversion's own work then runs beside the reading and writing
// instead of after it. The output is byte for byte that of the conversion on one thread.
#ifndef FLATCSV_CONVERT_PARALLEL_H_
#define FLATCSV_CONVERT_PARALLEL_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/engine.h"
#include "convert/plan.h"
#include "platform/file.h"
#include "status.h"

namespace flat {

class ParallelConversion {
 public:
  static constexpr std::size_t kDefaultBlock = Tuning::kThreadBlock;

  // How many threads convert when the caller leaves it to the library (threads=0): the
  // processor's cores less the reader and the writer, up to as many as the plan's work asks for.
  static unsigned workers_for(const Plan& plan);
  // How many threads convert with the plan's options: threads=N, or workers_for() for 0.
  static unsigned workers_asked(const Plan& plan) {
    return *plan.options.threads == 0 ? workers_for(plan) : *plan.options.threads;
  }

  // Whether the plan's data can be cut into blocks of whole lines: not variable-length records,
  // whose boundaries only a walk from the data's start through their descriptor words finds.
  // Such data converts on the caller's thread, as data of unknown size does.
  static bool serves(const Plan& plan) {
    return plan.framing.kind != io::Framing::Kind::variable_records;
  }

  // `workers` threads convert (at least 1), blocks of `block` bytes (rounded up to pages).
  ParallelConversion(const Plan& plan, platform::ByteSink& output, const Start& start,
                     unsigned workers, std::size_t block = kDefaultBlock);
  ~ParallelConversion();
  ParallelConversion(const ParallelConversion&) = delete;
  ParallelConversion& operator=(const ParallelConversion&) = delete;

  // The input as it comes: add() takes the next bytes (copied into the blocks), and writes out,
  // on this thread, what the threads have converted; finish() takes the end of the input and
  // writes the rest. A failure is returned by the call that meets it, and then by every call.
  Status add(const char* data, std::size_t size);
  Status finish();

  // All the input from `data`, read on a thread of its own, converted and written out.
  Status convert(platform::ByteSource& data);

  // Whether the conversion takes no more input: it has failed, or a Ctrl-Z ended the data.
  bool takes_no_input() const;
  const Counts& counts() const;

 private:
  class Pipeline;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace flat

#endif  // FLATCSV_CONVERT_PARALLEL_H_
