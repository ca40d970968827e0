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

}  // namespace

bool has_byte_shuffle() {
  // Asked of the processor once per process: in a virtual machine CPUID traps to the hypervisor,
  // which takes microseconds, as long as a whole small call otherwise. A constant-initialised
  // atomic needs no guard; threads that ask at once all store the same answer.
  static std::atomic<int> known{-1};
  int answer = known.load(std::memory_order_relaxed);
  if (answer < 0) {
    answer = processor_shuffles() ? 1 : 0;
    known.store(answer, std::memory_order_relaxed);
  }
  return answer != 0;
}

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
  steps_.reset(static_cast<Step*>(
      ::operator new[](spans.size() * sizeof(Step), std::align_val_t{alignof(Step)})));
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

}  // namespace flat::platform
