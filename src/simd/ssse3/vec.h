// The SSSE3 kernel set's vector: 32 bytes in two SSE2 registers. Included by ssse3.cc inside
// the set's namespace and target region (no include guard: see target.h).

struct Vec {
  __m128i low, high;

  static Vec load(const char* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))};
  }
  static Vec zero() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
  static Vec splat(char byte) {
    const __m128i v = _mm_set1_epi8(byte);
    return {v, v};
  }
  Vec operator==(const Vec& b) const {
    return {_mm_cmpeq_epi8(low, b.low), _mm_cmpeq_epi8(high, b.high)};
  }
  Vec operator|(const Vec& b) const {
    return {_mm_or_si128(low, b.low), _mm_or_si128(high, b.high)};
  }
  static Vec and_not(const Vec& a, const Vec& b) {
    return {_mm_andnot_si128(b.low, a.low), _mm_andnot_si128(b.high, a.high)};
  }
  std::uint32_t bitmask() const {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
  }
  bool any() const { return _mm_movemask_epi8(_mm_or_si128(low, high)) != 0; }

  // Byte lanes: a compare gives 0xFF, so subtracting it counts one in each byte that matched.
  static constexpr bool kByteLanes = true;
  static Vec sub_bytes(const Vec& a, const Vec& b) {
    return {_mm_sub_epi8(a.low, b.low), _mm_sub_epi8(a.high, b.high)};
  }
  // The sum of every byte.
  std::size_t sum_bytes() const {
    const __m128i sums = _mm_add_epi64(_mm_sad_epu8(low, _mm_setzero_si128()),
                                       _mm_sad_epu8(high, _mm_setzero_si128()));
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
};
