#include "convert/encoding.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "ascii.h"

namespace flat {
namespace {

// The tables, the aliases and kEncodingList, the list of every encoding.
#include "convert/code_pages.inc"

// Names compare as find_encoding() promises: ASCII letters in any case, '_' as '-'. The listed
// names are kept folded, so only the asked name needs folding.
char folded(char c) { return c == '_' ? '-' : ascii_lower(c); }

bool names_match(std::string_view asked, std::string_view listed) {
  if (asked.size() != listed.size()) return false;
  for (std::size_t i = 0; i < asked.size(); ++i)
    if (folded(asked[i]) != listed[i]) return false;
  return true;
}

// Eight bytes at once, for the scans below; the order of the bytes in the word does not matter
// to them.
std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The number of the word's bytes that are no continuation byte (10xxxxxx): a continuation byte
// has its top bit set and the one below it clear.
int beginnings_in(std::uint64_t word) { return 8 - std::popcount(word & ~(word << 1) & kHighBits); }

}  // namespace

const Encoding* find_encoding(std::string_view name) {
  for (const Encoding& encoding : kEncodingList) {
    if (names_match(name, encoding.name)) return &encoding;
    for (std::string_view alias : encoding.aliases)
      if (names_match(name, alias)) return &encoding;
  }
  return nullptr;
}

std::span<const Encoding> all_encodings() { return kEncodingList; }

Decoded decode_code_page(const CodePageTable& page, std::string_view bytes, char* out) {
  const std::size_t size = bytes.size();
  if (size == 0) return {0, 0};
  std::size_t written = 0;
  // Each entry goes out as a four-byte store. `out` holds three bytes per input byte, so the
  // stores fit for every byte but the last, which is copied at its own length.
  for (std::size_t i = 0; i + 1 < size; ++i) {
    const std::uint32_t entry = page[static_cast<unsigned char>(bytes[i])];
    if (entry == 0) return {i, written};
    store_utf8(out + written, entry);
    written += utf8_length(entry);
  }
  const std::uint32_t last = page[static_cast<unsigned char>(bytes[size - 1])];
  if (last == 0) return {size - 1, written};
  char stored[4];
  store_utf8(stored, last);
  std::memcpy(out + written, stored, utf8_length(last));
  return {size, written + utf8_length(last)};
}

std::size_t utf8_find_invalid(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII go eight bytes at a time.
    if (i + 8 <= size && (word_at(data + i) & kHighBits) == 0) {
      i += 8;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text.substr(i));
    if (length == 0) return i;
    i += length;
  }
  return size;
}

bool utf8_truncated(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  // A sequence cut short is what a whole one starts with: complete it with the smallest
  // continuation byte that the second position takes after this lead (0x80 fits every later
  // position), and ask whether that is well-formed and just as long.
  char whole[4];
  std::memcpy(whole, text.data(), text.size());
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  const char second = static_cast<char>(lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80);
  for (std::size_t i = text.size(); i < 4; ++i) whole[i] = i == 1 ? second : '\x80';
  const std::size_t length = utf8_sequence_length(std::string_view(whole, 4));
  return length > text.size();
}

std::size_t utf8_count(std::string_view text) {
  if (text.empty()) return 0;
  const char* const data = text.data();
  const std::size_t size = text.size();
  // A character begins at offset 0 whatever the byte there.
  std::size_t count = utf8_continuation(data[0]) ? 1 : 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) count += static_cast<std::size_t>(beginnings_in(word_at(data + i)));
  for (; i < size; ++i) count += utf8_continuation(data[i]) ? 0 : 1;
  return count;
}

std::size_t utf8_advance(std::string_view text, std::size_t characters) {
  if (characters == 0 || text.empty()) return 0;
  const char* const data = text.data();
  const std::size_t size = text.size();
  // The first character begins at offset 0; each one after it at a byte past 0 that is no
  // continuation byte. The answer is where character `characters` + 1 begins: the
  // `characters`-th such byte. Words that hold fewer beginnings than are still to pass go whole.
  std::size_t left = characters;
  std::size_t i = 1;
  for (; i + 8 <= size; i += 8) {
    const auto in_word = static_cast<std::size_t>(beginnings_in(word_at(data + i)));
    if (in_word >= left) break;
    left -= in_word;
  }
  for (; i < size; ++i) {
    if (!utf8_continuation(data[i]) && --left == 0) return i;
  }
  return size;
}

}  // namespace flat
