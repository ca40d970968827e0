#include "pipeline.h"

#include <algorithm>

#include "convert/engine.h"
#include "convert/parallel.h"

namespace flat::cli {

Pipeline::Pipeline(unsigned workers, std::size_t block, std::uint64_t from)
    : workers_(workers), block_(block), from_(from) {}

Status Pipeline::convert(platform::ByteSource& data, platform::ByteSink& output, const Plan& plan,
                         const Tuning&, std::uint64_t* replaced) {
  *replaced = 0;
  const std::uint64_t size = data.size_hint();
  Counts counts;
  Status status;
  if (size == platform::ByteSource::kUnknownSize || size < from_) {
    status = flat::convert(data, output, plan, {}, &counts);
  } else {
    ParallelConversion parallel(plan, output, {},
                                workers_ == 0 ? ParallelConversion::workers_for(plan) : workers_,
                                block_);
    status = parallel.convert(data);
    counts = parallel.counts();
  }
  *replaced = counts.replaced;
  return status;
}

}  // namespace flat::cli
