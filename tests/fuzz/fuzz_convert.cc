// Arbitrary layout, data and separator: the plain conversion with every kernel set that the
// processor runs, reading and writing in small random blocks, must give exactly what the
// reference conversion gives (split into text-mode lines, cut each field, join), with and without
// the record number.
//
// Input: a flags byte, the read block, the write block and the source's read size (one byte
// each), the separator's length (one byte) and the layout's length (two bytes, little end
// first), then the separator, the layout and the data. Flag 1 asks for the record number; flag
// 2 reads the layout piece as raw columns (a signed byte for the start and one for the width)
// instead of layout text, so that small starts and widths, which meet the ends of short lines
// most often, are one mutation away; flag 4 ends output lines with CR LF; flag 8 turns off the
// byte shuffle that cuts whole lines where the kernel set has it; flag 16 turns off the cutting
// of runs of lines of one length at constant strides; flag 32 repeats the data (up to 64 times,
// at most 8 KiB) so that such runs form.
//
// The byte scans that the line reader is built on are checked on the same data, every kernel
// set's against a plain search.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/plan.h"
#include "fuzz/fuzz_support.h"
#include "io/framing.h"
#include "layout/layout.h"
#include "reference/reference.h"
#include "simd/kernels.h"
#include "simd/padding.h"
#include "support/convert.h"
#include "support/memory_io.h"
#include "support/tables.h"

namespace {

// Fails with "what, set" unless `condition` holds.
void check_set(bool condition, const char* what, const flat::simd::Kernels& set) {
  if (!condition) flat::fuzz::fail(std::string(what) + ", " + set.name);
}

// Every scan of one kernel set against a plain search, on `data` from `from`.
void check_scans_of(const std::string& data, std::size_t from, const flat::simd::Kernels& set) {
  // As the reader's buffers hold it: from a page on, with just the padding after it, which holds
  // bytes that are never sought.
  const flat::simd::PaddedBuffer memory(data.size());
  char* const base = memory.get();
  std::fill(base, base + data.size() + flat::simd::kPadding, 'x');
  std::copy(data.begin(), data.end(), base);
  const std::size_t end = data.size();
  from = std::min(from, end);
  // The scans stop at the first Ctrl-Z.
  const std::size_t ctrl_z = std::min(data.find('\x1a', from), end);
  const std::size_t first = std::min(data.find_first_of("\n\x1a", from), end);
  check_set(set.find_line_end(base + from, base + end, '\n', flat::io::kCtrlZ) == base + first,
            "find_line_end",
            set);
  std::vector<std::size_t> expected, all_lfs;
  for (std::size_t i = from; i < end; ++i) {
    if (data[i] != '\n') continue;
    all_lfs.push_back(i);
    if (i < ctrl_z) expected.push_back(i);
  }
  struct Seen {
    const char* base;
    std::vector<std::size_t> ends;
  } seen{base, {}};
  const char* stop = set.each_line_end(
      base + from, base + end, '\n', flat::io::kCtrlZ,
      [](void* context, const char* lf) {
        Seen& into = *static_cast<Seen*>(context);
        into.ends.push_back(static_cast<std::size_t>(lf - into.base));
        return true;
      },
      &seen);
  check_set(seen.ends == expected && stop == base + ctrl_z, "each_line_end", set);
  const std::size_t count = ctrl_z < end ? flat::simd::kMetOther : all_lfs.size();
  check_set(set.count_unless(base + from, end - from, '\n', '\x1a') == count, "count_unless", set);
  const bool any_expected = std::any_of(data.begin() + static_cast<std::ptrdiff_t>(from),
                                        data.begin() + static_cast<std::ptrdiff_t>(end),
                                        [](char c) { return c == '"' || c == '\r' || c == ','; });
  check_set(set.any_of(base + from, end - from, '"', '\r', ',') == any_expected, "any_of", set);

  // The check for runs of one length, with the stride of the first line from `from`.
  if (all_lfs.empty()) return;
  const std::size_t stride = all_lfs.front() + 1 - from;
  const std::size_t lines = (end - from) / stride;
  const bool no_cr = stride >= 2 && data[from] % 2 == 0;
  bool same = true;
  for (std::size_t i = from; i < from + lines * stride; ++i) {
    const bool line_end = (i - from) % stride == stride - 1;
    if ((data[i] == '\n') != line_end || (line_end && no_cr && data[i - 1] == '\r')) same = false;
    if (data[i] == '\x1a') same = false;
  }
  check_set(set.same_length_lines(base + from, stride, lines, no_cr, flat::io::kCtrlZ) == same, "same_length_lines",
            set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace flat;
  fuzz::InputReader input(bytes, size);
  const std::uint8_t flags = input.byte();
  const bool counter = (flags & 1) != 0;
  const bool raw_columns = (flags & 2) != 0;
  const std::string line_end = (flags & 4) != 0 ? "\r\n" : "\n";
  const fuzz::ConversionCase test(input, raw_columns, "C");
  Tuning options;
  options.read_block = test.read_block;
  options.write_block = test.write_block;
  options.line_end = line_end;
  options.shuffle = (flags & 8) == 0;
  options.runs = (flags & 16) == 0;
  const std::vector<reference::Column>& columns = test.columns;
  const std::string& separator = test.separator;
  std::string data = test.data;
  if ((flags & 32) != 0 && !data.empty()) {
    for (std::size_t copies = 1; copies < 64 && data.size() + test.data.size() <= 8192; ++copies)
      data += test.data;
  }
  const ColumnTable table = testing::table_of(columns);

  const std::string expected = reference::convert(columns, data, separator, counter, line_end);
  for (const simd::Kernels* kernels : testing::kernel_sets()) {
    options.kernels = kernels;
    testing::StringSource source(data, test.piece);
    testing::StringSink sink;
    const Status converted =
        testing::convert_lines(source, sink, table, separator, counter, options);
    if (!converted.ok()) fuzz::fail(std::string("the conversion failed, ") + kernels->name);
    fuzz::check_same(sink.text, expected, std::string("output, ") + kernels->name);
    check_scans_of(data, test.piece, *kernels);
  }
  return 0;
}
