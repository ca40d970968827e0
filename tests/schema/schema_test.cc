// The schema file's text, byte for byte, and how it replaces what the folder held: whole, in one
// step, or not at all.
#include "schema/schema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "support/files.h"
#include "support/memory_io.h"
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

TEST(Schema, TextWritesTheDriversLinesForBothVariants) {
  const std::string header =
      "[CLIENTS.CSV]\nColNameHeader=False\nFormat=Delimited(;)\nMaxScanRows=10\nCharacterSet=ANSI\n";
  const std::vector<reference::Column> two = {{"CODE", 0, 3}, {"NAME", 3, 20}};
  const SchemaCase cases[] = {
      {"plain", two, SchemaVariant::plain,
       header + "col1=CODE Char Width 3\ncol2=NAME Char Width 20\n"},
      {"with the record number", two, SchemaVariant::with_record_number,
       header + "col1=CPTENR Char Width 10\ncol2=CODE Char Width 3\ncol3=NAME Char Width 20\n"},
      {"zero columns, plain", {}, SchemaVariant::plain, header},
      {"zero columns, with the record number", {}, SchemaVariant::with_record_number,
       header + "col1=CPTENR Char Width 10\n"},
      {"empty name, blanks kept, negative width", {{"", 0, 0}, {" A B ", 1, -12}},
       SchemaVariant::plain, header + "col1= Char Width 0\ncol2= A B  Char Width -12\n"},
  };
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(schema_text("CLIENTS.CSV", c.variant, table_of(c.columns), "\n"), c.expected);
  }
  EXPECT_EQ(schema_text("clients.Txt", SchemaVariant::plain, table_of({}), "\r\n").substr(0, 15),
            "[clients.Txt]\r\n");
}

// The lines that describe how the file is written: its header line, its separator, UTF-8.
TEST(Schema, TextDescribesTheFormatOfTheFile) {
  const auto format = [](bool header, char delimiter, bool utf8) {
    SchemaFormat result(SchemaVariant::with_record_number);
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

TEST(Schema, WriteReplacesTheFileWithOneSection) {
  testing::TempDir dir;
  testing::write_file(dir / "schema.ini", "[OTHER.CSV]\nColNameHeader=True\n[MORE.CSV]\n");
  const ColumnTable table = table_of({{"CODE", 0, 3}});
  Status written =
      write_schema((dir / "schema.ini").c_str(), "NEW.CSV", SchemaVariant::plain, table, io::InputFiles{});
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(testing::read_file(dir / "schema.ini"),
            schema_text("NEW.CSV", SchemaVariant::plain, table, platform::line_end()));
}

TEST(Schema, WriteSkipsAFolderThatIsMissing) {
  testing::TempDir dir;
  Status written = write_schema((dir / "missing/schema.ini").c_str(), "NEW.CSV", SchemaVariant::plain,
                                table_of({}), io::InputFiles{});
  EXPECT_EQ(written.code(), Status::Code::open_failed);
  EXPECT_EQ(written.file(), FileRole::schema);
  EXPECT_NE(written.system_error(), 0);
}

// A file replaced whole: a write that fails at any point, or a move that the system refuses,
// leaves the old file byte for byte (or no file, where there was none) and nothing else in the
// folder.
TEST(Schema, ReplacingAFileFailedAtAnyStepLeavesTheOldFileAndNoNewOne) {
  constexpr platform::Error kFull = 28;  // injected: the number that the failure carries
  const std::string old_text = "[OLD.CSV]\nColNameHeader=True\n";
  std::string new_text;
  for (int i = 1; i <= 300; ++i) new_text += "col" + std::to_string(i) + "=COLUMN Char Width 9\n";
  const auto fills_after = [&](std::size_t bytes) {
    return [&new_text, bytes](platform::ByteSink& file, const std::string&) {
      testing::LimitedSink disk(file, bytes, kFull);
      disk.role = FileRole::schema;
      // In pieces, as a writer that flushes line by line would.
      for (std::size_t at = 0; at < new_text.size(); at += 1000)
        if (Status status =
                disk.write(new_text.data() + at, std::min<std::size_t>(1000, new_text.size() - at));
            !status.ok())
          return status;
      return Status();
    };
  };
  struct Case {
    const char* what;
    bool old_file;
    std::function<Status(platform::ByteSink&, const std::string&)> write;
    bool folder_takes_the_name;
  };
  const Case cases[] = {
      {"the disk is full at once", true, fills_after(0), false},
      {"the disk fills half way", true, fills_after(new_text.size() / 2), false},
      {"the disk fills on the last byte", true, fills_after(new_text.size() - 1), false},
      {"the disk fills half way, no old file", false, fills_after(new_text.size() / 2), false},
      {"a folder takes the name before the move", false,
       [&new_text](platform::ByteSink& file, const std::string& target) {
         std::filesystem::create_directory(target);
         return file.write(new_text.data(), new_text.size());
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string target = dir / "schema.ini";
    testing::write_file(dir / "other.csv", "kept\n");
    if (c.old_file) testing::write_file(target, old_text);
    const std::vector<std::string> before = testing::names_in(dir.str());
    const Status status =
        io::replace_file(target.c_str(), FileRole::schema, io::InputFiles{},
                         [&](platform::ByteSink& file) { return c.write(file, target); });
    EXPECT_EQ(status.code(), Status::Code::write_failed);
    EXPECT_EQ(status.file(), FileRole::schema);
    if (c.folder_takes_the_name) {
      EXPECT_NE(status.system_error(), 0);
      EXPECT_TRUE(std::filesystem::is_directory(target));
      EXPECT_TRUE(std::filesystem::is_empty(target));
      EXPECT_EQ(testing::names_in(dir.str()),
                (std::vector<std::string>{"other.csv", "schema.ini"}));
      continue;
    }
    EXPECT_EQ(status.system_error(), kFull);
    if (c.old_file) {
      EXPECT_EQ(testing::read_file(target), old_text);
    } else {
      EXPECT_FALSE(testing::exists(target));
    }
    EXPECT_EQ(testing::names_in(dir.str()), before) << "the new file is removed";
  }

  // A writer that throws (memory runs out) leaves no new file either.
  testing::TempDir dir;
  const std::string target = dir / "schema.ini";
  testing::write_file(target, old_text);
  EXPECT_THROW(io::replace_file(target.c_str(), FileRole::schema, io::InputFiles{},
                                [](platform::ByteSink& file) -> Status {
                                  file.write("part", 4);
                                  throw std::bad_alloc();
                                }),
               std::bad_alloc);
  EXPECT_EQ(testing::read_file(target), old_text);
  EXPECT_EQ(testing::names_in(dir.str()), std::vector<std::string>{"schema.ini"});
}

// While the new file is written, beside the old one, whoever opens the path reads the old file
// whole; afterwards the new one, whole, and the folder holds nothing else.
TEST(Schema, ReplacingAFileLetsAReaderMeanwhileFindTheOldFileWhole) {
  testing::TempDir dir;
  const std::string target = dir / "schema.ini";
  const std::string old_text = "[OLD.CSV]\nColNameHeader=True\n[MORE.CSV]\n";
  const std::string new_text = "[NEW.CSV]\nColNameHeader=False\n";
  testing::write_file(target, old_text);
  platform::FileId written;
  const Status status = io::replace_file(
      target.c_str(), FileRole::schema, io::InputFiles{},
      [&](platform::ByteSink& file) {
        for (char c : new_text) {
          if (Status s = file.write(&c, 1); !s.ok()) return s;
          EXPECT_EQ(testing::read_file(target), old_text);
        }
        const std::vector<std::string> names = testing::names_in(dir.str());
        EXPECT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].rfind(".flatcsv-", 0), 0u) << names[0];
        return Status();
      },
      &written);
  ASSERT_TRUE(status.ok()) << status.system_error();
  EXPECT_EQ(testing::read_file(target), new_text);
  EXPECT_EQ(testing::names_in(dir.str()), std::vector<std::string>{"schema.ini"});
  platform::FileId now;
  ASSERT_EQ(platform::path_id(target.c_str(), &now), 0);
  ASSERT_EQ(platform::complete_path_id(target.c_str(), &now), 0);
  ASSERT_EQ(platform::complete_path_id(target.c_str(), &written), 0);
  EXPECT_EQ(platform::compare(now, written), platform::Sameness::same)
      << "the identity given is that of the file now at the path";
}

// The new file's name is the process's and a count; a name that a file left by a killed process
// with the same id already has is passed over, and that file is left as it is.
TEST(Schema, ReplacingAFilePassesOverANameThatAnotherFileHas) {
  testing::TempDir dir;
  const std::string target = dir / "schema.ini";
  const auto replace = [&](const std::string& text, std::string* new_name) {
    return io::replace_file(
        target.c_str(), FileRole::schema, io::InputFiles{}, [&](platform::ByteSink& file) {
          for (const std::string& name : testing::names_in(dir.str()))
            if (name.rfind(".flatcsv-", 0) == 0 && testing::read_file(dir / name).empty())
              *new_name = name;
          return file.write(text.data(), text.size());
        });
  };
  std::string first;
  ASSERT_TRUE(replace("first\n", &first).ok());
  const std::string prefix = ".flatcsv-" + std::to_string(platform::process_id()) + "-";
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  const unsigned long count = std::stoul(first.substr(prefix.size()));
  std::vector<std::string> leftovers;
  for (unsigned long next = count + 1; next <= count + 3; ++next) {
    leftovers.push_back(prefix + std::to_string(next) + ".tmp");
    testing::write_file(dir / leftovers.back(), "left by a killed process\n");
  }
  std::string second;
  ASSERT_TRUE(replace("second\n", &second).ok());
  EXPECT_EQ(second, prefix + std::to_string(count + 4) + ".tmp");
  EXPECT_EQ(testing::read_file(target), "second\n");
  for (const std::string& leftover : leftovers)
    EXPECT_EQ(testing::read_file(dir / leftover), "left by a killed process\n");
}

}  // namespace
}  // namespace flat
