// The block writer under every mix of calls that the conversions make: every byte reaches the
// sink once and in order, block flushes end on block boundaries, and the bytes of each write sit
// at the offset within a page that they get in the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "io/block_writer.h"
#include "support/memory_io.h"

namespace flat {
namespace {

using io::BlockWriter;
using testing::StringSink;

TEST(BlockWriter, HandsOverEveryByteInOrderAtTheOutputsOffsetWithinAPage) {
  const struct {
    std::size_t block;
    std::uint64_t expected;  // the output size announced to the writer
    bool flush_first;        // a flush within the first page, before anything else
  } cases[] = {
      {4096, UINT64_MAX, false},
      {std::size_t{64} << 10, UINT64_MAX, false},
      // A buffer that starts small and grows once more output comes than announced, also after
      // a flush that left the output within a page.
      {std::size_t{64} << 10, 5000, false},
      {std::size_t{64} << 10, 5000, true},
      {BlockWriter::kDefaultBlock, UINT64_MAX, true},
      // Blocks smaller than a page keep their bytes at the buffer's start.
      {100, UINT64_MAX, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("block " + std::to_string(c.block) + ", expected " + std::to_string(c.expected));
    StringSink sink;
    std::string expected;
    // The output runs through 23 letters: the bytes that come next are pattern[expected.size()
    // % 23, ...).
    std::string pattern;
    while (pattern.size() < 4 * c.block + 4096 + 23) pattern += "abcdefghijklmnopqrstuvw";
    const auto next_bytes = [&](char* to, std::size_t size) {
      std::memcpy(to, pattern.data() + expected.size() % 23, size);
      expected.append(to, size);
    };
    // Pieces appended from here, some larger than the whole buffer, go to the sink unbuffered.
    std::string piece(4 * c.block + 4096, '\0');
    std::mt19937 random(static_cast<unsigned>(c.block));
    {
      BlockWriter writer(sink, c.block, c.expected);
      if (c.flush_first) {
        next_bytes(piece.data(), 100);
        ASSERT_TRUE(writer.append(piece.data(), 100).ok());
        ASSERT_TRUE(writer.flush().ok());
      }
      for (int step = 0; step < 3000; ++step) {
        const unsigned kind = random() % 32;
        if (kind < 20) {
          // A line written in place, as the conversions write whole lines.
          const std::size_t size = random() % 300;
          ASSERT_TRUE(writer.make_room(size).ok());
          if (size <= writer.available()) {
            next_bytes(writer.cursor(), size);
            writer.advance(writer.cursor() + size);
          }
        } else if (kind < 26) {
          const std::size_t size = random() % (kind == 25 ? piece.size() : 200);
          next_bytes(piece.data(), size);
          ASSERT_TRUE(writer.append(piece.data(), size).ok());
        } else if (kind < 31) {
          const int before = sink.writes;
          ASSERT_TRUE(writer.flush_to_boundary().ok());
          if (sink.writes > before) {
            EXPECT_EQ(sink.text.size() % c.block, 0u) << "step " << step;
          }
        } else {
          ASSERT_TRUE(writer.flush().ok());
        }
      }
      ASSERT_TRUE(writer.flush().ok());
    }
    ASSERT_EQ(sink.text.size(), expected.size());
    EXPECT_TRUE(sink.text == expected);
    for (std::size_t i = 0; i < sink.data_pointers.size(); ++i) {
      const char* data = sink.data_pointers[i];
      // A piece that went out straight from the caller's memory is where the caller keeps it.
      if (data >= piece.data() && data < piece.data() + piece.size()) continue;
      const std::size_t page = reinterpret_cast<std::uintptr_t>(data) % 4096;
      if (c.block < 4096) {
        EXPECT_EQ(page, 0u) << "write " << i;
      } else if (c.expected == UINT64_MAX) {
        EXPECT_EQ(page, sink.offsets[i] % 4096) << "write " << i;
      }
    }
  }
}

}  // namespace
}  // namespace flat
