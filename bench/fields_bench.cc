// The decoding of a mainframe record's fields, without files or the line loop, for profiling the
// number decoders beside the text they stand in for: 100-byte EBCDIC records of 12 fields (5
// text, 5 packed decimal, 2 binary), each record's fields written out joined by commas, once with
// every field decoded as cp037 text (the plain conversion's field work for a text layout of the
// same columns) and once with the numbers decoded as numbers.
//
//   flatcsv_bench_fields [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/encoding.h"
#include "convert/numbers.h"
#include "records.h"

namespace {

using flat::FieldKind;
using flat::FieldType;

struct Field {
  std::size_t offset;
  FieldType type;
};

// The fields of the benchmark's mainframe records as the copybook reader types them.
std::vector<Field> record_layout() {
  std::vector<Field> fields;
  std::size_t offset = 0;
  for (const flat::bench::MainframeField& field : flat::bench::kMainframe) {
    FieldType type;
    type.size = static_cast<std::uint32_t>(field.size);
    if (field.kind != flat::bench::MainframeField::text) {
      type.kind =
          field.kind == flat::bench::MainframeField::packed ? FieldKind::packed : FieldKind::binary;
      type.digits = static_cast<std::uint8_t>(field.digits);
      type.scale = static_cast<std::uint8_t>(field.scale);
      type.is_signed = true;
    }
    fields.push_back({offset, type});
    offset += type.size;
  }
  return fields;
}

constexpr std::size_t kRecordLength = flat::bench::kMainframeLength;

std::string make_records(std::size_t count) {
  flat::bench::Random random(0x5eed0029);
  std::string data(count * kRecordLength, '\0');
  for (std::size_t n = 0; n < count; ++n)
    flat::bench::mainframe_record(random, data.data() + n * kRecordLength);
  return data;
}

void decode_fields(benchmark::State& state, bool numbers) {
  const std::vector<Field> fields = record_layout();
  const std::string data = make_records(300000);
  const flat::CodePageTable& page = *flat::find_encoding("cp037")->code_page;
  std::vector<char> out(1 << 20);
  const std::size_t most_per_record = 3 * kRecordLength + fields.size() + flat::kMostNumberText;
  for (auto _ : state) {
    std::size_t at = 0, written = 0;
    for (std::size_t record = 0; record < data.size(); record += kRecordLength) {
      if (at + most_per_record > out.size()) {
        benchmark::DoNotOptimize(out.data());
        written += at;
        at = 0;
      }
      for (const Field& field : fields) {
        const std::string_view bytes(data.data() + record + field.offset, field.type.size);
        if (numbers && field.type.kind != FieldKind::text) {
          const flat::NumberText number = flat::write_number(field.type, true, bytes, &out[at]);
          if (number.fault != flat::NumberFault::none) state.SkipWithError("a malformed number");
          at += number.size;
        } else {
          at += flat::decode_code_page(page, bytes, &out[at]).written;
        }
        out[at++] = ',';
      }
      out[at - 1] = '\n';
    }
    written += at;
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK_CAPTURE(decode_fields, all_as_cp037_text, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_fields, with_packed_and_binary, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
