// What the fuzz targets share: a check that stops the run with a readable message, a comparison
// that names the first differing byte instead of printing whole outputs, a reader that takes
// one fuzz input apart into the pieces of a test case, and the block sizes and columns of the
// conversion targets.
#ifndef FLATCSV_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define FLATCSV_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout.h"
#include "reference/reference.h"

namespace flat::fuzz {

// Prints `what` and aborts, which the fuzzer records as a finding (and the corpus replay as a
// failed test). Callers build a message only once a check has failed, so that passing checks
// cost nothing.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

// `bytes` with everything outside printable ASCII as \xNN, for messages.
inline std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Fails unless `got` equals `want`, naming the sizes and a short window around the first
// difference.
inline void check_same(std::string_view got, std::string_view want, const std::string& what) {
  if (got == want) return;
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(got.begin(),
                    got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), want.size())),
                    want.begin())
          .first -
      got.begin());
  const std::size_t from = at < 16 ? 0 : at - 16;
  fail(what + ": " + std::to_string(got.size()) + " bytes instead of " +
       std::to_string(want.size()) + ", first difference at offset " + std::to_string(at) +
       "\n  got:  \"" + escaped(got.substr(std::min(from, got.size()), 48)) + "\"\n  want: \"" +
       escaped(want.substr(std::min(from, want.size()), 48)) + "\"");
}

// Takes a fuzz input apart from the front; reads past the end give zeros and empty pieces, so
// every input is a valid case.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }

  // The next `size` bytes, or what is left.
  std::string take(std::size_t size) {
    std::string piece(rest_.substr(0, std::min(size, rest_.size())));
    rest_.remove_prefix(piece.size());
    return piece;
  }
  std::string rest() { return take(rest_.size()); }

 private:
  std::string_view rest_;
};

// The size of a read or write block from one byte of input: mostly small blocks, so that lines
// and CR LF pairs straddle them; now and then a large one.
inline std::size_t block_size(std::uint8_t code) {
  return code < 224 ? std::size_t{1} + code % 32 : static_cast<std::size_t>(code - 223) * 4096;
}

// What a conversion target's input holds after its flags byte: the read block, the write block
// and the source's read size (one byte each), the separator's length (one byte) and the layout's
// length (two bytes, little end first), then the separator, the layout and the data. The
// layout piece is layout text as the reference reader reads it, or with `raw` pairs of signed
// bytes (start, width), so that small starts and widths, which meet the ends of short lines most
// often, are one mutation away; raw columns are all named `name`.
struct ConversionCase {
  std::size_t read_block, write_block, piece;
  std::string separator, data;
  std::vector<reference::Column> columns;

  ConversionCase(InputReader& input, bool raw, const char* name) {
    read_block = block_size(input.byte());
    write_block = block_size(input.byte());
    piece = block_size(input.byte());
    const std::size_t separator_size = input.byte();
    const std::size_t layout_size = input.u16();
    separator = input.take(separator_size);
    const std::string layout = input.take(layout_size);
    data = input.rest();
    if (!raw) {
      columns = reference::read_layout(layout).columns;
      return;
    }
    InputReader pairs(reinterpret_cast<const std::uint8_t*>(layout.data()), layout.size());
    for (std::size_t i = 0; i + 2 <= layout.size() && columns.size() < ColumnTable::kCapacity;
         i += 2) {
      const int start = static_cast<std::int8_t>(pairs.byte());
      const int width = static_cast<std::int8_t>(pairs.byte());
      columns.push_back({name, start, width});
    }
  }
};

}  // namespace flat::fuzz

#endif  // FLATCSV_TESTS_FUZZ_FUZZ_SUPPORT_H_
