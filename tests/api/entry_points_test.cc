// flatsep, flatcsv and flatcsvcpt end to end on real files in a temporary folder: what they write,
// and every way they fail, with the cause that the library's own tools see.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "flatcsv.h"
#include "io/output_file.h"
#include "platform/file.h"
#include "schema/schema.h"
#include "support/calls.h"
#include "support/files.h"
#include "support/memory_io.h"
#include "support/tables.h"

namespace flat {
namespace {

using testing::exists;
using testing::CallOutcome;
using testing::names_in;
using testing::read_file;
using testing::run_flatcsv;
using testing::run_flatsep;
using testing::write_file;

class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(data, "001SMITH\r\n002JONES\r\n003\r\n");
    write_file(layout, "CODE;0;3\r\nNAME;3;5\r\n");
    std::filesystem::create_directory(out);
  }

  // The lines of a written file, each with the platform's line end.
  static std::string lines(std::initializer_list<std::string> each) {
    std::string text;
    for (const std::string& line : each) text += line + std::string(platform::line_end());
    return text;
  }
  std::string schema(const char* name, SchemaVariant variant) const {
    return schema_text(name, variant, testing::table_of({{"CODE", 0, 3}, {"NAME", 3, 5}}),
                       platform::line_end());
  }

  testing::TempDir dir;
  const std::string data = dir / "data.dat";
  const std::string layout = dir / "layout.txt";
  const std::string out = dir / "out";
  const std::string csv = testing::TempDir::join(out, "CLIENTS.CSV");
  const std::string schema_ini = testing::TempDir::join(out, "schema.ini");
};

TEST_F(EntryPoints, FlatcsvWritesTheFileAndItsSchema) {
  write_file(schema_ini, "[OLD.CSV]\nColNameHeader=True\n");
  write_file(csv, std::string(5000, 'z'));  // an older, longer file is emptied first
  ASSERT_EQ(flatcsv(data.c_str(), "CLIENTS.CSV", out.c_str(), layout.c_str()), 0);
  EXPECT_EQ(read_file(csv), lines({"001;SMITH", "002;JONES", "003;"}));
  EXPECT_EQ(read_file(schema_ini), schema("CLIENTS.CSV", SchemaVariant::plain));
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"CLIENTS.CSV", "schema.ini"}));
}

TEST_F(EntryPoints, FlatcsvcptNumbersTheRecords) {
  ASSERT_EQ(flatcsvcpt(data.c_str(), "CLIENTS.CSV", out.c_str(), layout.c_str()), 0);
  EXPECT_EQ(read_file(csv), lines({"1;001;SMITH", "2;002;JONES", "3;003;"}));
  EXPECT_EQ(read_file(schema_ini), schema("CLIENTS.CSV", SchemaVariant::with_record_number));
}

TEST_F(EntryPoints, FlatsepWritesAnyPathWithAnySeparatorAndNoSchema) {
  const std::string target = dir / "any.txt";
  ASSERT_EQ(flatsep(data.c_str(), target.c_str(), " | ", layout.c_str()), 0);
  EXPECT_EQ(read_file(target), lines({"001 | SMITH", "002 | JONES", "003 | "}));
  ASSERT_EQ(flatsep(data.c_str(), target.c_str(), "", layout.c_str()), 0);
  EXPECT_EQ(read_file(target), lines({"001SMITH", "002JONES", "003"}));
  EXPECT_FALSE(exists(dir / "schema.ini"));
}

TEST_F(EntryPoints, AnEmptyLayoutGivesEmptyLinesAndAnEmptyDataFileGivesAnEmptyOutput) {
  write_file(layout, "");
  ASSERT_EQ(flatcsvcpt(data.c_str(), "CLIENTS.CSV", out.c_str(), layout.c_str()), 0);
  EXPECT_EQ(read_file(csv), lines({"1;", "2;", "3;"}));
  EXPECT_EQ(read_file(schema_ini), schema_text("CLIENTS.CSV", SchemaVariant::with_record_number,
                                               ColumnTable{}, platform::line_end()));
  write_file(data, "");
  ASSERT_EQ(flatcsv(data.c_str(), "CLIENTS.CSV", out.c_str(), layout.c_str()), 0);
  EXPECT_EQ(read_file(csv), "");
}

TEST_F(EntryPoints, AMissingDataFileFailsAfterTheSchemaAndAnEmptyOutput) {
  const std::string missing = dir / "missing.dat";
  write_file(csv, "old");
  EXPECT_EQ(run_flatcsv(missing.c_str(), "CLIENTS.CSV", out.c_str(), layout.c_str(), false).failure,
            CallOutcome::data_open);
  EXPECT_EQ(read_file(csv), "");
  EXPECT_EQ(read_file(schema_ini), schema("CLIENTS.CSV", SchemaVariant::plain));

  const std::string target = dir / "sep.txt";
  EXPECT_EQ(flatsep(missing.c_str(), target.c_str(), ",", layout.c_str()), 1);
  EXPECT_EQ(read_file(target), "");
}

TEST_F(EntryPoints, AMissingOutputFolderFails) {
  const std::string missing = dir / "missing";
  CallOutcome outcome = run_flatcsv(data.c_str(), "CLIENTS.CSV", missing.c_str(), layout.c_str(), true);
  EXPECT_EQ(outcome.failure, CallOutcome::output_open);
  EXPECT_NE(outcome.error, 0);
  EXPECT_FALSE(exists(missing));
  EXPECT_EQ(flatsep(data.c_str(), testing::TempDir::join(missing, "x.txt").c_str(), ",", layout.c_str()), 1);
  EXPECT_FALSE(exists(missing));
}

// A layout that cannot be used fails the call before any file is created, emptied or written.
TEST_F(EntryPoints, AnUnusableLayoutFailsBeforeAnyFileIsTouched) {
  std::string too_many;
  for (int i = 0; i < 256; ++i) too_many += "C" + std::to_string(i) + ";" + std::to_string(i) + ";1\n";
  write_file(dir / "too_many.txt", too_many);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* what;
    std::string layout;
    CallOutcome::Failure failure;
  };
  const Case cases[] = {
      {"missing", dir / "missing.txt", CallOutcome::layout_open},
      {"256 columns", dir / "too_many.txt", CallOutcome::too_many_columns},
      {"a folder", dir / "folder", CallOutcome::layout_open},
  };
  write_file(csv, "keep");
  write_file(schema_ini, "keep");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* path = c.layout.c_str();
    CallOutcome outcome = run_flatcsv(data.c_str(), "CLIENTS.CSV", out.c_str(), path, false);
    if (c.layout == dir / "folder" && outcome.failure == CallOutcome::layout_read)
      outcome.failure = CallOutcome::layout_open;  // a folder opens on POSIX and fails on reading
    EXPECT_EQ(outcome.failure, c.failure);
    if (c.failure == CallOutcome::too_many_columns) {
      EXPECT_EQ(outcome.column_lines, 256);
    }
    EXPECT_EQ(flatcsvcpt(data.c_str(), "CLIENTS.CSV", out.c_str(), path), 1);
    EXPECT_EQ(flatcsvcpt(data.c_str(), "NEW.CSV", out.c_str(), path), 1);
    EXPECT_EQ(flatsep(data.c_str(), (dir / "new.txt").c_str(), ",", path), 1);
    EXPECT_EQ(read_file(csv), "keep");
    EXPECT_EQ(read_file(schema_ini), "keep");
    EXPECT_FALSE(exists(testing::TempDir::join(out, "NEW.CSV")));
    EXPECT_FALSE(exists(dir / "new.txt"));
  }
  // Exactly 255 columns are fine.
  write_file(dir / "full.txt", too_many.substr(0, too_many.rfind("C255")));
  ASSERT_EQ(flatsep(data.c_str(), (dir / "new.txt").c_str(), ",", (dir / "full.txt").c_str()), 0);
  const std::string first_line = read_file(dir / "new.txt").substr(0, read_file(dir / "new.txt").find('\n'));
  EXPECT_EQ(std::count(first_line.begin(), first_line.end(), ','), 254);
}

// No call ever empties a file that it reads, however the path to it is spelt.
TEST_F(EntryPoints, NeverEmptiesTheDataOrLayoutFile) {
  const std::string data_text = read_file(data);
  const std::string layout_text = read_file(layout);
  const std::string dot = testing::TempDir::join(testing::TempDir::join(dir.str(), "."), "data.dat");
  CallOutcome outcome = run_flatsep(data.c_str(), data.c_str(), ",", layout.c_str());
  EXPECT_EQ(outcome.failure, CallOutcome::output_is_input);
  EXPECT_EQ(outcome.input, FileRole::data);
  EXPECT_EQ(flatsep(data.c_str(), dot.c_str(), ",", layout.c_str()), 1);
  outcome = run_flatsep(data.c_str(), layout.c_str(), ",", layout.c_str());
  EXPECT_EQ(outcome.failure, CallOutcome::output_is_input);
  EXPECT_EQ(outcome.input, FileRole::layout);
  outcome = run_flatcsv(data.c_str(), "data.dat", dir.str().c_str(), layout.c_str(), false);
  EXPECT_EQ(outcome.failure, CallOutcome::output_is_input);
  EXPECT_EQ(outcome.input, FileRole::data);
  EXPECT_EQ(flatcsvcpt(data.c_str(), "layout.txt", dir.str().c_str(), layout.c_str()), 1);
  EXPECT_FALSE(exists(dir / "schema.ini")) << "a call that fails on its output writes no schema";

  // A data or layout file named schema.ini in the output folder.
  write_file(schema_ini, data_text);
  EXPECT_EQ(run_flatcsv(schema_ini.c_str(), "CLIENTS.CSV", out.c_str(), layout.c_str(), false).failure,
            CallOutcome::schema_is_input);
  outcome = run_flatcsv(data.c_str(), "CLIENTS.CSV", out.c_str(), schema_ini.c_str(), false);
  EXPECT_EQ(outcome.failure, CallOutcome::schema_is_input);
  EXPECT_EQ(outcome.input, FileRole::layout);
  EXPECT_EQ(read_file(schema_ini), data_text);
  EXPECT_FALSE(exists(csv));

  EXPECT_EQ(read_file(data), data_text);
  EXPECT_EQ(read_file(layout), layout_text);
}

// Ids may come without their volume (where asking for it is slow): an input is then told apart
// by its index alone, and the volume is asked for only when the indexes match; an id that
// cannot be completed counts as the input.
TEST_F(EntryPoints, AsksForTheVolumeOnlyWhenTwoIndexesMatch) {
  platform::FileId data_id, layout_id;
  ASSERT_EQ(platform::path_id(data.c_str(), &data_id), 0);
  ASSERT_EQ(platform::path_id(layout.c_str(), &layout_id), 0);
  ASSERT_EQ(platform::complete_path_id(data.c_str(), &data_id), 0);
  ASSERT_EQ(platform::complete_path_id(layout.c_str(), &layout_id), 0);
  const auto without_volume = [](platform::FileId id) {
    id.volume = 0;
    id.has_volume = false;
    return id;
  };
  const auto volume = [](std::uint64_t value) {
    return [value](platform::FileId* id) {
      id->volume = value;
      id->has_volume = true;
      return platform::Error{0};
    };
  };
  const auto fails = [](platform::FileId*) { return platform::Error{5}; };
  const auto not_asked = [](platform::FileId*) {
    ADD_FAILURE() << "the volume was asked for";
    return platform::Error{5};
  };
  io::InputFiles inputs;
  inputs.add(without_volume(layout_id), FileRole::layout, layout.c_str());
  inputs.add(without_volume(data_id), FileRole::data, data.c_str());

  FileRole found = inputs.find(without_volume(data_id), volume(data_id.volume));
  EXPECT_EQ(found, FileRole::data);
  EXPECT_EQ(inputs.find(without_volume(data_id), volume(data_id.volume + 1)), FileRole::none)
      << "the same index on another volume is another file";
  found = inputs.find(without_volume(data_id), fails);
  EXPECT_EQ(found, FileRole::data) << "a volume that cannot be asked for counts as the input's";
  platform::FileId other = without_volume(data_id);
  other.index = data_id.index + 1;
  if (other.index == layout_id.index) ++other.index;
  EXPECT_EQ(inputs.find(other, not_asked), FileRole::none) << "another index is another file";
  found = inputs.find_path(without_volume(layout_id), layout.c_str());
  EXPECT_EQ(found, FileRole::layout);

  // An input's path that no longer names the input (renamed away): it cannot be told apart.
  const std::string moved = dir / "moved.dat";
  std::filesystem::rename(data, moved);
  write_file(data, "new\n");
  found = inputs.find(without_volume(data_id), volume(data_id.volume));
  EXPECT_EQ(found, FileRole::data);
  std::filesystem::remove(data);
  std::filesystem::rename(moved, data);
}

// The schema.ini that a call wrote counts as the call's file only while its path still names it:
// once another call has replaced it, the system may give its identity to a new file (the output
// that the call creates next), which must not be refused as schema.ini.
TEST_F(EntryPoints, TheSchemaIniWrittenCountsOnlyWhileItIsThere) {
  write_file(schema_ini, "[MINE.CSV]\n");
  platform::FileId written;
  ASSERT_EQ(platform::path_id(schema_ini.c_str(), &written), 0);
  io::InputFiles inputs;
  inputs.add_while_at(written, FileRole::schema, schema_ini.c_str());
  EXPECT_EQ(inputs.find_path(written, schema_ini.c_str()), FileRole::schema);

  // Another call's schema.ini takes its place: the identity that the call wrote is no file of its
  // own any more, whatever file has it now.
  const std::string other = testing::TempDir::join(out, "other.ini");
  write_file(other, "[OTHER.CSV]\n");
  std::filesystem::rename(other, schema_ini);
  EXPECT_EQ(inputs.find(written), FileRole::none);
  platform::FileId now;
  ASSERT_EQ(platform::path_id(schema_ini.c_str(), &now), 0);
  EXPECT_EQ(inputs.find_path(now, schema_ini.c_str()), FileRole::none)
      << "a file at the path with another identity is not the one written";
}

// An output that is schema.ini, by its own name or by another link to it, fails the call before
// anything is written: the schema, with the sections of other files, and the data stay as they were.
TEST_F(EntryPoints, RefusesAnOutputThatIsTheSchemaFile) {
  const std::string kept = "[OTHER.CSV]\nColNameHeader=True\n";
  write_file(schema_ini, kept);
  const std::string data_text = read_file(data);
  std::filesystem::create_hard_link(schema_ini, testing::TempDir::join(out, "LINKED.CSV"));
  std::vector<std::string> names = {"schema.ini", "LINKED.CSV"};
#if defined(_WIN32)
  names.push_back("SCHEMA.INI");
#endif
  for (const std::string& name : names) {
    for (bool numbered : {false, true}) {
      SCOPED_TRACE(name + (numbered ? " numbered" : ""));
      const CallOutcome outcome =
          run_flatcsv(data.c_str(), name.c_str(), out.c_str(), layout.c_str(), numbered);
      EXPECT_EQ(outcome.failure, CallOutcome::output_is_input);
      EXPECT_EQ(outcome.input, FileRole::schema);
      EXPECT_EQ(read_file(schema_ini), kept);
      EXPECT_EQ(read_file(data), data_text);
    }
  }
}

// A file name that a section header cannot hold would forge sections: the file is converted and
// gets no entry, and schema.ini stays as it was.
TEST_F(EntryPoints, AFileNameThatNoSectionCanHoldGetsNoSchemaEntry) {
  const std::string kept = "[OTHER.CSV]\nColNameHeader=True\n";
  std::vector<std::string> names = {"a]b.csv", "[x].csv"};
#if !defined(_WIN32)
  names.push_back("a\n[x]");
  names.push_back("a\rb.csv");
  names.push_back("tab\there.csv");
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    write_file(schema_ini, kept);
    const CallOutcome outcome =
        run_flatcsv(data.c_str(), name.c_str(), out.c_str(), layout.c_str(), false);
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(outcome.schema_unnamed);
    EXPECT_EQ(read_file(testing::TempDir::join(out, name)),
              lines({"001;SMITH", "002;JONES", "003;"}));
    EXPECT_EQ(read_file(schema_ini), kept);
  }
}

TEST_F(EntryPoints, AFolderNamedSchemaIniLeavesTheConversionToRun) {
  std::filesystem::create_directory(schema_ini);
  CallOutcome outcome = run_flatcsv(data.c_str(), "CLIENTS.CSV", out.c_str(), layout.c_str(), false);
  ASSERT_TRUE(outcome.ok());
  EXPECT_NE(outcome.schema_error, 0) << "the tool warns of the schema file it could not write";
  EXPECT_EQ(read_file(csv), lines({"001;SMITH", "002;JONES", "003;"}));
  EXPECT_TRUE(std::filesystem::is_directory(schema_ini));
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"CLIENTS.CSV", "schema.ini"}));
}

// A read-only schema.ini stays as it was, read-only, and the conversion runs. schema.ini is
// replaced by moving a new file into its place, which the folder alone would allow: the file's
// own mode is asked all the same, also by a POSIX root, whom the system would let write it.
TEST_F(EntryPoints, AReadOnlySchemaIniStaysAsItWas) {
  namespace fs = std::filesystem;
  const std::string kept = "[OTHER.CSV]\nColNameHeader=True\n";
  write_file(schema_ini, kept);
  fs::permissions(schema_ini,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const CallOutcome outcome =
      run_flatcsv(data.c_str(), "CLIENTS.CSV", out.c_str(), layout.c_str(), false);
  const fs::perms after = fs::status(schema_ini).permissions();
  fs::permissions(schema_ini, fs::perms::owner_write, fs::perm_options::add);  // to clean up
  ASSERT_TRUE(outcome.ok());
  EXPECT_NE(outcome.schema_error, 0);
  EXPECT_EQ(read_file(csv), lines({"001;SMITH", "002;JONES", "003;"}));
  EXPECT_EQ(read_file(schema_ini), kept);
  EXPECT_EQ(after & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"CLIENTS.CSV", "schema.ini"}));
}

// Streams in place of the data path and the output path, as the tool passes standard input and
// output: the same conversion, the same guard against writing an input, and no emptying.
TEST_F(EntryPoints, TakesStreamsInPlaceOfTheDataAndOutputPaths) {
  testing::StringSource source("001SMITH\n002JONES");
  testing::StringSink sink;
  sink.text = "kept ";
  ASSERT_TRUE(run_flatsep("-", "-", ",", layout.c_str(), {&source}, {&sink}).ok());
  EXPECT_EQ(sink.text, "kept " + lines({"001,SMITH", "002,JONES"}));

  testing::StringSource csv_source("003DUPONT\n");
  ASSERT_TRUE(run_flatcsv("-", "CLIENTS.CSV", out.c_str(), layout.c_str(), true, {&csv_source}).ok());
  EXPECT_EQ(read_file(csv), lines({"1;003;DUPON"}));
  EXPECT_EQ(read_file(schema_ini), schema("CLIENTS.CSV", SchemaVariant::with_record_number));

  // A stream whose file is the data or layout file is refused before anything is written.
  platform::FileId data_id, layout_id;
  ASSERT_EQ(platform::path_id(data.c_str(), &data_id), 0);
  ASSERT_EQ(platform::path_id(layout.c_str(), &layout_id), 0);
  testing::StringSink refused;
  CallOutcome outcome = run_flatsep(data.c_str(), "-", ",", layout.c_str(), {}, {&refused, &layout_id});
  EXPECT_EQ(outcome.failure, CallOutcome::output_is_input);
  EXPECT_EQ(outcome.input, FileRole::layout);
  testing::StringSource same("x\n");
  outcome = run_flatsep("-", "-", ",", layout.c_str(), {&same, &data_id}, {&refused, &data_id});
  EXPECT_EQ(outcome.failure, CallOutcome::output_is_input);
  EXPECT_EQ(outcome.input, FileRole::data);
  EXPECT_EQ(refused.writes, 0);
  const std::string before = read_file(data);
  outcome = run_flatsep("-", data.c_str(), ",", layout.c_str(), {&same, &data_id});
  EXPECT_EQ(outcome.failure, CallOutcome::output_is_input);
  outcome = run_flatcsv("-", "data.dat", dir.str().c_str(), layout.c_str(), false, {&same, &data_id});
  EXPECT_EQ(outcome.failure, CallOutcome::output_is_input);
  EXPECT_EQ(read_file(data), before);

  // A failing stream is a failure of the call.
  testing::StringSource broken("001SMITH\n");
  broken.fail_after(3, 5);
  outcome = run_flatsep("-", "-", ",", layout.c_str(), {&broken}, {&sink});
  EXPECT_EQ(outcome.failure, CallOutcome::data_read);
  EXPECT_EQ(outcome.error, 5);
}

TEST_F(EntryPoints, ADataPathThatIsAFolderFails) {
  const std::string target = dir / "sep.txt";
  CallOutcome outcome = run_flatsep(out.c_str(), target.c_str(), ",", layout.c_str());
  EXPECT_TRUE(outcome.failure == CallOutcome::data_read || outcome.failure == CallOutcome::data_open)
      << outcome.failure;
  EXPECT_EQ(flatcsv(out.c_str(), "CLIENTS.CSV", out.c_str(), layout.c_str()), 1);
}

TEST_F(EntryPoints, ANullArgumentFailsAndTouchesNothing) {
  const char* d = data.c_str();
  const char* l = layout.c_str();
  const char* o = out.c_str();
  const std::string target = dir / "sep.txt";
  const char* t = target.c_str();
  EXPECT_EQ(flatsep(nullptr, t, ",", l), 1);
  EXPECT_EQ(flatsep(d, nullptr, ",", l), 1);
  EXPECT_EQ(flatsep(d, t, nullptr, l), 1);
  EXPECT_EQ(flatsep(d, t, ",", nullptr), 1);
  for (auto entry : {&flatcsv, &flatcsvcpt}) {
    EXPECT_EQ(entry(nullptr, "CLIENTS.CSV", o, l), 1);
    EXPECT_EQ(entry(d, nullptr, o, l), 1);
    EXPECT_EQ(entry(d, "CLIENTS.CSV", nullptr, l), 1);
    EXPECT_EQ(entry(d, "CLIENTS.CSV", o, nullptr), 1);
  }
  EXPECT_EQ(run_flatsep(d, t, nullptr, l).failure, CallOutcome::null_argument);
  EXPECT_FALSE(exists(target));
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

}  // namespace
}  // namespace flat
