// The portable kernel set's vector: 32 bytes in four 64-bit words, for any processor. Included
// inside namespace flat::simd::portable (no include guard: see target.h).
//
// A Vec holds any bytes; the compares give 0x80 in each byte that matches and 0 elsewhere, and
// bitmask() gathers the top bit of each byte, byte i to bit i, so that it also gives the bytes
// of the data that are 0x80 or above.

struct Vec {
  static constexpr std::size_t kWords = 4;
  std::uint64_t w[kWords];

  static Vec load(const char* p) {
    Vec v;
    std::memcpy(v.w, p, sizeof v.w);
    return v;
  }
  static Vec zero() { return {{0, 0, 0, 0}}; }
  static Vec splat(char byte) {
    const std::uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(byte);
    return {{pattern, pattern, pattern, pattern}};
  }

  // 0x80 in exactly the bytes where this and b are equal: no carry crosses a byte.
  Vec operator==(const Vec& b) const {
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
    Vec r;
    for (std::size_t i = 0; i < kWords; ++i) {
      const std::uint64_t x = w[i] ^ b.w[i];
      r.w[i] = ~(((x & kLow7) + kLow7) | x | kLow7);
    }
    return r;
  }
  Vec operator|(const Vec& b) const {
    return {{w[0] | b.w[0], w[1] | b.w[1], w[2] | b.w[2], w[3] | b.w[3]}};
  }
  // a & ~b.
  static Vec and_not(const Vec& a, const Vec& b) {
    return {{a.w[0] & ~b.w[0], a.w[1] & ~b.w[1], a.w[2] & ~b.w[2], a.w[3] & ~b.w[3]}};
  }

  std::uint32_t bitmask() const {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
      const std::uint64_t top = w[i] & 0x8080808080808080ULL;
      std::uint32_t bits;
      if constexpr (std::endian::native == std::endian::little) {
        // The eight flags at bits 7, 15, ..., 63 gathered into bits 0 to 7: the multiplication
        // moves byte k's flag to bit 56 + k and adds nothing else there.
        bits = static_cast<std::uint32_t>(((top >> 7) * 0x0102040810204080ULL) >> 56);
      } else {
        bits = 0;
        for (std::size_t k = 0; k < 8; ++k)
          bits |= static_cast<std::uint32_t>((top >> (63 - 8 * k)) & 1) << k;
      }
      mask |= bits << (8 * i);
    }
    return mask;
  }
  bool any() const { return ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0; }

  // No byte lanes: a compare gives 0x80 flags, counted through bitmask().
  static constexpr bool kByteLanes = false;
  static Vec sub_bytes(const Vec& a, const Vec&) { return a; }
  std::size_t sum_bytes() const { return 0; }
};

// The shuffle of 16 output bytes from a 16-byte window of the input, byte by byte.
struct Shuffle16 {
  using Step = ByteShuffle::Step;
  using Reg = const Step*;
  static Reg mask(const Step& step) { return &step; }
  static Reg constant(const Step& step) { return &step; }
  static void apply(const char* in, char* out, const StepPlace& at, Reg step, Reg) {
    for (std::size_t j = 0; j < 16; ++j) {
      const std::uint8_t from = step->mask[j];
      unsigned byte = step->constant[j];
      if (from < 0x80) byte |= static_cast<unsigned char>(in[at.from[0] + (from & 15u)]);
      out[at.to + j] = static_cast<char>(byte);
    }
  }
};
