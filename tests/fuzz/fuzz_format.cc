// Arbitrary layout, data, separator and options: convert_formatted, reading and writing in small
// random blocks, must give exactly what the reference gives (the plain conversion's fields,
// trimmed, quoted where a reader that splits at the separator would not get them back, under a
// header line of the names).
//
// Input: a flags byte, the read block, the write block and the source's read size (one byte
// each), the separator's length (one byte) and the layout's length (two bytes, little end
// first), then the separator, the layout and the data. Flags: 1 header, 2 trim, 4 quote, 8 CR LF
// line ends, 16 the layout piece read as raw columns (a signed byte for the start and one for
// the width) instead of layout text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/format.h"
#include "fuzz/fuzz_support.h"
#include "layout/layout.h"
#include "reference/reference.h"
#include "support/memory_io.h"
#include "support/tables.h"

namespace {

// Mostly small blocks, so that lines and CR LF pairs straddle them; now and then a large one.
std::size_t block_size(std::uint8_t code) {
  return code < 224 ? std::size_t{1} + code % 32 : static_cast<std::size_t>(code - 223) * 4096;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace flat;
  fuzz::InputReader input(bytes, size);
  const std::uint8_t flags = input.byte();
  FormatOptions options;
  options.header = (flags & 1) != 0;
  options.trim = (flags & 2) != 0;
  options.quote = (flags & 4) != 0;
  options.crlf = (flags & 8) != 0;
  const bool raw_columns = (flags & 16) != 0;
  ConvertOptions conversion;
  conversion.read_block = block_size(input.byte());
  conversion.write_block = block_size(input.byte());
  conversion.line_end = "\n";
  const std::size_t piece = block_size(input.byte());
  const std::size_t separator_size = input.byte();
  const std::size_t layout_size = input.u16();
  const std::string separator = input.take(separator_size);
  const std::string layout = input.take(layout_size);
  const std::string data = input.rest();

  std::vector<reference::Column> columns;
  if (raw_columns) {
    fuzz::InputReader raw(reinterpret_cast<const std::uint8_t*>(layout.data()), layout.size());
    for (std::size_t i = 0; i + 2 <= layout.size() && columns.size() < ColumnTable::kCapacity;
         i += 2) {
      const int start = static_cast<std::int8_t>(raw.byte());
      const int width = static_cast<std::int8_t>(raw.byte());
      columns.push_back({" C ", start, width});
    }
  } else {
    columns = reference::read_layout(layout).columns;
  }
  const ColumnTable table = testing::table_of(columns);

  testing::StringSource source(data, piece);
  testing::StringSink sink;
  const Converted converted =
      convert_formatted(source, sink, table, separator, options, conversion);
  if (converted.result != Converted::ok)
    fuzz::fail("conversion failed with result " + std::to_string(converted.result));
  fuzz::check_same(
      sink.text,
      reference::formatted(columns, data, separator, {options.header, options.trim, options.quote},
                           options.crlf ? "\r\n" : "\n"),
      "output");
  return 0;
}
