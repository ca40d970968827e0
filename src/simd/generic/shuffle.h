// Applying a shuffle's steps, written once for the 16-byte steps of ByteShuffle and the 32-byte
// steps of WideShuffle (the set's Shuffle16 and Shuffle32 say how one step is applied), and
// compiled in each set's namespace and region (no include guard: see target.h).

// The steps of a shuffle that has exactly kSteps of them, held in values of their own, so that a
// loop over many lines keeps them in registers where the processor has enough. kSteps 0 takes
// any number of steps, from the shuffle's own memory.
template <typename Shuffle, std::size_t kSteps>
class FixedShuffle {
 public:
  using Step = typename Shuffle::Step;
  using Reg = typename Shuffle::Reg;

  template <typename Steps>
  explicit FixedShuffle(const Steps& steps) {
    const Step* step = steps.begin();
    for (std::size_t i = 0; i < kSteps; ++i, ++step) {
      mask_[i] = Shuffle::mask(*step);
      constant_[i] = Shuffle::constant(*step);
      at_[i] = step->at;
    }
  }

  FLATCSV_INLINE void apply(const char* in, char* out) const {
    for (std::size_t i = 0; i < kSteps; ++i) Shuffle::apply(in, out, at_[i], mask_[i], constant_[i]);
  }

  // apply() to `lines` lines, `in_stride` bytes apart, into output lines `out_size` bytes apart;
  // returns the end of the output. Everything the loop needs is copied into locals first, so that
  // the stores through `out` cannot make the compiler load it again per line, which with the
  // 32-bit build's few registers it otherwise does for every value.
  FLATCSV_INLINE char* apply_lines(const char* in, std::size_t in_stride, char* out,
                                   std::size_t out_size, std::size_t lines) const {
    Reg mask[kSteps], constant[kSteps];
    StepPlace at[kSteps];
    for (std::size_t i = 0; i < kSteps; ++i) {
      mask[i] = mask_[i];
      constant[i] = constant_[i];
      at[i] = at_[i];
    }
    const char* const end = in + lines * in_stride;
    for (; in != end; in += in_stride, out += out_size) {
      for (std::size_t i = 0; i < kSteps; ++i) Shuffle::apply(in, out, at[i], mask[i], constant[i]);
    }
    return out;
  }

 private:
  Reg mask_[kSteps];
  Reg constant_[kSteps];
  StepPlace at_[kSteps];
};

template <typename Shuffle>
class FixedShuffle<Shuffle, 0> {
 public:
  using Step = typename Shuffle::Step;

  template <typename Steps>
  explicit FixedShuffle(const Steps& steps) : begin_(steps.begin()), end_(steps.end()) {}

  FLATCSV_INLINE void apply(const char* in, char* out) const { apply(begin_, end_, in, out); }

  FLATCSV_INLINE char* apply_lines(const char* in, std::size_t in_stride, char* out,
                                   std::size_t out_size, std::size_t lines) const {
    const Step* const begin = begin_;
    const Step* const end = end_;
    for (; lines > 0; --lines, in += in_stride, out += out_size) apply(begin, end, in, out);
    return out;
  }

  // The steps are passed as pointers, so that a loop over many lines keeps them in registers: a
  // store through `out` might change the memory that holds them, as far as the compiler knows.
  FLATCSV_INLINE static void apply(const Step* step, const Step* end, const char* in, char* out) {
    for (; step != end; ++step)
      Shuffle::apply(in, out, step->at, Shuffle::mask(*step), Shuffle::constant(*step));
  }

 private:
  const Step* begin_;
  const Step* end_;
};

// Calls work(shuffle) with `steps` held as FixedShuffle<Shuffle, n> for its n steps, up to
// kMost of them, or as FixedShuffle<Shuffle, 0> for more: a few steps, as short records take,
// are held in registers.
template <typename Shuffle, std::size_t kMost, typename Steps, typename Work>
FLATCSV_INLINE auto with_fixed_steps(const Steps& steps, Work&& work) {
  const std::size_t count = steps.steps();
  if (count == 1) return work(FixedShuffle<Shuffle, 1>(steps));
  if (count == 2) return work(FixedShuffle<Shuffle, 2>(steps));
  if (count == 3) return work(FixedShuffle<Shuffle, 3>(steps));
  if constexpr (kMost >= 4) {
    if (count == 4) return work(FixedShuffle<Shuffle, 4>(steps));
  }
  return work(FixedShuffle<Shuffle, 0>(steps));
}
