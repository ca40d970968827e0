// The tool's conversion of a large data file on threads of its own: one thread reads the data in
// blocks of whole lines, several convert the blocks side by side, and the calling thread writes
// what they give, in order. The conversion's own work then runs beside the system's reading and
// writing instead of after it. (The library's functions run on their caller's thread alone.)
#ifndef FLATCSV_CLI_PIPELINE_H_
#define FLATCSV_CLI_PIPELINE_H_

#include <cstddef>
#include <cstdint>

#include "convert/call.h"
#include "convert/plan.h"
#include "platform/file.h"
#include "status.h"

namespace flat::cli {

class Pipeline final : public Converter {
 public:
  // The data, by its size, for which threads pay: below it, the conversion runs as the library
  // runs it.
  static constexpr std::uint64_t kFrom = std::uint64_t{8} << 20;
  // Blocks of 1 MiB: against 512 KiB, 300 MB of 20- or 150-byte records converted about 5 %
  // faster (half as many reads, hand-overs and writes), for some 5 MiB more memory.
  static constexpr std::size_t kDefaultBlock = std::size_t{1024} << 10;

  // `workers` threads convert (at least 1); 0 takes the processor's cores, less the reader and
  // the writer, up to as many as the plan's work asks for. Data is read `block` bytes at a time,
  // and data of less than `from` bytes converts on the calling thread.
  explicit Pipeline(unsigned workers = 0, std::size_t block = kDefaultBlock,
                    std::uint64_t from = kFrom);

  // The same output as flat::convert() gives, byte for byte. A source of unknown size (a pipe)
  // or below `from` converts on this thread, so that each line of a pipe still goes out as soon
  // as it has come in. A line longer than a block ends the threads' work there: the rest of the
  // data converts on this thread, streamed as the library streams it.
  Status convert(platform::ByteSource& data, platform::ByteSink& output, const Plan& plan,
                 const Tuning& tuning, std::uint64_t* replaced) override;

 private:
  unsigned workers_;
  std::size_t block_;
  std::uint64_t from_;
};

}  // namespace flat::cli

#endif  // FLATCSV_CLI_PIPELINE_H_
