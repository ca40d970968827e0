// Rearranging the bytes of a line into an output line by a plan fixed in advance: for the records
// of fixed-width files whose every field has a fixed place in the line and in the output, each 16
// (or 32) output bytes, fields, separators and line end alike, come from one shuffle of 16-byte
// windows of the input and one store. This is the plan's data, built once per layout on any
// processor; the kernel sets apply it (generic/shuffle.h).
#ifndef FLATCSV_SIMD_SHUFFLE_H_
#define FLATCSV_SIMD_SHUFFLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace flat::simd {

// Output byte j (of source.size(), which constant.size() equals) is constant[j], or'ed with input
// byte source[j] where that is not kNone.
struct ShufflePlan {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> source;
  std::vector<char> constant;
};

// Where one step reads and writes: the 16-byte windows of the input at from[0] (and, for a
// 32-byte step, from[1] for its high half) and the output at `to`.
struct StepPlace {
  std::uint32_t from[2];
  std::uint32_t to;
};

// Memory for steps at their alignment, asked for explicitly: a vector's would be placed at the
// alignment that the compiler expects of the heap, which 32-bit Windows heaps do not give.
template <typename Step>
struct AlignedSteps {
  struct Free {
    void operator()(Step* steps) const {
      ::operator delete[](steps, std::align_val_t{alignof(Step)});
    }
  };
  using Pointer = std::unique_ptr<Step[], Free>;
  static Pointer allocate(std::size_t count) {
    return Pointer(static_cast<Step*>(
        ::operator new[](count * sizeof(Step), std::align_val_t{alignof(Step)})));
  }
};

// The steps of a shuffle, in memory at their alignment, in ascending order of where they write.
template <typename Step>
class StepList {
 public:
  std::size_t steps() const { return size_; }
  const Step* begin() const { return steps_.get(); }
  const Step* end() const { return steps_.get() + size_; }

 protected:
  // Room for `count` steps, which the shuffle then writes.
  Step* allocate(std::size_t count) {
    steps_ = AlignedSteps<Step>::allocate(count);
    size_ = count;
    return steps_.get();
  }

 private:
  typename AlignedSteps<Step>::Pointer steps_;
  std::size_t size_ = 0;
};

// One step: the 16 (or 32) output bytes at `at.to` from the input windows at `at.from`, the
// mask giving the byte to take for each (its top bit set for none, as PSHUFB reads it), or'ed
// with `constant`.
template <std::size_t kBytes>
struct ShuffleStep {
  alignas(kBytes) std::uint8_t mask[kBytes];
  alignas(kBytes) std::uint8_t constant[kBytes];
  StepPlace at;
};

// Steps of 16 output bytes. Each writes its 16 bytes whole, and the bytes past what it is meant
// for are overwritten by the steps after it.
class ByteShuffle : public StepList<ShuffleStep<16>> {
 public:
  using Step = ShuffleStep<16>;

  // Each step reads 16 bytes from its window's start, which lies at or before the highest source
  // that it takes, and the last one writes up to 15 bytes past the output's end.
  static constexpr std::size_t kReadPast = 16;
  static constexpr std::size_t kWritePast = 15;

  ByteShuffle() = default;
  explicit ByteShuffle(const ShufflePlan& plan);

  // Writes the plan's output at `out` from the line at `in`, one byte at a time, as every kernel
  // set's shuffle does: the reference that the tests hold them to.
  void apply_portable(const char* in, char* out) const;
};

// A ByteShuffle's steps two at a time, where the first of the two writes 16 bytes whole and the
// second follows it: 32 output bytes, the low 16 from one window of the input and the high 16
// from another. A step that has no such partner writes nothing meant in its high half. The same
// order and overlap as ByteShuffle's.
class WideShuffle : public StepList<ShuffleStep<32>> {
 public:
  using Step = ShuffleStep<32>;

  // The same reads as ByteShuffle's, and up to 31 bytes written past the output's end.
  static constexpr std::size_t kReadPast = ByteShuffle::kReadPast;
  static constexpr std::size_t kWritePast = 31;

  WideShuffle() = default;
  explicit WideShuffle(const ByteShuffle& shuffle);

  void apply_portable(const char* in, char* out) const;
};

}  // namespace flat::simd

#endif  // FLATCSV_SIMD_SHUFFLE_H_
