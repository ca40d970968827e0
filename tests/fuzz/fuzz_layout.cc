// Arbitrary bytes as a layout file: the library's reader, fed whole and in small pieces, must
// build the same table as the reference reader on istream::getline and atoi, and agree with it
// on whether the file holds more columns than the table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "layout/layout.h"
#include "reference/reference.h"
#include "support/memory_io.h"
#include "support/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace flat;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const reference::Layout expected = reference::read_layout(bytes);
  // Whole, then in pieces that put line ends, CR LF pairs and long lines across reads.
  for (std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{3}, std::size_t{61}}) {
    testing::StringSource source(bytes, piece);
    ColumnTable table;
    const Status read = read_layout(source, ';', &table);
    auto where = [piece] {
      return piece == std::string::npos ? std::string(" (read whole)")
                                        : " (reads of " + std::to_string(piece) + " bytes)";
    };
    const Status::Code want = expected.too_many ? Status::Code::too_many_columns : Status::Code::ok;
    if (read.code() != want)
      fuzz::fail("result " + std::to_string(static_cast<int>(read.code())) + " instead of " +
                 std::to_string(static_cast<int>(want)) + where());
    const auto columns = testing::columns_of(table);
    if (columns.size() != expected.columns.size())
      fuzz::fail(std::to_string(columns.size()) + " columns instead of " +
                 std::to_string(expected.columns.size()) + where());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const reference::Column& got = columns[i];
      const reference::Column& col = expected.columns[i];
      if (got != col)
        fuzz::fail("column " + std::to_string(i) + " is {\"" + fuzz::escaped(got.name) + "\", " +
                   std::to_string(got.start) + ", " + std::to_string(got.width) +
                   "} instead of {\"" + fuzz::escaped(col.name) + "\", " +
                   std::to_string(col.start) + ", " + std::to_string(col.width) + "}" + where());
    }
  }
  return 0;
}
