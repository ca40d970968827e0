// The conversion on threads against the conversion on one: the same bytes for every option, line
// end, Ctrl-Z, last line and line longer than a block, whatever the blocks and the number of
// threads, with the input read on a thread of its own or added from memory in pieces of any
// size; and a failing read, write or allocation stops it with that failure.
#include "convert/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "convert/encoding.h"
#include "convert/engine.h"
#include "convert/plan.h"
#include "reference/reference.h"
#include "support/convert.h"
#include "support/memory_io.h"
#include "support/tables.h"

namespace flat {
namespace {

using reference::Column;
using testing::StringSink;
using testing::StringSource;
using testing::table_of;

struct Result {
  Status status;
  std::string output;
  std::uint64_t replaced = 0;
};

// How many threads convert, in blocks of how many bytes.
struct Threads {
  unsigned workers;
  std::size_t block;
};

// The conversion on `threads`, its input read from a source in reads of `piece` bytes; and the
// same input added in pieces of that size must give the same.
Result through(const Threads& threads, const std::vector<Column>& columns, const std::string& data,
               const std::string& separator, const Options& options, std::size_t piece) {
  StringSource source(data, piece);
  StringSink sink;
  Tuning tuning;
  tuning.line_end = "\n";
  const Plan plan(table_of(columns), separator, options, tuning, data.size());
  Result read;
  {
    ParallelConversion parallel(plan, sink, {}, threads.workers, threads.block);
    read.status = parallel.convert(source);
    read.replaced = parallel.counts().replaced;
    read.output = sink.text;
  }
  StringSink added_sink;
  ParallelConversion parallel(plan, added_sink, {}, threads.workers, threads.block);
  Status status;
  for (std::size_t at = 0; at < data.size() && status.ok(); at += piece)
    status = parallel.add(data.data() + at, std::min(piece, data.size() - at));
  if (status.ok()) status = parallel.finish();
  EXPECT_EQ(added_sink.text, read.output) << "input added from memory";
  EXPECT_EQ(status.code(), read.status.code());
  EXPECT_EQ(status.count(), read.status.count());
  EXPECT_EQ(parallel.counts().replaced, read.replaced);
  return read;
}

// Lines of `lines` records, with a line longer than any block of the test (which takes the rest
// of the data off the threads) now and then where `long_lines` allows it.
std::string random_data(std::mt19937& random, std::size_t lines, bool long_lines) {
  const std::string alphabet = "abc XYZ 0123;,\"\t\r";
  std::string data;
  for (std::size_t i = 0; i < lines; ++i) {
    // Mostly records of one length, some shorter or longer, now and then one longer than any
    // block of the test.
    std::size_t length = 24;
    switch (random() % 20) {
      case 0: length = random() % 24; break;
      case 1: length = 24 + random() % 100; break;
      case 2: length = long_lines && random() % 50 == 0 ? 10000 + random() % 20000 : 24; break;
      default: break;
    }
    for (std::size_t k = 0; k < length; ++k) data.push_back(alphabet[random() % alphabet.size()]);
    data += random() % 4 == 0 ? "\r\n" : "\n";
  }
  if (random() % 3 == 0) data.resize(data.size() - 1);  // a last line without its line end
  if (random() % 8 == 0) data[random() % data.size()] = '\x1a';
  return data;
}

TEST(Parallel, WriteWhatOneThreadWrites) {
  std::mt19937 random(2026);
  const std::vector<std::vector<Column>> layouts = {
      {{"ID", 0, 4}, {"NAME", 4, 10}, {"REST", 14, 10}},
      {{"A", 2, 5}, {"ALL", 0, -1}, {"B", 20, 3}},
      {},
  };
  for (int round = 0; round < 120; ++round) {
    const std::vector<Column>& columns = layouts[round % layouts.size()];
    const std::string data = random_data(random, 50 + random() % 3000, round % 4 == 0);
    Options options;
    options.header = random() % 2 == 0;
    options.trim = random() % 2 == 0;
    options.quote = random() % 2 == 0;
    options.record_number = random() % 2 == 0;
    const std::string separator = round % 5 == 0 ? "||" : ",";
    const std::string expected =
        reference::formatted(columns, data, separator,
                             {options.header, options.trim, options.quote, options.record_number});
    const unsigned workers = 1 + static_cast<unsigned>(round % 4);
    const std::size_t block = std::size_t{4096} << (round % 3);
    const Result result =
        through({workers, block}, columns, data, separator, options, 1 + random() % 9000);
    ASSERT_TRUE(result.status.ok()) << "round " << round;
    ASSERT_EQ(result.output, expected)
        << "round " << round << ", " << workers << " workers, blocks of " << block;
  }
}

// With an encoding, the blocks decode as the library decodes, replaced bytes are counted over
// all of them, and a line that cannot be converted is named by its number in the whole data.
TEST(Parallel, DecodeAndNameTheLineThatCannotBeConverted) {
  std::string data;
  for (int i = 0; i < 30000; ++i)
    data += i % 7 == 0 ? "0001\xC9LODIE    \xE9t\xE9       \n" : "0002SMITH     PARIS     \n";
  const std::vector<Column> columns = {{"ID", 0, 4}, {"NAME", 4, 10}, {"REST", 14, -1}};
  Options options;
  options.encoding = find_encoding("cp1252");
  options.trim = true;
  Tuning tuning;
  tuning.line_end = "\n";
  StringSource source(data);
  StringSink engine_sink;
  const Plan plan(table_of(columns), ",", options, tuning, data.size());
  ASSERT_TRUE(convert(source, engine_sink, plan).ok());
  for (unsigned workers : {1u, 3u}) {
    const Threads threads{workers, 4096};
    const Result decoded = through(threads, columns, data, ",", options, 5000);
    ASSERT_TRUE(decoded.status.ok()) << decoded.status.detail();
    EXPECT_EQ(decoded.output, engine_sink.text);

    // Line 20001 (every line has 25 bytes) holds 0x81, which cp1252 lacks, in its NAME.
    std::string broken = data;
    broken[20000 * 25 + 6] = '\x81';
    const Result failed = through(threads, columns, broken, ",", options, 5000);
    EXPECT_EQ(failed.status.code(), Status::Code::undecodable);
    EXPECT_EQ(failed.status.count(), 20001);
    EXPECT_EQ(failed.output, engine_sink.text.substr(0, failed.output.size()));
    EXPECT_EQ(std::count(failed.output.begin(), failed.output.end(), '\n'), 20000);
    Options replacing = options;
    replacing.replace = true;
    const Result replaced = through(threads, columns, broken, ",", replacing, 5000);
    ASSERT_TRUE(replaced.status.ok());
    EXPECT_EQ(replaced.replaced, 1u);
  }
}

// A byte order mark is dropped at the start of UTF-8 only, once, as the library drops it, also
// where a line longer than a block takes the rest of the data off the threads (the start of
// that line, or a second mark, is data); and the first line's offsets say that they leave the
// mark out.
TEST(Parallel, DropAByteOrderMarkAsOneThreadDoes) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "0001SMITH     PARIS     \n";
  const std::string long_line = std::string(10000, 'x') + "\n";
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"a mark, then lines", bom + lines},
      {"two marks and a long first line", bom + bom + long_line + lines},
      {"a long line that starts with a mark's bytes", lines + bom + long_line + lines},
      {"a bad byte in the first line", bom + "0001\xFF" + lines},
      {"a bad byte in the first line, which is long", bom + "0001\xFF" + long_line},
      {"a bad byte in the line after a long one", bom + long_line + "0001\xFF" + lines},
  };
  const std::vector<Column> columns = {{"ID", 0, 4}, {"REST", 4, -1}};
  Options options;
  options.encoding = find_encoding("utf-8");
  Tuning tuning;
  tuning.line_end = "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StringSource source(c.data);
    StringSink library;
    const Plan plan(table_of(columns), ",", options, tuning, c.data.size());
    const Status expected = convert(source, library, plan);
    for (unsigned workers : {1u, 3u}) {
      const Result result = through({workers, 4096}, columns, c.data, ",", options, 3000);
      EXPECT_EQ(result.output, library.text);
      EXPECT_EQ(result.status.code(), expected.code());
      EXPECT_EQ(result.status.count(), expected.count());
      EXPECT_EQ(result.status.detail(), expected.detail());
    }
  }
}

TEST(Parallel, StopAtAFailingReadWriteOrAllocation) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += "0001SMITH     PARIS     \n";
  const std::vector<Column> columns = {{"ID", 0, 4}, {"NAME", 4, 10}};
  const std::string complete = reference::convert(columns, data, ",", false);
  Tuning tuning;
  tuning.line_end = "\n";
  const Plan plan(table_of(columns), ",", {}, tuning, data.size());
  const auto convert_on_threads = [&](platform::ByteSource& source, platform::ByteSink& sink) {
    ParallelConversion parallel(plan, sink, {}, 2, 4096);
    return parallel.convert(source);
  };

  StringSource failing(data);
  failing.fail_after(data.size() / 2, 5);
  StringSink sink;
  Status status = convert_on_threads(failing, sink);
  EXPECT_EQ(status.code(), Status::Code::read_failed);
  EXPECT_EQ(status.system_error(), 5);
  EXPECT_LT(sink.text.size(), complete.size());
  EXPECT_EQ(sink.text, complete.substr(0, sink.text.size())) << "the lines before it stay";

  StringSource source(data);
  StringSink full;
  full.fail_after(100000, 28);
  status = convert_on_threads(source, full);
  EXPECT_EQ(status.code(), Status::Code::write_failed);
  EXPECT_EQ(status.system_error(), 28);
  EXPECT_EQ(full.text, complete.substr(0, full.text.size()));

  // Input added from memory: a failing write is returned by the call that meets it, and by
  // every call after it.
  StringSink full_too;
  full_too.fail_after(100000, 28);
  ParallelConversion added(plan, full_too, {}, 2, 4096);
  Status first;
  for (std::size_t at = 0; at < data.size() && first.ok(); at += 1000)
    first = added.add(data.data() + at, std::min<std::size_t>(1000, data.size() - at));
  EXPECT_EQ(first.code(), Status::Code::write_failed);
  EXPECT_EQ(added.add("x\n", 2).code(), Status::Code::write_failed);
  EXPECT_EQ(added.finish().code(), Status::Code::write_failed);
  EXPECT_EQ(full_too.text, complete.substr(0, full_too.text.size()));

  // Memory that the reading thread cannot get fails the conversion as the conversion on one
  // thread fails, instead of ending the process.
  StringSource short_of_memory(data);
  short_of_memory.before_read = [&](std::size_t offset) {
    if (offset >= data.size() / 2) throw std::bad_alloc();
  };
  StringSink some;
  status = convert_on_threads(short_of_memory, some);
  EXPECT_EQ(status.code(), Status::Code::out_of_memory);
  EXPECT_LT(some.text.size(), complete.size());
  EXPECT_EQ(some.text, complete.substr(0, some.text.size()));
}

}  // namespace
}  // namespace flat
