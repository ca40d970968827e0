// Arbitrary layout, data, separator and options: the conversion with every kernel set that the
// processor runs, reading and writing in small random blocks, must give exactly what the
// reference gives (the plain conversion's fields, trimmed, quoted where a reader that splits at
// the separator would not get them back, after the record number, under a header line of the
// names).
//
// Input: a flags byte, the read block, the write block and the source's read size (one byte
// each), the separator's length (one byte) and the layout's length (two bytes, little end
// first), then the separator, the layout and the data. Flags: 1 header, 2 trim, 4 quote, 8 CR LF
// line ends, 16 the layout piece read as raw columns (a signed byte for the start and one for
// the width) instead of layout text, 32 the record number, 64 the data as fixed-length records
// (their length, 1 to 16, from the byte after the flags).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/options.h"
#include "convert/plan.h"
#include "fuzz/fuzz_support.h"
#include "layout/layout.h"
#include "reference/reference.h"
#include "support/convert.h"
#include "support/memory_io.h"
#include "support/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace flat;
  fuzz::InputReader input(bytes, size);
  const std::uint8_t flags = input.byte();
  Options options;
  options.header = (flags & 1) != 0;
  options.trim = (flags & 2) != 0;
  options.quote = (flags & 4) != 0;
  options.crlf = (flags & 8) != 0;
  options.record_number = (flags & 32) != 0;
  const bool raw_columns = (flags & 16) != 0;
  if ((flags & 64) != 0) options.record_length = 1 + input.byte() % 16;
  const fuzz::ConversionCase test(input, raw_columns, " C ");
  Tuning conversion;
  conversion.read_block = test.read_block;
  conversion.write_block = test.write_block;
  conversion.line_end = "\n";
  const std::vector<reference::Column>& columns = test.columns;
  const std::string& separator = test.separator;
  const std::string& data = test.data;
  const ColumnTable table = testing::table_of(columns);

  const std::string expected =
      reference::formatted(columns, data, separator,
                           {options.header, options.trim, options.quote, options.record_number,
                            static_cast<std::size_t>(options.record_length)},
                           options.crlf ? "\r\n" : "\n");
  for (const simd::Kernels* kernels : testing::kernel_sets()) {
    conversion.kernels = kernels;
    testing::StringSource source(data, test.piece);
    testing::StringSink sink;
    const Status converted =
        testing::convert_with(source, sink, table, separator, options, conversion);
    if (!converted.ok()) fuzz::fail(std::string("the conversion failed, ") + kernels->name);
    fuzz::check_same(sink.text, expected, std::string("output, ") + kernels->name);
  }
  return 0;
}
