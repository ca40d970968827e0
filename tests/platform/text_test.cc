// The library's text conversions: WTF-8 against UTF-16 on every platform; on Windows the ANSI and
// OEM code pages, the separator and section rule's conversion, the system's form of a path and
// the comparison of file names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/text.h"
#include "platform/wtf8.h"

#if defined(_WIN32)
#include "platform/windows_api.h"
#endif

namespace flat {
namespace {

using platform::utf16_from_wtf8;
using platform::wtf8_from_utf16;

std::string wtf8(const std::u16string& units) { return wtf8_from_utf16(std::u16string_view(units)); }

TEST(Text, Wtf8SpellsEverySequenceOfUnitsOnceAndConvertsItBackExactly) {
  struct Case {
    const char* what;
    std::u16string units;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"ASCII", u"CLIENTS.CSV", "CLIENTS.CSV"},
      {"Latin and Cyrillic", u"\u00e9 \u0416", "\xC3\xA9 \xD0\x96"},
      {"CJK", u"\u8868", "\xE8\xA1\xA8"},
      {"an emoji: a surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"U+FFFD itself", u"\uFFFD", "\xEF\xBF\xBD"},
      {"a NUL unit", std::u16string(u"\0a", 2), std::string("\0a", 2)},
      {"a lone high surrogate", {0xD800}, "\xED\xA0\x80"},
      {"a lone low surrogate", {u'a', 0xDFFF}, "a\xED\xBF\xBF"},
      {"a low before a high: two lone surrogates", {0xDC00, 0xDBFF}, "\xED\xB0\x80\xED\xAF\xBF"},
      {"a high, then a pair", {0xD800, 0xD83D, 0xDE00}, "\xED\xA0\x80\xF0\x9F\x98\x80"},
      {"a pair, then a high at the end", {0xD83D, 0xDE00, 0xD83D}, "\xF0\x9F\x98\x80\xED\xA0\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wtf8(c.units), c.bytes);
    std::u16string back;
    EXPECT_TRUE(utf16_from_wtf8(c.bytes, &back));
    EXPECT_EQ(back, c.units);
  }
}

// Whether `bytes` holds a high surrogate's 3-byte sequence directly before a low one's.
bool spells_a_pair_in_two(const std::string& bytes) {
  for (std::size_t i = 0; i + 6 <= bytes.size(); ++i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    if (at(0) == 0xED && at(1) >= 0xA0 && at(1) <= 0xAF && at(3) == 0xED && at(4) >= 0xB0)
      return true;
  }
  return false;
}

TEST(Text, Wtf8EveryUnitAndEverySequenceOfSurrogateEdgesRoundTrips) {
  for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const std::u16string units(1, static_cast<char16_t>(unit));
    std::u16string back;
    ASSERT_TRUE(utf16_from_wtf8(wtf8(units), &back)) << std::hex << unit;
    ASSERT_EQ(back, units) << std::hex << unit;
  }
  const char16_t edges[] = {u'x', 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000};
  for (char16_t a : edges)
    for (char16_t b : edges)
      for (char16_t c : edges) {
        const std::u16string units = {a, b, c};
        const std::string bytes = wtf8(units);
        std::u16string back;
        ASSERT_TRUE(utf16_from_wtf8(bytes, &back));
        const std::string trace = std::to_string(a) + " " + std::to_string(b) + " " +
                                  std::to_string(c);
        ASSERT_EQ(back, units) << trace;
        // One spelling each: a pair is never spelled as two surrogates.
        EXPECT_FALSE(spells_a_pair_in_two(bytes)) << trace;
      }
}

TEST(Text, Wtf8EachIllFormedPartBecomesOneReplacementAndIsReported) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string units;
  };
  const std::vector<Case> cases = {
      {"a lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"an overlong NUL", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"an overlong slash", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"a sequence cut short at the end", "\xE8\xA1", u"\uFFFD"},
      {"a sequence cut short by ASCII", "\xF0\x9F\x98" "x", u"\uFFFDx"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a byte that starts nothing", "\xFF" "a", u"\uFFFDa"},
      {"a pair spelled as two surrogates", "\xED\xA0\xBD\xED\xB8\x80", {0xFFFD, 0xDE00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string units;
    EXPECT_FALSE(utf16_from_wtf8(c.bytes, &units));
    EXPECT_EQ(units, c.units);
  }
}

TEST(Text, EveryPlatformHandsSeparatorsAndNamesOnAsTheyAre) {
  // ASCII is the same in every form; on POSIX so is every byte.
  bool lossless = false;
  EXPECT_EQ(platform::to_ansi("CLIENTS.CSV", &lossless), "CLIENTS.CSV");
  EXPECT_TRUE(lossless);
  std::string bytes = "old";
  EXPECT_TRUE(platform::separator_bytes(" | ", &bytes));
  EXPECT_EQ(bytes, " | ");
  EXPECT_TRUE(platform::separator_bytes("", &bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(platform::from_host_path("in/data.dat"), "in/data.dat");
#if !defined(_WIN32)
  const std::string raw = "\xFF\xFE\x80 \xD0\x96";
  EXPECT_EQ(platform::from_host_path(raw), raw);
  EXPECT_EQ(platform::to_ansi(raw, &lossless), raw);
  EXPECT_TRUE(lossless);
  EXPECT_TRUE(platform::separator_bytes(raw, &bytes));
  EXPECT_EQ(bytes, raw);
#endif
}

#if defined(_WIN32)

// The cases that name characters of the Western code page.
bool western() { return GetACP() == 1252; }

TEST(Text, TheAnsiCodePageHoldsExactlyWhatItHasAndNoLookAlike) {
  if (!western()) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
  struct Case {
    const char* what;
    std::string text;  // the library's form
    std::string ansi;
    bool exact;
  };
  const std::vector<Case> cases = {
      {"nothing", "", "", true},
      {"section sign, e acute and euro", "\xC2\xA7\xC3\xA9\xE2\x82\xAC", "\xA7\xE9\x80", true},
      {"a byte that cp1252 leaves undefined (U+0081)", "\xC2\x81", "\x81", true},
      {"Cyrillic", "\xD0\x96", "?", false},
      {"A with macron, whose best fit would be A", "\xC4\x80", "?", false},
      {"not equal to, whose best fit would be =", "\xE2\x89\xA0", "?", false},
      {"an emoji", "\xF0\x9F\x98\x80", "?", false},
      {"a lone surrogate", "a\xED\xA0\x80", "a?", false},
      {"an ill-formed byte", "a\xFF", "a?", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool exact = !c.exact;
    const std::string ansi = platform::to_ansi(c.text, &exact);
    EXPECT_EQ(exact, c.exact);
    if (c.exact) {
      EXPECT_EQ(ansi, c.ansi);
    } else {
      EXPECT_EQ(ansi.find_first_not_of("a?"), std::string::npos) << ansi;
    }
    std::string separator = "old";
    EXPECT_EQ(platform::separator_bytes(c.text, &separator), c.exact);
    EXPECT_EQ(separator, c.exact ? c.ansi : "");
  }
  EXPECT_EQ(platform::ansi_lacks_phrase(),
            "holds characters that the ANSI code page (1252) cannot hold");

  // Every byte of the code page comes in and goes back as itself.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string ansi(1, static_cast<char>(byte));
    bool exact = false;
    EXPECT_EQ(platform::to_ansi(platform::from_ansi(ansi), &exact), ansi) << byte;
    EXPECT_TRUE(exact) << byte;
  }
  EXPECT_EQ(platform::from_ansi("Caf\xE9"), "Caf\xC3\xA9");
}

// A path of an 8-bit call is read as the system's ...A file functions read it: in the OEM code
// page while the process has asked for it.
TEST(Text, PathsOfTheEightBitCallsFollowTheCodePageOfTheFileFunctions) {
  if (!western() || GetOEMCP() != 437) GTEST_SKIP() << "not the code pages 1252 and 437";
  EXPECT_EQ(platform::from_host_path("\x8E.dat"), "\xC5\xBD.dat");  // Z with caron in cp1252
  SetFileApisToOEM();
  const std::string oem = platform::from_host_path("\x8E.dat");
  SetFileApisToANSI();
  EXPECT_EQ(oem, "\xC3\x84.dat");  // A with diaeresis in cp437
}

TEST(Text, WideTextConvertsBothWays) {
  const std::wstring units = {L'a', 0x0416, 0xD83D, 0xDE00, 0xDC00};
  const std::string text = platform::from_wide(units);
  EXPECT_EQ(text, "a\xD0\x96\xF0\x9F\x98\x80\xED\xB0\x80");
  bool well_formed = true;
  EXPECT_EQ(platform::to_wide(text, &well_formed), units);
  EXPECT_TRUE(well_formed);
  EXPECT_EQ(platform::to_wide("a\xFF", &well_formed), std::wstring(L"a\xFFFD"));
  EXPECT_FALSE(well_formed);
}

TEST(Text, OnlyAFullPathTooLongForMaxPathGetsThePrefix) {
  const std::string long_name(300, 'a');
  const std::wstring wide_name(300, L'a');
  struct Case {
    const char* what;
    std::string path;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {"a short full path", "C:\\data\\in.dat", L"C:\\data\\in.dat"},
      {"a short relative path", "in.dat", L"in.dat"},
      {"a short path with / and ..", "C:/data/../in.dat. ", L"C:/data/../in.dat. "},
      {"a device", "NUL", L"NUL"},
      {"a short Unicode path", "C:\\\xD0\x96\\\xF0\x9F\x98\x80", L"C:\\\x0416\\\xD83D\xDE00"},
      {"a long full path", "C:\\" + long_name + "\\in.dat", L"\\\\?\\C:\\" + wide_name + L"\\in.dat"},
      {"a long path with / and ..", "C:/x/../" + long_name + "/in.dat",
       L"\\\\?\\C:\\" + wide_name + L"\\in.dat"},
      {"a long UNC path", "\\\\server\\share\\" + long_name,
       L"\\\\?\\UNC\\server\\share\\" + wide_name},
      {"a long path that has the prefix", "\\\\?\\C:\\" + long_name,
       L"\\\\?\\C:\\" + wide_name},
      {"a long spelling of a short path", "C:\\" + [] {
         std::string detours;
         for (int i = 0; i < 70; ++i) detours += "x\\..\\";
         return detours;
       }() + "in.dat",
       L"C:\\in.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring wide;
    ASSERT_TRUE(platform::system_path(c.path, &wide));
    EXPECT_EQ(wide, c.expected);
  }
  std::wstring wide;
  EXPECT_FALSE(platform::system_path("in\xFF.dat", &wide)) << "no file has that name";
}

TEST(Text, FileNamesCompareAsWindowsComparesThem) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"schema.ini", "SCHEMA.INI", true},
      {"schema.ini", "Schema.Ini. .", true},
      {"schema.ini", "schema.in", false},
      {"\xC3\x84rger.csv", "\xC3\xA4RGER.CSV", true},      // A and a with diaeresis
      {"\xD0\x96.csv", "\xD0\xB6.csv", true},              // Cyrillic Zhe
      {"\xD0\x96.csv", "\xD0\x97.csv", false},
      {"a\xED\xA0\x80", "A\xED\xA0\x80", true},            // a lone surrogate stays itself
      {"a\xED\xA0\x80", "a\xEF\xBF\xBD", false},           // and is no U+FFFD
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::same_name(c.a, c.b), c.same) << c.a << " / " << c.b;
}

#endif  // _WIN32

}  // namespace
}  // namespace flat
