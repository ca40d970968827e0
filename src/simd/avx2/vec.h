// The AVX2 kernel set's vector: 32 bytes in one register, and the 32-byte shuffle that takes its
// two halves from two 16-byte windows of the input (VPSHUFB shuffles each half by itself).
// Included inside the AVX2 set's namespace and target region (no include guard: see target.h).

struct Vec {
  __m256i v;

  static Vec load(const char* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
  static Vec zero() { return {_mm256_setzero_si256()}; }
  static Vec splat(char byte) { return {_mm256_set1_epi8(byte)}; }
  Vec operator==(const Vec& b) const { return {_mm256_cmpeq_epi8(v, b.v)}; }
  Vec operator|(const Vec& b) const { return {_mm256_or_si256(v, b.v)}; }
  static Vec and_not(const Vec& a, const Vec& b) { return {_mm256_andnot_si256(b.v, a.v)}; }
  std::uint32_t bitmask() const { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
  bool any() const { return _mm256_movemask_epi8(v) != 0; }

  // Byte lanes: a compare gives 0xFF, so subtracting it counts one in each byte that matched.
  static constexpr bool kByteLanes = true;
  static Vec sub_bytes(const Vec& a, const Vec& b) { return {_mm256_sub_epi8(a.v, b.v)}; }
  // The sum of every byte.
  std::size_t sum_bytes() const {
    const __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
           static_cast<std::size_t>(_mm_extract_epi16(halves, 4));
  }
};

struct Shuffle32 {
  using Step = WideShuffle::Step;
  using Reg = __m256i;
  static Reg mask(const Step& step) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(step.mask));
  }
  static Reg constant(const Step& step) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(step.constant));
  }
  static void apply(const char* in, char* out, const StepPlace& at, Reg mask, Reg constant) {
    const __m256i window = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at.from[0]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at.from[1])), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at.to),
                        _mm256_or_si256(_mm256_shuffle_epi8(window, mask), constant));
  }
};
