// Arbitrary layout, data and separator through the conversion with an encoding: every kernel set
// that the processor runs, reading and writing in small random blocks (where lines are longer
// than a block and stream), must give what the portable set gives with large blocks, the same
// output and the same answer (a problem's line, column and offset too); what converts is
// well-formed UTF-8; with replacement nothing fails, and a code page gives exactly what the
// reference gives (fields cut by bytes, then decoded), as does well-formed UTF-8 counted in
// characters.
//
// Input: a flags byte, then as fuzz_format's input (convert's blocks and read size, the
// separator's and layout's lengths, the separator, the layout, the data). Flags: bits 0-1 the
// encoding (utf-8 counted in bytes, utf-8 counted in characters, cp1252, cp037), 4 replace, 8
// trim, 16 the layout piece read as raw columns, 32 the record number, 64 records of a length
// taken from the read size's byte (1 to 32).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/encoding.h"
#include "convert/engine.h"
#include "convert/options.h"
#include "convert/plan.h"
#include "fuzz/fuzz_support.h"
#include "io/line_reader.h"
#include "reference/text.h"
#include "support/convert.h"
#include "support/memory_io.h"
#include "support/tables.h"

namespace {

using namespace flat;

struct Answer {
  Status status;
  std::string out;
  std::uint64_t replaced = 0;
};

Answer convert_once(const std::string& data, const ColumnTable& table, const std::string& separator,
                    const Options& options, const Tuning& tuning, std::size_t piece) {
  testing::StringSource source(data, piece);
  testing::StringSink sink;
  const Plan plan(table, separator, options, tuning, source.size_hint());
  Counts counts;
  Answer answer;
  answer.status = convert(source, sink, plan, {}, &counts);
  answer.out = sink.text;
  answer.replaced = counts.replaced;
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::InputReader input(bytes, size);
  const std::uint8_t flags = input.byte();
  static const char* const kEncodings[] = {"utf-8", "utf-8", "cp1252", "cp037"};
  Options options;
  options.encoding = find_encoding(kEncodings[flags & 3]);
  options.chars = (flags & 3) == 1;
  options.replace = (flags & 4) != 0;
  options.trim = (flags & 8) != 0;
  options.record_number = (flags & 32) != 0;
  const fuzz::ConversionCase test(input, (flags & 16) != 0, "C");
  if ((flags & 64) != 0) options.record_length = 1 + test.piece % 32;
  // The separator is UTF-8 text, as every call checks.
  const std::string separator =
      utf8_find_invalid(test.separator) == test.separator.size() ? test.separator : ",";
  const ColumnTable table = testing::table_of(test.columns);
  const std::string& data = test.data;

  Tuning plain;
  plain.line_end = "\n";
  plain.kernels = &simd::portable_kernels();
  const Answer first = convert_once(data, table, separator, options, plain, std::string::npos);
  Tuning small = plain;
  small.read_block = test.read_block;
  small.write_block = test.write_block;
  for (const simd::Kernels* kernels : testing::kernel_sets()) {
    small.kernels = kernels;
    const Answer again = convert_once(data, table, separator, options, small, test.piece);
    const std::string what = std::string("kernels ") + kernels->name + " in small blocks";
    if (again.status.code() != first.status.code() ||
        again.status.count() != first.status.count() ||
        again.status.detail() != first.status.detail())
      fuzz::fail(what + ": another answer: " + again.status.detail() + " / " +
                 first.status.detail());
    // A line longer than a block that fails in the field that takes its rest has written the
    // part of it before the byte.
    const bool streamed_part = !first.status.ok() && again.out.size() > first.out.size();
    fuzz::check_same(streamed_part ? again.out.substr(0, first.out.size()) : again.out, first.out,
                     what + ": output");
    if (again.replaced != first.replaced) fuzz::fail(what + ": another count of replaced bytes");
  }
  if (first.status.ok() || first.status.code() == Status::Code::undecodable ||
      first.status.code() == Status::Code::cut_character) {
    if (utf8_find_invalid(first.out) != first.out.size())
      fuzz::fail("the output is no well-formed UTF-8");
  } else {
    fuzz::fail("the conversion failed: " + first.status.detail());
  }
  if (options.replace && !first.status.ok()) fuzz::fail("a conversion that replaces failed");

  const Encoding& encoding = *options.encoding;
  if (!encoding.utf8() && options.replace) {
    fuzz::check_same(
        first.out,
        reference::cut_and_decode(encoding, test.columns, data, separator, options.record_number,
                                  options.trim, options.record_length),
        "output against the reference");
  }
  if (options.chars && options.record_length == 0 && data.find('\x1a') == std::string::npos &&
      utf8_find_invalid(data) == data.size()) {
    // The byte order mark that starts the data is dropped.
    const std::string text =
        data.rfind(io::kUtf8Bom, 0) == 0 ? data.substr(io::kUtf8Bom.size()) : data;
    fuzz::check_same(first.out,
                     reference::cut_by_code_points(test.columns, text, separator,
                                                   options.record_number, options.trim),
                     "output against the reference");
  }
  return 0;
}
