#include "convert/transcode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/encoding.h"
#include "simd/padding.h"

namespace flat {

char* scratch_text(TextScratch& scratch, std::size_t size) {
  const std::size_t needed = size + simd::kPadding;
  if (scratch.text.size() < needed) scratch.text.resize(std::max(needed, 2 * scratch.text.size()));
  return scratch.text.data();
}

namespace {

// Writes U+FFFD at `out` for the byte at `from` of the line, and remembers where it stands.
std::size_t put_replacement(TextScratch& scratch, char* out, std::size_t at, std::uint64_t from,
                            char byte) {
  std::memcpy(out + at, kReplacementCharacter.data(), kReplacementCharacter.size());
  scratch.replaced.push_back({at, from, static_cast<unsigned char>(byte)});
  return at + kReplacementCharacter.size();
}

// Decodes the line into the scratch text, a byte that the page has no character for becoming
// U+FFFD; returns the size of the decoded text.
std::size_t decode_page(const CodePageTable& page, const char* text, std::size_t size,
                        TextScratch& scratch) {
  char* const out = scratch_text(scratch, 3 * size);
  std::size_t read = 0, written = 0;
  while (read < size) {
    const Decoded part =
        decode_code_page(page, std::string_view(text + read, size - read), out + written);
    read += part.read;
    written += part.written;
    if (read < size) {
      written = put_replacement(scratch, out, written, read, text[read]);
      ++read;
    }
  }
  return written;
}

// Copies `bytes` to `out`, each byte that begins no well-formed UTF-8 sequence as U+FFFD, and
// tells `replaced` the byte's offset in `bytes` and where its U+FFFD goes in `out`; returns the
// bytes written (at most three for each byte read).
template <typename Replaced>
std::size_t copy_replacing(std::string_view bytes, char* out, Replaced&& replaced) {
  std::size_t read = 0, written = 0;
  while (read < bytes.size()) {
    const std::size_t good = utf8_find_invalid(bytes.substr(read));
    std::memcpy(out + written, bytes.data() + read, good);
    written += good;
    read += good;
    if (read == bytes.size()) break;
    replaced(read, written);
    std::memcpy(out + written, kReplacementCharacter.data(), kReplacementCharacter.size());
    written += kReplacementCharacter.size();
    ++read;
  }
  return written;
}

// The line itself where it is well-formed UTF-8; otherwise a copy in the scratch text with U+FFFD
// for each byte that begins no well-formed sequence. Sets `*decoded_size`.
const char* well_formed(const char* text, std::size_t size, TextScratch& scratch,
                        std::size_t* decoded_size) {
  const std::string_view line(text, size);
  if (utf8_find_invalid(line) == size) {
    *decoded_size = size;
    return text;
  }
  char* const out = scratch_text(scratch, 3 * size);
  *decoded_size = copy_replacing(line, out, [&](std::size_t from, std::size_t at) {
    scratch.replaced.push_back({at, from, static_cast<unsigned char>(text[from])});
  });
  return out;
}

// The fields of decoded text, counted in its characters: the columns' bounds in characters,
// turned into bytes through where each character begins (as far as any fixed column reaches).
// Returns the text's characters, counted as far as one past the furthest that a fixed column
// reaches.
std::size_t cut_by_characters(const Plan& plan, const char* text, std::size_t size,
                              TextScratch& scratch) {
  const std::size_t reach = plan.whole_line_length;
  scratch.chars.resize(reach + 1);
  std::size_t* const starts = scratch.chars.data();
  std::size_t known = 0;  // characters whose first byte is found
  for (std::size_t i = 0; i < size && known <= reach; ++i)
    if (i == 0 || !utf8_continuation(text[i])) starts[known++] = i;
  // A line with more characters than the columns reach counts as one character longer than
  // they reach: its fixed fields are whole, and a field that takes the rest ends at its end.
  const std::size_t characters = known > reach ? reach + 1 : known;
  for (std::size_t k = known; k <= reach; ++k) starts[k] = size;
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    const Column& column = plan.columns[i];
    const Column::Bounds in_characters = column.bounds(characters);
    const std::size_t begin = in_characters.begin > reach ? size : starts[in_characters.begin];
    const std::size_t end =
        column.rest || in_characters.end > reach ? size : starts[in_characters.end];
    scratch.bounds[i] = {begin, end};
  }
  return characters;
}

// Calls found(i, replaced) for each U+FFFD that the decoding wrote and each field i that holds
// it, in the order of the bytes' offsets in the line, then of the columns; stops, and returns
// false, where found() returns false.
template <typename Found>
bool each_replaced_field(const Plan& plan, const TextScratch& scratch, Found&& found) {
  for (const TextScratch::Replaced& replaced : scratch.replaced) {
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
      const Column::Bounds& field = scratch.bounds[i];
      if (replaced.at < field.begin || replaced.at >= field.end) continue;
      if (!found(i, replaced)) return false;
    }
  }
  return true;
}

// The problem of a byte that no character stands for, at `replaced`, in field `column`.
LineProblem undecodable(std::size_t column, const TextScratch::Replaced& replaced) {
  return {LineProblem::Kind::undecodable, column, replaced.from, replaced.byte};
}

// Deals with the U+FFFDs that the decoding wrote: the first, by its offset in the line, that
// lies in a field is the line's problem, named by the first column that holds it; with
// plan.options.replace each is counted (once for each field it lies in). For the streamed field, of
// which the text holds the first bytes, a U+FFFD of the last three bytes may stand for a
// character that the text's end cuts short, which the stream finishes: it is left to the stream,
// as are the streamed field's replacements. False for a problem.
bool settle_replaced(const Plan& plan, LineState& state, std::size_t size, std::size_t streamed) {
  const auto settle = [&](std::size_t i, const TextScratch::Replaced& replaced) {
    if (i == streamed && (plan.options.replace || replaced.from + 3 >= size)) return true;
    if (!plan.options.replace) {
      state.problem = undecodable(i, replaced);
      return false;
    }
    ++state.replaced;
    return true;
  };
  return each_replaced_field(plan, state.scratch, settle);
}

// Where the UTF-8 character that holds the byte at `at` begins, when that byte continues a
// well-formed character of the line that starts before it; `at` itself otherwise.
std::size_t character_start(const char* text, std::size_t size, std::size_t at) {
  if (at >= size || !utf8_continuation(text[at])) return at;
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    const std::size_t start = at - back;
    if (utf8_continuation(text[start])) continue;
    const std::size_t length = utf8_sequence_length(std::string_view(text + start, size - start));
    return length > back ? start : at;
  }
  return at;
}

// The problem of field `column`, the bytes `field` of the line text[0, size), at its byte `at`,
// which begins no well-formed sequence of the field: the field's first byte continues a
// character that starts before the field, or its last bytes start one that goes on past it (the
// width cuts the character), or else the byte is no character. `*next` is where the field may
// hold its next problem: past the cut character's bytes in the field, or past the byte.
LineProblem field_problem(const char* text, std::size_t size, Column::Bounds field,
                          std::size_t column, std::size_t at, std::size_t* next) {
  const std::size_t start = character_start(text, size, at);
  if (start < field.begin) {
    const std::size_t length = utf8_sequence_length(std::string_view(text + start, size - start));
    *next = std::min(start + length, field.end);
    return {LineProblem::Kind::cut_character, column, start, 0, /*at_start=*/true};
  }
  if (utf8_truncated(std::string_view(text + at, field.end - at)) &&
      utf8_sequence_length(std::string_view(text + at, size - at)) > field.end - at) {
    *next = field.end;
    return {LineProblem::Kind::cut_character, column, at, 0};
  }
  *next = at + 1;
  return {LineProblem::Kind::undecodable, column, at, static_cast<unsigned char>(text[at])};
}

// The offset of the first byte of `field`, at or after `from`, that begins no well-formed
// sequence of the field's bytes; field.end for none.
std::size_t next_invalid(const char* text, Column::Bounds field, std::size_t from) {
  return from + utf8_find_invalid(std::string_view(text + from, field.end - from));
}

// UTF-8 counted in bytes: each field must be well-formed on its own. A field that begins or
// ends inside a character of the line is cut there; any other byte that begins no well-formed
// sequence is no character. The line's problem is the first of its fields' problems by offset,
// named by the first column that has it. With plan.options.replace, the ill-formed bytes become U+FFFD
// in a copy of the fields. The streamed field is checked over the bytes of it that the text
// holds, but for a character that their end may cut short, and is not copied.
const char* check_fields(const Plan& plan, const char* text, std::size_t size, LineState& state,
                         std::size_t streamed) {
  TextScratch& scratch = state.scratch;
  const std::size_t count = plan.columns.size();
  bool any_bad = false;
  bool found = false;
  LineProblem first;
  for (std::size_t i = 0; i < count; ++i) {
    const Column::Bounds field = plan.columns[i].bounds(size);
    scratch.bounds[i] = i == streamed ? Column::Bounds{size, size} : field;
    const std::size_t at = next_invalid(text, field, field.begin);
    if (at == field.end) continue;
    if (i == streamed &&
        (plan.options.replace || (size - at < 4 && utf8_truncated(std::string_view(text + at, size - at)))))
      continue;
    any_bad = true;
    if (plan.options.replace) continue;
    std::size_t next;
    const LineProblem problem = field_problem(text, size, field, i, at, &next);
    if (!found || problem.offset < first.offset) first = problem;
    found = true;
  }
  if (found) {
    state.problem = first;
    return nullptr;
  }
  if (!any_bad) return text;
  // Every field copied, its ill-formed bytes each as U+FFFD.
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += scratch.bounds[i].end - scratch.bounds[i].begin;
  char* const out = scratch_text(scratch, 3 * total);
  std::size_t written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Column::Bounds field = scratch.bounds[i];
    const std::size_t begin = written;
    written += copy_replacing(std::string_view(text + field.begin, field.end - field.begin),
                              out + written, [&](std::size_t, std::size_t) { ++state.replaced; });
    scratch.bounds[i] = {begin, written};
  }
  return out;
}

// Decodes the line (or, for UTF-8 counted in characters, makes it well-formed) and cuts it into
// the fields of state.scratch.bounds, by characters; returns the text, and sets `*length` to its
// characters (counted as far as one past the furthest that a fixed column reaches). Each byte
// that no character stands for is a U+FFFD of the text, listed in state.scratch.replaced.
const char* decode_and_cut(const Plan& plan, const char* text, std::size_t size,
                           TextScratch& scratch, std::size_t* length) {
  const Encoding& encoding = *plan.options.encoding;
  const char* decoded;
  std::size_t decoded_size;
  if (encoding.utf8()) {
    decoded = well_formed(text, size, scratch, &decoded_size);
  } else {
    decoded_size = decode_page(*encoding.code_page, text, size, scratch);
    decoded = scratch.text.data();
  }
  if (!encoding.utf8() && decoded_size == size) {
    // Every character is one byte of UTF-8 (an EBCDIC line of ASCII characters): bytes are
    // characters.
    for (std::size_t i = 0; i < plan.columns.size(); ++i)
      scratch.bounds[i] = plan.columns[i].bounds(size);
    *length = size;
  } else {
    *length = cut_by_characters(plan, decoded, decoded_size, scratch);
  }
  return decoded;
}

// The Status that a FieldStream stops the reading with, once it has set the line's problem.
Status stopped_at_problem() { return Status::of(Status::Code::undecodable); }

}  // namespace

const char* cut_transcoded(const Plan& plan, const char* text, std::size_t size, LineState& state,
                           std::size_t streamed) {
  TextScratch& scratch = state.scratch;
  scratch.bounds.resize(plan.columns.size());
  scratch.replaced.clear();
  if (plan.options.encoding->utf8() && !plan.options.chars) return check_fields(plan, text, size, state, streamed);
  std::size_t length;
  const char* decoded = decode_and_cut(plan, text, size, scratch, &length);
  if (!scratch.replaced.empty() && !settle_replaced(plan, state, size, streamed)) return nullptr;
  return decoded;
}

const char* review_transcoded(const Plan& plan, const char* text, std::size_t size,
                              LineState& state, LineReview* review) {
  TextScratch& scratch = state.scratch;
  scratch.bounds.resize(plan.columns.size());
  scratch.replaced.clear();
  review->problems.clear();
  if (plan.options.encoding->utf8() && !plan.options.chars) {
    // Every problem of every field, as check_fields() finds the first.
    review->length = size;
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
      const Column::Bounds field = plan.columns[i].bounds(size);
      scratch.bounds[i] = field;
      for (std::size_t at = next_invalid(text, field, field.begin); at < field.end;) {
        std::size_t next;
        review->problems.push_back(field_problem(text, size, field, i, at, &next));
        at = next_invalid(text, field, next);
      }
    }
    return text;
  }
  const char* decoded = decode_and_cut(plan, text, size, scratch, &review->length);
  // Each U+FFFD in a field once, named by the first column that holds it, as settle_replaced()
  // names the first.
  const TextScratch::Replaced* last = nullptr;
  each_replaced_field(plan, scratch, [&](std::size_t i, const TextScratch::Replaced& replaced) {
    if (&replaced != last) review->problems.push_back(undecodable(i, replaced));
    last = &replaced;
    return true;
  });
  return decoded;
}

LineProblem utf8_field_problem(const char* text, std::size_t size, Column::Bounds field,
                               std::size_t column) {
  const std::size_t at = next_invalid(text, field, field.begin);
  if (at == field.end) return {};
  std::size_t next;
  return field_problem(text, size, field, column, at, &next);
}

std::size_t copy_utf8_replacing(std::string_view bytes, char* out, std::uint64_t* replaced) {
  return copy_replacing(bytes, out, [replaced](std::size_t, std::size_t) { ++*replaced; });
}

std::size_t rest_start(const Plan& plan, const Column& column, std::string_view head) {
  if (!plan.options.chars || !plan.options.encoding->utf8()) return column.start;
  // Characters as the decoding counts them: a well-formed sequence, or one byte that begins
  // none (which becomes one U+FFFD).
  std::size_t at = 0;
  for (std::size_t k = 0; k < column.start && at < head.size(); ++k) {
    const std::size_t length = utf8_sequence_length(head.substr(at));
    at += length > 0 ? length : 1;
  }
  return at;
}

Status FieldStream::bad_byte(std::uint64_t offset, char byte) {
  if (!plan_.options.replace) {
    state_.problem = {LineProblem::Kind::undecodable, column_, offset,
                      static_cast<unsigned char>(byte)};
    return stopped_at_problem();
  }
  ++state_.replaced;
  return writer_.append(kReplacementCharacter.data(), kReplacementCharacter.size());
}

Status FieldStream::feed(const char* data, std::size_t size) {
  if (plan_.options.encoding->utf8()) return feed_utf8(data, size);
  const CodePageTable& page = *plan_.options.encoding->code_page;
  while (size > 0) {
    const std::size_t part = std::min(size, kPart);
    std::size_t read = 0;
    while (read < part) {
      const Decoded done =
          decode_code_page(page, std::string_view(data + read, part - read), decoded_);
      if (Status status = writer_.append(decoded_, done.written); !status.ok()) return status;
      read += done.read;
      if (read < part) {
        if (Status status = bad_byte(offset_ + read, data[read]); !status.ok()) return status;
        ++read;
      }
    }
    data += part;
    size -= part;
    offset_ += part;
  }
  return {};
}

Status FieldStream::feed_utf8(const char* data, std::size_t size) {
  if (carry_size_ > 0) {
    // The character that the last piece cut short, finished with this piece's first bytes.
    char stage[8];
    const std::size_t taken = std::min(size, sizeof carry_ - carry_size_);
    std::memcpy(stage, carry_, carry_size_);
    std::memcpy(stage + carry_size_, data, taken);
    const std::string_view staged(stage, carry_size_ + taken);
    if (const std::size_t length = utf8_sequence_length(staged); length > 0) {
      if (Status status = writer_.append(stage, length); !status.ok()) return status;
      const std::size_t used = length - carry_size_;
      data += used;
      size -= used;
      offset_ += used;
      carry_size_ = 0;
    } else if (taken == size && utf8_truncated(staged)) {
      std::memcpy(carry_, stage, staged.size());
      carry_size_ = staged.size();
      offset_ += size;
      return {};
    } else if (Status status = drop_carry(); !status.ok()) {
      // The bytes held back begin no character.
      return status;
    }
  }
  std::size_t at = 0;
  while (at < size) {
    const std::string_view rest(data + at, size - at);
    const std::size_t good = utf8_find_invalid(rest);
    if (Status status = writer_.append(rest.data(), good); !status.ok()) return status;
    at += good;
    if (at == size) break;
    if (size - at < sizeof carry_ && utf8_truncated(std::string_view(data + at, size - at))) {
      // A character that the next piece may finish.
      carry_size_ = size - at;
      std::memcpy(carry_, data + at, carry_size_);
      break;
    }
    if (Status status = bad_byte(offset_ + at, data[at]); !status.ok()) return status;
    ++at;
  }
  offset_ += size;
  return {};
}

Status FieldStream::drop_carry() {
  // A lead byte and continuation bytes, each on its own no character.
  for (std::size_t k = 0; k < carry_size_; ++k) {
    if (Status status = bad_byte(offset_ - carry_size_ + k, carry_[k]); !status.ok()) return status;
  }
  carry_size_ = 0;
  return {};
}

// A character that the line's end cut short: its bytes are no character.
Status FieldStream::finish() { return drop_carry(); }

}  // namespace flat
