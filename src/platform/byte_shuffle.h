// Rearranging the bytes of a line into an output line by a plan fixed in advance, 16 output bytes
// at a time: for the records of fixed-width files whose every field has a fixed place in the
// line and in the output, each 16 output bytes (fields, separators and line end alike) come from
// one shuffle of 16 input bytes and one store. SSSE3's PSHUFB does it where the processor has it,
// which is asked at run time (the 32-bit Windows build's floor is SSE2, which lacks it); a byte
// loop does the same steps on any processor, for the tests to hold the other to. Where the
// processor has AVX2 (asked at run time too), WideShuffle takes the steps two at a time: 32
// output bytes from two 16-byte windows, with one shuffle and one store.
#ifndef FLATCSV_PLATFORM_BYTE_SHUFFLE_H_
#define FLATCSV_PLATFORM_BYTE_SHUFFLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/byte_mask.h"

#if FLATCSV_HAVE_SSE2 && (defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER))
#define FLATCSV_HAVE_SSSE3 1
#include <immintrin.h>
#endif

// Marks the functions that apply the shuffle: compiled for SSSE3 (or, for the wide shuffle,
// AVX2) whatever the build's floor, and called only where has_byte_shuffle() (or
// has_wide_byte_shuffle()) says so. (MSVC compiles every intrinsic without it.) A loop that is
// written once for both kinds of shuffle is marked FLATCSV_SHUFFLE_INLINE and SSSE3, so that it
// is compiled into the caller of either kind, where the shuffle's own steps are inlined into it.
#if FLATCSV_HAVE_SSSE3 && (defined(__GNUC__) || defined(__clang__))
#define FLATCSV_SHUFFLE_TARGET __attribute__((target("ssse3")))
#define FLATCSV_WIDE_SHUFFLE_TARGET FLATCSV_AVX2_TARGET
#define FLATCSV_SHUFFLE_INLINE __attribute__((always_inline)) inline
#else
#define FLATCSV_SHUFFLE_TARGET
#define FLATCSV_WIDE_SHUFFLE_TARGET
#define FLATCSV_SHUFFLE_INLINE inline
#endif

namespace flat::platform {

// Whether this processor can apply a ByteShuffle (has SSSE3).
bool has_byte_shuffle();

// Whether this processor and its system can apply a WideShuffle (the processor has AVX2, and the
// system saves the 32-byte registers).
bool has_wide_byte_shuffle();

// Memory for steps at their alignment, asked for explicitly: a vector's would be placed at the
// alignment that the compiler expects of the heap, which 32-bit Windows heaps do not give.
template <typename Step>
struct AlignedSteps {
  struct Free {
    void operator()(Step* steps) const {
      ::operator delete[](steps, std::align_val_t{alignof(Step)});
    }
  };
  static std::unique_ptr<Step[], Free> allocate(std::size_t count) {
    return std::unique_ptr<Step[], Free>(static_cast<Step*>(
        ::operator new[](count * sizeof(Step), std::align_val_t{alignof(Step)})));
  }
};

// Output byte j (of source.size(), which constant.size() equals) is constant[j], or'ed with input
// byte source[j] where that is not kNone.
struct ShufflePlan {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> source;
  std::vector<char> constant;
};

class ByteShuffle {
 public:
  // One step: the 16 output bytes at `to` from the 16 input bytes at `from` (`mask` gives the one
  // to take for each, a byte with its top bit set for none, as PSHUFB reads it), or'ed with
  // `constant`. Steps go in ascending order of `to`: each writes its 16 bytes whole, and the bytes
  // past what it is meant for are overwritten by the steps after it.
  struct Step {
    alignas(16) std::uint8_t mask[16];
    alignas(16) std::uint8_t constant[16];
    std::uint32_t from;
    std::uint32_t to;
  };

  ByteShuffle() = default;  // no steps: writes nothing
  explicit ByteShuffle(const ShufflePlan& plan);

  // What apply() reads and writes past the plan's output: each step reads 16 bytes from its
  // window's start, which lies at or before the highest source that it takes, and the last one
  // writes up to 15 bytes past the output's end.
  static constexpr std::size_t kReadPast = 16;
  static constexpr std::size_t kWritePast = 15;

  std::size_t steps() const { return size_; }
  const Step* begin() const { return steps_.get(); }
  const Step* end() const { return steps_.get() + size_; }

  // Writes the plan's output at `out` from the line at `in`, on any processor: reads up to
  // kReadPast bytes past the highest source and writes up to kWritePast bytes past the output.
  static void apply_portable(const Step* step, const Step* end, const char* in, char* out);
  void apply_portable(const char* in, char* out) const { apply_portable(begin(), end(), in, out); }

#if FLATCSV_HAVE_SSSE3
  // By PSHUFB, only where has_byte_shuffle(): one step, the 16 bytes at out + to from the 16 at
  // in + from by `mask` and `constant`.
  FLATCSV_SHUFFLE_TARGET static void apply_step(const char* in, char* out, std::size_t from,
                                                std::size_t to, __m128i mask, __m128i constant) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + to),
                     _mm_or_si128(_mm_shuffle_epi8(window, mask), constant));
  }
  // The same as apply_portable(). The steps are passed as pointers, so that a loop over many
  // lines keeps them in registers: a store through `out` might change the vector that holds
  // them, as far as the compiler knows.
  FLATCSV_SHUFFLE_TARGET static void apply(const Step* step, const Step* end, const char* in,
                                           char* out) {
    for (; step != end; ++step) {
      apply_step(in, out, step->from, step->to,
                 _mm_load_si128(reinterpret_cast<const __m128i*>(step->mask)),
                 _mm_load_si128(reinterpret_cast<const __m128i*>(step->constant)));
    }
  }
  FLATCSV_SHUFFLE_TARGET void apply(const char* in, char* out) const {
    apply(begin(), end(), in, out);
  }
#else
  static void apply(const Step* step, const Step* end, const char* in, char* out) {
    apply_portable(step, end, in, out);
  }
  void apply(const char* in, char* out) const { apply_portable(in, out); }
#endif

 private:
  std::unique_ptr<Step[], AlignedSteps<Step>::Free> steps_;
  std::size_t size_ = 0;
};

// A ByteShuffle's steps two at a time, where the first of the two writes 16 bytes whole and the
// second follows it: 32 output bytes, the low 16 from one 16-byte window of the input and the
// high 16 from another (AVX2's VPSHUFB shuffles each half by itself). A step that has no such
// partner writes nothing meant in its high half. The same order and overlap as ByteShuffle's.
class WideShuffle {
 public:
  struct Step {
    alignas(32) std::uint8_t mask[32];
    alignas(32) std::uint8_t constant[32];
    std::uint32_t from[2];  // the windows of the low and the high half
    std::uint32_t to;
  };

  // The same as ByteShuffle's reads, and up to 31 bytes written past the output's end.
  static constexpr std::size_t kReadPast = ByteShuffle::kReadPast;
  static constexpr std::size_t kWritePast = 31;

  WideShuffle() = default;  // no steps: writes nothing
  explicit WideShuffle(const ByteShuffle& shuffle);

  std::size_t steps() const { return size_; }
  const Step* begin() const { return steps_.get(); }
  const Step* end() const { return steps_.get() + size_; }

  // Writes the output on any processor, as apply() does.
  static void apply_portable(const Step* step, const Step* end, const char* in, char* out);
  void apply_portable(const char* in, char* out) const { apply_portable(begin(), end(), in, out); }

#if FLATCSV_HAVE_SSSE3
  // By VPSHUFB; only where has_wide_byte_shuffle().
  FLATCSV_WIDE_SHUFFLE_TARGET static void apply_step(const char* in, char* out,
                                                     std::uint32_t low, std::uint32_t high,
                                                     std::uint32_t to, __m256i mask,
                                                     __m256i constant) {
    const __m256i window = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + high)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + to),
                        _mm256_or_si256(_mm256_shuffle_epi8(window, mask), constant));
  }
  FLATCSV_WIDE_SHUFFLE_TARGET static void apply(const Step* step, const Step* end, const char* in,
                                                char* out) {
    for (; step != end; ++step) {
      apply_step(in, out, step->from[0], step->from[1], step->to,
                 _mm256_load_si256(reinterpret_cast<const __m256i*>(step->mask)),
                 _mm256_load_si256(reinterpret_cast<const __m256i*>(step->constant)));
    }
  }
#else
  static void apply(const Step* step, const Step* end, const char* in, char* out) {
    apply_portable(step, end, in, out);
  }
#endif
  FLATCSV_WIDE_SHUFFLE_TARGET void apply(const char* in, char* out) const {
    apply(begin(), end(), in, out);
  }

 private:
  std::unique_ptr<Step[], AlignedSteps<Step>::Free> steps_;
  std::size_t size_ = 0;
};

// The steps of a ByteShuffle that has exactly kSteps of them, held in values of their own, so that
// a loop over many lines keeps them in registers where the processor has enough. FixedShuffle<0>
// takes any number of steps, from the ByteShuffle's memory.
template <std::size_t kSteps>
class FixedShuffle {
 public:
  using ScanMask = ByteMask;  // the byte scans that go with it
#if FLATCSV_HAVE_SSSE3
  FLATCSV_SHUFFLE_TARGET explicit FixedShuffle(const ByteShuffle& shuffle) {
    const ByteShuffle::Step* step = shuffle.begin();
    for (std::size_t i = 0; i < kSteps; ++i, ++step) {
      mask_[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(step->mask));
      constant_[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(step->constant));
      from_[i] = step->from;
      to_[i] = step->to;
    }
  }

  FLATCSV_SHUFFLE_TARGET void apply(const char* in, char* out) const {
    for (std::size_t i = 0; i < kSteps; ++i)
      ByteShuffle::apply_step(in, out, from_[i], to_[i], mask_[i], constant_[i]);
  }

  // apply() to `lines` lines, `in_stride` bytes apart, into output lines `out_size` bytes apart;
  // returns the end of the output. Everything the loop needs is copied into locals first, so that
  // the stores through `out` cannot make the compiler load it again per line, which with the
  // 32-bit build's few registers it otherwise does for every value.
  FLATCSV_SHUFFLE_TARGET char* apply_lines(const char* in, std::size_t in_stride, char* out,
                                           std::size_t out_size, std::size_t lines) const {
    __m128i mask[kSteps], constant[kSteps];
    std::size_t from[kSteps], to[kSteps];
    for (std::size_t i = 0; i < kSteps; ++i) {
      mask[i] = mask_[i];
      constant[i] = constant_[i];
      from[i] = from_[i];
      to[i] = to_[i];
    }
    const char* const end = in + lines * in_stride;
    for (; in != end; in += in_stride, out += out_size) {
      for (std::size_t i = 0; i < kSteps; ++i)
        ByteShuffle::apply_step(in, out, from[i], to[i], mask[i], constant[i]);
    }
    return out;
  }

 private:
  __m128i mask_[kSteps];
  __m128i constant_[kSteps];
  std::size_t from_[kSteps];
  std::size_t to_[kSteps];
#else
  explicit FixedShuffle(const ByteShuffle& shuffle) : shuffle_(shuffle) {}
  void apply(const char* in, char* out) const { shuffle_.apply_portable(in, out); }
  char* apply_lines(const char* in, std::size_t in_stride, char* out, std::size_t out_size,
                    std::size_t lines) const {
    for (; lines > 0; --lines, in += in_stride, out += out_size) apply(in, out);
    return out;
  }

 private:
  const ByteShuffle& shuffle_;
#endif
};

template <>
class FixedShuffle<0> {
 public:
  using ScanMask = ByteMask;
  explicit FixedShuffle(const ByteShuffle& shuffle)
      : begin_(shuffle.begin()), end_(shuffle.end()) {}
  FLATCSV_SHUFFLE_TARGET void apply(const char* in, char* out) const {
    ByteShuffle::apply(begin_, end_, in, out);
  }
  FLATCSV_SHUFFLE_TARGET char* apply_lines(const char* in, std::size_t in_stride, char* out,
                                           std::size_t out_size, std::size_t lines) const {
    const ByteShuffle::Step* const begin = begin_;
    const ByteShuffle::Step* const end = end_;
    for (; lines > 0; --lines, in += in_stride, out += out_size)
      ByteShuffle::apply(begin, end, in, out);
    return out;
  }

 private:
  const ByteShuffle::Step* begin_;
  const ByteShuffle::Step* end_;
};

// The same for a WideShuffle: FixedWideShuffle<kSteps> holds exactly kSteps steps in values of
// its own, FixedWideShuffle<0> any number from the WideShuffle's memory. Only where
// has_wide_byte_shuffle().
template <std::size_t kSteps>
class FixedWideShuffle {
 public:
  using ScanMask = Avx2ByteMask;
#if FLATCSV_HAVE_SSSE3
  FLATCSV_WIDE_SHUFFLE_TARGET explicit FixedWideShuffle(const WideShuffle& shuffle) {
    const WideShuffle::Step* step = shuffle.begin();
    for (std::size_t i = 0; i < kSteps; ++i, ++step) {
      mask_[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(step->mask));
      constant_[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(step->constant));
      low_[i] = step->from[0];
      high_[i] = step->from[1];
      to_[i] = step->to;
    }
  }

  FLATCSV_WIDE_SHUFFLE_TARGET void apply(const char* in, char* out) const {
    for (std::size_t i = 0; i < kSteps; ++i)
      WideShuffle::apply_step(in, out, low_[i], high_[i], to_[i], mask_[i], constant_[i]);
  }

  // As FixedShuffle's apply_lines().
  FLATCSV_WIDE_SHUFFLE_TARGET char* apply_lines(const char* in, std::size_t in_stride, char* out,
                                                std::size_t out_size, std::size_t lines) const {
    __m256i mask[kSteps], constant[kSteps];
    std::uint32_t low[kSteps], high[kSteps], to[kSteps];
    for (std::size_t i = 0; i < kSteps; ++i) {
      mask[i] = mask_[i];
      constant[i] = constant_[i];
      low[i] = low_[i];
      high[i] = high_[i];
      to[i] = to_[i];
    }
    const char* const end = in + lines * in_stride;
    for (; in != end; in += in_stride, out += out_size) {
      for (std::size_t i = 0; i < kSteps; ++i)
        WideShuffle::apply_step(in, out, low[i], high[i], to[i], mask[i], constant[i]);
    }
    return out;
  }

 private:
  __m256i mask_[kSteps];
  __m256i constant_[kSteps];
  std::uint32_t low_[kSteps];
  std::uint32_t high_[kSteps];
  std::uint32_t to_[kSteps];
#else
  explicit FixedWideShuffle(const WideShuffle& shuffle) : shuffle_(shuffle) {}
  void apply(const char* in, char* out) const { shuffle_.apply_portable(in, out); }
  char* apply_lines(const char* in, std::size_t in_stride, char* out, std::size_t out_size,
                    std::size_t lines) const {
    for (; lines > 0; --lines, in += in_stride, out += out_size) apply(in, out);
    return out;
  }

 private:
  const WideShuffle& shuffle_;
#endif
};

template <>
class FixedWideShuffle<0> {
 public:
  using ScanMask = Avx2ByteMask;
  explicit FixedWideShuffle(const WideShuffle& shuffle)
      : begin_(shuffle.begin()), end_(shuffle.end()) {}
  FLATCSV_WIDE_SHUFFLE_TARGET void apply(const char* in, char* out) const {
    WideShuffle::apply(begin_, end_, in, out);
  }
  FLATCSV_WIDE_SHUFFLE_TARGET char* apply_lines(const char* in, std::size_t in_stride, char* out,
                                                std::size_t out_size, std::size_t lines) const {
    const WideShuffle::Step* const begin = begin_;
    const WideShuffle::Step* const end = end_;
    for (; lines > 0; --lines, in += in_stride, out += out_size)
      WideShuffle::apply(begin, end, in, out);
    return out;
  }

 private:
  const WideShuffle::Step* begin_;
  const WideShuffle::Step* end_;
};

}  // namespace flat::platform

#endif  // FLATCSV_PLATFORM_BYTE_SHUFFLE_H_
