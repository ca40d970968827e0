// The byte scans that replace memchr: every version of the 32-byte mask (the word version on
// every build, SSE2 where the build has it) against a plain loop, on random buffers with the byte
// sought dense, sparse and absent over long stretches, from and to every offset, with the slack
// past the end full of the byte sought (a scan that takes a byte past the end is caught) or free
// of it (a scan that reads on past its slack is caught by AddressSanitizer), and a Ctrl-Z, which
// ends the line scans, absent, present or past the end only; the count of a byte and the check of
// runs of lines of one length that are built on it, and the look for any of three bytes. And the
// byte shuffle that writes whole lines, both versions against its plan.
#include "io/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "io/line_reader.h"
#include "io/page_buffer.h"
#include "platform/byte_mask.h"
#include "platform/byte_shuffle.h"

namespace flat {
namespace {

// Each version where the processor can run it.
template <typename Mask>
class ByteScan : public ::testing::Test {
 protected:
  void SetUp() override {
#if FLATCSV_HAVE_SSE2
    if (std::is_same_v<Mask, platform::Avx2ByteMask> && !platform::has_wide_byte_mask())
      GTEST_SKIP() << "the processor has no AVX2";
#endif
  }
};

#if FLATCSV_HAVE_SSE2
using Masks =
    ::testing::Types<platform::WordByteMask, platform::Sse2ByteMask, platform::Avx2ByteMask>;
#else
using Masks = ::testing::Types<platform::WordByteMask>;
#endif
TYPED_TEST_SUITE(ByteScan, Masks);

// The bytes in memory that starts on a page, as the line reader's buffers do, followed by just
// the slack that the line reader keeps readable past its data, holding nothing but `fill`; the
// scans may read back to the multiple of their width before where they start.
class Buffer {
 public:
  Buffer(const std::string& bytes, char fill)
      : memory_(io::allocate_page_buffer(bytes.size() + io::LineReader::kSlack)) {
    std::fill(memory_.get(), memory_.get() + bytes.size() + io::LineReader::kSlack, fill);
    std::copy(bytes.begin(), bytes.end(), memory_.get());
  }
  const char* data() const { return memory_.get(); }

 private:
  io::PageBuffer memory_;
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

// LFs are dense, sparse or absent; a Ctrl-Z, which ends every scan, is absent, sparse, or only in
// the slack (a scan that takes it from past the end is caught).
std::string line_end_bytes(std::mt19937& random, std::size_t size, int round) {
  const int one_in = round % 4 == 0 ? 3 : round % 4 == 1 ? 40 : round % 4 == 2 ? 400 : 100000;
  std::string bytes = random_bytes(random, size, '\n', one_in);
  for (char& byte : bytes)
    if (byte == io::kCtrlZ) byte = 'z';
  if (round % 3 == 1 && !bytes.empty())
    for (int i = 0; i < 1 + round % 2; ++i) bytes[random() % bytes.size()] = io::kCtrlZ;
  return bytes;
}

char slack_fill(int round) {
  return round % 5 == 0 ? '\n' : round % 5 == 1 ? io::kCtrlZ : 'x';
}

TYPED_TEST(ByteScan, FindsTheFirstLineEndOrCtrlZAsAPlainLoopDoes) {
  std::mt19937 random(11);
  for (int round = 0; round < 4000; ++round) {
    const std::string bytes = line_end_bytes(random, random() % 400, round);
    const Buffer buffer(bytes, slack_fill(round));
    const std::size_t end = random() % (bytes.size() + 1);
    const std::size_t from = random() % (end + 1);
    const std::size_t found = bytes.find_first_of("\n\x1a", from);
    const std::size_t expected = found < end ? found : end;
    const char* const base = buffer.data();
    ASSERT_EQ(io::find_line_end<TypeParam>(base + from, base + end) - base,
              static_cast<std::ptrdiff_t>(expected))
        << "round " << round << ", from " << from << ", end " << end;
  }
}

TYPED_TEST(ByteScan, GivesEveryLineEndBeforeACtrlZInOrderAndStopsWhereRefused) {
  std::mt19937 random(13);
  for (int round = 0; round < 4000; ++round) {
    const std::string bytes = line_end_bytes(random, random() % 500, round);
    const Buffer buffer(bytes, slack_fill(round));
    const char* const base = buffer.data();
    const std::size_t end = random() % (bytes.size() + 1);
    const std::size_t from = random() % (end + 1);
    const std::size_t ctrl_z = std::min(bytes.find(io::kCtrlZ, from), end);
    std::vector<std::size_t> expected;
    for (std::size_t i = from; i < ctrl_z; ++i)
      if (bytes[i] == '\n') expected.push_back(i);

    std::vector<std::size_t> seen;
    const char* stopped =
        io::scan_line_ends<TypeParam>(base + from, base + end, [&](const char* lf) {
          seen.push_back(static_cast<std::size_t>(lf - base));
          return true;
        });
    ASSERT_EQ(seen, expected) << "round " << round;
    ASSERT_EQ(stopped, base + ctrl_z) << "round " << round;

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

TYPED_TEST(ByteScan, CountsWhatAPlainLoopCountsUnlessTheOtherByteIsThere) {
  std::mt19937 random(19);
  for (int round = 0; round < 3000; ++round) {
    // Past 63 rounds of 64 bytes (127 for AVX2) the lanes are summed and begin again.
    const std::size_t size = round % 10 == 0   ? 4000 + random() % 400
                             : round % 10 == 5 ? 8100 + random() % 300
                                               : random() % 300;
    const std::string bytes = line_end_bytes(random, size, round);
    // The bytes past the end that the count reads must not count, nor stop it.
    const Buffer buffer(bytes, round % 2 == 0 ? '\n' : io::kCtrlZ);
    const std::size_t from = random() % (bytes.size() + 1);
    const std::size_t n = random() % (bytes.size() - from + 1);
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(from);
    const auto stop = begin + static_cast<std::ptrdiff_t>(n);
    const std::size_t expected = std::find(begin, stop, io::kCtrlZ) != stop
                                     ? platform::kMetOther
                                     : static_cast<std::size_t>(std::count(begin, stop, '\n'));
    ASSERT_EQ(TypeParam::count_unless(buffer.data() + from, n, '\n', io::kCtrlZ), expected)
        << "round " << round << ", from " << from << ", n " << n;
  }
  // Nothing but the byte, so that every lane counts a match in every round; then the other byte
  // in the last place.
  std::string all(9000, '\n');
  const Buffer buffer(all, 'x');
  for (const std::size_t n : {4032, 4096, 8128, 8192, 9000})
    ASSERT_EQ(TypeParam::count_unless(buffer.data(), n, '\n', io::kCtrlZ), n);
  for (const std::size_t n : {1, 15, 16, 17, 32, 33, 63, 64, 65, 4096, 9000}) {
    all.assign(n, '\n');
    all.back() = io::kCtrlZ;
    ASSERT_EQ(TypeParam::count_unless(Buffer(all, 'x').data(), n, '\n', io::kCtrlZ),
              platform::kMetOther)
        << "n " << n;
  }
}

// Whether any byte of a range is one of three, as the quote scan asks: each of the three alone,
// all absent, or past the range only (the slack filled with one of them must not count).
TYPED_TEST(ByteScan, FindsAnyOfThreeBytesAsAPlainLoopDoes) {
  std::mt19937 random(23);
  const char sought[3] = {'"', '\r', ','};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t size = round % 10 == 0 ? 4000 + random() % 400 : random() % 300;
    const int one_in = round % 3 == 0 ? 50 : round % 3 == 1 ? 500 : 1000000;
    std::string bytes = random_bytes(random, size, sought[round % 3], one_in);
    for (char& byte : bytes)
      if (byte == sought[(round + 1) % 3] || byte == sought[(round + 2) % 3]) byte = 'x';
    const Buffer buffer(bytes, sought[random() % 3]);
    const std::size_t from = random() % (bytes.size() + 1);
    const std::size_t n = random() % (bytes.size() - from + 1);
    const bool expected =
        std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    bytes.begin() + static_cast<std::ptrdiff_t>(from + n),
                    [&](char c) { return c == sought[0] || c == sought[1] || c == sought[2]; });
    ASSERT_EQ(TypeParam::any_of(buffer.data() + from, n, sought[0], sought[1], sought[2]),
              expected)
        << "round " << round << ", from " << from << ", n " << n;
  }
}

// Runs of lines of one length, and ranges that are one byte away from being one: an LF moved,
// added or taken away, a CR before an LF (a VT after a CR, for the check of the line end's two
// bytes), a Ctrl-Z anywhere, in lines of every length from 1 byte on.
TYPED_TEST(ByteScan, TellsRunsOfLinesOfOneLengthFromAnythingElse) {
  std::mt19937 random(23);
  const std::string fill = "ab \r\x0b";
  for (int round = 0; round < 20000; ++round) {
    const std::size_t stride = 1 + (round % 7 == 0 ? random() % 200 : random() % 30);
    const std::size_t lines = 1 + random() % 40;
    const bool no_cr = stride >= 2 && random() % 2 == 0;
    std::string bytes;
    for (std::size_t i = 0; i < lines; ++i) {
      for (std::size_t k = 0; k + 1 < stride; ++k) bytes += fill[random() % fill.size()];
      bytes += '\n';
      if (no_cr && bytes[bytes.size() - 2] == '\r' && random() % 4 != 0)
        bytes[bytes.size() - 2] = 'a';
    }
    switch (random() % 5) {
      case 0:
        break;
      case 4:
        bytes[random() % bytes.size()] = io::kCtrlZ;
        break;
      case 1:
        bytes[random() % bytes.size()] = '\n';
        break;
      case 2:
        bytes[random() % bytes.size()] = fill[random() % fill.size()];
        break;
      case 3:
        if (stride >= 2) bytes[(random() % lines) * stride + stride - 2] = '\r';
        break;
    }
    bool expected = true;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const bool line_end = i % stride == stride - 1;
      if ((bytes[i] == '\n') != line_end || bytes[i] == io::kCtrlZ) expected = false;
      if (line_end && no_cr && bytes[i - 1] == '\r') expected = false;
    }
    const Buffer buffer(bytes, '\n');
    ASSERT_EQ(io::same_length_lines<TypeParam>(buffer.data(), stride, lines, no_cr), expected)
        << "round " << round << ", stride " << stride << ", no_cr " << no_cr
        << ", bytes: " << ::testing::PrintToString(bytes);
  }
}

// The byte shuffle that writes whole lines: the SSSE3 and AVX2 versions, where the processor has
// them, and the byte loops, against the plan read plainly, on random plans of every size up to a
// few steps: sources ascending as fields are, out of order, repeated, far apart or none, and
// constants anywhere; the bytes past the output may be anything.
TEST(ByteShuffle, WritesWhatThePlanSays) {
  std::mt19937 random(17);
  for (int round = 0; round < 5000; ++round) {
    const std::size_t size = 1 + random() % 70;
    const std::size_t spread = 1 + random() % 100;  // sources lie in [0, spread)
    platform::ShufflePlan plan;
    std::uint32_t next = static_cast<std::uint32_t>(random() % spread);
    for (std::size_t j = 0; j < size; ++j) {
      const auto pick = random() % 10;
      if (pick < 5) next = next + 1 < spread ? next + 1 : 0;       // the field goes on
      else if (pick < 7) next = static_cast<std::uint32_t>(random() % spread);  // a jump
      plan.source.push_back(pick < 8 ? next : platform::ShufflePlan::kNone);
      plan.constant.push_back(pick < 8 && random() % 2 ? '\0' : static_cast<char>(random()));
    }
    std::vector<char> in(spread + 2 + platform::ByteShuffle::kReadPast);
    for (char& byte : in) byte = static_cast<char>(random());
    std::string expected(size, '\0');
    for (std::size_t j = 0; j < size; ++j) {
      const char from = plan.source[j] != platform::ShufflePlan::kNone ? in[plan.source[j]] : '\0';
      expected[j] = static_cast<char>(plan.constant[j] | from);
    }
    const platform::ByteShuffle shuffle(plan);
    ASSERT_LE(shuffle.steps(), size);
    const platform::WideShuffle wide(shuffle);
    ASSERT_LE(wide.steps(), shuffle.steps());
    ASSERT_GE(2 * wide.steps(), shuffle.steps());
    std::vector<char> out(size + platform::WideShuffle::kWritePast, 'x');
    const auto check = [&](const char* what, auto apply) {
      std::fill(out.begin(), out.end(), 'x');
      apply(in.data(), out.data());
      ASSERT_EQ(std::string(out.data(), size), expected) << what << ", round " << round;
    };
    check("portable", [&](const char* from, char* to) { shuffle.apply_portable(from, to); });
    check("wide, portable", [&](const char* from, char* to) { wide.apply_portable(from, to); });
    if (platform::has_byte_shuffle())
      check("SSSE3", [&](const char* from, char* to) { shuffle.apply(from, to); });
    if (platform::has_wide_byte_shuffle())
      check("AVX2", [&](const char* from, char* to) { wide.apply(from, to); });

    // The same plan over lines one after the other, as runs of lines are cut, with the steps held
    // as few plans hold them.
    std::string run_expected;
    for (std::size_t line = 0; line < 3; ++line)
      for (std::size_t j = 0; j < size; ++j) {
        const std::uint32_t source = plan.source[j];
        const char from = source != platform::ShufflePlan::kNone ? in[line + source] : '\0';
        run_expected += static_cast<char>(plan.constant[j] | from);
      }
    std::vector<char> run_out(3 * size + platform::WideShuffle::kWritePast, 'x');
    const auto check_lines = [&](const char* what, const auto& fixed) {
      std::fill(run_out.begin(), run_out.end(), 'x');
      ASSERT_EQ(fixed.apply_lines(in.data(), 1, run_out.data(), size, 3),
                run_out.data() + 3 * size);
      ASSERT_EQ(std::string(run_out.data(), 3 * size), run_expected) << what << ", round " << round;
    };
    if (platform::has_byte_shuffle()) {
      switch (shuffle.steps()) {
        case 1: check_lines("SSSE3", platform::FixedShuffle<1>(shuffle)); break;
        case 2: check_lines("SSSE3", platform::FixedShuffle<2>(shuffle)); break;
        case 3: check_lines("SSSE3", platform::FixedShuffle<3>(shuffle)); break;
        case 4: check_lines("SSSE3", platform::FixedShuffle<4>(shuffle)); break;
        default: check_lines("SSSE3", platform::FixedShuffle<0>(shuffle)); break;
      }
    }
    if (platform::has_wide_byte_shuffle()) {
      switch (wide.steps()) {
        case 1: check_lines("AVX2", platform::FixedWideShuffle<1>(wide)); break;
        case 2: check_lines("AVX2", platform::FixedWideShuffle<2>(wide)); break;
        case 3: check_lines("AVX2", platform::FixedWideShuffle<3>(wide)); break;
        default: check_lines("AVX2", platform::FixedWideShuffle<0>(wide)); break;
      }
    }
  }
}

}  // namespace
}  // namespace flat
