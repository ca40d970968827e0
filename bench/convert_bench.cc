// The in-memory conversion of the benchmark's records, without files or system calls, for
// profiling the inner loop: flatcsv_bench_convert [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/engine.h"
#include "convert/plan.h"
#include "records.h"

namespace {

using flat::bench::Column;

// Serves one in-memory file in reads of at most the reader's block.
class MemorySource : public flat::platform::ByteSource {
 public:
  explicit MemorySource(const std::string& data) : data_(data) {}
  flat::Status read(char* buffer, std::size_t capacity, std::size_t* got) override {
    const std::size_t n = std::min(capacity, data_.size() - offset_);
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    *got = n;
    return {};
  }

 private:
  const std::string& data_;
  std::size_t offset_ = 0;
};

// Counts what it is given and keeps nothing.
class CountingSink : public flat::platform::ByteSink {
 public:
  flat::Status write(const char* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
    return {};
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

// `options` holds n (the record number), h (header), t (trim), q (quote), c (CR LF).
flat::Options options_of(const char* letters) {
  flat::Options options;
  options.record_number = std::strchr(letters, 'n') != nullptr;
  options.header = std::strchr(letters, 'h') != nullptr;
  options.trim = std::strchr(letters, 't') != nullptr;
  options.quote = std::strchr(letters, 'q') != nullptr;
  options.crlf = std::strchr(letters, 'c') != nullptr;
  return options;
}

void convert(benchmark::State& state, bool wide, bool crlf, const char* options,
             bool runs = true) {
  const std::string data = make_data(wide, crlf, wide ? 200000 : 1400000);
  const flat::ColumnTable table = table_of(wide ? flat::bench::kWide : flat::bench::kNarrow);
  flat::Tuning tuning;
  tuning.runs = runs;
  for (auto _ : state) {
    MemorySource source(data);
    CountingSink sink;
    const flat::Plan plan(table, ",", options_of(options), tuning);
    if (!flat::convert(source, sink, plan).ok()) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK_CAPTURE(convert, wide, true, false, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, narrow, false, false, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, wide_crlf, true, true, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, narrow_crlf, false, true, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, wide_counter, true, false, "n")->Unit(benchmark::kMillisecond);
// Line by line, without the runs of lines of one length.
BENCHMARK_CAPTURE(convert, wide_by_line, true, false, "", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, narrow_by_line, false, false, "", false)
    ->Unit(benchmark::kMillisecond);

// Shaped by the tool's options.
BENCHMARK_CAPTURE(convert, formatted_wide_all_options, true, false, "htqn")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, formatted_wide_trim, true, false, "t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, formatted_wide_quote, true, false, "q")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, formatted_wide_header, true, false, "h")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, formatted_narrow_all_options, false, false, "htqn")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
