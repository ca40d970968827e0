#include "platform/byte_shuffle.h"

#include <atomic>

#if FLATCSV_HAVE_SSSE3 && defined(_MSC_VER)
#include <intrin.h>
#elif FLATCSV_HAVE_SSSE3
#include <cpuid.h>
#endif

namespace flat::platform {

namespace {

bool processor_shuffles() {
#if FLATCSV_HAVE_SSSE3 && defined(_MSC_VER)
  int info[4];
  __cpuid(info, 1);
  return (info[2] & (1 << 9)) != 0;
#elif FLATCSV_HAVE_SSSE3
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
#else
  return false;
#endif
}

// AVX2 in the processor (CPUID leaf 7), and the 16-byte and 32-byte register state saved by the
// system (XGETBV's bits 1 and 2, readable once CPUID says OSXSAVE).
bool processor_has_avx2() {
#if FLATCSV_HAVE_SSSE3 && defined(_MSC_VER)
  int info[4];
  __cpuid(info, 0);
  if (info[0] < 7) return false;
  __cpuid(info, 1);
  if ((info[2] & (1 << 27)) == 0 || (info[2] & (1 << 28)) == 0) return false;
  if ((_xgetbv(0) & 6) != 6) return false;
  __cpuidex(info, 7, 0);
  return (info[1] & (1 << 5)) != 0;
#elif FLATCSV_HAVE_SSSE3
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
  unsigned state_low = 0, state_high = 0;
  __asm__("xgetbv" : "=a"(state_low), "=d"(state_high) : "c"(0));
  if ((state_low & 6) != 6) return false;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0;
#else
  return false;
#endif
}

// Asked of the processor once per process: in a virtual machine CPUID traps to the hypervisor,
// which takes microseconds, as long as a whole small call otherwise. A constant-initialised
// atomic needs no guard; threads that ask at once all store the same answer.
bool asked_once(std::atomic<int>& known, bool (*ask)()) {
  int answer = known.load(std::memory_order_relaxed);
  if (answer < 0) {
    answer = ask() ? 1 : 0;
    known.store(answer, std::memory_order_relaxed);
  }
  return answer != 0;
}

}  // namespace

bool has_byte_shuffle() {
  static std::atomic<int> known{-1};
  return asked_once(known, processor_shuffles);
}

bool has_wide_byte_mask() {
  static std::atomic<int> known{-1};
  return asked_once(known, processor_has_avx2);
}

bool has_wide_byte_shuffle() { return has_byte_shuffle() && has_wide_byte_mask(); }

ByteShuffle::ByteShuffle(const ShufflePlan& plan) {
  constexpr std::size_t kStep = 16;
  const std::size_t size = plan.source.size();
  // Greedily, from the first output byte not yet covered: the step takes the bytes after it for
  // as long as their sources fit in one 16-byte window of the input (constants fit anywhere).
  struct Span {
    std::size_t at, stop;
    std::uint32_t from;
  };
  std::vector<Span> spans;
  for (std::size_t at = 0; at < size;) {
    std::uint32_t low = ShufflePlan::kNone, high = 0;
    std::size_t stop = at;
    for (; stop < size && stop - at < kStep; ++stop) {
      const std::uint32_t source = plan.source[stop];
      if (source == ShufflePlan::kNone) continue;
      const std::uint32_t new_low = low == ShufflePlan::kNone || source < low ? source : low;
      const std::uint32_t new_high = source > high ? source : high;
      if (new_high - new_low >= kStep) break;
      low = new_low;
      high = new_high;
    }
    spans.push_back({at, stop, low == ShufflePlan::kNone ? 0 : low});
    at = stop;
  }
  steps_ = AlignedSteps<Step>::allocate(spans.size());
  size_ = spans.size();
  for (std::size_t i = 0; i < size_; ++i) {
    const Span& span = spans[i];
    Step& step = steps_[i];
    step.from = span.from;
    step.to = static_cast<std::uint32_t>(span.at);
    for (std::size_t j = 0; j < kStep; ++j) {
      const bool mine = span.at + j < span.stop;
      const std::uint32_t source = mine ? plan.source[span.at + j] : ShufflePlan::kNone;
      step.mask[j] = source == ShufflePlan::kNone ? std::uint8_t{0x80}
                                                  : static_cast<std::uint8_t>(source - step.from);
      step.constant[j] = mine ? static_cast<std::uint8_t>(plan.constant[span.at + j]) : 0;
    }
  }
}

void ByteShuffle::apply_portable(const Step* step, const Step* end, const char* in, char* out) {
  for (; step != end; ++step) {
    for (std::size_t j = 0; j < 16; ++j) {
      const std::uint8_t mask = step->mask[j];
      unsigned byte = step->constant[j];
      if (mask < 0x80) byte |= static_cast<unsigned char>(in[step->from + (mask & 15u)]);
      out[step->to + j] = static_cast<char>(byte);
    }
  }
}

WideShuffle::WideShuffle(const ByteShuffle& shuffle) {
  constexpr std::size_t kHalf = 16;
  const ByteShuffle::Step* const steps = shuffle.begin();
  const std::size_t count = shuffle.steps();
  // A step pairs with the next when it writes its 16 bytes whole, which the next one shows by
  // starting right after them.
  const auto pairs_with_next = [steps, count](std::size_t i) {
    return i + 1 < count && steps[i + 1].to == steps[i].to + kHalf;
  };
  std::size_t wide = 0;
  for (std::size_t i = 0; i < count; ++i, ++wide)
    if (pairs_with_next(i)) ++i;
  steps_ = AlignedSteps<Step>::allocate(wide);
  size_ = wide;
  Step* step = steps_.get();
  for (std::size_t i = 0; i < count; ++i, ++step) {
    const ByteShuffle::Step& low = steps[i];
    const bool paired = pairs_with_next(i);
    const ByteShuffle::Step& high = paired ? steps[++i] : low;
    step->from[0] = low.from;
    step->from[1] = high.from;
    step->to = low.to;
    for (std::size_t j = 0; j < kHalf; ++j) {
      step->mask[j] = low.mask[j];
      step->constant[j] = low.constant[j];
      step->mask[kHalf + j] = paired ? high.mask[j] : std::uint8_t{0x80};
      step->constant[kHalf + j] = paired ? high.constant[j] : std::uint8_t{0};
    }
  }
}

void WideShuffle::apply_portable(const Step* step, const Step* end, const char* in, char* out) {
  for (; step != end; ++step) {
    for (std::size_t j = 0; j < 32; ++j) {
      const std::uint8_t mask = step->mask[j];
      unsigned byte = step->constant[j];
      if (mask < 0x80) byte |= static_cast<unsigned char>(in[step->from[j / 16] + (mask & 15u)]);
      out[step->to + j] = static_cast<char>(byte);
    }
  }
}

}  // namespace flat::platform
