// The 16-byte shuffle step by PSHUFB: 16 output bytes from one 16-byte window of the input.
// Included by ssse3.cc, and by avx2.cc for its 16-byte steps, inside the set's namespace and
// target region (no include guard: see target.h).

struct Shuffle16 {
  using Step = ByteShuffle::Step;
  using Reg = __m128i;
  static Reg mask(const Step& step) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(step.mask));
  }
  static Reg constant(const Step& step) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(step.constant));
  }
  static void apply(const char* in, char* out, const StepPlace& at, Reg mask, Reg constant) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at.from[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at.to),
                     _mm_or_si128(_mm_shuffle_epi8(window, mask), constant));
  }
};
