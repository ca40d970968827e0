// The byte scans, written once over the kernel set's Vec (32 bytes) and compiled in each set's
// namespace and region (no include guard: see target.h).
//
// Scans that walk a range read the whole 32-byte chunks at multiples of 32, from the one that
// holds the range's start to the one that holds its last byte: the memory from the start
// rounded down to a multiple of 32 up to the end plus 32 must be readable (the line reader's
// buffers start on a page and keep that much padding), whatever it holds outside the range. The
// scans from a line's own start (count_unless, any_of, any_special) read up to 64 bytes past
// their end.

struct Bytes {
  static constexpr std::size_t kWidth = 32;
  static constexpr std::size_t kReadPast = 2 * kWidth;
  static constexpr std::size_t kWritePast = 0;

  FLATCSV_INLINE static std::uint32_t equal(const char* p, char byte) {
    return (Vec::load(p) == Vec::splat(byte)).bitmask();
  }

  // Whether p[0, 64) holds `byte`: for skipping fast over bytes that hold none.
  FLATCSV_INLINE static bool any_equal(const char* p, char byte) {
    const Vec pattern = Vec::splat(byte);
    return ((Vec::load(p) == pattern) | (Vec::load(p + kWidth) == pattern)).any();
  }

  // The bits of the first n < 32 bytes (all 32 for n = 32).
  FLATCSV_INLINE static std::uint32_t first(std::size_t n) {
    return n >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1;
  }

  // How many bytes of the whole chunks of p[0, n) are those where `matches(chunk)` is set, each
  // chunk also given to `look(chunk)`; moves p and n past them, to the tail of fewer than kWidth
  // bytes. Where the vector has byte lanes, each lane counts its matches for up to 255 chunks
  // before the lanes are summed; otherwise each chunk's matches are counted from its bitmask.
  template <typename Matches, typename Look>
  FLATCSV_INLINE static std::size_t count_chunks(const char*& p, std::size_t& n,
                                                 const Matches& matches, const Look& look) {
    std::size_t total = 0;
    if constexpr (Vec::kByteLanes) {
      while (n >= kWidth) {
        const std::size_t chunks = n / kWidth < 255 ? n / kWidth : 255;
        Vec lanes = Vec::zero();
        for (std::size_t i = 0; i < chunks; ++i, p += kWidth) {
          const Vec bytes = Vec::load(p);
          lanes = Vec::sub_bytes(lanes, matches(bytes));
          look(bytes);
        }
        total += lanes.sum_bytes();
        n -= chunks * kWidth;
      }
    } else {
      for (; n >= kWidth; n -= kWidth, p += kWidth) {
        const Vec bytes = Vec::load(p);
        total += static_cast<std::size_t>(std::popcount(matches(bytes).bitmask()));
        look(bytes);
      }
    }
    return total;
  }

  // How many bytes of p[0, n) are `byte`, or kMetOther where any of them is `other`.
  FLATCSV_INLINE static std::size_t count_unless(const char* p, std::size_t n, char byte,
                                                 char other) {
    const Vec pattern = Vec::splat(byte), stop = Vec::splat(other);
    Vec met = Vec::zero();
    std::size_t total = count_chunks(
        p, n, [&](const Vec& bytes) { return bytes == pattern; },
        [&](const Vec& bytes) { met = met | (bytes == stop); });
    std::uint32_t tail_met = 0;
    if (n > 0) {
      const Vec bytes = Vec::load(p);
      total += static_cast<std::size_t>(std::popcount((bytes == pattern).bitmask() & first(n)));
      tail_met = (bytes == stop).bitmask() & first(n);
    }
    return met.any() || tail_met != 0 ? kMetOther : total;
  }

  // How many bytes of p[0, n) are `a` or `b`.
  FLATCSV_INLINE static std::size_t count_either(const char* p, std::size_t n, char a, char b) {
    const Vec pa = Vec::splat(a), pb = Vec::splat(b);
    const auto matches = [&](const Vec& bytes) { return (bytes == pa) | (bytes == pb); };
    std::size_t total = count_chunks(p, n, matches, [](const Vec&) {});
    if (n > 0)
      total += static_cast<std::size_t>(std::popcount(matches(Vec::load(p)).bitmask() & first(n)));
    return total;
  }

  // Whether any byte of p[0, n) is a, b or c.
  FLATCSV_INLINE static bool any_of(const char* p, std::size_t n, char a, char b, char c) {
    const Vec pa = Vec::splat(a), pb = Vec::splat(b), pc = Vec::splat(c);
    const auto matches = [&](const char* at) {
      const Vec bytes = Vec::load(at);
      return (bytes == pa) | (bytes == pb) | (bytes == pc);
    };
    for (; n >= kWidth; n -= kWidth, p += kWidth)
      if (matches(p).any()) return true;
    return n > 0 && (matches(p).bitmask() & first(n)) != 0;
  }

  // Whether p[0, n) holds a byte that asks for quotes: a double quote, `separator` (the first
  // byte of the separator), a CR or a LF. In text (kText) the lines are those of the range, whose
  // LFs end them, and a CR that an LF follows belongs to a line end: neither is data, and only a
  // CR that no LF follows asks for quotes (p[n] is read too). In fixed-length records every byte
  // is data, and every CR and LF asks for them.
  template <bool kText>
  FLATCSV_INLINE static bool any_special(const char* p, std::size_t n, char separator) {
    const Vec quote = Vec::splat('"'), sep = Vec::splat(separator), cr = Vec::splat('\r'),
              lf = Vec::splat('\n');
    const auto matches = [&](const char* at) {
      const Vec bytes = Vec::load(at);
      if constexpr (kText) {
        const Vec lone_cr = Vec::and_not(bytes == cr, Vec::load(at + 1) == lf);
        return (bytes == quote) | (bytes == sep) | lone_cr;
      } else {
        return (bytes == quote) | (bytes == sep) | (bytes == cr) | (bytes == lf);
      }
    };
    Vec found = Vec::zero();
    for (; n >= kWidth; n -= kWidth, p += kWidth) found = found | matches(p);
    return found.any() || (n > 0 && (matches(p).bitmask() & first(n)) != 0);
  }

  // Whether any byte of p[0, n) is 0x80 or above: no ASCII. The top bit of every byte that is
  // set shows in the vector's bitmask, whatever the set.
  FLATCSV_INLINE static bool any_high(const char* p, std::size_t n) {
    Vec found = Vec::zero();
    for (; n >= kWidth; n -= kWidth, p += kWidth) found = found | Vec::load(p);
    return found.any() || (n > 0 && (Vec::load(p).bitmask() & first(n)) != 0);
  }

  // The bytes of p[0, 32) that are blanks (spaces and tabs).
  FLATCSV_INLINE static std::uint32_t blanks(const char* p) {
    const Vec bytes = Vec::load(p);
    return ((bytes == Vec::splat(' ')) | (bytes == Vec::splat('\t'))).bitmask();
  }
};

// The bytes from the chunk boundary at or before `from` to `from`.
FLATCSV_INLINE std::size_t chunk_skip(const char* from) {
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(from) % Bytes::kWidth);
}

// The bytes that a scan for line ends looks for, by kind of text: a line ends at Ends::kEnd or
// Ends::kEndToo, and where Ends::kStops the input stops at the first Ends::kStop (the line reader
// defines them: io/framing.h). Known when the scan is compiled, so that each test is one compare.
template <typename Ends>
struct LineEndBytes {
  FLATCSV_INLINE std::uint32_t ends(const char* chunk) const {
    if constexpr (Ends::kEnd == Ends::kEndToo)
      return Bytes::equal(chunk, Ends::kEnd);
    else
      return Bytes::equal(chunk, Ends::kEnd) | Bytes::equal(chunk, Ends::kEndToo);
  }
  FLATCSV_INLINE std::uint32_t stops(const char* chunk) const {
    if constexpr (Ends::kStops)
      return Bytes::equal(chunk, Ends::kStop);
    else
      return 0;
  }
  // Whether p[0, 64) holds none of them.
  FLATCSV_INLINE bool none_in_two(const char* p) const {
    bool none = !Bytes::any_equal(p, Ends::kEnd);
    if constexpr (Ends::kEnd != Ends::kEndToo) none = none && !Bytes::any_equal(p, Ends::kEndToo);
    if constexpr (Ends::kStops) none = none && !Bytes::any_equal(p, Ends::kStop);
    return none;
  }
};

// The same for bytes known only when the scan runs: a line ends at `end`, and the input stops at
// `stop` (which may be `end` again, for a scan that has no stop).
struct RuntimeLineEndBytes {
  char end, stop;
  FLATCSV_INLINE std::uint32_t ends(const char* chunk) const { return Bytes::equal(chunk, end); }
  FLATCSV_INLINE std::uint32_t stops(const char* chunk) const {
    return stop == end ? 0 : Bytes::equal(chunk, stop);
  }
  FLATCSV_INLINE bool none_in_two(const char* p) const {
    return !Bytes::any_equal(p, end) && !Bytes::any_equal(p, stop);
  }
};

// The first line end or stop in [from, end), or end when there is none.
template <typename EndBytes>
FLATCSV_INLINE const char* find_line_end(const char* from, const char* end, const EndBytes& bytes) {
  constexpr std::size_t kWidth = Bytes::kWidth;
  if (from >= end) return end;
  const auto ends_at = [&bytes](const char* chunk) { return bytes.ends(chunk) | bytes.stops(chunk); };
  const std::size_t skip = chunk_skip(from);
  const char* chunk = from - skip;
  std::uint32_t mask = ends_at(chunk) & ~std::uint32_t{0} << skip;
  for (chunk += kWidth; mask == 0; chunk += kWidth) {
    if (chunk >= end) return end;
    // Two chunks at a time where they hold neither, which is nearly everywhere.
    while (end - chunk > static_cast<std::ptrdiff_t>(kWidth) && bytes.none_in_two(chunk))
      chunk += 2 * kWidth;
    if (chunk >= end) return end;
    mask = ends_at(chunk);
  }
  // The match may lie in the bytes past end that the last chunk read.
  const char* at = chunk - kWidth + static_cast<unsigned>(std::countr_zero(mask));
  return at < end ? at : end;
}

// The line ends of [from, end) that come before its first stop, one after the other, all those
// of a chunk from one comparison.
template <typename EndBytes>
class LineEnds {
 public:
  FLATCSV_INLINE LineEnds(const char* from, const char* end, EndBytes bytes = {})
      : end_(end), bytes_(bytes) {
    if (from >= end) {
      chunk_ = end;
      return;
    }
    const std::size_t skip = chunk_skip(from);
    chunk_ = from - skip;
    load(~std::uint32_t{0} << skip);
  }

  // The next line end, or nullptr when none is left.
  FLATCSV_INLINE const char* next() {
    while (mask_ == 0) {
      if (last_) return nullptr;
      chunk_ += Bytes::kWidth;
      load(~std::uint32_t{0});
    }
    const char* lf = chunk_ + static_cast<unsigned>(std::countr_zero(mask_));
    mask_ &= mask_ - 1;
    return lf;
  }

  // Once next() has given nullptr: where the search ended, at the first stop or at end.
  const char* stop() const { return end_; }

 private:
  // The line ends of the chunk at chunk_, of the bytes that `keep` has; the last chunk loses the
  // bytes past end, so that no line end found needs checking, and a stop makes its chunk the
  // last, ending the range there.
  FLATCSV_INLINE void load(std::uint32_t keep) {
    mask_ = bytes_.ends(chunk_) & keep;
    if (const std::uint32_t stop = bytes_.stops(chunk_) & keep; stop != 0) {
      const char* at = chunk_ + static_cast<unsigned>(std::countr_zero(stop));
      if (at < end_) end_ = at;
    }
    const auto left = static_cast<std::size_t>(end_ - chunk_);
    last_ = left <= Bytes::kWidth;
    if (last_) mask_ &= left == 0 ? 0 : ~std::uint32_t{0} >> (Bytes::kWidth - left);
  }

  const char* chunk_;
  const char* end_;
  EndBytes bytes_;
  std::uint32_t mask_ = 0;  // the line ends of the chunk that are still to come
  bool last_ = true;        // the chunk holds end_ - 1, or end_ is its first byte
};

// Calls check(p) for the last byte of each of the `lines` strides from `from`, four at a time.
template <typename Check>
FLATCSV_INLINE void each_stride_end(const char* from, std::size_t stride, std::size_t lines,
                                    Check&& check) {
  const char* at = from + stride - 1;
  std::size_t i = 0;
  for (; i + 4 <= lines; i += 4, at += 4 * stride) {
    check(at);
    check(at + stride);
    check(at + 2 * stride);
    check(at + 3 * stride);
  }
  for (; i < lines; ++i, at += stride) check(at);
}

// Whether [from, from + lines * stride) holds `lines` text lines of one length: an LF at the end
// of every `stride` bytes, and none elsewhere; with `no_cr` also no CR just before any of them
// (the line end is then an LF alone), for a stride of at least 2; and no `stop` (the byte that
// ends the input) anywhere. Every line end is looked at by its place, and the LFs of the whole
// range are counted; no branch depends on the data but the answer.
FLATCSV_INLINE bool same_length_lines(const char* from, std::size_t stride, std::size_t lines,
                                      bool no_cr, char stop) {
  unsigned wrong = 0;
  if (no_cr) {
    // In the two bytes that end a line, x is 0 only for CR LF, below 256 only for an LF after
    // some byte, and 256 for a VT after a CR: (x - 1) | x is below 256 exactly for an LF after a
    // byte that is no CR.
    each_stride_end(from, stride, lines, [&wrong](const char* lf) {
      std::uint16_t pair;
      std::memcpy(&pair, lf - 1, 2);
      if constexpr (std::endian::native != std::endian::little)
        pair = static_cast<std::uint16_t>(pair >> 8 | pair << 8);
      const unsigned x = pair ^ 0x0a0du;
      wrong |= ((x - 1) | x) >> 8;
    });
  } else {
    each_stride_end(from, stride, lines, [&wrong](const char* lf) {
      wrong |= static_cast<unsigned char>(*lf) ^ unsigned { '\n' };
    });
  }
  return wrong == 0 && Bytes::count_unless(from, lines * stride, '\n', stop) == lines;
}
