// The conversion as the tests run it: a plan of the columns, separator and options, run over a
// source and a sink, with the tuning that the test chooses; and every kernel set that this
// processor runs.
#ifndef FLATCSV_TESTS_SUPPORT_CONVERT_H_
#define FLATCSV_TESTS_SUPPORT_CONVERT_H_

#include <cstdio>
#include <string_view>
#include <vector>

#include "convert/engine.h"
#include "convert/plan.h"
#include "layout/layout.h"
#include "platform/file.h"
#include "simd/kernels.h"
#include "status.h"

namespace flat::testing {

// Converts `data` into `output` with `options`, as a call would once it has opened them.
inline Status convert_with(platform::ByteSource& data, platform::ByteSink& output,
                           const ColumnTable& table, std::string_view separator,
                           const Options& options, const Tuning& tuning = {}) {
  const Plan plan(table, separator, options, tuning, data.size_hint());
  return convert(data, output, plan);
}

// The same without options but the record number, as flatsep() and flatcsvcpt() convert.
inline Status convert_lines(platform::ByteSource& data, platform::ByteSink& output,
                            const ColumnTable& table, std::string_view separator, bool counter,
                            const Tuning& tuning = {}) {
  Options options;
  options.record_number = counter;
  return convert_with(data, output, table, separator, options, tuning);
}

// Every kernel set that this processor runs, the widest first and the portable one last. The
// first call names, on standard output, each set that the processor cannot run, which the tests
// therefore skip.
inline const std::vector<const simd::Kernels*>& kernel_sets() {
  static const std::vector<const simd::Kernels*> sets = [] {
    std::vector<const simd::Kernels*> runnable;
    for (const simd::Kernels* set : simd::all_kernels()) {
      if (simd::runs_here(*set))
        runnable.push_back(set);
      else
        std::printf("[ SKIPPED  ] the kernel set %s: this processor cannot run it\n", set->name);
    }
    return runnable;
  }();
  return sets;
}

// The kernel set for a test's `round`: each runnable set in turn.
inline const simd::Kernels* kernel_set_for(unsigned round) {
  return kernel_sets()[round % kernel_sets().size()];
}

}  // namespace flat::testing

#endif  // FLATCSV_TESTS_SUPPORT_CONVERT_H_
