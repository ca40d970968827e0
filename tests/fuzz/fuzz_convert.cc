// Arbitrary layout, data and separator: convert_lines, reading and writing in small random
// blocks, must give exactly what the reference conversion gives (split into text-mode lines,
// cut each field, join), with and without the record number.
//
// Input: a flags byte, the read block, the write block and the source's read size (one byte
// each), the separator's length (one byte) and the layout's length (two bytes, little end
// first), then the separator, the layout and the data. Flag 1 asks for the record number; flag
// 2 reads the layout piece as raw columns (a signed byte for the start and one for the width)
// instead of layout text, so that small starts and widths, which meet the ends of short lines
// most often, are one mutation away; flag 4 ends output lines with CR LF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "fuzz/fuzz_support.h"
#include "layout/layout.h"
#include "reference/reference.h"
#include "support/memory_io.h"
#include "support/tables.h"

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
  const std::vector<reference::Column>& columns = test.columns;
  const std::string& separator = test.separator;
  const std::string& data = test.data;
  const ColumnTable table = testing::table_of(columns);

  testing::StringSource source(data, test.piece);
  testing::StringSink sink;
  const Converted converted = convert_lines(source, sink, table, separator, counter, options);
  if (converted.result != Converted::ok)
    fuzz::fail("conversion failed with result " + std::to_string(converted.result));
  fuzz::check_same(sink.text, reference::convert(columns, data, separator, counter, line_end),
                   "output");
  return 0;
}
