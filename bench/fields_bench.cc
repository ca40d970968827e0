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

FieldType text(std::uint32_t size) {
  FieldType type;
  type.size = size;
  return type;
}

FieldType number(FieldKind kind, unsigned digits, unsigned scale) {
  FieldType type;
  type.kind = kind;
  type.digits = static_cast<std::uint8_t>(digits);
  type.scale = static_cast<std::uint8_t>(scale);
  type.is_signed = true;
  type.size = flat::number_size(kind, digits, false);
  return type;
}

// ID X(8), NAME X(30), BALANCE S9(7)V99 COMP-3, CITY X(20), LIMIT S9(9)V99 COMP-3, COUNT S9(4)
// COMP, STATE X(2), QTY S9(5) COMP-3, TOTAL S9(11)V99 COMP-3, BRANCH S9(9) COMP, CODE X(10),
// RATE S9(3)V99 COMP-3: 100 bytes.
std::vector<Field> record_layout() {
  const FieldType types[] = {
      text(8),
      text(30),
      number(FieldKind::packed, 9, 2),
      text(20),
      number(FieldKind::packed, 11, 2),
      number(FieldKind::binary, 4, 0),
      text(2),
      number(FieldKind::packed, 5, 0),
      number(FieldKind::packed, 13, 2),
      number(FieldKind::binary, 9, 0),
      text(10),
      number(FieldKind::packed, 5, 2),
  };
  std::vector<Field> fields;
  std::size_t offset = 0;
  for (const FieldType& type : types) {
    fields.push_back({offset, type});
    offset += type.size;
  }
  return fields;
}

constexpr std::size_t kRecordLength = 100;

// Records whose text is cp037 letters and digits and whose numbers are well-formed.
std::string make_records(const std::vector<Field>& fields, std::size_t count) {
  flat::bench::Random random(0x5eed0029);
  std::string data;
  data.reserve(count * kRecordLength);
  for (std::size_t n = 0; n < count; ++n) {
    char record[kRecordLength];
    for (const Field& field : fields) {
      char* at = record + field.offset;
      const std::uint32_t size = field.type.size;
      switch (field.type.kind) {
        case FieldKind::text:
          for (std::uint32_t i = 0; i < size; ++i)
            at[i] = static_cast<char>(random.below(4) == 0 ? 0x40 : 0xC1 + random.below(9));
          break;
        case FieldKind::packed:
          for (std::uint32_t i = 0; i < size; ++i)
            at[i] = static_cast<char>(random.below(10) * 16 + random.below(10));
          at[0] = static_cast<char>(at[0] & 0x0F);  // fewer digits than the field holds
          at[size - 1] = static_cast<char>((at[size - 1] & 0xF0) | (random.below(2) ? 0xC : 0xD));
          break;
        case FieldKind::binary: {
          const std::uint64_t value = random.below(field.type.digits == 4 ? 9999 : 999999999);
          for (std::uint32_t i = 0; i < size; ++i)
            at[i] = static_cast<char>(value >> (8 * (size - 1 - i)) & 0xFF);
          break;
        }
        case FieldKind::zoned:
          break;
      }
    }
    data.append(record, kRecordLength);
  }
  return data;
}

void decode_fields(benchmark::State& state, bool numbers) {
  const std::vector<Field> fields = record_layout();
  const std::string data = make_records(fields, 300000);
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
