// Arbitrary layout, data and separator: convert_lines, reading and writing in small random
// blocks, must give exactly what the reference conversion gives (split into text-mode lines,
// cut each field, join), with and without the record number.
//
// Input: a flags byte, the read block, the write block and the source's read size (one byte
// each), the separator's length (one byte) and the layout's length (two bytes, little end
// first), then the separator, the layout and the data. Flag 1 asks for the record number; flag
// 2 reads the layout piece as raw columns (a signed byte for the start and one for the width)
// instead of layout text, so that small starts and widths, which meet the ends of short lines
// most often, are one mutation away; flag 4 ends output lines with CR LF; flag 8 turns off the
// byte shuffle that cuts whole lines where the processor has it; flag 16 turns off the cutting of
// runs of lines of one length at constant strides; flag 32 repeats the data (up to 64 times, at
// most 8 KiB) so that such runs form; flag 64 keeps the byte shuffle to steps of 16 bytes where
// the processor could take 32.
//
// The byte scans that the line reader is built on are checked on the same data, the word
// version, the build's fast one (SSE2) and AVX2's (where the processor has it), each against a
// plain search.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "fuzz/fuzz_support.h"
#include "io/byte_scan.h"
#include "io/line_reader.h"
#include "io/page_buffer.h"
#include "layout/layout.h"
#include "reference/reference.h"
#include "support/memory_io.h"
#include "support/tables.h"

namespace {

// The LFs that scan_line_ends() gives, and where it says that it stopped.
template <typename Mask>
std::vector<std::size_t> line_ends(const char* base, std::size_t from, std::size_t end,
                                   std::size_t* stop) {
  std::vector<std::size_t> ends;
  const char* stopped =
      flat::io::scan_line_ends<Mask>(base + from, base + end, [&](const char* lf) {
        ends.push_back(static_cast<std::size_t>(lf - base));
        return true;
      });
  *stop = static_cast<std::size_t>(stopped - base);
  return ends;
}

// Fails with "what, version" unless `condition` holds.
void check_version(bool condition, const char* what, const char* version) {
  if (!condition) flat::fuzz::fail(std::string(what) + ", " + version);
}

// Every scan of one version against a plain search, on `data` from `from`.
template <typename Mask>
void check_scans_of(const std::string& data, std::size_t from, const char* version) {
  // As the reader's buffers hold it: from a page on, with just the reader's slack after it,
  // which holds bytes that are never sought.
  const flat::io::PageBuffer memory =
      flat::io::allocate_page_buffer(data.size() + flat::io::LineReader::kSlack);
  char* const base = memory.get();
  std::fill(base, base + data.size() + flat::io::LineReader::kSlack, 'x');
  std::copy(data.begin(), data.end(), base);
  const std::size_t end = data.size();
  from = std::min(from, end);
  // The scans stop at the first Ctrl-Z.
  const std::size_t ctrl_z = std::min(data.find('\x1a', from), end);
  const std::size_t first = std::min(data.find_first_of("\n\x1a", from), end);
  check_version(flat::io::find_line_end<Mask>(base + from, base + end) == base + first,
                "find_line_end", version);
  std::vector<std::size_t> expected, all_lfs;
  for (std::size_t i = from; i < end; ++i) {
    if (data[i] != '\n') continue;
    all_lfs.push_back(i);
    if (i < ctrl_z) expected.push_back(i);
  }
  std::size_t stop = 0;
  check_version(line_ends<Mask>(base, from, end, &stop) == expected && stop == ctrl_z,
                "scan_line_ends", version);
  const std::size_t count = ctrl_z < end ? flat::platform::kMetOther : all_lfs.size();
  check_version(Mask::count_unless(base + from, end - from, '\n', '\x1a') == count,
                "count_unless", version);
  const bool any_expected = std::any_of(data.begin() + static_cast<std::ptrdiff_t>(from),
                                        data.begin() + static_cast<std::ptrdiff_t>(end),
                                        [](char c) { return c == '"' || c == '\r' || c == ','; });
  check_version(Mask::any_of(base + from, end - from, '"', '\r', ',') == any_expected,
                "any_of", version);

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
  check_version(flat::io::same_length_lines<Mask>(base + from, stride, lines, no_cr) == same,
                "same_length_lines", version);
}

// The word version, the build's fast one (SSE2) and, where the processor has it, AVX2's.
void check_scans(const std::string& data, std::size_t from) {
  check_scans_of<flat::platform::WordByteMask>(data, from, "word version");
  check_scans_of<flat::platform::ByteMask>(data, from, "fast version");
  if (flat::platform::has_wide_byte_mask())
    check_scans_of<flat::platform::Avx2ByteMask>(data, from, "AVX2 version");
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
  ConvertOptions options;
  options.read_block = test.read_block;
  options.write_block = test.write_block;
  options.line_end = line_end;
  options.shuffle = (flags & 8) == 0;
  options.wide_shuffle = (flags & 64) == 0;
  options.runs = (flags & 16) == 0;
  const std::vector<reference::Column>& columns = test.columns;
  const std::string& separator = test.separator;
  std::string data = test.data;
  if ((flags & 32) != 0 && !data.empty()) {
    for (std::size_t copies = 1; copies < 64 && data.size() + test.data.size() <= 8192; ++copies)
      data += test.data;
  }
  const ColumnTable table = testing::table_of(columns);

  testing::StringSource source(data, test.piece);
  testing::StringSink sink;
  const Converted converted = convert_lines(source, sink, table, separator, counter, options);
  if (converted.result != Converted::ok)
    fuzz::fail("conversion failed with result " + std::to_string(converted.result));
  fuzz::check_same(sink.text, reference::convert(columns, data, separator, counter, line_end),
                   "output");
  check_scans(data, test.piece);
  return 0;
}
