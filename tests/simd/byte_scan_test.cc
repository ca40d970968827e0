// The byte scans that replace memchr: every kernel set that the processor runs (the portable one
// on every build, SSSE3 and AVX2 where the processor has them) against a plain loop, on random buffers with the byte
// sought dense, sparse and absent over long stretches, from and to every offset, with the slack
// past the end full of the byte sought (a scan that takes a byte past the end is caught) or free
// of it (a scan that reads on past its slack is caught by AddressSanitizer), and a Ctrl-Z, which
// ends the line scans, absent, present or past the end only; the count of a byte and the check of
// runs of lines of one length that are built on it, and the look for any of three bytes. And the
// byte shuffle that writes whole lines, both versions against its plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "io/framing.h"
#include "simd/kernels.h"
#include "simd/padding.h"
#include "simd/shuffle.h"

namespace flat {
namespace simd {

// Names a kernel set in the tests' names and messages.
void PrintTo(const Kernels* kernels, std::ostream* out) { *out << kernels->name; }

}  // namespace simd
namespace {

using io::kCtrlZ;

// Each kernel set, where the processor can run it.
class ByteScan : public ::testing::TestWithParam<const simd::Kernels*> {
 protected:
  void SetUp() override {
    if (!simd::runs_here(set()))
      GTEST_SKIP() << "this processor cannot run the kernel set " << set().name;
  }
  const simd::Kernels& set() const { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(KernelSets, ByteScan, ::testing::ValuesIn(simd::all_kernels()),
                         [](const ::testing::TestParamInfo<const simd::Kernels*>& kernels) {
                           return std::string(kernels.param->name);
                         });

// The bytes in memory that starts on a page, as the line reader's buffers do, followed by just
// the padding that the buffers keep readable past their data, holding nothing but `fill`; the
// scans may read back to the multiple of their width before where they start.
class Buffer {
 public:
  Buffer(const std::string& bytes, char fill) : memory_(bytes.size()) {
    std::memset(memory_.get(), fill, memory_.capacity() + simd::kPadding);
    if (!bytes.empty()) std::memcpy(memory_.get(), bytes.data(), bytes.size());
  }
  const char* data() const { return memory_.get(); }

 private:
  simd::PaddedBuffer memory_;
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

TEST_P(ByteScan, MasksEveryByteValueAtEveryPosition) {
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
    ASSERT_EQ(set().equal(bytes.data(), sought), expected) << "round " << round;
    const std::string twice = bytes + std::string(32, static_cast<char>(sought + 1));
    ASSERT_EQ(set().any_equal(twice.data(), sought), expected != 0);
    ASSERT_EQ(set().any_equal(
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
    if (byte == kCtrlZ) byte = 'z';
  if (round % 3 == 1 && !bytes.empty())
    for (int i = 0; i < 1 + round % 2; ++i) bytes[random() % bytes.size()] = kCtrlZ;
  return bytes;
}

char slack_fill(int round) {
  return round % 5 == 0 ? '\n' : round % 5 == 1 ? kCtrlZ : 'x';
}

TEST_P(ByteScan, FindsTheFirstLineEndOrCtrlZAsAPlainLoopDoes) {
  std::mt19937 random(11);
  for (int round = 0; round < 4000; ++round) {
    const std::string bytes = line_end_bytes(random, random() % 400, round);
    const Buffer buffer(bytes, slack_fill(round));
    const std::size_t end = random() % (bytes.size() + 1);
    const std::size_t from = random() % (end + 1);
    const std::size_t found = bytes.find_first_of("\n\x1a", from);
    const std::size_t expected = found < end ? found : end;
    const char* const base = buffer.data();
    ASSERT_EQ(set().find_line_end(base + from, base + end, '\n', kCtrlZ) - base,
              static_cast<std::ptrdiff_t>(expected))
        << "round " << round << ", from " << from << ", end " << end;
  }
}

TEST_P(ByteScan, GivesEveryLineEndBeforeACtrlZInOrderAndStopsWhereRefused) {
  std::mt19937 random(13);
  for (int round = 0; round < 4000; ++round) {
    const std::string bytes = line_end_bytes(random, random() % 500, round);
    const Buffer buffer(bytes, slack_fill(round));
    const char* const base = buffer.data();
    const std::size_t end = random() % (bytes.size() + 1);
    const std::size_t from = random() % (end + 1);
    const std::size_t ctrl_z = std::min(bytes.find(kCtrlZ, from), end);
    std::vector<std::size_t> expected;
    for (std::size_t i = from; i < ctrl_z; ++i)
      if (bytes[i] == '\n') expected.push_back(i);

    struct Seen {
      const char* base;
      std::vector<std::size_t> ends;
      std::size_t refuse;  // the line end to refuse, by its index
    };
    const auto on_lf = [](void* context, const char* lf) {
      Seen& seen = *static_cast<Seen*>(context);
      if (seen.ends.size() == seen.refuse) return false;
      seen.ends.push_back(static_cast<std::size_t>(lf - seen.base));
      return true;
    };
    Seen all{base, {}, SIZE_MAX};
    const char* stopped = set().each_line_end(base + from, base + end, '\n', kCtrlZ, on_lf, &all);
    const std::vector<std::size_t>& seen = all.ends;
    ASSERT_EQ(seen, expected) << "round " << round;
    ASSERT_EQ(stopped, base + ctrl_z) << "round " << round;

    // Refusing the k-th line end stops there, and gives that line end back.
    if (expected.empty()) continue;
    const std::size_t refuse = random() % expected.size();
    Seen some{base, {}, refuse};
    const char* refused = set().each_line_end(base + from, base + end, '\n', kCtrlZ, on_lf, &some);
    ASSERT_EQ(refused, base + expected[refuse]);
    ASSERT_EQ(some.ends, std::vector<std::size_t>(expected.begin(),
                                                   expected.begin() + static_cast<std::ptrdiff_t>(refuse)));
  }
}

TEST_P(ByteScan, CountsWhatAPlainLoopCountsUnlessTheOtherByteIsThere) {
  std::mt19937 random(19);
  for (int round = 0; round < 3000; ++round) {
    // Past 63 rounds of 64 bytes (127 for AVX2) the lanes are summed and begin again.
    const std::size_t size = round % 10 == 0   ? 4000 + random() % 400
                             : round % 10 == 5 ? 8100 + random() % 300
                                               : random() % 300;
    const std::string bytes = line_end_bytes(random, size, round);
    // The bytes past the end that the count reads must not count, nor stop it.
    const Buffer buffer(bytes, round % 2 == 0 ? '\n' : kCtrlZ);
    const std::size_t from = random() % (bytes.size() + 1);
    const std::size_t n = random() % (bytes.size() - from + 1);
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(from);
    const auto stop = begin + static_cast<std::ptrdiff_t>(n);
    const std::size_t expected = std::find(begin, stop, kCtrlZ) != stop
                                     ? simd::kMetOther
                                     : static_cast<std::size_t>(std::count(begin, stop, '\n'));
    ASSERT_EQ(set().count_unless(buffer.data() + from, n, '\n', kCtrlZ), expected)
        << "round " << round << ", from " << from << ", n " << n;
  }
  // Nothing but the byte, so that every lane counts a match in every round; then the other byte
  // in the last place.
  std::string all(9000, '\n');
  const Buffer buffer(all, 'x');
  for (const std::size_t n : {4032, 4096, 8128, 8192, 9000})
    ASSERT_EQ(set().count_unless(buffer.data(), n, '\n', kCtrlZ), n);
  for (const std::size_t n : {1, 15, 16, 17, 32, 33, 63, 64, 65, 4096, 9000}) {
    all.assign(n, '\n');
    all.back() = kCtrlZ;
    ASSERT_EQ(set().count_unless(Buffer(all, 'x').data(), n, '\n', kCtrlZ),
              simd::kMetOther)
        << "n " << n;
  }
}

// Whether any byte of a range is one of three, as the quote scan asks: each of the three alone,
// all absent, or past the range only (the slack filled with one of them must not count).
TEST_P(ByteScan, FindsAnyOfThreeBytesAsAPlainLoopDoes) {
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
    ASSERT_EQ(set().any_of(buffer.data() + from, n, sought[0], sought[1], sought[2]),
              expected)
        << "round " << round << ", from " << from << ", n " << n;
  }
}

// Runs of lines of one length, and ranges that are one byte away from being one: an LF moved,
// added or taken away, a CR before an LF (a VT after a CR, for the check of the line end's two
// bytes), a Ctrl-Z anywhere, in lines of every length from 1 byte on.
TEST_P(ByteScan, TellsRunsOfLinesOfOneLengthFromAnythingElse) {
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
        bytes[random() % bytes.size()] = kCtrlZ;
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
      if ((bytes[i] == '\n') != line_end || bytes[i] == kCtrlZ) expected = false;
      if (line_end && no_cr && bytes[i - 1] == '\r') expected = false;
    }
    const Buffer buffer(bytes, '\n');
    ASSERT_EQ(set().same_length_lines(buffer.data(), stride, lines, no_cr, kCtrlZ), expected)
        << "round " << round << ", stride " << stride << ", no_cr " << no_cr
        << ", bytes: " << ::testing::PrintToString(bytes);
  }
}

// The byte shuffle that writes whole lines: every kernel set's, in steps of 16 bytes and, where
// the set takes them, of 32, and the byte loops, against the plan read plainly, on random plans
// of every size up to a few steps: sources ascending as fields are, out of order, repeated, far
// apart or none, and constants anywhere; the bytes past the output may be anything.
TEST_P(ByteScan, ShufflesWhatThePlanSays) {
  std::mt19937 random(17);
  for (int round = 0; round < 5000; ++round) {
    const std::size_t size = 1 + random() % 70;
    const std::size_t spread = 1 + random() % 100;  // sources lie in [0, spread)
    simd::ShufflePlan plan;
    std::uint32_t next = static_cast<std::uint32_t>(random() % spread);
    for (std::size_t j = 0; j < size; ++j) {
      const auto pick = random() % 10;
      if (pick < 5) next = next + 1 < spread ? next + 1 : 0;       // the field goes on
      else if (pick < 7) next = static_cast<std::uint32_t>(random() % spread);  // a jump
      plan.source.push_back(pick < 8 ? next : simd::ShufflePlan::kNone);
      plan.constant.push_back(pick < 8 && random() % 2 ? '\0' : static_cast<char>(random()));
    }
    std::vector<char> in(spread + 2 + simd::ByteShuffle::kReadPast);
    for (char& byte : in) byte = static_cast<char>(random());
    std::string expected(size, '\0');
    for (std::size_t j = 0; j < size; ++j) {
      const char from = plan.source[j] != simd::ShufflePlan::kNone ? in[plan.source[j]] : '\0';
      expected[j] = static_cast<char>(plan.constant[j] | from);
    }
    const simd::ByteShuffle shuffle(plan);
    ASSERT_LE(shuffle.steps(), size);
    const simd::WideShuffle wide(shuffle);
    ASSERT_LE(wide.steps(), shuffle.steps());
    ASSERT_GE(2 * wide.steps(), shuffle.steps());
    std::vector<char> out(size + simd::WideShuffle::kWritePast, 'x');
    const auto check = [&](const char* what, auto apply) {
      std::fill(out.begin(), out.end(), 'x');
      apply(in.data(), out.data());
      ASSERT_EQ(std::string(out.data(), size), expected) << what << ", round " << round;
    };
    check("portable", [&](const char* from, char* to) { shuffle.apply_portable(from, to); });
    check("wide, portable", [&](const char* from, char* to) { wide.apply_portable(from, to); });
    check("16 bytes", [&](const char* from, char* to) { set().apply_shuffle(shuffle, from, to); });
    if (set().apply_wide_shuffle != nullptr)
      check("32 bytes", [&](const char* from, char* to) { set().apply_wide_shuffle(wide, from, to); });

    // The same plan over lines one after the other, as runs of lines are cut, with the steps held
    // as few plans hold them.
    std::string run_expected;
    for (std::size_t line = 0; line < 3; ++line)
      for (std::size_t j = 0; j < size; ++j) {
        const std::uint32_t source = plan.source[j];
        const char from = source != simd::ShufflePlan::kNone ? in[line + source] : '\0';
        run_expected += static_cast<char>(plan.constant[j] | from);
      }
    std::vector<char> run_out(3 * size + simd::WideShuffle::kWritePast, 'x');
    const auto check_lines = [&](const char* what, auto apply_lines) {
      std::fill(run_out.begin(), run_out.end(), 'x');
      ASSERT_EQ(apply_lines(in.data(), 1, run_out.data(), size, 3), run_out.data() + 3 * size);
      ASSERT_EQ(std::string(run_out.data(), 3 * size), run_expected) << what << ", round " << round;
    };
    check_lines("16 bytes", [&](const char* from, std::size_t stride, char* to, std::size_t to_size,
                                std::size_t lines) {
      return set().apply_shuffle_lines(shuffle, from, stride, to, to_size, lines);
    });
    if (set().apply_wide_shuffle_lines != nullptr) {
      check_lines("32 bytes", [&](const char* from, std::size_t stride, char* to,
                                  std::size_t to_size, std::size_t lines) {
        return set().apply_wide_shuffle_lines(wide, from, stride, to, to_size, lines);
      });
    }
  }
}

}  // namespace
}  // namespace flat
