// The schema file's text, byte for byte, and how it replaces what the folder held.
#include <gtest/gtest.h>

#include <string>

#include "schema/schema.h"
#include "support/files.h"
#include "support/tables.h"

namespace flat {
namespace {

using testing::table_of;

struct SchemaCase {
  const char* what;
  std::vector<reference::Column> columns;
  SchemaVariant variant;
  std::string expected;
};

TEST(SchemaText, WritesTheDriversLinesForBothVariants) {
  const std::string header =
      "[CLIENTS.CSV]\nColNameHeader=False\nFormat=Delimited(;)\nMaxScanRows=10\nCharacterSet=ANSI\n";
  const std::vector<reference::Column> two = {{"CODE", 0, 3}, {"NAME", 3, 20}};
  const SchemaCase cases[] = {
      {"plain", two, SchemaVariant::plain,
       header + "col1=CODE Char Width 3\ncol2=NAME Char Width 20\n"},
      {"with the counter", two, SchemaVariant::with_counter,
       header + "col1=CPTENR Char Width 10\ncol2=CODE Char Width 3\ncol3=NAME Char Width 20\n"},
      {"zero columns, plain", {}, SchemaVariant::plain, header},
      {"zero columns, with the counter", {}, SchemaVariant::with_counter,
       header + "col1=CPTENR Char Width 10\n"},
      {"empty name, blanks kept, negative width", {{"", 0, 0}, {" A B ", 1, -12}}, SchemaVariant::plain,
       header + "col1= Char Width 0\ncol2= A B  Char Width -12\n"},
  };
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(schema_text("CLIENTS.CSV", c.variant, table_of(c.columns), "\n"), c.expected);
  }
  EXPECT_EQ(schema_text("clients.Txt", SchemaVariant::plain, table_of({}), "\r\n").substr(0, 15),
            "[clients.Txt]\r\n");
}

// The lines that describe how the file is written: its header line, its separator, UTF-8.
TEST(SchemaText, DescribesTheFormatOfTheFile) {
  const auto format = [](bool header, char delimiter, bool utf8) {
    SchemaFormat result(SchemaVariant::with_counter);
    result.header = header;
    result.delimiter = delimiter;
    result.utf8 = utf8;
    return result;
  };
  const struct {
    SchemaFormat format;
    const char* lines;
  } cases[] = {
      {format(true, ';', false),
       "ColNameHeader=True\nFormat=Delimited(;)\nMaxScanRows=10\nCharacterSet=ANSI\n"},
      {format(false, ',', false),
       "ColNameHeader=False\nFormat=Delimited(,)\nMaxScanRows=10\nCharacterSet=ANSI\n"},
      {format(false, '\t', true),
       "ColNameHeader=False\nFormat=TabDelimited\nMaxScanRows=10\nCharacterSet=65001\n"},
      {format(true, '|', true),
       "ColNameHeader=True\nFormat=Delimited(|)\nMaxScanRows=10\nCharacterSet=65001\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(schema_text("X.CSV", c.format, table_of({{"CODE", 0, 3}}), "\n"),
              std::string("[X.CSV]\n") + c.lines +
                  "col1=CPTENR Char Width 10\ncol2=CODE Char Width 3\n");
  }
}

TEST(WriteSchema, ReplacesTheFileWithOneSection) {
  testing::TempDir dir;
  testing::write_file(dir / "schema.ini", "[OTHER.CSV]\nColNameHeader=True\n[MORE.CSV]\n");
  const ColumnTable table = table_of({{"CODE", 0, 3}});
  Status written =
      write_schema((dir / "schema.ini").c_str(), "NEW.CSV", SchemaVariant::plain, table, io::InputFiles{});
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(testing::read_file(dir / "schema.ini"),
            schema_text("NEW.CSV", SchemaVariant::plain, table, platform::line_end()));
}

TEST(WriteSchema, SkipsAFolderThatIsMissing) {
  testing::TempDir dir;
  Status written = write_schema((dir / "missing/schema.ini").c_str(), "NEW.CSV", SchemaVariant::plain,
                                table_of({}), io::InputFiles{});
  EXPECT_EQ(written.code(), Status::Code::open_failed);
  EXPECT_EQ(written.file(), File::schema);
  EXPECT_NE(written.system_error(), 0);
}

}  // namespace
}  // namespace flat
