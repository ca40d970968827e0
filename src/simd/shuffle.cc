#include "simd/shuffle.h"

namespace flat::simd {

namespace {

// The spans of output that the steps of a ByteShuffle cover, found greedily from the first output
// byte not yet covered: a step takes the bytes after it for as long as their sources fit in one
// 16-byte window of the input (constants fit anywhere).
struct Span {
  std::size_t at, stop;
  std::uint32_t from;
};

std::vector<Span> spans_of(const ShufflePlan& plan) {
  constexpr std::size_t kStep = 16;
  const std::size_t size = plan.source.size();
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
  return spans;
}

// How many 32-byte steps the 16-byte steps make: a step pairs with the next when it writes its 16
// bytes whole, which the next one shows by starting right after it.
bool pairs_with_next(const ByteShuffle::Step* steps, std::size_t count, std::size_t i) {
  return i + 1 < count && steps[i + 1].at.to == steps[i].at.to + 16;
}

std::size_t wide_steps(const ByteShuffle& shuffle) {
  std::size_t wide = 0;
  for (std::size_t i = 0; i < shuffle.steps(); ++i, ++wide)
    if (pairs_with_next(shuffle.begin(), shuffle.steps(), i)) ++i;
  return wide;
}

}  // namespace

ByteShuffle::ByteShuffle(const ShufflePlan& plan) {
  constexpr std::size_t kStep = 16;
  const std::vector<Span> spans = spans_of(plan);
  Step* const steps = allocate(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& span = spans[i];
    Step& step = steps[i];
    step.at = {{span.from, span.from}, static_cast<std::uint32_t>(span.at)};
    for (std::size_t j = 0; j < kStep; ++j) {
      const bool mine = span.at + j < span.stop;
      const std::uint32_t source = mine ? plan.source[span.at + j] : ShufflePlan::kNone;
      step.mask[j] = source == ShufflePlan::kNone ? std::uint8_t{0x80}
                                                  : static_cast<std::uint8_t>(source - span.from);
      step.constant[j] = mine ? static_cast<std::uint8_t>(plan.constant[span.at + j]) : 0;
    }
  }
}

void ByteShuffle::apply_portable(const char* in, char* out) const {
  for (const Step& step : *this) {
    for (std::size_t j = 0; j < 16; ++j) {
      const std::uint8_t mask = step.mask[j];
      unsigned byte = step.constant[j];
      if (mask < 0x80) byte |= static_cast<unsigned char>(in[step.at.from[0] + (mask & 15u)]);
      out[step.at.to + j] = static_cast<char>(byte);
    }
  }
}

WideShuffle::WideShuffle(const ByteShuffle& shuffle) {
  constexpr std::size_t kHalf = 16;
  const ByteShuffle::Step* const steps = shuffle.begin();
  const std::size_t count = shuffle.steps();
  Step* step = allocate(wide_steps(shuffle));
  for (std::size_t i = 0; i < count; ++i, ++step) {
    const ByteShuffle::Step& low = steps[i];
    const bool paired = pairs_with_next(steps, count, i);
    const ByteShuffle::Step& high = paired ? steps[++i] : low;
    step->at = {{low.at.from[0], high.at.from[0]}, low.at.to};
    for (std::size_t j = 0; j < kHalf; ++j) {
      step->mask[j] = low.mask[j];
      step->constant[j] = low.constant[j];
      step->mask[kHalf + j] = paired ? high.mask[j] : std::uint8_t{0x80};
      step->constant[kHalf + j] = paired ? high.constant[j] : std::uint8_t{0};
    }
  }
}

void WideShuffle::apply_portable(const char* in, char* out) const {
  for (const Step& step : *this) {
    for (std::size_t j = 0; j < 32; ++j) {
      const std::uint8_t mask = step.mask[j];
      unsigned byte = step.constant[j];
      if (mask < 0x80) byte |= static_cast<unsigned char>(in[step.at.from[j / 16] + (mask & 15u)]);
      out[step.at.to + j] = static_cast<char>(byte);
    }
  }
}

}  // namespace flat::simd
