// The conversion with an encoding: decoded into UTF-8 and cut by characters as plain reference
// models cut them, on every kernel set and in blocks of any size; fixed-length records; and the
// line, column and offset of every byte that it cannot convert.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "convert/encoding.h"
#include "convert/engine.h"
#include "convert/plan.h"
#include "convert/transcode.h"
#include "reference/reference.h"
#include "reference/text.h"
#include "simd/padding.h"
#include "support/convert.h"
#include "support/memory_io.h"
#include "support/tables.h"

namespace flat {
namespace {

using testing::StringSink;
using testing::StringSource;
using testing::table_of;

using reference::cut_and_decode;
using reference::cut_by_code_points;
using reference::decoded;
using reference::utf8_of;

// --- Generated data -----------------------------------------------------------------------

std::vector<reference::Column> random_columns(std::mt19937& random) {
  std::vector<reference::Column> columns;
  const int count = std::uniform_int_distribution<int>(1, 6)(random);
  for (int i = 0; i < count; ++i) {
    const int start = std::uniform_int_distribution<int>(0, 24)(random);
    int width = std::uniform_int_distribution<int>(0, 12)(random);
    if (std::uniform_int_distribution<int>(0, 9)(random) == 0) width = -1;
    columns.push_back({"C" + std::to_string(i), start, width});
  }
  return columns;
}

// Lines of random code points of every UTF-8 length, blanks among them; some lines all ASCII,
// some short, some empty.
std::string random_utf8_lines(std::mt19937& random, int lines) {
  static const char32_t kWide[] = {U'é', U'ß', U'Ж', U'ñ', U'€', U'中', U'文', U'😀', U'𝄞'};
  std::string data;
  for (int k = 0; k < lines; ++k) {
    std::u32string line;
    const int length = std::uniform_int_distribution<int>(0, 40)(random);
    const bool ascii = std::uniform_int_distribution<int>(0, 3)(random) == 0;
    for (int i = 0; i < length; ++i) {
      const int pick = std::uniform_int_distribution<int>(0, 9)(random);
      if (pick == 0) line.push_back(U' ');
      else if (pick < 4 && !ascii)
        line.push_back(kWide[std::uniform_int_distribution<std::size_t>(0, std::size(kWide) - 1)(random)]);
      else
        line.push_back(static_cast<char32_t>(std::uniform_int_distribution<int>('a', 'z')(random)));
    }
    data += utf8_of(line);
    data += std::uniform_int_distribution<int>(0, 3)(random) == 0 ? "\r\n" : "\n";
  }
  return data;
}

Options encoded(const char* name, bool chars = false) {
  Options options;
  options.encoding = find_encoding(name);
  options.chars = chars;
  return options;
}

struct Converted {
  Status status;
  std::string out;
  Counts counts;
};

Converted run(const std::string& data, const std::vector<reference::Column>& columns,
        const std::string& separator, const Options& options, const simd::Kernels& kernels,
        std::size_t piece = std::string::npos, std::size_t block = io::LineReader::kDefaultBlock) {
  StringSource source(data, piece);
  source.hint = data.size();
  StringSink sink;
  Tuning tuning;
  tuning.kernels = &kernels;
  tuning.line_end = "\n";
  tuning.read_block = block;
  const Plan plan(table_of(columns), separator, options, tuning, source.size_hint());
  Converted result;
  result.status = convert(source, sink, plan, {}, &result.counts);
  result.out = sink.text;
  return result;
}

// --- Tests --------------------------------------------------------------------------------

TEST(Transcode, CountCharactersOfUtf8AsTheReferenceDoes) {
  std::mt19937 random(20261224);
  for (unsigned round = 0; round < 60; ++round) {
    const simd::Kernels& kernels = *testing::kernel_set_for(round);
    const std::vector<reference::Column> columns = random_columns(random);
    const std::string data = random_utf8_lines(random, 200);
    Options options = encoded("utf-8", true);
    options.record_number = round % 3 == 1;
    options.trim = round % 3 == 2;
    const std::string expected =
        cut_by_code_points(columns, data, ",", options.record_number, options.trim);
    // Small reads and blocks put line ends and characters across the boundaries.
    const std::size_t piece = round % 2 == 0 ? std::string::npos : 7;
    const std::size_t block = round % 4 < 2 ? io::LineReader::kDefaultBlock : 64;
    SCOPED_TRACE(::testing::Message() << kernels.name << " round " << round << " columns "
                                      << ::testing::PrintToString(columns));
    const Converted result = run(data, columns, ",", options, kernels, piece, block);
    ASSERT_TRUE(result.status.ok()) << result.status.detail();
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.counts.replaced, 0u);
  }
}

TEST(Transcode, DecodeEachCodePageAsItsTableSays) {
  std::mt19937 random(1252);
  for (const char* name : {"cp1252", "cp850", "latin1", "cp1251", "cp037", "cp1047"}) {
    const Encoding& encoding = *find_encoding(name);
    // Every byte that the page has a character for and that ends no line.
    std::string alphabet;
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const bool line_end = encoding.ebcdic ? b == 0x25 || b == 0x15 || b == 0x0D
                                            : b == 0x0A || b == 0x0D || b == 0x1A;
      if (!line_end && (*encoding.code_page)[static_cast<unsigned char>(c)] != 0) alphabet += c;
    }
    const std::string line_end = encoding.ebcdic ? "\x25" : "\n";
    for (unsigned round = 0; round < 12; ++round) {
      const simd::Kernels& kernels = *testing::kernel_set_for(round);
      const std::vector<reference::Column> columns = random_columns(random);
      std::string data;
      for (int k = 0; k < 150; ++k) {
        const int length = std::uniform_int_distribution<int>(0, 40)(random);
        // Some lines hold ASCII letters only: in a page based on ASCII they are their own UTF-8.
        const bool plain = k % 3 == 0;
        for (int i = 0; i < length; ++i)
          data += plain && !encoding.ebcdic
                      ? static_cast<char>(std::uniform_int_distribution<int>('A', 'Z')(random))
                      : alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        data += k % 5 == 0 ? (encoding.ebcdic ? std::string("\x0D\x25") : std::string("\r\n"))
                           : k % 7 == 0 && encoding.ebcdic ? std::string("\x15") : line_end;
      }
      SCOPED_TRACE(::testing::Message() << name << " " << kernels.name << " round " << round);
      const Converted result = run(data, columns, "|", encoded(name), kernels,
                             round % 2 == 0 ? std::string::npos : 5, round % 4 < 2 ? 1 << 20 : 64);
      ASSERT_TRUE(result.status.ok()) << result.status.detail();
      EXPECT_EQ(result.out, cut_and_decode(encoding, columns, data, "|"));
    }
  }
}

// Records have no line ends: every byte is data, the bytes that end lines in text too, and a
// Ctrl-Z ends nothing; a shorter last record is a line of its own.
TEST(Transcode, RecordsHoldEveryByte) {
  std::string data;
  for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
  data += "\r\n\x1a\x25\x15tail";  // and a last record of 9 bytes
  const std::vector<reference::Column> columns = {{"A", 0, 3}, {"B", 3, 20}, {"REST", 10, -1}};
  for (const simd::Kernels* kernels : testing::kernel_sets()) {
    for (const std::uint64_t length : {std::uint64_t{16}, std::uint64_t{1}, std::uint64_t{255}}) {
      SCOPED_TRACE(::testing::Message() << kernels->name << " records of " << length);
      for (const char* name : {static_cast<const char*>(nullptr), "latin1", "cp037"}) {
        Options options = name == nullptr ? Options{} : encoded(name);
        options.record_length = length;
        std::string expected;
        for (std::size_t from = 0; from < data.size(); from += length) {
          const std::string record = data.substr(from, length);
          for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string field = reference::field_of(columns[i], record);
            expected += (i > 0 ? "," : "") +
                        (name == nullptr ? field : decoded(*find_encoding(name), field));
          }
          expected += "\n";
        }
        const Converted result = run(data, columns, ",", options, *kernels, 3, 64);
        ASSERT_TRUE(result.status.ok()) << result.status.detail();
        EXPECT_EQ(result.out, expected) << (name == nullptr ? "bytes" : name);
      }
    }
  }
}

// A line that cannot be converted ends the conversion there, named by its number, its column and
// the byte's offset; the lines before it are written. The same bytes outside every field do no
// harm, and with replace each becomes U+FFFD, counted.
TEST(Transcode, NameTheLineColumnAndOffsetOfWhatTheyCannotConvert) {
  const std::vector<reference::Column> columns = {{"CODE", 0, 3}, {"NAME", 3, 4}};
  const std::string good = "abcdefg\n";
  const struct {
    const char* what;
    const char* encoding;
    bool chars;
    std::string bad_line;
    Status::Code code;
    std::string detail;
    std::string replaced_line;  // the line's output with replace
    std::uint64_t replaced;
  } cases[] = {
      {"a byte that cp1252 lacks", "cp1252", false, "ab\x81" "defg", Status::Code::undecodable,
       "column CODE (1): byte 0x81 at offset 2 is no character of cp1252",
       "ab\xEF\xBF\xBD,defg", 1},
      {"cp1252's byte in the second field", "cp1252", false, "abc\xC9" "\x9D\x8F" "g",
       Status::Code::undecodable,
       "column NAME (2): byte 0x9D at offset 4 is no character of cp1252",
       "abc,\xC3\x89\xEF\xBF\xBD\xEF\xBF\xBDg", 2},
      {"a byte that begins no UTF-8 character", "utf-8", false, "ab\xFF" "defg",
       Status::Code::undecodable,
       "column CODE (1): byte 0xFF at offset 2 begins no UTF-8 character",
       "ab\xEF\xBF\xBD,defg", 1},
      {"a width that ends inside a character", "utf-8", false, "ab\xC3\xA9" "efg",
       Status::Code::cut_character,
       "column CODE (1): its width cuts the UTF-8 character at offset 2 in two",
       "ab\xEF\xBF\xBD,\xEF\xBF\xBD" "efg", 2},
      {"an ill-formed byte counted in characters", "utf-8", true, "ab\xC0\xAF" "defg",
       Status::Code::undecodable,
       "column CODE (1): byte 0xC0 at offset 2 begins no UTF-8 character",
       "ab\xEF\xBF\xBD,\xEF\xBF\xBD" "def", 2},
  };
  for (const auto& c : cases) {
    for (const simd::Kernels* kernels : testing::kernel_sets()) {
      SCOPED_TRACE(::testing::Message() << c.what << " " << kernels->name);
      const std::string data = good + good + c.bad_line + "\n" + good;
      Options options = encoded(c.encoding, c.chars);
      for (const std::size_t block : {std::size_t{1} << 20, std::size_t{16}}) {
        const Converted failed = run(data, columns, ",", options, *kernels, 5, block);
        EXPECT_EQ(failed.status.code(), c.code);
        EXPECT_EQ(failed.status.count(), 3);
        EXPECT_EQ(failed.status.detail(), c.detail);
        EXPECT_EQ(failed.out, "abc,defg\nabc,defg\n") << "the lines before it are written";
      }
      // The same bytes where no column takes them.
      const Converted outside = run(data, {{"CODE", 0, 1}}, ",", options, *kernels);
      EXPECT_TRUE(outside.status.ok()) << outside.status.detail();

      Options replacing = options;
      replacing.replace = true;
      const Converted replaced = run(data, columns, ",", replacing, *kernels);
      ASSERT_TRUE(replaced.status.ok()) << replaced.status.detail();
      EXPECT_EQ(replaced.out, "abc,defg\nabc,defg\n" + c.replaced_line + "\nabc,defg\n");
      EXPECT_EQ(replaced.counts.replaced, c.replaced);
    }
  }
}

// The review of a line that the tool's check makes finds what the conversion finds, on lines of
// stray, cut and ill-formed bytes: a line that it finds nothing wrong with converts, with the
// same fields; of a line that does not, the conversion's problem is the review's first by offset;
// and its length tells a short line as the fields cut with --invalid replace show it.
TEST(Transcode, ReviewALineAsTheConversionCutsIt) {
  static const char* const kPieces[] = {
      "a",    "b",    " ",    ";",        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\x80", "\xBF", "\xC3", "\xE2\x82", "\xFF",     "\xC0",         "\x81",
      "\x8D", "\x9D", "\xE9"};
  std::mt19937 random(20260102);
  for (unsigned round = 0; round < 400; ++round) {
    const std::vector<reference::Column> columns = random_columns(random);
    std::string line;
    const int pieces = std::uniform_int_distribution<int>(0, 30)(random);
    for (int i = 0; i < pieces; ++i)
      line +=
          kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
    const std::size_t size = line.size();
    line.append(simd::kPadding, '\0');
    for (const auto& [name, chars] : {std::pair{"utf-8", false}, std::pair{"utf-8", true},
                                      std::pair{"cp1252", false}, std::pair{"cp037", false}}) {
      SCOPED_TRACE(::testing::Message()
                   << name << (chars ? " chars" : "") << " round " << round << " columns "
                   << ::testing::PrintToString(columns) << " line "
                   << ::testing::PrintToString(line.substr(0, size)));
      const Plan plan(table_of(columns), ",", encoded(name, chars));
      LineState reviewed(plan);
      LineReview review;
      const char* text = review_transcoded(plan, line.data(), size, reviewed, &review);
      LineState converted(plan);
      const char* cut = cut_transcoded(plan, line.data(), size, converted);
      ASSERT_EQ(cut == nullptr, !review.problems.empty());
      const auto fields = [&plan](const char* from, const LineState& state) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < plan.columns.size(); ++i) {
          const Column::Bounds bounds = state.scratch.bounds[i];
          out.emplace_back(from + bounds.begin, bounds.end - bounds.begin);
        }
        return out;
      };
      const auto facts = [](const LineProblem& problem) {
        return std::tuple(static_cast<int>(problem.kind), problem.column, problem.offset,
                          static_cast<int>(problem.byte));
      };
      if (cut != nullptr) {
        EXPECT_EQ(fields(text, reviewed), fields(cut, converted));
      } else {
        const LineProblem* first = &review.problems.front();
        for (const LineProblem& problem : review.problems)
          if (problem.offset < first->offset) first = &problem;
        EXPECT_EQ(facts(*first), facts(converted.problem));
      }
      // Shortness where the columns count characters: a fixed column with fewer characters than
      // its width, or a rest of the line that is empty, in the fields that replacing writes.
      if (!chars && std::string_view(name) == "utf-8") continue;
      Options replacing = encoded(name, chars);
      replacing.replace = true;
      const Plan replacing_plan(table_of(columns), ",", replacing);
      LineState replaced(replacing_plan);
      const char* whole = cut_transcoded(replacing_plan, line.data(), size, replaced);
      ASSERT_NE(whole, nullptr);
      bool short_field = false;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::size_t characters = reference::code_points(fields(whole, replaced)[i]).size();
        const reference::Column& column = columns[i];
        if (column.width > 0 && characters < static_cast<std::size_t>(column.width))
          short_field = true;
        if (column.width < 0 && characters == 0) short_field = true;
      }
      EXPECT_EQ(review.length < plan.shortest_full_line(), short_field) << review.length;
    }
  }
}

// A field that begins inside a character of the line is cut there too: its start (not its
// width) cuts it, at the byte where the character begins.
TEST(Transcode, TellAFieldThatStartsInsideACharacter) {
  const std::vector<reference::Column> columns = {{"A", 0, 2}, {"B", 3, 3}};
  for (const simd::Kernels* kernels : testing::kernel_sets()) {
    SCOPED_TRACE(kernels->name);
    const Converted failed = run("ab\xC3\xA9" "cd\n", columns, ",", encoded("utf-8"), *kernels);
    EXPECT_EQ(failed.status.code(), Status::Code::cut_character);
    EXPECT_EQ(failed.status.detail(),
              "column B (2): its start cuts the UTF-8 character at offset 2 in two");
    EXPECT_EQ(run("ab\xC3\xA9" "cd\n", columns, ",", encoded("utf-8", true), *kernels).out,
              "ab,cd\n");
  }
}

// A column's name goes into the message with its control bytes, and bytes that are not UTF-8,
// escaped: the message stays one line and steers no terminal.
TEST(Transcode, NameTheColumnOfAProblemEscaped) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"A\x1b[31m\rX", "A\\x1B[31m\\x0DX"},
      {"NOM\n", "NOM\\x0A"},
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},
      {"PR\xC9NOM", "PR\\xC9NOM"},
      {"PR\xC3\x89NOM", "PR\xC3\x89NOM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const Converted failed =
        run("ok\nA\xFF\n", {{"ID", 0, 1}, {c.name, 1, 1}}, ",", encoded("utf-8"), simd::active());
    EXPECT_EQ(failed.status.code(), Status::Code::undecodable);
    EXPECT_EQ(failed.status.detail(),
              std::string("column ") + c.shown +
                  " (2): byte 0xFF at offset 1 begins no UTF-8 character");
  }
}

// Offsets count from the first byte of a line, as the columns' starts do; in the first line of
// UTF-8 that began with a byte order mark, from the byte after the dropped mark, and the message
// says so.
TEST(Transcode, SayThatTheOffsetsOfTheFirstLineLeaveOutItsByteOrderMark) {
  const std::vector<reference::Column> columns = {{"A", 0, 2}, {"B", 2, 3}};
  const std::string bom = "\xEF\xBB\xBF";
  const std::string after = " (after the byte order mark)";
  const struct {
    std::string data;
    bool chars;
    std::uint64_t line;
    std::string detail;
  } cases[] = {
      {bom + "ab\xFF"
             "cd\n",
       false, 1,
       "column B (2): byte 0xFF at offset 2" + after +
           " begins no UTF-8 character"},
      {bom + "abcd\xC3\xA9\n", false, 1,
       "column B (2): its width cuts the UTF-8 character at offset 4" + after +
           " in two"},
      {bom + "ab\xFF"
             "cd\n",
       true, 1,
       "column B (2): byte 0xFF at offset 2" + after +
           " begins no UTF-8 character"},
      {bom + "abcd\nab\xFF"
             "cd\n",
       false, 2,
       "column B (2): byte 0xFF at offset 2 begins no UTF-8 character"},
      {"ab\xFF"
       "cd\n",
       false, 1,
       "column B (2): byte 0xFF at offset 2 begins no UTF-8 character"},
  };
  for (const auto& c : cases) {
    for (const simd::Kernels* kernels : testing::kernel_sets()) {
      SCOPED_TRACE(::testing::Message()
                   << ::testing::PrintToString(c.data) << " " << kernels->name);
      for (const std::size_t piece : {std::string::npos, std::size_t{1}}) {
        const Converted failed =
            run(c.data, columns, ",", encoded("utf-8", c.chars), *kernels, piece);
        EXPECT_EQ(failed.status.count(), static_cast<std::int64_t>(c.line));
        EXPECT_EQ(failed.status.detail(), c.detail);
      }
    }
  }
  // A line longer than a block, whose fixed fields are cut from its first bytes.
  const Converted long_line = run(bom + "ab\xFF" + std::string(5000, 'x') + "\n", columns, ",",
                                  encoded("utf-8"), simd::active(), 100, 256);
  EXPECT_EQ(long_line.status.detail(),
            "column B (2): byte 0xFF at offset 2" + after +
                " begins no UTF-8 character");
}

// A byte order mark that starts UTF-8 is dropped, and only there; other encodings keep its bytes.
TEST(Transcode, DropAByteOrderMarkAtTheStartOfUtf8Only) {
  const std::vector<reference::Column> columns = {{"A", 0, 2}, {"B", 2, -1}};
  for (const simd::Kernels* kernels : testing::kernel_sets()) {
    SCOPED_TRACE(kernels->name);
    EXPECT_EQ(run("\xEF\xBB\xBF" "abcd\nef\n", columns, ",", encoded("utf-8"), *kernels, 2).out,
              "ab,cd\nef,\n");
    EXPECT_EQ(run("ab\xEF\xBB\xBF" "cd\n", columns, ",", encoded("utf-8"), *kernels).out,
              "ab,\xEF\xBB\xBF" "cd\n");
    EXPECT_EQ(run("\xEF\xBB\xBF" "ab\n", columns, ",", encoded("latin1"), *kernels).out,
              "\xC3\xAF\xC2\xBB,\xC2\xBF" "ab\n");
    EXPECT_EQ(run("\xEF\xBB\xBF" "ab\n", columns, ",", Options{}, *kernels).out,
              "\xEF\xBB,\xBF" "ab\n");
  }
}

// A line longer than a block, its fields all in its first bytes, is decoded from them and the
// rest read past; its problems are found there too.
TEST(Transcode, DecodeTheFirstBytesOfALineLongerThanABlock) {
  const std::vector<reference::Column> columns = {{"A", 0, 2}, {"B", 2, 3}};
  const std::string long_line = "\xE9" "t\xE9\xE9\xE9" + std::string(5000, 'x');
  for (const simd::Kernels* kernels : testing::kernel_sets()) {
    SCOPED_TRACE(kernels->name);
    const Converted result = run("ab\n" + long_line + "\ncd\n", columns, ";", encoded("cp1252"),
                           *kernels, 100, 256);
    ASSERT_TRUE(result.status.ok()) << result.status.detail();
    EXPECT_EQ(result.out, "ab;\n\xC3\xA9t;\xC3\xA9\xC3\xA9\xC3\xA9\ncd;\n");
    const Converted cut = run("ab\na\xC3\xA9" + std::string(5000, 'x') + "\n", columns, ";",
                        encoded("utf-8"), *kernels, 100, 256);
    EXPECT_EQ(cut.status.code(), Status::Code::cut_character);
    EXPECT_EQ(cut.status.count(), 2);
    EXPECT_EQ(cut.out, "ab;\n");
  }
}

// A line longer than a block whose last column takes the rest of it: the rest is decoded as it
// is read, a character cut by a read finished by the next one, and a byte in it that no
// character stands for is named by its offset in the line, however far.
TEST(Transcode, DecodeTheRestOfALineLongerThanABlockAsItIsRead) {
  const std::vector<reference::Column> columns = {{"A", 0, 2}, {"REST", 3, -1}, {"B", 1, 2}};
  std::string accents;
  for (int i = 0; i < 3000; ++i) accents += "\xC3\xA9" "x";  // "éx", 9000 bytes
  const std::string utf8_line = "a\xC3\xA9" "b" + accents;
  std::string wide_rest;
  for (int i = 0; i < 3000; ++i) wide_rest += "\xC3\xA9" "x";
  for (const simd::Kernels* kernels : testing::kernel_sets()) {
    SCOPED_TRACE(kernels->name);
    for (const std::size_t piece : {std::size_t{5}, std::size_t{7}, std::size_t{100}}) {
      SCOPED_TRACE(piece);
      // Counted in characters: A is "a\xC3\xA9", the rest starts at the fourth character.
      const Converted chars = run("12\n" + utf8_line + "\n34\n", columns, ";",
                                  encoded("utf-8", true), *kernels, piece, 256);
      ASSERT_TRUE(chars.status.ok()) << chars.status.detail();
      EXPECT_EQ(chars.out, "12;;2\na\xC3\xA9;" + accents + ";\xC3\xA9" "b\n34;;4\n");

      // In cp1252 every byte is a character: 0xE9 is 'é'.
      const std::string page_line = "ab\xE9" + std::string(6000, '\xE9');
      const Converted page = run(page_line + "\n", columns, ";", encoded("cp1252"), *kernels,
                                 piece, 256);
      ASSERT_TRUE(page.status.ok()) << page.status.detail();
      std::string rest;
      for (int i = 0; i < 6000; ++i) rest += "\xC3\xA9";
      EXPECT_EQ(page.out, "ab;" + rest + ";b\xC3\xA9\n");

      // A byte deep in the rest that cp1252 lacks: named by its offset; with replace, U+FFFD.
      std::string broken = page_line;
      broken[5000] = '\x81';
      const Converted failed = run("ok\n" + broken + "\n", columns, ";", encoded("cp1252"),
                                   *kernels, piece, 256);
      EXPECT_EQ(failed.status.code(), Status::Code::undecodable);
      EXPECT_EQ(failed.status.count(), 2);
      EXPECT_EQ(failed.status.detail(),
                "column REST (2): byte 0x81 at offset 5000 is no character of cp1252");
      EXPECT_EQ(failed.out.substr(0, 6), "ok;;k\n");
      Options replacing = encoded("cp1252");
      replacing.replace = true;
      const Converted replaced = run(broken + "\n", columns, ";", replacing, *kernels, piece, 256);
      ASSERT_TRUE(replaced.status.ok());
      EXPECT_EQ(replaced.counts.replaced, 1u);

      // UTF-8 whose last character the line's end cuts short.
      const Converted cut_short = run("ab" + wide_rest + "\xC3", {{"A", 0, 2}, {"REST", 2, -1}},
                                      ";", encoded("utf-8"), *kernels, piece, 256);
      EXPECT_EQ(cut_short.status.code(), Status::Code::undecodable);
      EXPECT_EQ(cut_short.status.detail(),
                "column REST (2): byte 0xC3 at offset 9002 begins no UTF-8 character");
      // Counted in bytes, the rest that begins inside a character.
      const Converted inside = run("ab" + wide_rest, {{"A", 0, 2}, {"REST", 3, -1}}, ";",
                                   encoded("utf-8"), *kernels, piece, 256);
      EXPECT_EQ(inside.status.code(), Status::Code::cut_character);
      EXPECT_EQ(inside.status.detail(),
                "column REST (2): its start cuts the UTF-8 character at offset 2 in two");
      Options replacing_utf8 = encoded("utf-8");
      replacing_utf8.replace = true;
      const Converted half = run("ab" + wide_rest, {{"A", 0, 2}, {"REST", 3, -1}}, ";",
                                 replacing_utf8, *kernels, piece, 256);
      ASSERT_TRUE(half.status.ok());
      EXPECT_EQ(half.out, "ab;\xEF\xBF\xBD" + wide_rest.substr(2) + "\n");
      EXPECT_EQ(half.counts.replaced, 1u);
    }
  }
}

}  // namespace
}  // namespace flat
