// The in-memory conversion of the benchmark's records, without files or system calls, for
// profiling the inner loop: flatcsv_bench_convert [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/format.h"
#include "records.h"

namespace {

using flat::bench::Column;

// Serves one in-memory file in reads of at most the reader's block.
class MemorySource : public flat::platform::ByteSource {
 public:
  explicit MemorySource(const std::string& data) : data_(data) {}
  flat::platform::Error read(char* buffer, std::size_t capacity, std::size_t* got) override {
    const std::size_t n = std::min(capacity, data_.size() - offset_);
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    *got = n;
    return 0;
  }

 private:
  const std::string& data_;
  std::size_t offset_ = 0;
};

// Counts what it is given and keeps nothing.
class CountingSink : public flat::platform::ByteSink {
 public:
  flat::platform::Error write(const char* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
    return 0;
  }
  std::size_t bytes = 0;
};

std::string make_data(bool wide, bool crlf, std::size_t records) {
  flat::bench::Random random(wide ? 0x5eed0001 : 0x5eed0002);
  const int length = wide ? flat::bench::kWideLength : flat::bench::kNarrowLength;
  char record[flat::bench::kWideLength];
  std::string data;
  data.reserve(records * static_cast<std::size_t>(length + 2));
  for (std::size_t n = 1; n <= records; ++n) {
    if (wide) flat::bench::wide_record(random, n, record);
    else flat::bench::narrow_record(random, n, record);
    data.append(record, static_cast<std::size_t>(length));
    data += crlf ? "\r\n" : "\n";
  }
  return data;
}

flat::ColumnTable table_of(const std::vector<Column>& columns) {
  flat::ColumnTable table;
  table.count = 0;
  for (const Column& column : columns) {
    flat::ColumnSpec& entry = table.entries[table.count++];
    std::strncpy(entry.name, column.name, sizeof entry.name - 1);
    entry.start = column.start;
    entry.width = column.width;
  }
  return table;
}

void convert(benchmark::State& state, bool wide, bool crlf, bool counter, bool runs = true) {
  const std::string data = make_data(wide, crlf, wide ? 200000 : 1400000);
  const flat::ColumnTable table = table_of(wide ? flat::bench::kWide : flat::bench::kNarrow);
  for (auto _ : state) {
    MemorySource source(data);
    CountingSink sink;
    flat::ConvertOptions options;
    options.runs = runs;
    flat::Converted converted = flat::convert_lines(source, sink, table, ",", counter, options);
    if (converted.result != flat::Converted::ok) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK_CAPTURE(convert, wide, true, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, narrow, false, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, wide_crlf, true, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, narrow_crlf, false, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, wide_counter, true, false, true)->Unit(benchmark::kMillisecond);
// Line by line, without the runs of lines of one length.
BENCHMARK_CAPTURE(convert, wide_by_line, true, false, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, narrow_by_line, false, false, false, false)
    ->Unit(benchmark::kMillisecond);

// The tool's shaped conversion: `options` holds h (header), t (trim), q (quote), c (CR LF).
void formatted(benchmark::State& state, bool wide, const char* options) {
  const std::string data = make_data(wide, false, wide ? 200000 : 1400000);
  const flat::ColumnTable table = table_of(wide ? flat::bench::kWide : flat::bench::kNarrow);
  flat::FormatOptions format;
  format.header = std::strchr(options, 'h') != nullptr;
  format.trim = std::strchr(options, 't') != nullptr;
  format.quote = std::strchr(options, 'q') != nullptr;
  format.crlf = std::strchr(options, 'c') != nullptr;
  for (auto _ : state) {
    MemorySource source(data);
    CountingSink sink;
    flat::Converted converted = flat::convert_formatted(source, sink, table, ",", format);
    if (converted.result != flat::Converted::ok) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK_CAPTURE(formatted, wide_all_options, true, "htqc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(formatted, wide_trim, true, "t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(formatted, wide_quote, true, "q")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(formatted, wide_header, true, "h")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(formatted, narrow_all_options, false, "htqc")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
