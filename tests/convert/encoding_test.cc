// The encodings: names and aliases, the code pages' tables at bytes whose characters are known,
// the decoding of bytes through a table, and the UTF-8 checks, counts and steps, against plain
// references.
#include "convert/encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/framing.h"
#include "simd/kernels.h"

namespace flat {
namespace {

using namespace std::string_view_literals;

std::string utf8_of(std::uint32_t entry) {
  char stored[4];
  store_utf8(stored, entry);
  return std::string(stored, utf8_length(entry));
}

// Bytes as hex, for readable failures.
std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

const Encoding& encoding(std::string_view name) {
  const Encoding* found = find_encoding(name);
  if (found == nullptr) throw std::runtime_error("no encoding " + std::string(name));
  return *found;
}

TEST(Encoding, IsFoundByEachOfItsNamesInAnyCase) {
  struct Case {
    std::string_view asked;
    const char* expected;  // canonical name, nullptr for none
  };
  const Case cases[] = {
      {"utf-8", "utf-8"},
      {"UTF-8", "utf-8"},
      {"utf8", "utf-8"},
      {"UTF_8", "utf-8"},
      {"U8", "utf-8"},
      {"cp65001", "utf-8"},
      {"latin1", "latin1"},
      {"Latin-1", "latin1"},
      {"ISO-8859-1", "latin1"},
      {"iso8859_1", "latin1"},
      {"ISO_8859-1", "latin1"},
      {"l1", "latin1"},
      {"IBM819", "latin1"},
      {"iso-8859-15", "iso-8859-15"},
      {"ISO8859-15", "iso-8859-15"},
      {"Latin9", "iso-8859-15"},
      {"cp1252", "cp1252"},
      {"Windows-1252", "cp1252"},
      {"WINDOWS_1252", "cp1252"},
      {"windows-1250", "cp1250"},
      {"Windows-1251", "cp1251"},
      {"1251", "cp1251"},
      {"IBM850", "cp850"},
      {"850", "cp850"},
      {"ibm437", "cp437"},
      {"CP037", "cp037"},
      {"IBM037", "cp037"},
      {"ibm039", "cp037"},
      {"EBCDIC-CP-US", "cp037"},
      {"ebcdic_cp_ca", "cp037"},
      {"IBM500", "cp500"},
      {"ebcdic-cp-be", "cp500"},
      {"ibm1140", "cp1140"},
      {"CP1047", "cp1047"},
      {"IBM-1047", "cp1047"},
      {"ibm_1047", "cp1047"},
      // Names that none has: other encodings, names that Python does not know either, and names
      // that hold more than a known one.
      {"", nullptr},
      {"utf-16", nullptr},
      {"cp1253", nullptr},
      {"ascii", nullptr},
      {"windows1252", nullptr},
      {"latin-9", nullptr},
      {"ibm-850", nullptr},
      {"utf 8", nullptr},
      {" utf-8", nullptr},
      {"utf-8 ", nullptr},
      {"utf-8\0"sv, nullptr},
      {"utf-", nullptr},
      {"cp10470", nullptr},
      {"\xEF\xBD\x95tf-8", nullptr},  // U+FF55, a fullwidth u, is no u
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asked));
    const Encoding* found = find_encoding(c.asked);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr) << found->name;
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->name, c.expected);
    }
  }
}

TEST(Encoding, ListHoldsTheRequiredEncodingsEachFoundByAllItsNames) {
  const std::vector<std::string_view> required = {"utf-8",  "latin1", "iso-8859-15", "cp1252",
                                                  "cp1250", "cp1251", "cp850",       "cp437",
                                                  "cp037",  "cp500",  "cp1140",      "cp1047"};
  std::vector<std::string_view> listed;
  std::set<std::string_view> names;
  for (const Encoding& e : all_encodings()) {
    listed.push_back(e.name);
    EXPECT_EQ(e.utf8(), e.name == "utf-8");
    std::vector<std::string_view> all = {e.name};
    all.insert(all.end(), e.aliases.begin(), e.aliases.end());
    for (std::string_view name : all) {
      SCOPED_TRACE(std::string(name));
      EXPECT_TRUE(names.insert(name).second) << "listed twice";
      EXPECT_EQ(find_encoding(name), &e);
      // Listed as they are folded: what a list shows is what find_encoding() compares.
      for (char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    }
  }
  EXPECT_EQ(listed, required);
}

// Bytes whose characters in each page are known (the code pages' published charts, and what
// Python's codecs and iconv decode them to): letters, the euro sign where a page has it, the
// bytes that differ between neighbouring pages, line-end bytes, and bytes without a character.
TEST(Encoding, CodePagesGiveEachByteItsCharacter) {
  struct Spot {
    const char* page;
    unsigned char byte;
    const char* utf8;  // nullptr: no character
  };
  const Spot spots[] = {
      {"latin1", 0x00, "\0"},
      {"latin1", 0x41, "A"},
      {"latin1", 0x80, "\xC2\x80"},
      {"latin1", 0xA4, "\xC2\xA4"},
      {"latin1", 0xE9, "\xC3\xA9"},
      {"latin1", 0xFF, "\xC3\xBF"},
      {"iso-8859-15", 0xA4, "\xE2\x82\xAC"},
      {"iso-8859-15", 0xBD, "\xC5\x93"},
      {"iso-8859-15", 0xBE, "\xC5\xB8"},
      {"iso-8859-15", 0xE9, "\xC3\xA9"},
      {"cp1252", 0x80, "\xE2\x82\xAC"},
      {"cp1252", 0x85, "\xE2\x80\xA6"},
      {"cp1252", 0x9C, "\xC5\x93"},
      {"cp1252", 0xE9, "\xC3\xA9"},
      {"cp1252", 0x81, nullptr},
      {"cp1252", 0x8D, nullptr},
      {"cp1252", 0x8F, nullptr},
      {"cp1252", 0x90, nullptr},
      {"cp1252", 0x9D, nullptr},
      {"cp1250", 0x80, "\xE2\x82\xAC"},
      {"cp1250", 0x8A, "\xC5\xA0"},
      {"cp1250", 0xA5, "\xC4\x84"},
      {"cp1250", 0xE8, "\xC4\x8D"},
      {"cp1250", 0x81, nullptr},
      {"cp1250", 0x83, nullptr},
      {"cp1250", 0x88, nullptr},
      {"cp1250", 0x90, nullptr},
      {"cp1250", 0x98, nullptr},
      {"cp1251", 0x88, "\xE2\x82\xAC"},
      {"cp1251", 0xA8, "\xD0\x81"},
      {"cp1251", 0xC0, "\xD0\x90"},
      {"cp1251", 0xFF, "\xD1\x8F"},
      {"cp1251", 0x98, nullptr},
      {"cp850", 0x82, "\xC3\xA9"},
      {"cp850", 0x85, "\xC3\xA0"},
      {"cp850", 0x87, "\xC3\xA7"},
      {"cp850", 0xB0, "\xE2\x96\x91"},
      {"cp850", 0xD5, "\xC4\xB1"},
      {"cp437", 0x1A, "\x1A"},
      {"cp437", 0x82, "\xC3\xA9"},
      {"cp437", 0x9B, "\xC2\xA2"},
      {"cp437", 0xC4, "\xE2\x94\x80"},
      {"cp437", 0xDB, "\xE2\x96\x88"},
      {"cp437", 0xE1, "\xC3\x9F"},
      {"cp037", 0x0D, "\r"},
      {"cp037", 0x15, "\xC2\x85"},
      {"cp037", 0x25, "\n"},
      {"cp037", 0x40, " "},
      {"cp037", 0x4A, "\xC2\xA2"},
      {"cp037", 0x81, "a"},
      {"cp037", 0x9F, "\xC2\xA4"},
      {"cp037", 0xBA, "["},
      {"cp037", 0xBB, "]"},
      {"cp037", 0xC1, "A"},
      {"cp037", 0xF0, "0"},
      {"cp500", 0x15, "\xC2\x85"},
      {"cp500", 0x25, "\n"},
      {"cp500", 0x4A, "["},
      {"cp500", 0x4F, "!"},
      {"cp500", 0x5A, "]"},
      {"cp500", 0xC1, "A"},
      {"cp1140", 0x15, "\xC2\x85"},
      {"cp1140", 0x25, "\n"},
      {"cp1140", 0x4A, "\xC2\xA2"},
      {"cp1140", 0x9F, "\xE2\x82\xAC"},
      {"cp1140", 0xC1, "A"},
      {"cp1047", 0x15, "\xC2\x85"},
      {"cp1047", 0x25, "\n"},
      {"cp1047", 0x5F, "^"},
      {"cp1047", 0xAD, "["},
      {"cp1047", 0xBD, "]"},
      {"cp1047", 0xBA, "\xC3\x9D"},
      {"cp1047", 0xC1, "A"},
  };
  for (const Spot& spot : spots) {
    SCOPED_TRACE(std::string(spot.page) + " byte " + hex(std::string(1, char(spot.byte))));
    const CodePageTable& page = *encoding(spot.page).code_page;
    const std::uint32_t entry = page[spot.byte];
    if (spot.utf8 == nullptr) {
      EXPECT_EQ(entry, 0u);
    } else {
      // "\0" is the one character that a C string cannot hold by its length.
      const std::string_view expected(spot.utf8, spot.byte == 0 ? 1 : std::strlen(spot.utf8));
      EXPECT_EQ(hex(utf8_of(entry)), hex(expected));
    }
  }
}

// What the conversion relies on for every byte of every page: each entry is one well-formed
// character of at most three bytes with its unused bytes clear, or 0; ASCII-based pages copy
// ASCII as it is; EBCDIC pages have their line feed and carriage return where the line ends
// look for them.
TEST(Encoding, CodePagesHoldOneWellFormedCharacterPerByteAndTheirFamilysLineEnds) {
  for (const Encoding& e : all_encodings()) {
    if (e.utf8()) continue;
    SCOPED_TRACE(std::string(e.name));
    const CodePageTable& page = *e.code_page;
    for (int byte = 0; byte < 256; ++byte) {
      const std::uint32_t entry = page[byte];
      if (entry == 0) continue;
      const std::string character = utf8_of(entry);
      ASSERT_GE(character.size(), 1u) << byte;
      ASSERT_LE(character.size(), kMaxCodePageUtf8) << byte;
      EXPECT_EQ(utf8_sequence_length(character), character.size()) << byte;
      EXPECT_EQ(entry & ~((1u << (8 * character.size())) - 1) & 0x00FFFFFFu, 0u) << byte;
    }
    if (e.ebcdic) {
      EXPECT_EQ(utf8_of(page[static_cast<unsigned char>(io::kEbcdicLineFeed)]), "\n");
      EXPECT_EQ(utf8_of(page[static_cast<unsigned char>(io::kEbcdicNewLine)]), "\xC2\x85");
      EXPECT_EQ(utf8_of(page[0x0D]), "\r");  // CR, in both families
      EXPECT_EQ(utf8_of(page[0x40]), " ");
    } else {
      for (int byte = 0; byte < 0x80; ++byte)
        EXPECT_EQ(utf8_of(page[byte]), std::string(1, static_cast<char>(byte))) << byte;
    }
  }
}

TEST(Encoding, DecodeCodePageWritesEachBytesCharacterAndStopsAtAByteWithoutOne) {
  struct Case {
    const char* page;
    std::string_view bytes;
    std::size_t read;
    std::string_view written;
  };
  const Case cases[] = {
      {"cp850", "", 0, ""},
      {"cp850", "\x82", 1, "\xC3\xA9"},
      {"cp850", "\x82t\x82", 3, "\xC3\xA9t\xC3\xA9"},
      {"cp850", "LEF\x8AVRE", 7, "LEF\xC3\xA8VRE"},
      {"cp1252", "\x80\x80\x80", 3, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
      {"cp1252", "ab\x81xy", 2, "ab"},
      {"cp1252", "\x90", 0, ""},
      {"cp1252", "\x80\x9D", 1, "\xE2\x82\xAC"},
      {"cp1252", "a\0b"sv, 3, "a\0b"sv},
      {"cp037", "\xC1\xC2\x40\xF1\x25", 5, "AB 1\n"},
      {"cp1140", "\x9F\x9F", 2, "\xE2\x82\xAC\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + hex(c.bytes));
    // Exactly the room that decode_code_page() asks for, so that a store past it is a fault
    // that the sanitizers see.
    std::vector<char> out(kMaxCodePageUtf8 * c.bytes.size());
    const Decoded decoded = decode_code_page(*encoding(c.page).code_page, c.bytes, out.data());
    EXPECT_EQ(decoded.read, c.read);
    ASSERT_LE(decoded.written, out.size());
    EXPECT_EQ(hex(std::string_view(out.data(), decoded.written)), hex(c.written));
  }
}

TEST(Encoding, DecodeCodePageDecodesEveryByteOfEveryPageAsItsTableSays) {
  for (const Encoding& e : all_encodings()) {
    if (e.utf8()) continue;
    SCOPED_TRACE(std::string(e.name));
    std::string bytes, expected;
    for (int byte = 0; byte < 256; ++byte) {
      if ((*e.code_page)[byte] == 0) continue;
      bytes += static_cast<char>(byte);
      expected += utf8_of((*e.code_page)[byte]);
    }
    std::vector<char> out(kMaxCodePageUtf8 * bytes.size());
    const Decoded decoded = decode_code_page(*e.code_page, bytes, out.data());
    EXPECT_EQ(decoded.read, bytes.size());
    EXPECT_EQ(std::string(out.data(), decoded.written), expected);
    EXPECT_EQ(utf8_find_invalid(expected), expected.size());
    EXPECT_EQ(utf8_count(expected), bytes.size());
  }
}

// The length of the sequence at the start of `bytes` found from the bits: decode it as the bit
// pattern of its lead byte says, then refuse what RFC 3629 forbids (a value that fewer bytes could
// hold, a surrogate, a value above U+10FFFF).
std::size_t reference_length(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return 0;
  const unsigned lead = bytes[0];
  if (lead < 0x80) return 1;
  const std::size_t length = lead >= 0xF8   ? 0
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 0;
  if (length == 0 || size < length) return 0;
  std::uint32_t value = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (bytes[i] & 0x3Fu);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  return length;
}

TEST(Encoding, Utf8SequenceLengthAgreesWithDecodingByTheBitsOnEverySequenceOfUpToThreeBytes) {
  unsigned char bytes[3];
  for (std::uint32_t n = 0; n < (1u << 24); ++n) {
    bytes[0] = static_cast<unsigned char>(n >> 16);
    bytes[1] = static_cast<unsigned char>(n >> 8);
    bytes[2] = static_cast<unsigned char>(n);
    const std::string_view text(reinterpret_cast<const char*>(bytes), 3);
    const std::size_t expected = reference_length(bytes, 3);
    if (utf8_sequence_length(text) != expected)
      FAIL() << hex(text) << ": " << utf8_sequence_length(text) << ", expected " << expected;
  }
}

TEST(Encoding, Utf8SequenceLengthAgreesWithDecodingByTheBitsOnFourByteSequences) {
  // Every lead and second byte; the later bytes at the edges of the continuation range.
  const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  unsigned char bytes[4];
  for (int lead = 0xC0; lead < 0x100; ++lead) {
    for (int second = 0; second < 0x100; ++second) {
      for (unsigned char third : edges) {
        for (unsigned char fourth : edges) {
          bytes[0] = static_cast<unsigned char>(lead);
          bytes[1] = static_cast<unsigned char>(second);
          bytes[2] = third;
          bytes[3] = fourth;
          const std::string_view text(reinterpret_cast<const char*>(bytes), 4);
          for (std::size_t size = 1; size <= 4; ++size) {
            const std::size_t expected = reference_length(bytes, size);
            if (utf8_sequence_length(text.substr(0, size)) != expected)
              FAIL() << hex(text.substr(0, size)) << ": expected " << expected;
          }
        }
      }
    }
  }
}

// Well-formed and ill-formed sequences, each alone, and in the middle of text that starts with
// a run of ASCII long enough for the word-at-a-time scan.
TEST(Encoding, Utf8ChecksWellFormedAndIllFormedSequences) {
  struct Case {
    const char* what;
    std::string_view bytes;
    std::size_t length;  // utf8_sequence_length(), 0: ill-formed
    bool truncated;      // utf8_truncated()
  };
  const Case cases[] = {
      {"NUL", "\0"sv, 1, false},
      {"ASCII", "A", 1, false},
      {"DEL", "\x7F", 1, false},
      {"U+0080", "\xC2\x80", 2, false},
      {"U+00E9", "\xC3\xA9", 2, false},
      {"U+07FF", "\xDF\xBF", 2, false},
      {"U+0800", "\xE0\xA0\x80", 3, false},
      {"U+20AC", "\xE2\x82\xAC", 3, false},
      {"U+D7FF, below the surrogates", "\xED\x9F\xBF", 3, false},
      {"U+E000, above the surrogates", "\xEE\x80\x80", 3, false},
      {"U+FFFD", "\xEF\xBF\xBD", 3, false},
      {"U+FFFF", "\xEF\xBF\xBF", 3, false},
      {"U+10000", "\xF0\x90\x80\x80", 4, false},
      {"U+1F600", "\xF0\x9F\x98\x80", 4, false},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, false},
      {"overlong NUL", "\xC0\x80", 0, false},
      {"overlong U+007F", "\xC1\xBF", 0, false},
      {"overlong U+0000 in three", "\xE0\x80\x80", 0, false},
      {"overlong U+07FF in three", "\xE0\x9F\xBF", 0, false},
      {"overlong U+0000 in four", "\xF0\x80\x80\x80", 0, false},
      {"overlong U+FFFF in four", "\xF0\x8F\xBF\xBF", 0, false},
      {"surrogate U+D800", "\xED\xA0\x80", 0, false},
      {"surrogate U+DBFF", "\xED\xAF\xBF", 0, false},
      {"surrogate U+DFFF", "\xED\xBF\xBF", 0, false},
      {"U+110000", "\xF4\x90\x80\x80", 0, false},
      {"lead F5", "\xF5\x80\x80\x80", 0, false},
      {"lead F8, five bytes", "\xF8\x88\x80\x80\x80", 0, false},
      {"lead FE", "\xFE", 0, false},
      {"lead FF", "\xFF", 0, false},
      {"stray continuation 80", "\x80", 0, false},
      {"stray continuation BF", "\xBF", 0, false},
      {"two continuations", "\x80\x80", 0, false},
      {"two bytes cut to one", "\xC3", 0, true},
      {"three bytes cut to one", "\xE2", 0, true},
      {"three bytes cut to two", "\xE2\x82", 0, true},
      {"E0 cut to one", "\xE0", 0, true},
      {"four bytes cut to one", "\xF0", 0, true},
      {"four bytes cut to three", "\xF0\x9F\x98", 0, true},
      {"F4 cut to two", "\xF4\x8F", 0, true},
      {"cut, then ASCII", "\xE2\x82z", 0, false},
      {"lead, then a new lead", "\xC3\xC3\xA9", 0, false},
      {"cut overlong", "\xE0\x80", 0, false},
      {"cut surrogate", "\xED\xA0", 0, false},
      {"cut above U+10FFFF", "\xF4\x90", 0, false},
      {"cut, lead C0", "\xC0", 0, false},
  };
  const std::string ascii = "0123456789";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + hex(c.bytes));
    EXPECT_EQ(utf8_sequence_length(c.bytes), c.length);
    EXPECT_EQ(utf8_truncated(c.bytes), c.truncated);
    // What follows a sequence does not change it.
    const std::string followed = std::string(c.bytes) + "z";
    EXPECT_EQ(utf8_sequence_length(followed), c.length);
    const std::string text = ascii + std::string(c.bytes) + "z" + ascii;
    EXPECT_EQ(utf8_find_invalid(c.bytes), c.length == c.bytes.size() ? c.bytes.size() : 0);
    EXPECT_EQ(utf8_find_invalid(text), c.length == c.bytes.size() ? text.size() : ascii.size());
  }
}

TEST(Encoding, Utf8FindInvalidFindsTheFirstIllFormedByteWhereverItIs) {
  struct Case {
    std::string_view text;
    std::size_t offset;
  };
  const Case cases[] = {
      {"", 0},
      {"plain ASCII text, longer than a word or two", 43},
      {"\xC3\xA9t\xC3\xA9", 5},
      {"\xC3\xA9t\xC3", 3},
      {"abcdefg\xC3\xA9hij\xC0", 12},  // multi-byte across a word's end
      {"abcdefgh\xFF", 8},             // right after a whole word
      {"abcdefghijklmno\x80", 15},     // at a word's last byte
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82", 9},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80z\xED\xA0\x80", 9},
      {"abc\0def\xC3\xA9\0"sv, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_find_invalid(c.text), c.offset) << hex(c.text);
}

// The plain references: a character begins at offset 0 and at each byte that is no continuation
// byte, looked at one byte at a time.
std::vector<std::size_t> beginnings(std::string_view text) {
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i == 0 || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(i);
  return offsets;
}

std::size_t reference_advance(std::string_view text, std::size_t characters) {
  const std::vector<std::size_t> offsets = beginnings(text);
  return characters < offsets.size() ? offsets[characters] : text.size();
}

TEST(Encoding, Utf8CountAndAdvanceCountAndStepByCharacters) {
  struct Case {
    std::string_view text;
    std::vector<std::size_t> offsets;  // utf8_advance() by 0, 1, 2, ... up to one past the end
  };
  const Case cases[] = {
      {"", {0, 0}},
      {"abc", {0, 1, 2, 3, 3}},
      {"\xC3\xA9t\xC3\xA9", {0, 2, 3, 5, 5}},
      {"\xE2\x82\xACz", {0, 3, 4, 4}},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", {0, 4, 8, 8}},
      {"\x80\x80z", {0, 2, 3, 3}},   // stray continuation bytes at the start: one character
      {"z\x80\x80z", {0, 3, 4, 4}},  // and after a character: part of it
      {"zzzzzzz\xC3\xA9yyyyyyy\xE2\x82\xACxx",
       {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(utf8_count(c.text), c.offsets.size() - 2);
    for (std::size_t n = 0; n < c.offsets.size(); ++n)
      EXPECT_EQ(utf8_advance(c.text, n), c.offsets[n]) << "by " << n;
    EXPECT_EQ(utf8_advance(c.text, static_cast<std::size_t>(-1)), c.text.size());
  }
}

TEST(Encoding, Utf8CountAndAdvanceAgreeWithTheByteByByteReferenceOnRandomText) {
  // ASCII, the bytes of characters of two to four bytes, and bytes that begin none, so that the
  // word-at-a-time steps meet characters and stray bytes at every offset of a word.
  const char pieces[][5] = {"a",    "z",    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                            "\x80", "\xBF", "\xFF",     "\xC3",         "\xE2\x82"};
  std::mt19937 random(2026);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<std::size_t> count(0, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) text += pieces[piece(random)];
    const std::size_t characters = beginnings(text).size();
    ASSERT_EQ(utf8_count(text), characters) << hex(text);
    for (std::size_t n = 0; n <= characters + 1; ++n)
      ASSERT_EQ(utf8_advance(text, n), reference_advance(text, n)) << hex(text) << " by " << n;
  }
}

}  // namespace
}  // namespace flat
