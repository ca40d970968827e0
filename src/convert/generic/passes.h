// The conversion's passes, written once and compiled for each kernel set, in a namespace and
// target region of its own (convert/generic/passes_of_set.h; no include guard: see
// simd/target.h), over that set's vectors and byte scans (simd/generic/scan.h): the passes over
// the buffered lines that cut each line by the plan (convert/plan.h) and write it into the
// output, and the writers of a single line.
//
// Short pieces are copied as one fixed-size chunk of 16 or 32 bytes whatever their size, and the
// output cursor then moves on by the piece's real size: what the chunk wrote past the piece is
// overwritten by the next piece. A fixed-size copy is a couple of register moves where a copy of
// a variable size is a library call. It relies on the padding that the line reader keeps
// readable past every line and the block writer keeps writable past its room.

// The line ends that the passes look for: those of text, or of EBCDIC text.
using TextEnds = LineEndBytes<io::TextLineEnds>;
template <bool kEbcdic>
using LineEndsOf = std::conditional_t<kEbcdic, LineEndBytes<io::EbcdicLineEnds>, TextEnds>;

struct ChunkCopy {
  static constexpr std::size_t kReadPast = 2 * kChunk;
  static constexpr std::size_t kWritePast = 2 * kChunk;
};

// Copies `size` bytes from `from` to `out` and returns the end of the copy.
FLATCSV_INLINE char* put(char* out, const char* from, std::size_t size) {
  if (size <= kChunk)
    std::memcpy(out, from, kChunk);
  else if (size <= 2 * kChunk)
    std::memcpy(out, from, 2 * kChunk);
  else
    std::memcpy(out, from, size);
  return out + size;
}

// Copies `size` bytes, at most the width that `copy` was chosen for.
FLATCSV_INLINE char* put_as(char* out, const char* from, std::size_t size, Copy copy) {
  switch (copy) {
    case Copy::chunk:
      std::memcpy(out, from, kChunk);
      break;
    case Copy::double_chunk:
      std::memcpy(out, from, 2 * kChunk);
      break;
    case Copy::bytes:
      std::memcpy(out, from, size);
      break;
  }
  return out + size;
}

// Output straight into the block writer's buffer, which has room for the whole line. Every piece
// must be followed by the padding.
struct BufferOut {
  char* at;
  FLATCSV_INLINE void bytes(const char* data, std::size_t size) { at = put(at, data, size); }
  FLATCSV_INLINE void byte(char c) { *at++ = c; }
  FLATCSV_INLINE void field(const char* data, std::size_t size, Copy copy) {
    at = put_as(at, data, size, copy);
  }
};

// Output through the block writer's append(), for a line too long to be gathered in one block;
// keeps the first failure.
struct AppendOut {
  io::BlockWriter* writer;
  Status* status;
  void bytes(const char* data, std::size_t size) {
    if (status->ok()) *status = writer->append(data, size);
  }
  void byte(char c) { bytes(&c, 1); }
  void field(const char* data, std::size_t size, Copy) { bytes(data, size); }
};

// Output appended to a string, for the header line, which is written once.
struct StringOut {
  std::string* text;
  void bytes(const char* data, std::size_t size) { text->append(data, size); }
  void byte(char c) { text->push_back(c); }
  void field(const char* data, std::size_t size, Copy) { bytes(data, size); }
};

// --- Trimming -------------------------------------------------------------------------------

// Narrows text[*begin, *end) to its part without leading and trailing blanks (ascii.h), byte by
// byte.
FLATCSV_INLINE void trim_bytes(const char* text, std::size_t* begin, std::size_t* end) {
  while (*end > *begin && is_blank(text[*end - 1])) --*end;
  while (*begin < *end && is_blank(text[*begin])) ++*begin;
}

struct WordTrim {
  // Reads up to 8 bytes past the field's end.
  static constexpr std::size_t kReadPast = 8;
  static constexpr std::size_t kWritePast = 0;
};

inline constexpr std::uint64_t kSpaces = 0x0101010101010101ULL * ' ';

FLATCSV_INLINE std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The bytes of a word that hold the first `n` bytes of memory, n < 8 (little end first).
FLATCSV_INLINE std::uint64_t first_bytes(std::size_t n) { return (std::uint64_t{1} << (8 * n)) - 1; }

// Where the bytes of text[begin, end) that are not spaces end, or begin if there are none. The
// words that end at `end` are looked at all, and the nearest one that is not all spaces kept,
// without a branch on the data: the number of words is the field's width over 8, the same on
// every line that holds the field whole. In a word XORed with spaces every space is a zero
// byte. Little-endian only.
FLATCSV_INLINE std::size_t end_of_non_spaces(const char* text, std::size_t begin, std::size_t end) {
  const std::size_t words = (end - begin) / 8;
  std::size_t at = end;
  for (std::size_t j = words; j-- > 0;) {
    const std::size_t word = end - 8 * (j + 1);
    if (load_word(text + word) != kSpaces) at = word;
  }
  if (at != end)
    return at + 8 - static_cast<std::size_t>(std::countl_zero(load_word(text + at) ^ kSpaces)) / 8;
  // All spaces but perhaps the bytes before the words; the bytes past them count as spaces.
  const std::uint64_t head =
      (load_word(text + begin) ^ kSpaces) & first_bytes(end - begin - 8 * words);
  return head == 0 ? begin
                   : begin + 8 - static_cast<std::size_t>(std::countl_zero(head)) / 8;
}

// Where the bytes of text[begin, end) that are not spaces begin, or end if there are none: as
// above, from the other end.
FLATCSV_INLINE std::size_t first_non_space(const char* text, std::size_t begin, std::size_t end) {
  const std::size_t words = (end - begin) / 8;
  std::size_t at = end;
  for (std::size_t j = words; j-- > 0;) {
    const std::size_t word = begin + 8 * j;
    if (load_word(text + word) != kSpaces) at = word;
  }
  if (at != end)
    return at + static_cast<std::size_t>(std::countr_zero(load_word(text + at) ^ kSpaces)) / 8;
  const std::size_t tail = begin + 8 * words;
  const std::uint64_t rest = (load_word(text + tail) ^ kSpaces) & first_bytes(end - tail);
  return rest == 0 ? end : tail + static_cast<std::size_t>(std::countr_zero(rest)) / 8;
}

// Narrows text[*begin, *end) of a line to its part without leading and trailing blanks. An end
// whose byte is above ' ', as the start of a left-aligned text or the end of a right-aligned
// number, needs no look; the other end is found a word at a time (padding is spaces), and only
// where a tab stands there does the rest go byte by byte.
FLATCSV_INLINE void trim_field(const char* text, std::size_t* begin, std::size_t* end) {
  if constexpr (std::endian::native != std::endian::little) {
    trim_bytes(text, begin, end);
  } else {
    std::size_t b = *begin, e = *end;
    if (b == e) return;
    if (static_cast<unsigned char>(text[e - 1]) <= ' ') e = end_of_non_spaces(text, b, e);
    if (b < e && static_cast<unsigned char>(text[b]) <= ' ') b = first_non_space(text, b, e);
    if (b < e && (text[b] == '\t' || text[e - 1] == '\t')) trim_bytes(text, &b, &e);
    *begin = b;
    *end = e;
  }
}

// --- Lines that ask for quotes -----------------------------------------------------------------

// Tells which lines of a pass hold a byte that `Test` looks for. The buffered data is looked at
// a window of many lines at a time: in a window without such a byte no line is looked at again.
// The lines of a window that holds one are looked at one by one.
template <typename Test>
class WindowScan {
 public:
  WindowScan(const char* end, Test test) : end_(end), test_(test) {}

  // Whether text[0, size), a line of the pass, holds such a byte; lines come in order.
  FLATCSV_INLINE bool holds(const char* text, std::size_t size) {
    const char* const line_end = text + size;
    if (line_end > known_to_) {
      // The next window, from the line on.
      const char* to = text + std::min(kWindow, static_cast<std::size_t>(end_ - text));
      if (to < line_end) to = line_end;
      clean_ = !test_(text, static_cast<std::size_t>(to - text));
      known_from_ = text;
      known_to_ = to;
    }
    return !clean_ && test_(text, size);
  }

  // Whether the lines in [from, from + size) hold no such byte: known at once inside a window
  // found clean.
  FLATCSV_INLINE bool clean(const char* from, std::size_t size) const {
    if (clean_ && from >= known_from_ && from + size <= known_to_) return true;
    return !test_(from, size);
  }

 private:
  static constexpr std::size_t kWindow = std::size_t{1} << 12;

  const char* end_;
  const char* known_from_ = nullptr;  // the window looked at last
  const char* known_to_ = nullptr;
  bool clean_ = false;                // that window holds no such byte
  Test test_;
};

// The bytes that may ask for quotes: a field that needs them holds a double quote, a CR, a LF or
// the separator's first byte. In text the line ends of the lines looked at are no data; in
// fixed-length records (kText false) every byte is.
template <bool kText>
struct QuoteBytes {
  char separator;
  FLATCSV_INLINE bool operator()(const char* text, std::size_t size) const {
    return Bytes::any_special<kText>(text, size, separator);
  }
};

// The separator's first byte, which a field that holds the separator holds.
FLATCSV_INLINE char quote_asking_separator(const Plan& plan) {
  return plan.separator.size() > 0 ? plan.separator.data()[0] : '"';
}

template <bool kText = true>
class QuoteScan : public WindowScan<QuoteBytes<kText>> {
 public:
  QuoteScan(const Plan& plan, const char* end)
      : WindowScan<QuoteBytes<kText>>(end, {quote_asking_separator(plan)}) {}
};

// --- Writing one line ------------------------------------------------------------------------

template <typename Out>
FLATCSV_INLINE void put_separator(const Plan& plan, Out& out) {
  if (plan.separator.size() == 1)
    out.byte(*plan.separator.data());
  else
    out.bytes(plan.separator.data(), plan.separator.size());
}

// Writes `field` between double quotes, each double quote in it doubled. `out` comes and goes by
// value, so that the output cursor stays in a register.
template <typename Out>
FLATCSV_INLINE Out put_quoted(std::string_view field, Out out) {
  out.byte(Quoting::kQuote);
  for (;;) {
    const void* found = std::memchr(field.data(), Quoting::kQuote, field.size());
    if (found == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - field.data());
    // The segment up to and with the quote, then the quote again.
    out.bytes(field.data(), at + 1);
    out.byte(Quoting::kQuote);
    field.remove_prefix(at + 1);
  }
  out.bytes(field.data(), field.size());
  out.byte(Quoting::kQuote);
  return out;
}

// Where the fields of a line lie: cut from a line of `size` bytes by the columns' bounds (the
// columns' own places where the line holds every fixed-width column whole), or as given.
// Each says how a field is copied too: a field cut by bytes is at most as wide as its column, a
// field of decoded text may be wider.
struct ByteCut {
  std::size_t size;
  bool whole_line;
  FLATCSV_INLINE Column::Bounds operator()(const Column& column, std::size_t) const {
    if (whole_line && !column.rest) return {column.start, column.start + column.width};
    return column.bounds(size);
  }
  FLATCSV_INLINE static Copy copy(const Column& column, std::size_t) { return column.copy; }
};
struct GivenCut {
  const Column::Bounds* bounds;  // one for each column
  FLATCSV_INLINE Column::Bounds operator()(const Column&, std::size_t i) const { return bounds[i]; }
  FLATCSV_INLINE static Copy copy(const Column&, std::size_t size) { return copy_for(size); }
};

// The field that comes first on a line with the record number: the number (or in the header
// line, its column's name), which a separator follows even where there are no columns.
struct LeadField {
  std::string_view text;            // the field alone, as quoting looks at it
  std::string_view with_separator;  // the field and the separator after it, as written unquoted
};

// The record number as that field.
FLATCSV_INLINE LeadField number_field(const RecordNumber& number) {
  return {number.digits(), {number.data(), number.size()}};
}

// The output line of any line, shaped by the options: the lead field (none if null), every
// field, where `cut` puts it, trimmed and quoted as kTrim and kQuote say, then the line end.
// `may_quote` says that a field may need quotes: a line without it is written as without
// quoting, save a lone empty field, which quoting keeps from leaving its line blank.
template <bool kTrim, bool kQuote, typename Cut, typename Out>
FLATCSV_INLINE Out write_shaped(const Plan& plan, const char* text, const Cut& cut,
                                bool may_quote, const LeadField* lead, Out out) {
  // The members are read once: as far as the compiler knows, any byte stored into the output
  // could change them.
  const Column* const columns = plan.columns.data();
  const std::size_t count = plan.columns.size();
  if (lead != nullptr) {
    if (kQuote && may_quote && plan.quoting.needs(lead->text, true)) {
      out = put_quoted(lead->text, out);
      put_separator(plan, out);
    } else {
      out.bytes(lead->with_separator.data(), lead->with_separator.size());
    }
  }
  const bool alone = count == 1 && lead == nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) put_separator(plan, out);
    const Column& column = columns[i];
    const Column::Bounds bounds = cut(column, i);
    std::size_t begin = bounds.begin, end = bounds.end;
    if constexpr (kTrim) trim_field(text, &begin, &end);
    const std::string_view field(text + begin, end - begin);
    if constexpr (kQuote) {
      if ((may_quote && plan.quoting.needs(field, i + 1 < count)) || (field.empty() && alone)) {
        out = put_quoted(field, out);
        continue;
      }
    }
    out.field(field.data(), field.size(), Cut::copy(column, field.size()));
  }
  out.bytes(plan.line_end.data(), plan.line_end.size());
  return out;
}

// write_shaped() with the options' kTrim and kQuote.
template <typename Cut, typename Out>
FLATCSV_INLINE Out write_shaped_by_options(const Plan& plan, const char* text, const Cut& cut,
                                           bool may_quote, const LeadField* lead, Out out) {
  if (plan.options.trim)
    return plan.options.quote ? write_shaped<true, true>(plan, text, cut, may_quote, lead, out)
                              : write_shaped<true, false>(plan, text, cut, may_quote, lead, out);
  return plan.options.quote ? write_shaped<false, true>(plan, text, cut, may_quote, lead, out)
                            : write_shaped<false, false>(plan, text, cut, may_quote, lead, out);
}

// The same for a line cut by its bytes, after its record number where `record_number` is not null.
template <typename Out>
FLATCSV_INLINE Out write_shaped_line(const Plan& plan, const char* text, std::size_t size,
                                     bool may_quote, const RecordNumber* record_number, Out out) {
  const LeadField lead = record_number != nullptr ? number_field(*record_number) : LeadField{};
  return write_shaped_by_options(plan, text, ByteCut{size, size >= plan.whole_line_length},
                                 may_quote, record_number != nullptr ? &lead : nullptr, out);
}

// --- Lines that are not their own UTF-8 ------------------------------------------------------

// The lines that hold a byte of 0x80 or above, and so are decoded or checked before they are
// cut.
struct HighBytes {
  FLATCSV_INLINE bool operator()(const char* text, std::size_t size) const {
    return Bytes::any_high(text, size);
  }
};

class HighScan : public WindowScan<HighBytes> {
 public:
  explicit HighScan(const char* end) : WindowScan(end, {}) {}
};

// Whether a line must be decoded (or checked) before it is cut: it is not its own UTF-8 (every
// record of a copybook).
FLATCSV_INLINE bool needs_decoding(const Plan& plan, HighScan& high, const char* text,
                                   std::size_t size) {
  return plan.decode_every_line || (plan.options.encoding != nullptr && high.holds(text, size));
}

// The output line of a line that is not its own UTF-8: decoded or checked, then cut where the
// decoding says (convert/transcode.h); a copybook's record decoded field by field by its types
// (convert/typed_fields.h). Counts the record number as write_copied_line() does. False, with
// nothing written or counted, when the line cannot be converted.
template <typename Out>
bool write_transcoded(const Plan& plan, const char* text, std::size_t size, LineState& state,
                      Out& out) {
  const char* cut_text = plan.field_types.empty() ? cut_transcoded(plan, text, size, state)
                                                  : cut_typed(plan, text, size, state);
  if (cut_text == nullptr) return false;
  if (plan.options.record_number) state.record_number.increment();
  const LeadField record_number = number_field(state.record_number);
  // Decoded text is looked at field by field for what asks for quotes.
  out = write_shaped_by_options(plan, cut_text, GivenCut{state.scratch.bounds.data()},
                                plan.options.quote,
                                plan.options.record_number ? &record_number : nullptr, out);
  return true;
}

// The same into the output block, out of line: the way of the few lines that take it is written
// once, not into every pass. Returns the end of the output, or nullptr.
__attribute__((noinline)) inline char* write_transcoded_line(const Plan& plan, const char* text,
                                                             std::size_t size, LineState& state,
                                                             char* out) {
  BufferOut written{out};
  return write_transcoded(plan, text, size, state, written) ? written.at : nullptr;
}

// Copies the field of `column` from a line of `size` bytes that holds it whole.
FLATCSV_INLINE char* put_whole(char* out, const char* text, std::size_t size, const Column& column) {
  const char* from = text + column.start;
  if (column.rest) return put(out, from, size - column.start);
  return put_as(out, from, column.width, column.copy);
}

// Any line without options that shape it, field after field: each field cut short where the line
// ends first.
FLATCSV_INLINE char* write_fields(const Plan& plan, const char* text, std::size_t size, char* out) {
  const Column* column = plan.columns.data();
  const Column* const end = column + plan.columns.size();
  const char* separator = plan.separator.data();
  const std::size_t separator_size = plan.separator.size();
  if (size >= plan.whole_line_length) {
    for (; column != end; ++column) {
      out = put_whole(out, text, size, *column);
      out = put(out, separator, separator_size);
    }
  } else {
    for (; column != end; ++column) {
      const Column::Bounds bounds = column->bounds(size);
      out = put(out, text + bounds.begin, bounds.end - bounds.begin);
      out = put(out, separator, separator_size);
    }
  }
  // The separator after the last field gives way to the line end.
  if (!plan.columns.empty()) out -= separator_size;
  return put(out, plan.line_end.data(), plan.line_end.size());
}

// A line that holds every column whole, each field one fixed-size copy into its fixed place: no
// branch per column, and no field waits for the one before it. Four places at a time, then the
// rest one by one.
template <WholeLinePath kPath>
FLATCSV_INLINE char* write_placed(const Plan& plan, const char* text, char* out) {
  constexpr std::size_t kCopy = kPath == WholeLinePath::chunks ? kChunk : 2 * kChunk;
  const char byte = plan.separator_byte;
  const Place* place = plan.places.data();
  const Place* const end = place + plan.places.size();
  const auto copy = [text, out, byte](const Place& field) {
    // The offsets are read before the first store, which might change them as far as the
    // compiler knows.
    const std::size_t from = field.from, to = field.to, after = field.separator_at;
    std::memcpy(out + to, text + from, kCopy);
    out[after] = byte;
  };
  for (; end - place >= 4; place += 4) {
    copy(place[0]);
    copy(place[1]);
    copy(place[2]);
    copy(place[3]);
  }
  for (; place != end; ++place) copy(*place);
  return put(out + plan.line_end_at, plan.line_end.data(), plan.line_end.size());
}

struct VectorTrim {
  // The 32 bytes from a field's start are compared at once, and 32 bytes copied from its first
  // kept byte: at most 63 bytes past the end of a field at most 32 wide.
  static constexpr std::size_t kReadPast = 63;
  static constexpr std::size_t kWritePast = 2 * kChunk;
};

// A line that holds every column whole, each field at most 32 bytes wide, trimmed: the blanks of
// each field found by one 32-byte compare, and its kept bytes copied as one 32-byte chunk. The
// loop of write_shaped() without its tests per field.
FLATCSV_INLINE char* write_trimmed(const Plan& plan, const char* text, char* out) {
  const Place* place = plan.places.data();
  const Place* const last = place + plan.places.size();
  const char separator = plan.separator_byte;
  for (;;) {
    const std::size_t from = place->from;
    const std::uint32_t kept = ~Bytes::blanks(text + from) & place->width_mask;
    // The first kept byte and the one past the last; none kept gives 32 and 0.
    const auto first = static_cast<std::size_t>(std::countr_zero(kept));
    const std::size_t after = 32 - static_cast<std::size_t>(std::countl_zero(kept));
    std::memcpy(out, text + from + (first & 31), 2 * kChunk);
    out += after > first ? after - first : 0;
    if (++place == last) break;
    *out++ = separator;
  }
  return put(out, plan.line_end.data(), plan.line_end.size());
}

// The output line of a line whose fields are copied as its bytes (a line that needs no decoding):
// the record number (counted here), then the fields, then the line end. kPath is the plan's way
// with whole lines (by_field for none); `may_quote` says that the line holds a byte that asks
// for quotes.
template <WholeLinePath kPath, bool kRecordNumber>
FLATCSV_INLINE char* write_copied_line(const Plan& plan, const char* text, std::size_t size,
                                       bool may_quote, LineState& state, char* out) {
  if constexpr (kRecordNumber) state.record_number.increment();
  const bool whole_line = kPath != WholeLinePath::by_field && size >= plan.whole_line_length;
  if (may_quote || plan.every_line_shaped ||
      (plan.options.trim && !(kPath == WholeLinePath::trimmed && whole_line))) {
    return write_shaped_line(plan, text, size, may_quote || plan.every_line_shaped,
                             kRecordNumber ? &state.record_number : nullptr, BufferOut{out})
        .at;
  }
  if constexpr (kRecordNumber)
    out = put(out, state.record_number.data(), state.record_number.size());
  if constexpr (kPath == WholeLinePath::chunks || kPath == WholeLinePath::double_chunks) {
    if (whole_line) return write_placed<kPath>(plan, text, out);
  }
  if constexpr (kPath == WholeLinePath::trimmed) {
    if (whole_line) return write_trimmed(plan, text, out);
  }
  return write_fields(plan, text, size, out);
}

// --- Passes over the buffered lines ----------------------------------------------------------

// The lines of a run that are checked and cut at a time, and the lines after a run's failed
// check before the next run is tried.
inline constexpr std::size_t kRunGroup = 32;
inline constexpr std::size_t kRunRetry = 64;

// The text lines of `batch`, one after the other.
template <bool kEbcdic, WholeLinePath kPath, bool kRecordNumber>
char* pass(const Plan& plan, io::LineBatch& batch, LineState& state, char* out, char* const limit) {
  const char* line = batch.line;
  const char* refused = nullptr;  // the line end of the line that found no room
  LineEnds<LineEndsOf<kEbcdic>> ends(batch.scan, batch.end);
  QuoteScan<> scan(plan, batch.end);
  HighScan high(batch.end);
  const bool look = plan.look_for_quotes;
  for (const char* lf; (lf = ends.next()) != nullptr; line = lf + 1) {
    const std::size_t size = io::LineReader::text_size(line, lf);
    if (static_cast<std::size_t>(limit - out) < plan.bound(size)) {
      refused = lf;
      break;
    }
    if (needs_decoding(plan, high, line, size)) {
      char* const end = write_transcoded_line(plan, line, size, state, out);
      if (end == nullptr) {
        refused = lf;
        break;
      }
      ++state.lines;
      out = end;
      continue;
    }
    ++state.lines;
    out = write_copied_line<kPath, kRecordNumber>(plan, line, size, look && scan.holds(line, size),
                                                  state, out);
  }
  batch.line = line;
  batch.scan = refused != nullptr ? refused : ends.stop();
  return out;
}

// How a pass over runs writes whole lines: write(text, out) writes one and returns the end of
// what it wrote; write_lines(in, stride, out, lines) writes `lines` of them, `stride` bytes
// apart, one after the other.
template <typename Shuffle>
struct ShuffledLines {
  const Shuffle& shuffle;
  std::size_t size;  // of a whole line's output
  FLATCSV_INLINE char* write(const char* text, char* out) const {
    // The bytes read and written run into the line reader's and the block writer's padding.
    shuffle.apply(text, out);
    return out + size;
  }
  FLATCSV_INLINE char* write_lines(const char* in, std::size_t stride, char* out,
                                   std::size_t lines) const {
    return shuffle.apply_lines(in, stride, out, size, lines);
  }
};

template <WholeLinePath kPath>
struct PlacedLines {
  const Plan& plan;
  FLATCSV_INLINE char* write(const char* text, char* out) const {
    if constexpr (kPath == WholeLinePath::trimmed)
      return write_trimmed(plan, text, out);
    else
      return write_placed<kPath>(plan, text, out);
  }
  FLATCSV_INLINE char* write_lines(const char* in, std::size_t stride, char* out,
                                   std::size_t lines) const {
    for (; lines > 0; --lines, in += stride) out = write(in, out);
    return out;
  }
};

// The text lines of `batch`, the whole lines written by `whole_lines`.
//
// Records in fixed-width files nearly always have one length. Once two lines in a row have the
// same length and hold every column whole, the lines after them are taken as a run of that
// length, a group at a time: the group is checked first (same_length_lines() looks at every line
// end where it must be and counts the LFs, and a group that asks for quotes fails), then written
// at constant strides, with the room in the output checked once for the group. A group that
// fails the check goes the way of the other lines, and the next run is tried only kRunRetry
// lines later.
template <bool kRecordNumber, typename WholeLineWriter>
FLATCSV_INLINE char* pass_runs(const Plan& plan, io::LineBatch& batch, LineState& state, char* out,
                               char* const limit, const WholeLineWriter& whole_lines) {
  const char* line = batch.line;
  const char* const end = batch.end;
  const char* refused = nullptr;  // the LF of the line that found no room
  LineEnds<TextEnds> ends(batch.scan, end);
  QuoteScan<> scan(plan, end);
  HighScan high(end);
  const bool look = plan.look_for_quotes;
  const bool encoded = plan.options.encoding != nullptr;
  const bool runs = plan.tuning.runs;
  const std::size_t whole_line_length = plan.whole_line_length;
  const std::size_t fixed_bound = plan.fixed_bound;
  // The room of a line of a run.
  const std::size_t bound =
      kRecordNumber ? plan.whole_line_output + RecordNumber::kMaxDigits + plan.separator.size()
                    : plan.whole_line_output;
  std::size_t stride = 0;  // of the line before
  std::size_t wait = 0;    // lines before a run may be tried again
  for (const char* lf; (lf = ends.next()) != nullptr;) {
    if (static_cast<std::size_t>(limit - out) < fixed_bound) {
      refused = lf;
      break;
    }
    const char* const text = line;
    const std::size_t size = io::LineReader::text_size(text, lf);
    if (encoded && high.holds(text, size)) {
      // No column of these layouts takes the rest of a line: fixed_bound is room for any line.
      char* const written = write_transcoded_line(plan, text, size, state, out);
      if (written == nullptr) {
        refused = lf;
        break;
      }
      line = lf + 1;
      ++state.lines;
      out = written;
      stride = 0;
      continue;
    }
    const auto line_stride = static_cast<std::size_t>(lf + 1 - text);
    line = lf + 1;
    ++state.lines;
    const bool may_quote = look && scan.holds(text, size);
    if (size < whole_line_length || may_quote) {
      out = write_copied_line<WholeLinePath::by_field, kRecordNumber>(plan, text, size, may_quote,
                                                                      state, out);
      stride = 0;
      continue;
    }
    if constexpr (kRecordNumber) {
      state.record_number.increment();
      out = put(out, state.record_number.data(), state.record_number.size());
    }
    out = whole_lines.write(text, out);
    if (line_stride != stride || !runs) {
      stride = line_stride;
      continue;
    }
    if (wait > 0) {
      --wait;
      continue;
    }
    // A run of lines as long as these two. Whatever its line end, a line of the run holds every
    // column whole, and is cut the same, unless a CR before its LF would take the last byte that
    // a column needs.
    const bool no_cr = line_stride >= 2 && line_stride - 2 < whole_line_length;
    const char* const run = line;
    for (;;) {
      const std::size_t lines =
          std::min({kRunGroup, static_cast<std::size_t>(end - line) / line_stride,
                    static_cast<std::size_t>(limit - out) / bound});
      if (lines == 0) break;
      if (!same_length_lines(line, line_stride, lines, no_cr, io::kCtrlZ) ||
          (look && !scan.clean(line, lines * line_stride)) ||
          (encoded && !high.clean(line, lines * line_stride))) {
        wait = kRunRetry;
        break;
      }
      state.lines += lines;
      if constexpr (kRecordNumber) {
        for (std::size_t i = 0; i < lines; ++i, line += line_stride) {
          state.record_number.increment();
          out = put(out, state.record_number.data(), state.record_number.size());
          out = whole_lines.write(line, out);
        }
      } else {
        out = whole_lines.write_lines(line, line_stride, out, lines);
        line += lines * line_stride;
      }
    }
    // Where a run stopped, the search for line ends starts over.
    if (line != run) ends = LineEnds<TextEnds>(line, end);
  }
  batch.line = line;
  batch.scan = refused != nullptr ? refused : ends.stop();
  return out;
}

// The pass over runs of lines with the plan's shuffle, two steps at a time where the plan has
// them so.
template <bool kRecordNumber>
char* pass_shuffled(const Plan& plan, io::LineBatch& batch, LineState& state, char* out,
                    char* const limit) {
  const auto pass_with = [&](const auto& shuffle) {
    return pass_runs<kRecordNumber>(
        plan, batch, state, out, limit,
        ShuffledLines<std::decay_t<decltype(shuffle)>>{shuffle, plan.whole_line_output});
  };
  if constexpr (kWideSteps) {
    if (plan.wide_shuffle.steps() > 0)
      return with_fixed_steps<Shuffle32, 3>(plan.wide_shuffle, pass_with);
  }
  return with_fixed_steps<Shuffle16, 4>(plan.shuffle, pass_with);
}

// The variable-length records of `batch`, each after its descriptor words, whole records only:
// where the next one does not lie whole in the batch, or its words are impossible, the pass
// stops, and the line reader gives what comes there (the record, the end, or the fault).
template <WholeLinePath kPath, bool kRecordNumber>
char* pass_variable_records(const Plan& plan, io::LineBatch& batch, LineState& state, char* out,
                            char* const limit) {
  const char* line = batch.line;
  io::RecordCursor words = batch.words;
  const bool blocked = plan.framing.blocked;
  const bool look = plan.look_for_quotes;
  QuoteScan</*kText=*/false> scan(plan, batch.end);
  HighScan high(batch.end);
  for (;;) {
    const io::RecordStep step = io::next_record(
        blocked, words, std::string_view(line, static_cast<std::size_t>(batch.end - line)), false);
    if (step.kind != io::RecordStep::Kind::record ||
        static_cast<std::size_t>(limit - out) < plan.bound(step.size))
      break;
    const char* const record = line + step.data;
    if (needs_decoding(plan, high, record, step.size)) {
      char* const end = write_transcoded_line(plan, record, step.size, state, out);
      if (end == nullptr) break;
      out = end;
    } else {
      out = write_copied_line<kPath, kRecordNumber>(
          plan, record, step.size, look && scan.holds(record, step.size), state, out);
    }
    ++state.lines;
    line += step.used;
    words = step.next;
  }
  batch.line = batch.scan = line;
  batch.words = words;
  return out;
}

// The fixed-length records of `batch`, whole records only: a last, shorter one is given by the
// line reader on its own.
template <WholeLinePath kPath, bool kRecordNumber>
char* pass_records(const Plan& plan, io::LineBatch& batch, LineState& state, char* out,
                   char* const limit) {
  // A record longer than a size_t counts (a 32-bit build, records of 4 GiB and more) is never
  // whole in a batch: the line reader gives it on its own, part by part. Cut to a size_t, its
  // length would be another, and the records cut at the wrong bytes.
  if (plan.framing.record_length > SIZE_MAX) {
    batch.scan = batch.line;
    return out;
  }
  const char* line = batch.line;
  const auto length = static_cast<std::size_t>(plan.framing.record_length);
  const std::size_t bound = plan.bound(length);
  const bool look = plan.look_for_quotes;
  QuoteScan</*kText=*/false> scan(plan, batch.end);
  HighScan high(batch.end);
  while (static_cast<std::size_t>(batch.end - line) >= length &&
         static_cast<std::size_t>(limit - out) >= bound) {
    if (needs_decoding(plan, high, line, length)) {
      char* const end = write_transcoded_line(plan, line, length, state, out);
      if (end == nullptr) break;
      ++state.lines;
      out = end;
      line += length;
      continue;
    }
    ++state.lines;
    out = write_copied_line<kPath, kRecordNumber>(plan, line, length,
                                                  look && scan.holds(line, length), state, out);
    line += length;
  }
  batch.line = batch.scan = line;
  return out;
}

template <bool kEbcdic, bool kRecordNumber>
char* pass_text(const Plan& plan, io::LineBatch& batch, LineState& state, char* out, char* limit) {
  // Runs of lines of one length are taken in text alone. Every line of EBCDIC text is decoded
  // before it is cut, so that no whole-line copy serves it.
  if constexpr (!kEbcdic) {
    switch (plan.whole_line_path) {
      case WholeLinePath::shuffled:
        return pass_shuffled<kRecordNumber>(plan, batch, state, out, limit);
      case WholeLinePath::chunks:
        return pass_runs<kRecordNumber>(plan, batch, state, out, limit,
                                        PlacedLines<WholeLinePath::chunks>{plan});
      case WholeLinePath::double_chunks:
        return pass_runs<kRecordNumber>(plan, batch, state, out, limit,
                                        PlacedLines<WholeLinePath::double_chunks>{plan});
      case WholeLinePath::trimmed:
        return pass_runs<kRecordNumber>(plan, batch, state, out, limit,
                                        PlacedLines<WholeLinePath::trimmed>{plan});
      case WholeLinePath::by_field:
        break;
    }
  }
  return pass<kEbcdic, WholeLinePath::by_field, kRecordNumber>(plan, batch, state, out, limit);
}

// pass(path) with the plan's way with whole lines as a constant (a records' pass takes its
// chunked and trimmed ways; the shuffles take lines of text only).
template <typename Pass>
FLATCSV_INLINE char* with_path_constant(const Plan& plan, const Pass& pass) {
  switch (plan.whole_line_path) {
    case WholeLinePath::chunks:
      return pass(std::integral_constant<WholeLinePath, WholeLinePath::chunks>{});
    case WholeLinePath::double_chunks:
      return pass(std::integral_constant<WholeLinePath, WholeLinePath::double_chunks>{});
    case WholeLinePath::trimmed:
      return pass(std::integral_constant<WholeLinePath, WholeLinePath::trimmed>{});
    case WholeLinePath::shuffled:
    case WholeLinePath::by_field:
      break;
  }
  return pass(std::integral_constant<WholeLinePath, WholeLinePath::by_field>{});
}

template <bool kRecordNumber>
char* pass_by_framing(const Plan& plan, io::LineBatch& batch, LineState& state, char* out,
                      char* limit) {
  switch (plan.framing.kind) {
    case io::Framing::Kind::text:
      return pass_text<false, kRecordNumber>(plan, batch, state, out, limit);
    case io::Framing::Kind::ebcdic_text:
      return pass_text<true, kRecordNumber>(plan, batch, state, out, limit);
    case io::Framing::Kind::records:
      return with_path_constant(plan, [&](auto path) {
        return pass_records<decltype(path)::value, kRecordNumber>(plan, batch, state, out, limit);
      });
    case io::Framing::Kind::variable_records:
      break;
  }
  return with_path_constant(plan, [&](auto path) {
    return pass_variable_records<decltype(path)::value, kRecordNumber>(plan, batch, state, out,
                                                                       limit);
  });
}

// --- The kernel set's entry points -----------------------------------------------------------

char* write_lines(const Plan& plan, io::LineBatch& batch, LineState& state, char* out, char* limit) {
  return plan.options.record_number ? pass_by_framing<true>(plan, batch, state, out, limit)
                                    : pass_by_framing<false>(plan, batch, state, out, limit);
}

// Whether a line that comes alone may hold a byte that asks for quotes. Every CR of it is data
// (a last line may end in one, and what lies past it is no line end); so is a LF of a
// fixed-length record.
FLATCSV_INLINE bool may_quote_alone(const Plan& plan, std::string_view line) {
  if (!plan.options.quote) return false;
  if (plan.every_line_shaped) return true;
  const char separator = quote_asking_separator(plan);
  if (plan.framing.records())
    return Bytes::any_special</*kText=*/false>(line.data(), line.size(), separator);
  return Bytes::any_of(line.data(), line.size(), '"', '\r', separator);
}

// The same for a line that comes alone.
FLATCSV_INLINE bool needs_decoding_alone(const Plan& plan, std::string_view line) {
  return plan.decode_every_line ||
         (plan.options.encoding != nullptr && Bytes::any_high(line.data(), line.size()));
}

char* write_line(const Plan& plan, std::string_view line, LineState& state, char* out) {
  if (needs_decoding_alone(plan, line)) {
    char* const end = write_transcoded_line(plan, line.data(), line.size(), state, out);
    if (end != nullptr) ++state.lines;
    return end;
  }
  ++state.lines;
  const bool may_quote = may_quote_alone(plan, line);
  return plan.options.record_number ? write_copied_line<WholeLinePath::by_field, true>(
                                          plan, line.data(), line.size(), may_quote, state, out)
                                    : write_copied_line<WholeLinePath::by_field, false>(
                                          plan, line.data(), line.size(), may_quote, state, out);
}

std::string header_line(const Plan& plan, std::span<const std::string_view> names,
                        std::string_view number_name) {
  // The names one after the other as the text of a line, with the padding that trimming reads.
  std::string text;
  std::vector<Column::Bounds> bounds;
  bounds.reserve(names.size());
  for (const std::string_view name : names) {
    bounds.push_back({text.size(), text.size() + name.size()});
    text.append(name);
  }
  text.append(kPadding, '\0');
  const std::string lead_text = std::string(number_name) + std::string(plan.separator.view());
  const LeadField lead{number_name, lead_text};
  std::string line;
  // Every name is looked at for what asks for quotes.
  write_shaped_by_options(plan, text.data(), GivenCut{bounds.data()}, /*may_quote=*/true,
                          plan.options.record_number ? &lead : nullptr, StringOut{&line});
  return line;
}

Status append_line(const Plan& plan, std::string_view line, LineState& state,
                   io::BlockWriter& writer) {
  Status status;
  if (needs_decoding_alone(plan, line)) {
    AppendOut written{&writer, &status};
    if (write_transcoded(plan, line.data(), line.size(), state, written)) ++state.lines;
    return status;
  }
  ++state.lines;
  if (plan.options.record_number) state.record_number.increment();
  write_shaped_line(plan, line.data(), line.size(), may_quote_alone(plan, line),
                    plan.options.record_number ? &state.record_number : nullptr,
                    AppendOut{&writer, &status});
  return status;
}
