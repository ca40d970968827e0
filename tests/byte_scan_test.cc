// The byte scans that replace memchr: every version of the 32-byte mask (the word version on
// every build, SSE2 where the build has it) against a plain loop, on random buffers with the byte
// sought dense, sparse and absent over long stretches, from and to every offset, with the slack
// past the end full of the byte sought (a scan that takes a byte past the end is caught) or free
// of it (a scan that reads on past its slack is caught by AddressSanitizer). And the byte shuffle
// for short lines, both versions against its plan.
#include "io/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_mask.h"
#include "platform/byte_shuffle.h"

namespace flat {
namespace {

template <typename Mask>
class ByteScan : public ::testing::Test {};

#if FLATCSV_HAVE_SSE2
using Masks = ::testing::Types<platform::WordByteMask, platform::Sse2ByteMask>;
#else
using Masks = ::testing::Types<platform::WordByteMask>;
#endif
TYPED_TEST_SUITE(ByteScan, Masks);

// The bytes in memory that starts at a multiple of 64 and goes on past them with the slack that
// the scans may read, holding nothing but `fill`; the scans may read back to the multiple of
// their width before where they start.
class Buffer {
 public:
  Buffer(const std::string& bytes, char fill)
      : memory_(bytes.size() + 3 * kAlign), data_(memory_.data()) {
    data_ += (kAlign - reinterpret_cast<std::uintptr_t>(data_) % kAlign) % kAlign;
    std::fill(memory_.begin(), memory_.end(), fill);
    std::copy(bytes.begin(), bytes.end(), data_);
  }
  const char* data() const { return data_; }

 private:
  static constexpr std::size_t kAlign = 64;
  std::vector<char> memory_;
  char* data_;
};

std::string random_bytes(std::mt19937& random, std::size_t size, char sought, int one_in) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    const auto pick = random();
    byte = pick % one_in == 0 ? sought : static_cast<char>(pick >> 8);
    if (byte == sought && pick % one_in != 0) byte = static_cast<char>(sought + 1);
  }
  return bytes;
}

TYPED_TEST(ByteScan, MasksEveryByteValueAtEveryPosition) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(32, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    // High bytes, zero bytes and the bytes next to the one sought are where word tricks slip.
    const char sought = static_cast<char>(round < 256 ? round : random());
    for (std::size_t i = 0; i < bytes.size(); i += 1 + random() % 4) bytes[i] = sought;
    if (round % 3 == 0) bytes[random() % 32] = static_cast<char>(sought ^ 0x80);
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < 32; ++i) expected |= std::uint32_t{bytes[i] == sought} << i;
    ASSERT_EQ(TypeParam::equal(bytes.data(), sought), expected) << "round " << round;
    const std::string twice = bytes + std::string(32, static_cast<char>(sought + 1));
    ASSERT_EQ(TypeParam::any_equal(twice.data(), sought), expected != 0);
    ASSERT_EQ(TypeParam::any_equal(
                  std::string(32, static_cast<char>(sought + 1)).append(bytes).data(), sought),
              expected != 0);
  }
}

TYPED_TEST(ByteScan, FindsWhatAPlainLoopFinds) {
  std::mt19937 random(11);
  for (int round = 0; round < 4000; ++round) {
    const char sought = round % 2 == 0 ? '\n' : '\x1a';
    const int one_in = round % 4 == 0 ? 3 : round % 4 == 1 ? 40 : round % 4 == 2 ? 400 : 100000;
    const std::string bytes = random_bytes(random, random() % 400, sought, one_in);
    const Buffer buffer(bytes, round % 3 == 0 ? sought : 'x');
    const std::size_t end = random() % (bytes.size() + 1);
    const std::size_t from = random() % (end + 1);
    const std::size_t found = bytes.find(sought, from);
    const std::size_t expected = found < end ? found : end;
    const char* const base = buffer.data();
    ASSERT_EQ(io::find_byte<TypeParam>(base + from, base + end, sought) - base,
              static_cast<std::ptrdiff_t>(expected))
        << "round " << round << ", from " << from << ", end " << end;
  }
}

TYPED_TEST(ByteScan, GivesEveryLineEndInOrderAndStopsWhereRefused) {
  std::mt19937 random(13);
  for (int round = 0; round < 4000; ++round) {
    const int one_in = round % 3 == 0 ? 2 : round % 3 == 1 ? 21 : 300;
    const std::string bytes = random_bytes(random, random() % 500, '\n', one_in);
    const Buffer buffer(bytes, round % 2 == 0 ? '\n' : 'x');
    const char* const base = buffer.data();
    const std::size_t end = random() % (bytes.size() + 1);
    const std::size_t from = random() % (end + 1);
    std::vector<std::size_t> expected;
    for (std::size_t i = from; i < end; ++i)
      if (bytes[i] == '\n') expected.push_back(i);

    std::vector<std::size_t> seen;
    const char* stopped =
        io::scan_line_ends<TypeParam>(base + from, base + end, [&](const char* lf) {
          seen.push_back(static_cast<std::size_t>(lf - base));
          return true;
        });
    ASSERT_EQ(seen, expected) << "round " << round;
    ASSERT_EQ(stopped, base + end);

    // Refusing the k-th line end stops there, and gives that line end back.
    if (expected.empty()) continue;
    const std::size_t refuse = random() % expected.size();
    seen.clear();
    const char* refused =
        io::scan_line_ends<TypeParam>(base + from, base + end, [&](const char* lf) {
          if (seen.size() == refuse) return false;
          seen.push_back(static_cast<std::size_t>(lf - base));
          return true;
        });
    ASSERT_EQ(refused, base + expected[refuse]);
    ASSERT_EQ(seen, std::vector<std::size_t>(expected.begin(), expected.begin() + refuse));
  }
}

// The byte shuffle that writes short lines whole: the SSSE3 version, where the processor has it,
// and the byte loop, against the plan read plainly, on random plans (sources anywhere in the 32
// bytes, repeated, or none) and random bytes.
TEST(ByteShuffle, WritesWhatThePlanSays) {
  std::mt19937 random(17);
  for (int round = 0; round < 3000; ++round) {
    platform::ShufflePlan plan;
    for (std::size_t j = 0; j < platform::ShufflePlan::kWidth; ++j) {
      const auto pick = random() % 40;
      plan.source[j] = pick < 32 ? static_cast<std::uint8_t>(pick) : platform::ShufflePlan::kNone;
      plan.constant[j] = pick < 32 && random() % 2 ? '\0' : static_cast<char>(random());
    }
    char in[32];
    for (char& byte : in) byte = static_cast<char>(random());
    char expected[32];
    for (std::size_t j = 0; j < 32; ++j) {
      const char from = plan.source[j] < 32 ? in[plan.source[j]] : '\0';
      expected[j] = static_cast<char>(plan.constant[j] | from);
    }
    const platform::ByteShuffle shuffle(plan);
    char out[32];
    shuffle.apply_portable(in, out);
    ASSERT_EQ(std::string(out, 32), std::string(expected, 32)) << "round " << round;
    if (platform::has_byte_shuffle()) {
      std::fill(std::begin(out), std::end(out), 'x');
      shuffle.apply(in, out);
      ASSERT_EQ(std::string(out, 32), std::string(expected, 32)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace flat
