// What only Windows can show: CR LF and "\" in what is written, file identity through letter case,
// ".\", short 8.3 names and hard links, sharing with other programs that hold a file open,
// devices, paths longer than MAX_PATH, and a data file of more than 4 GiB.
#include <gtest/gtest.h>

#include "platform/windows_api.h"
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "flatcsv.h"
#include "platform/file.h"
#include "support/calls.h"
#include "support/files.h"

namespace flat {
namespace {

using testing::exists;
using testing::CallOutcome;
using testing::read_file;
using testing::run_flatcsv;
using testing::run_flatsep;
using testing::write_file;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle that another program holds on a file while the library runs.
class HeldOpen {
 public:
  HeldOpen(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldOpen() {
    if (is_open()) CloseHandle(handle_);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(data, "001SMITH\r\n002JONES\r\n");
    write_file(layout, "CODE;0;3\r\nNAME;3;5\r\n");
    std::filesystem::create_directory(out);
  }
  testing::TempDir dir;
  const std::string data = dir / "Data File.dat";  // a long name, so that it has a short one
  const std::string layout = dir / "layout.txt";
  const std::string out = dir / "out";
  const std::string schema_ini = out + "\\schema.ini";
  // What flatcsv() writes into schema.ini for C.CSV.
  const std::string c_csv_schema =
      "[C.CSV]\r\nColNameHeader=False\r\nFormat=Delimited(;)\r\nMaxScanRows=10\r\n"
      "CharacterSet=ANSI\r\ncol1=CODE Char Width 3\r\ncol2=NAME Char Width 5\r\n";
};

TEST_F(Windows, WrittenFilesEndEveryLineWithCrLfAndPathsJoinWithBackslash) {
  EXPECT_EQ(platform::line_end(), "\r\n");
  EXPECT_EQ(platform::join_path("C:\\data\\out", "CLIENTS.CSV"), "C:\\data\\out\\CLIENTS.CSV");
  EXPECT_EQ(platform::join_path("C:/data/out", "a b.csv"), "C:/data/out\\a b.csv");
  EXPECT_EQ(platform::join_path("", "CLIENTS.CSV"), "\\CLIENTS.CSV");  // as "%s\%s" joins them

  // Data with LF only still gives CR LF in the output file and in schema.ini.
  write_file(data, "001SMITH\n002\n");
  ASSERT_EQ(flatcsvcpt(data.c_str(), "CLIENTS.CSV", out.c_str(), layout.c_str()), 0);
  EXPECT_EQ(read_file(out + "\\CLIENTS.CSV"), "1;001;SMITH\r\n2;002;\r\n");
  EXPECT_EQ(read_file(out + "\\schema.ini"),
            "[CLIENTS.CSV]\r\nColNameHeader=False\r\nFormat=Delimited(;)\r\nMaxScanRows=10\r\n"
            "CharacterSet=ANSI\r\ncol1=CPTENR Char Width 10\r\ncol2=CODE Char Width 3\r\n"
            "col3=NAME Char Width 5\r\n");
  const std::string target = dir / "sep.txt";
  ASSERT_EQ(flatsep(data.c_str(), target.c_str(), "\t", layout.c_str()), 0);
  EXPECT_EQ(read_file(target), "001\tSMITH\r\n002\t\r\n");
}

// The same-file rule holds by volume serial number and file index, so no spelling of an input's
// path gets around it.
TEST_F(Windows, NoSpellingOfAnInputsPathEmptiesIt) {
  char short_path[MAX_PATH];
  const DWORD short_size = GetShortPathNameA(data.c_str(), short_path, MAX_PATH);
  const std::string hard_link = dir / "hard.dat";
  ASSERT_TRUE(CreateHardLinkA(hard_link.c_str(), data.c_str(), nullptr));
  std::string upper = data;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::string output;
  };
  std::vector<Case> cases = {
      {"another letter case", upper},
      {"a .\\ inside", dir.str() + "\\.\\Data File.dat"},
      {"a ..\\ detour", out + "\\..\\Data File.dat"},
      {"forward slashes", dir.str() + "/Data File.dat"},
      {"a hard link", hard_link},
      {"the layout in another letter case", dir / "LAYOUT.TXT"},
  };
  if (short_size > 0 && short_size < MAX_PATH && std::string(short_path) != data)
    cases.push_back({"the short 8.3 name", short_path});
  const std::string data_text = read_file(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.output);
    EXPECT_EQ(run_flatsep(data.c_str(), c.output.c_str(), ",", layout.c_str()).failure,
              CallOutcome::output_is_input);
    const std::string name = c.output.substr(c.output.find_last_of("\\/") + 1);
    const std::string folder = c.output.substr(0, c.output.find_last_of("\\/"));
    EXPECT_EQ(run_flatcsv(data.c_str(), name.c_str(), folder.c_str(), layout.c_str(), true).failure,
              CallOutcome::output_is_input);
  }
  EXPECT_EQ(read_file(data), data_text);
  EXPECT_EQ(read_file(layout), "CODE;0;3\r\nNAME;3;5\r\n");
  EXPECT_FALSE(exists(dir / "schema.ini"));

  // A data file named Schema.Ini in the output folder is not replaced by the schema.
  write_file(out + "\\Schema.Ini", data_text);
  const std::string schema_as_data = out + "\\SCHEMA.INI";
  EXPECT_EQ(run_flatcsv(schema_as_data.c_str(), "C.CSV", out.c_str(), layout.c_str(), false).failure,
            CallOutcome::schema_is_input);
  EXPECT_EQ(read_file(out + "\\Schema.Ini"), data_text);
}

// Other programs may hold the files open for reading and writing while a call runs; a program
// that holds a file without sharing it makes that file fail to open, as the system decides.
TEST_F(Windows, SharesEveryFileWithOtherPrograms) {
  const std::string target = dir / "sep.txt";
  write_file(target, "an older, longer output");
  {
    HeldOpen data_writer(data, GENERIC_READ | GENERIC_WRITE, kShareAll);
    HeldOpen layout_writer(layout, GENERIC_READ | GENERIC_WRITE, kShareAll);
    HeldOpen output_reader(target, GENERIC_READ, kShareAll);
    ASSERT_TRUE(data_writer.is_open() && layout_writer.is_open() && output_reader.is_open());
    ASSERT_EQ(flatsep(data.c_str(), target.c_str(), ",", layout.c_str()), 0);
    // The holder of the output reads what the call wrote.
    char seen[64];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(output_reader.get(), seen, sizeof seen, &got, nullptr));
    EXPECT_EQ(std::string(seen, got), "001,SMITH\r\n002,JONES\r\n");
  }
  {
    HeldOpen exclusive(data, GENERIC_READ, 0);
    ASSERT_TRUE(exclusive.is_open());
    CallOutcome outcome = run_flatsep(data.c_str(), target.c_str(), ",", layout.c_str());
    EXPECT_EQ(outcome.failure, CallOutcome::data_open);
    EXPECT_EQ(outcome.error, ERROR_SHARING_VIOLATION);
  }
  {
    // schema.ini held by another program stays as it was; the conversion still runs.
    write_file(out + "\\schema.ini", "[KEEP.CSV]\r\n");
    HeldOpen exclusive(out + "\\schema.ini", GENERIC_READ, 0);
    ASSERT_TRUE(exclusive.is_open());
    ASSERT_EQ(flatcsv(data.c_str(), "C.CSV", out.c_str(), layout.c_str()), 0);
    EXPECT_EQ(read_file(out + "\\C.CSV"), "001;SMITH\r\n002;JONES\r\n");
  }
  EXPECT_EQ(read_file(out + "\\schema.ini"), "[KEEP.CSV]\r\n");
}

// schema.ini is replaced by a new file moved into its place (MoveFileExW). One that another
// program holds open without sharing it for writing stays as it was and the conversion runs; a
// hidden one stays hidden. Nothing else is left in the folder.
TEST_F(Windows, ReplacesSchemaIniWholeAndKeepsWhatItWas) {
  const std::string kept = "[KEEP.CSV]\r\n";
  const std::vector<std::string> left = {"C.CSV", "schema.ini"};
  const auto convert = [&] {
    return run_flatcsv(data.c_str(), "C.CSV", out.c_str(), layout.c_str(), false);
  };
  for (const DWORD share :
       {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    SCOPED_TRACE("held with sharing " + std::to_string(share));
    write_file(schema_ini, kept);
    CallOutcome outcome;
    {
      HeldOpen reader(schema_ini, GENERIC_READ, share);
      ASSERT_TRUE(reader.is_open());
      outcome = convert();
    }
    ASSERT_TRUE(outcome.ok());
    EXPECT_NE(outcome.schema_error, 0);
    EXPECT_EQ(read_file(out + "\\C.CSV"), "001;SMITH\r\n002;JONES\r\n");
    EXPECT_EQ(read_file(schema_ini), kept);
    EXPECT_EQ(testing::names_in(out), left);
  }
  {
    // A reader that shares everything keeps reading the file that it opened, whole, whether the
    // system replaces it meanwhile or refuses (then the call warns).
    write_file(schema_ini, kept);
    HeldOpen reader(schema_ini, GENERIC_READ, kShareAll);
    ASSERT_TRUE(reader.is_open());
    const CallOutcome outcome = convert();
    ASSERT_TRUE(outcome.ok());
    const std::string now = read_file(schema_ini);
    EXPECT_EQ(now, outcome.schema_error == 0 ? c_csv_schema : kept);
    char seen[64];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(reader.get(), seen, sizeof seen, &got, nullptr));
    EXPECT_EQ(std::string(seen, got), kept);
    EXPECT_EQ(testing::names_in(out), left);
  }

  write_file(schema_ini, kept);
  ASSERT_TRUE(SetFileAttributesA(schema_ini.c_str(), FILE_ATTRIBUTE_HIDDEN));
  CallOutcome outcome = convert();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.schema_error, 0);
  EXPECT_EQ(read_file(schema_ini), c_csv_schema);
  EXPECT_NE(GetFileAttributesA(schema_ini.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  ASSERT_TRUE(SetFileAttributesA(schema_ini.c_str(), FILE_ATTRIBUTE_NORMAL));
}

// A schema.ini that is a symbolic link stays a link, and its target is replaced, in its folder.
TEST_F(Windows, ASchemaIniThatIsALinkStaysALink) {
  const std::string real = dir / "real";
  std::filesystem::create_directory(real);
  write_file(real + "\\target.ini", "[KEEP.CSV]\r\n");
  // Wine answers TRUE and makes no link.
  if (!CreateSymbolicLinkA(schema_ini.c_str(), (real + "\\target.ini").c_str(), 0) ||
      !std::filesystem::is_symlink(schema_ini))
    GTEST_SKIP() << "this system makes no symbolic links here";
  const CallOutcome outcome =
      run_flatcsv(data.c_str(), "C.CSV", out.c_str(), layout.c_str(), false);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.schema_error, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(schema_ini));
  EXPECT_EQ(read_file(real + "\\target.ini"), c_csv_schema);
  EXPECT_EQ(testing::names_in(real), std::vector<std::string>{"target.ini"});
  EXPECT_EQ(testing::names_in(out), (std::vector<std::string>{"C.CSV", "schema.ini"}));
}

// Devices have no file identity and hold no stored data: NUL works as an output, also beside
// NUL as the layout (zero columns), and two devices are never taken for the same file.
TEST_F(Windows, TheNulDeviceIsAnOutputAndAnInput) {
  EXPECT_EQ(run_flatsep(data.c_str(), "NUL", ",", layout.c_str()).failure, CallOutcome::none);
  EXPECT_EQ(run_flatsep(data.c_str(), "NUL", ",", "NUL").failure, CallOutcome::none);
  const std::string target = dir / "sep.txt";
  EXPECT_EQ(flatsep("NUL", target.c_str(), ",", layout.c_str()), 0);
  EXPECT_EQ(read_file(target), "");
}

// The library builds the whole path and hands a full path too long for MAX_PATH to the system
// with the \\?\ prefix, so that it opens for every host; the folder here is short enough for
// schema.ini, so a path cut to fit would land in it.
TEST_F(Windows, APathLongerThanMaxPathOpens) {
  const std::string folder = out + "\\" + std::string(100, 'f');
  std::filesystem::create_directory(folder);
  const std::string name = std::string(200, 'n') + ".csv";
  ASSERT_LT(folder.size() + std::string("\\schema.ini").size(), std::size_t{MAX_PATH});
  ASSERT_GT(folder.size() + 1 + name.size(), std::size_t{MAX_PATH});
  const CallOutcome outcome =
      run_flatcsv(data.c_str(), name.c_str(), folder.c_str(), layout.c_str(), false);
  EXPECT_TRUE(outcome.ok()) << outcome.failure << " " << outcome.error;
  EXPECT_EQ(read_file(folder + "\\schema.ini").substr(0, name.size() + 2), "[" + name + "]");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{name, "schema.ini"})) << "nothing under a cut path";
  EXPECT_EQ(read_file(folder + "\\" + name), "001;SMITH\r\n002;JONES\r\n");
}

TEST_F(Windows, ErrorTextIsTheSystemsMessage) {
  const std::string text = platform::error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(platform::error_text(0x7fffffff), "");
}

// The file layer streams through a file of more than 4 GiB, also in the 32-bit DLL: reads and
// writes go through the handle's 64-bit file pointer and no offset is held anywhere else (the
// conversion above it counts records in 64 bits and holds no file offset at all). The file is
// sparse, so it takes almost no disk; reading it whole takes about a second.
TEST_F(Windows, StreamsThroughAFileOfMoreThanFourGiB) {
  constexpr std::uint64_t kHole = (std::uint64_t{1} << 32) + 12345;
  const std::string big = dir / "big.dat";
  HANDLE file = CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // NTFS makes holes only when asked; Wine's Linux file systems make them anyway.
  DWORD unused = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(kHole);
  DWORD n = 0;
  const bool written =
      SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && WriteFile(file, "TAIL\r\n", 6, &n, nullptr);
  CloseHandle(file);
  if (!written) GTEST_SKIP() << "this file system holds no file of more than 4 GiB";

  platform::ReadableFile data_file(FileRole::data);
  ASSERT_TRUE(data_file.open(big.c_str()).ok());
  std::vector<char> block(std::size_t{4} << 20);  // one read's worth of the file
  std::uint64_t total = 0;
  std::string tail;  // the last bytes read
  for (;;) {
    std::size_t got = 0;
    ASSERT_TRUE(data_file.read(block.data(), block.size(), &got).ok()) << "at offset " << total;
    if (got == 0) break;
    total += got;
    tail.assign(block.data() + (got > 6 ? got - 6 : 0), block.data() + got);
  }
  EXPECT_EQ(total, kHole + 6);
  EXPECT_EQ(tail, "TAIL\r\n");
  data_file.close();

  // The output side opens it without emptying it, then empties it whole.
  platform::WritableFile output(FileRole::output);
  ASSERT_TRUE(output.open(big.c_str()).ok());
  EXPECT_EQ(std::filesystem::file_size(big), kHole + 6);
  ASSERT_TRUE(output.truncate().ok());
  ASSERT_TRUE(output.write("new\r\n", 5).ok());
  ASSERT_TRUE(output.close().ok());
  EXPECT_EQ(read_file(big), "new\r\n");
}

}  // namespace
}  // namespace flat
