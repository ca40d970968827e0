// Arbitrary layout, data, separator and options through the conversion as a stream: the data fed
// in parts of arbitrary sizes (down to one byte), on the caller's thread or on threads, must give
// exactly what the conversion of the same bytes from a source gives, the same answer too (after a
// failure, outputs of which one begins the other); and the
// data cut into two pieces by the piece rule, each counted and converted apart, must give the
// same output put together.
//
// Input: a flags byte, a byte that seeds the parts' sizes, a byte for the cut's offset (as a
// share of the data, in 256ths), then as fuzz_format's input (the blocks and read size, the
// separator's and layout's lengths, the separator, the layout text, the data). Flags: 1 header, 2
// trim, 4 quote, 8 the record number, 16 threads (in small blocks), 32 records (of a length from
// the read size's byte, 1 to 32), 64 and 128 the encoding (none, utf-8, cp1252, cp037). The
// seed's byte also says: 1 invalid=replace, 2 the layout is a copybook, 4 rdw, 8 bdw (for which,
// having no pieces, the cut is left out).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "convert/call.h"
#include "convert/encoding.h"
#include "convert/engine.h"
#include "convert/options.h"
#include "convert/pieces.h"
#include "convert/plan.h"
#include "convert/stream.h"
#include "simd/padding.h"
#include "fuzz/fuzz_support.h"
#include "layout/layout.h"
#include "layout/layout_file.h"
#include "support/memory_io.h"

namespace {

using namespace flat;

struct Answer {
  Status status;
  std::string out;
};

// The stream of `options` fed `data` in parts that `seed` sizes; its output and answer.
Answer stream_of(const std::string& layout, const std::string& separator, const Options& options,
                 const Tuning& tuning, const std::string& data, unsigned seed) {
  testing::StringSink sink;
  Stream stream(StreamLayout{nullptr, layout}, separator, options, sink, tuning);
  std::minstd_rand random(seed);
  Status status = stream.status();
  for (std::size_t at = 0; at < data.size() && status.ok();) {
    const std::size_t size = std::min<std::size_t>(data.size() - at, 1 + random() % 97);
    status = stream.feed(data.data() + at, size);
    at += size;
  }
  if (status.ok()) status = stream.finish();
  return {status, sink.text};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::InputReader input(bytes, size);
  const std::uint8_t flags = input.byte();
  const unsigned seed = input.byte();
  const std::uint8_t cut_share = input.byte();
  Options options;
  options.header = (flags & 1) != 0;
  options.trim = (flags & 2) != 0;
  options.quote = (flags & 4) != 0;
  options.record_number = (flags & 8) != 0;
  static const char* const kEncodings[] = {nullptr, "utf-8", "cp1252", "cp037"};
  if (const char* name = kEncodings[flags >> 6]; name != nullptr) {
    options.encoding = find_encoding(name);
    options.replace = (seed & 1) != 0;
  }
  // The rest as the other conversion targets take it; the layout piece is layout text.
  const std::uint8_t read_byte = input.byte();
  const std::uint8_t write_byte = input.byte();
  const std::size_t separator_size = input.byte() % 8;
  const std::size_t layout_size = input.u16() % 512;
  const std::string separator = input.take(separator_size);
  const std::string layout = input.take(layout_size);
  const std::string data = input.rest();
  if ((flags & 32) != 0) options.record_length = 1 + read_byte % 32;
  options.copybook = (seed & 2) != 0;
  options.rdw = (seed & 4) != 0;
  options.bdw = (seed & 8) != 0;
  if (options.rdw || options.bdw) options.record_length = 0;
  if (!check_options(options, separator).ok()) return 0;
  Tuning tuning;
  tuning.line_end = "\n";
  tuning.read_block = fuzz::block_size(read_byte);
  tuning.write_block = fuzz::block_size(write_byte);
  if ((flags & 16) != 0) {
    options.threads = 2;
    tuning.thread_block = 4096;
  }

  // The same bytes from a source, on one thread.
  Options alone = options;
  alone.threads.reset();
  testing::StringSink expected_sink;
  testing::StringSource source(data);
  Status expected;
  {
    LayoutFile columns;
    if (Status read = read_layout_text(layout, layout_kind(alone), &columns); !read.ok()) return 0;
    if (!check_layout(columns, alone).ok()) return 0;
    const Plan plan(columns, separator, alone, tuning, source.size_hint());
    expected = convert(source, expected_sink, plan);

    // Two pieces by the rule, counted and converted apart (variable-length records have none).
    if (plan.framing.kind != io::Framing::Kind::variable_records) {
      const std::size_t offset = data.size() * cut_share / 256;
      bool found = false;
      std::size_t start =
          static_cast<std::size_t>(piece_start(plan.framing, plan.kernels, offset, {}, &found));
      // The scans read whole aligned chunks around their bytes: a page-aligned copy with padding.
      simd::PaddedBuffer copy(std::max<std::size_t>(data.size(), 1));
      std::memcpy(copy.get(), data.data(), data.size());
      if (!found) {
        start = static_cast<std::size_t>(piece_start(
            plan.framing, plan.kernels, offset,
            std::string_view(copy.get() + offset - 1, data.size() - (offset - 1)), &found));
        if (!found) start = data.size();
      }
      start = std::min(start, data.size());
      LineCounter counter(plan.framing, plan.kernels, true);
      counter.add(std::string_view(copy.get(), start));
      const LineCount count = counter.result(start == data.size());
      Options second = alone;
      second.header = false;
      second.first_line = count.lines + 1;
      const Answer one = stream_of(layout, separator, alone, tuning, data.substr(0, start), seed);
      std::string together = one.out;
      Status answer = one.status;
      if (answer.ok() && !count.ctrl_z) {
        const Answer two =
            stream_of(layout, separator, second, tuning, data.substr(start), seed + 1);
        together += two.out;
        answer = two.status;
      }
      if (expected.ok()) {
        if (!answer.ok()) fuzz::fail("a piece failed: " + answer.detail());
        fuzz::check_same(together, expected_sink.text, "the pieces put together");
      }
    }
  }

  const Answer streamed = stream_of(layout, separator, options, tuning, data, seed);
  if (streamed.status.code() != expected.code() || streamed.status.count() != expected.count())
    fuzz::fail("the stream answered " + std::to_string(static_cast<int>(streamed.status.code())) +
               " for line " + std::to_string(streamed.status.count()) + ", the source " +
               std::to_string(static_cast<int>(expected.code())) + " for line " +
               std::to_string(expected.count()));
  // A conversion that fails on a line longer than a block writes what it had of that line before
  // the byte at fault, and whether a line is longer than a block depends on the parts it came in
  // (and on threads, whose blocks hold their lines whole): after a failure one output must begin
  // the other.
  if (!expected.ok()) {
    const std::string& got = streamed.out;
    const std::string& want = expected_sink.text;
    const std::size_t common = std::min(got.size(), want.size());
    fuzz::check_same(got.substr(0, common), want.substr(0, common), "the stream's output");
    return 0;
  }
  fuzz::check_same(streamed.out, expected_sink.text, "the stream's output");
  return 0;
}
