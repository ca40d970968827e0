// The Unicode functions (flatsepW, flatcsvW, flatcsvcptW) end to end on Windows: files and folders
// named in scripts that the ANSI code page lacks give what the 8-bit functions give on an ASCII
// copy; a path of 400 characters converts; a file name that the ANSI code page cannot hold gets no
// schema entry; a lone surrogate reaches the system as it is; the separator is what the 8-bit
// function would be given, or the call fails before it touches a file. The 8-bit functions reach
// the files that their code page names.
//
// The test's own files are made, read and removed through the system's ...W functions with the
// \\?\ prefix, so that neither a name nor a length stands in their way.
#include <gtest/gtest.h>

#include "platform/windows_api.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/call.h"
#include "convert/messages.h"
#include "flatcsv.h"
#include "platform/text.h"

namespace flat {
namespace {

std::string utf8(const std::wstring& text) { return platform::from_wide(text); }

// The cases that name characters of the Western code page.
bool western() { return GetACP() == 1252; }

// `path` in the form that the system's ...W functions take at any length.
std::wstring long_form(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(needed, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), needed, full.data(), nullptr));
  return L"\\\\?\\" + full;
}

void make_folder(const std::wstring& path) {
  if (!CreateDirectoryW(long_form(path).c_str(), nullptr))
    throw std::runtime_error("cannot make a folder: error " + std::to_string(GetLastError()));
}

// Writes `bytes` into a new file; false where the system cannot make a file of that name.
bool try_write(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                            nullptr) &&
                  written == bytes.size();
  return CloseHandle(file) && ok;
}

void write(const std::wstring& path, const std::string& bytes) {
  if (!try_write(path, bytes))
    throw std::runtime_error("cannot write a file: error " + std::to_string(GetLastError()));
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(long_form(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string read(const std::wstring& path) {
  HANDLE file = CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot read " + utf8(path) + ": error " +
                             std::to_string(GetLastError()));
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// The names in a folder, as the system lists them.
std::vector<std::wstring> names_in(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((long_form(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

void remove_tree(const std::wstring& path) {
  for (const std::wstring& name : names_in(path)) {
    const std::wstring inside = path + L"\\" + name;
    const DWORD attributes = GetFileAttributesW(long_form(inside).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      remove_tree(inside);
    } else {
      SetFileAttributesW(long_form(inside).c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(long_form(inside).c_str());
    }
  }
  RemoveDirectoryW(long_form(path).c_str());
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class WideFolder {
 public:
  WideFolder() {
    static std::atomic<unsigned> serial{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD size = GetTempPathW(MAX_PATH + 1, temp);
    for (;;) {
      path_ = std::wstring(temp, size) + L"flatcsv-unicode-" +
              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
              L"-" + std::to_wstring(serial++);
      if (CreateDirectoryW(path_.c_str(), nullptr)) break;
      if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no temporary folder");
    }
  }
  WideFolder(const WideFolder&) = delete;
  WideFolder& operator=(const WideFolder&) = delete;
  ~WideFolder() { remove_tree(path_); }

  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

const std::string kData = "001SMITH\r\n002JONES\r\n";
const std::string kLayout = "CODE;0;3\r\nNAME;3;5\r\n";

class Unicode : public ::testing::Test {
 protected:
  void SetUp() override {
    write(data, kData);
    write(layout, kLayout);
  }
  WideFolder dir;
  const std::wstring data = dir / L"\x0414\x0430\x043d\x043d\x044b\x0435.dat";  // Cyrillic
  const std::wstring layout = dir / L"\x03a3\x03c7\x03ad\x03b4\x03b9\x03bf.layout";  // Greek
};

TEST_F(Unicode, NamesInEveryScriptConvertAsTheEightBitCallsDoOnAnAsciiCopy) {
  struct Script {
    const char* what;
    std::wstring name;
  };
  const std::vector<Script> scripts = {
      {"Cyrillic", L"\x0414\x0430\x043d\x043d\x044b\x0435"},
      {"Greek", L"\x0394\x03b5\x03b4\x03bf\x03bc\x03ad\x03bd\x03b1"},
      {"CJK", L"\x6570\x636e\x8868"},
      {"an emoji", L"\U0001F4C1\U0001F600"},
  };
  // A name that the ANSI code page holds, for the section of schema.ini.
  const std::wstring csv_name = western() ? L"Caf\x00e9.csv" : L"CLIENTS.CSV";
  const std::string ansi_csv_name = western() ? "Caf\xE9.csv" : "CLIENTS.CSV";
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.what);
    const std::string name = utf8(script.name);
    // The data and the column names in the script too (UTF-8 bytes, converted as any bytes).
    const std::string data_bytes = "001" + name + "\r\n002" + name + name + "\r\n\r\n";
    const std::string layout_bytes = "CODE;0;3\r\n" + name + ";3;" +
                                     std::to_string(name.size()) + "\r\nREST;3;-1\r\n";
    const std::wstring folder = dir / (script.name + L" \x043f\x0430\x043f\x043a\x0430");
    const std::wstring out = folder + L"\\" + script.name + L" out";
    make_folder(folder);
    make_folder(out);
    const std::wstring wide_data = folder + L"\\" + script.name + L".dat";
    const std::wstring wide_layout = folder + L"\\" + script.name + L".layout";
    write(wide_data, data_bytes);
    write(wide_layout, layout_bytes);

    const std::wstring ascii = dir / (L"ascii-" + std::to_wstring(&script - scripts.data()));
    make_folder(ascii);
    write(ascii + L"\\data.dat", data_bytes);
    write(ascii + L"\\layout.txt", layout_bytes);
    const std::string a_folder = utf8(ascii);  // ASCII: the same bytes in every code page
    const std::string a_data = a_folder + "\\data.dat";
    const std::string a_layout = a_folder + "\\layout.txt";

    ASSERT_EQ(flatsepW(wide_data.c_str(), (out + L"\\" + script.name + L".txt").c_str(), L" | ",
                       wide_layout.c_str()),
              0);
    ASSERT_EQ(flatsep(a_data.c_str(), (a_folder + "\\sep.txt").c_str(), " | ", a_layout.c_str()),
              0);
    const std::string sep = read(out + L"\\" + script.name + L".txt");
    EXPECT_EQ(sep, read(ascii + L"\\sep.txt"));
    EXPECT_EQ(sep.substr(0, 6 + name.size()), "001 | " + name);

    for (const bool numbered : {false, true}) {
      SCOPED_TRACE(numbered ? "flatcsvcptW" : "flatcsvW");
      const auto wide_call = numbered ? flatcsvcptW : flatcsvW;
      const auto ansi_call = numbered ? flatcsvcpt : flatcsv;
      ASSERT_EQ(wide_call(wide_data.c_str(), csv_name.c_str(), out.c_str(), wide_layout.c_str()),
                0);
      ASSERT_EQ(
          ansi_call(a_data.c_str(), ansi_csv_name.c_str(), a_folder.c_str(), a_layout.c_str()), 0);
      EXPECT_EQ(read(out + L"\\" + csv_name), read(ascii + L"\\" + csv_name));
      const std::string schema = read(out + L"\\schema.ini");
      EXPECT_EQ(schema, read(ascii + L"\\schema.ini"));
      // The section in the ANSI code page, the column names' bytes as the layout holds them.
      EXPECT_EQ(schema.substr(0, ansi_csv_name.size() + 4), "[" + ansi_csv_name + "]\r\n");
      EXPECT_NE(schema.find("=" + name + " Char Width"), std::string::npos) << schema;
    }
  }
}

// The 8-bit functions read their paths as the system's ...A functions do: in the ANSI code page,
// and in the OEM code page once the host has called SetFileApisToOEM().
TEST_F(Unicode, TheEightBitCallsReachTheFilesThatTheirCodePageNames) {
  if (!western() || GetOEMCP() != 437) GTEST_SKIP() << "not the code pages 1252 and 437";
  const std::wstring folder = dir / L"Caf\x00e9";
  make_folder(folder);
  write(folder + L"\\Donn\x00e9" L"es.dat", kData);
  const std::string ansi_folder = utf8(dir.path()) + "\\Caf\xE9";
  write(folder + L"\\layout.txt", kLayout);

  EXPECT_EQ(flatsep((ansi_folder + "\\Donn\xE9" "es.dat").c_str(),
                    (ansi_folder + "\\\x80.txt").c_str(), ",",
                    (ansi_folder + "\\layout.txt").c_str()),
            0);
  EXPECT_EQ(read(folder + L"\\\x20ac.txt"), "001,SMITH\r\n002,JONES\r\n");

  // In the OEM code page (437), e acute is 0x82.
  const std::string oem_folder = utf8(dir.path()) + "\\Caf\x82";
  SetFileApisToOEM();
  const int result = flatcsv((oem_folder + "\\Donn\x82" "es.dat").c_str(), "\x82t\x82.csv",
                             oem_folder.c_str(), (oem_folder + "\\layout.txt").c_str());
  SetFileApisToANSI();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read(folder + L"\\\x00e9t\x00e9.csv"), "001;SMITH\r\n002;JONES\r\n");
  // The section keeps the bytes that the host gave, as it always has.
  const std::string section = "[\x82t\x82.csv]\r\n";
  EXPECT_EQ(read(folder + L"\\schema.ini").substr(0, section.size()), section);
}

// A file name that the ANSI code page cannot hold exactly gets no schema entry: schema.ini, which
// the Microsoft Text driver reads in that code page, is left as it was, and the conversion runs.
TEST_F(Unicode, AFileNameThatTheAnsiCodePageCannotHoldGetsNoSchemaEntry) {
  struct Case {
    const char* what;
    std::wstring name;
  };
  const std::vector<Case> cases = {
      {"Cyrillic", L"\x041e\x0442\x0447\x0451\x0442.csv"},
      {"CJK", L"\x5831\x544a.csv"},
      {"an emoji", L"\U0001F4CA.csv"},
      {"A with macron, whose best fit would name A.csv", L"\x0100.csv"},
  };
  const std::wstring out = dir / L"out";
  make_folder(out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(out + L"\\schema.ini", "[KEEP.CSV]\r\nColNameHeader=True\r\n");
    ASSERT_EQ(flatcsvW(data.c_str(), c.name.c_str(), out.c_str(), layout.c_str()), 0);
    EXPECT_EQ(read(out + L"\\" + c.name), "001;SMITH\r\n002;JONES\r\n");
    ASSERT_EQ(flatcsvcptW(data.c_str(), c.name.c_str(), out.c_str(), layout.c_str()), 0);
    EXPECT_EQ(read(out + L"\\" + c.name), "1;001;SMITH\r\n2;002;JONES\r\n");
    EXPECT_EQ(read(out + L"\\schema.ini"), "[KEEP.CSV]\r\nColNameHeader=True\r\n");
  }
  EXPECT_FALSE(exists(out + L"\\A.csv"));

  // The tool's warning says why, with the code page's number.
  const std::string name = utf8(cases[0].name);
  const std::string folder = utf8(out);
  const std::string output = folder + "\\" + name;
  const std::string data_path = utf8(data), layout_path = utf8(layout);
  const std::string schema_path = folder + "\\schema.ini";
  Request request;
  request.data_path = data_path.c_str();
  request.output_path = output.c_str();
  request.layout_path = layout_path.c_str();
  request.separator = ";";
  request.options.schema = true;
  request.schema_path = schema_path.c_str();
  request.file_name = name.c_str();
  const Outcome outcome = run(request);
  ASSERT_TRUE(outcome.ok());
  ASSERT_EQ(outcome.schema_warning.code(), Status::Code::bad_section);
  const CallFiles files{"", "", "", "schema file 'S'", flat::quoted(name)};
  EXPECT_EQ(warning_messages(outcome, files),
            std::vector<std::string>{
                "warning: did not write schema file 'S': its section would be named '" + name +
                "', which holds characters that the ANSI code page (" + std::to_string(GetACP()) +
                ") cannot hold; the conversion ran without it"});
}

// Folders nested to a path of more than 400 characters, far past MAX_PATH: the Unicode functions
// convert there, and so do the 8-bit ones.
TEST_F(Unicode, APathOf400CharactersConverts) {
  std::wstring folder = dir.path();
  std::wstring ascii_folder = dir / L"a";
  make_folder(ascii_folder);
  while (folder.size() < 420) {
    folder += L"\\\x0423\x0440\x043e\x0432\x0435\x043d\x044c-" + std::wstring(40, L'x');
    make_folder(folder);
    ascii_folder += L"\\level-" + std::wstring(40, L'x');
    make_folder(ascii_folder);
  }
  const std::wstring long_data = folder + L"\\\x6570\x636e.dat";
  const std::wstring long_layout = folder + L"\\layout.txt";
  write(long_data, kData);
  write(long_layout, kLayout);
  ASSERT_GT(long_data.size(), 400u);

  ASSERT_EQ(flatsepW(long_data.c_str(), (folder + L"\\sep.txt").c_str(), L"|",
                     long_layout.c_str()),
            0);
  EXPECT_EQ(read(folder + L"\\sep.txt"), "001|SMITH\r\n002|JONES\r\n");
  ASSERT_EQ(flatcsvW(long_data.c_str(), L"C.CSV", folder.c_str(), long_layout.c_str()), 0);
  EXPECT_EQ(read(folder + L"\\C.CSV"), "001;SMITH\r\n002;JONES\r\n");
  EXPECT_EQ(read(folder + L"\\schema.ini").substr(0, 9), "[C.CSV]\r\n");
  ASSERT_EQ(flatcsvcptW(long_data.c_str(), L"C.CSV", folder.c_str(), long_layout.c_str()), 0);
  EXPECT_EQ(read(folder + L"\\C.CSV"), "1;001;SMITH\r\n2;002;JONES\r\n");

  // A relative path whose full path is long: as the system resolves it from the current folder.
  wchar_t saved[MAX_PATH];
  const DWORD saved_size = GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(saved_size > 0 && saved_size < MAX_PATH);
  ASSERT_TRUE(SetCurrentDirectoryW((dir.path() + L"\\").c_str()));
  const std::wstring relative = folder.substr(dir.path().size() + 1);
  const int relative_result = flatsepW((relative + L"\\\x6570\x636e.dat").c_str(),
                                       (relative + L"\\relative.txt").c_str(), L",",
                                       (relative + L"\\layout.txt").c_str());
  SetCurrentDirectoryW(saved);
  EXPECT_EQ(relative_result, 0);
  EXPECT_EQ(read(folder + L"\\relative.txt"), "001,SMITH\r\n002,JONES\r\n");

  // The 8-bit functions take the same road.
  const std::string ascii = utf8(ascii_folder);
  ASSERT_GT(ascii.size(), 400u);
  write(ascii_folder + L"\\data.dat", kData);
  write(ascii_folder + L"\\layout.txt", kLayout);
  ASSERT_EQ(flatcsv((ascii + "\\data.dat").c_str(), "C.CSV", ascii.c_str(),
                    (ascii + "\\layout.txt").c_str()),
            0);
  EXPECT_EQ(read(ascii_folder + L"\\C.CSV"), "001;SMITH\r\n002;JONES\r\n");
}

// A name that holds a lone surrogate reaches the system unit for unit: where the system holds such
// names the call reads and writes exactly those files; where it does not (Wine), the call fails,
// and in neither case does it use the file whose name holds U+FFFD in its place.
TEST_F(Unicode, ALoneSurrogateReachesTheSystemAsItIs) {
  const std::wstring lone_data = dir / (std::wstring(L"lone") + wchar_t(0xD800) + L".dat");
  const std::wstring lone_output = dir / (std::wstring(L"lone") + wchar_t(0xDC01) + L".txt");
  write(dir / L"lone\xFFFD.dat", "999WRONG\r\n");
  const bool system_holds_it = try_write(lone_data, kData);
  const std::wstring output = dir / L"out.txt";
  const int read_result = flatsepW(lone_data.c_str(), output.c_str(), L",", layout.c_str());
  const int write_result = flatsepW(data.c_str(), lone_output.c_str(), L",", layout.c_str());
  if (system_holds_it) {
    EXPECT_EQ(read_result, 0);
    EXPECT_EQ(read(output), "001,SMITH\r\n002,JONES\r\n");
    EXPECT_EQ(write_result, 0);
    EXPECT_EQ(read(lone_output), "001,SMITH\r\n002,JONES\r\n");
    const std::vector<std::wstring> names = names_in(dir.path());
    EXPECT_NE(std::find(names.begin(), names.end(), lone_output.substr(dir.path().size() + 1)),
              names.end());
  } else {
    EXPECT_EQ(read_result, 1);
    EXPECT_EQ(read(output), "") << "the output is emptied, and nothing read into it";
    EXPECT_EQ(write_result, 1);
  }
  EXPECT_FALSE(exists(dir / L"lone\xFFFD.txt"));
  EXPECT_EQ(read(dir / L"lone\xFFFD.dat"), "999WRONG\r\n");
}

// The separator of flatsepW is the bytes that flatsep would be given: its text in the ANSI code
// page. One that the code page cannot hold exactly fails the call before it touches any file.
TEST_F(Unicode, TheSeparatorIsWhatTheEightBitCallWouldBeGiven) {
  struct Case {
    const char* what;
    std::wstring separator;
    std::string bytes;  // what the 8-bit call gets; unused where the call fails
    bool converts;
    bool western_only;
  };
  const std::vector<Case> cases = {
      {"ASCII", L" | ", " | ", true, false},
      {"a tab", L"\t", "\t", true, false},
      {"nothing", L"", "", true, false},
      {"the section sign", L"\x00a7", "\xA7", true, true},
      {"the euro sign", L"\x20ac", "\x80", true, true},
      {"Cyrillic", L"\x0416", "", false, false},
      {"A with macron, whose best fit is A", L"\x0100", "", false, false},
      {"not equal to, whose best fit is =", L"\x2260", "", false, false},
      {"an emoji", L"\U0001F600", "", false, false},
      {"a lone surrogate", std::wstring(1, wchar_t(0xD800)), "", false, false},
  };
  const std::wstring target = dir / L"\x0432\x044b\x0445\x043e\x0434.txt";
  const std::wstring untouched = dir / L"untouched.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.western_only && !western()) continue;
    if (c.converts) {
      ASSERT_EQ(flatsepW(data.c_str(), target.c_str(), c.separator.c_str(), layout.c_str()), 0);
      EXPECT_EQ(read(target), "001" + c.bytes + "SMITH\r\n002" + c.bytes + "JONES\r\n");
    } else {
      write(untouched, "an older output");
      EXPECT_EQ(flatsepW(data.c_str(), untouched.c_str(), c.separator.c_str(), layout.c_str()), 1);
      EXPECT_EQ(read(untouched), "an older output");
      const std::wstring missing = dir / L"missing.txt";
      EXPECT_EQ(flatsepW(data.c_str(), missing.c_str(), c.separator.c_str(), layout.c_str()), 1);
      EXPECT_FALSE(exists(missing)) << "no output is created";
    }
  }
}

TEST_F(Unicode, ANullArgumentGivesOneAndTouchesNothing) {
  const std::wstring out = dir / L"out";
  make_folder(out);
  const std::wstring target = out + L"\\x.txt";
  const wchar_t* strings[4] = {data.c_str(), target.c_str(), L",", layout.c_str()};
  const wchar_t* csv_strings[4] = {data.c_str(), L"C.CSV", out.c_str(), layout.c_str()};
  for (int missing = 0; missing < 4; ++missing) {
    SCOPED_TRACE(missing);
    const wchar_t* a[4], *b[4];
    for (int i = 0; i < 4; ++i) {
      a[i] = i == missing ? nullptr : strings[i];
      b[i] = i == missing ? nullptr : csv_strings[i];
    }
    EXPECT_EQ(flatsepW(a[0], a[1], a[2], a[3]), 1);
    EXPECT_EQ(flatcsvW(b[0], b[1], b[2], b[3]), 1);
    EXPECT_EQ(flatcsvcptW(b[0], b[1], b[2], b[3]), 1);
  }
  EXPECT_TRUE(names_in(out).empty());
}

// flatcsv_convertW: the conversion of the tool with Unicode names, as flatcsv_convert gives it on
// an ASCII copy; its message in UTF-16, names and all, cut between two characters; the
// separator as flatsepW takes it, or UTF-8 with an encoding.
TEST_F(Unicode, TheConvertTwinConvertsAndSaysWhyInUtf16) {
  const std::wstring out = dir / L"\x6570\x636e \x0432\x044b\x0445\x043e\x0434";  // CJK, Cyrillic
  make_folder(out);
  const std::wstring target = out + L"\\\U0001F4C1.csv";
  wchar_t message[512];
  ASSERT_EQ(flatcsv_convertW(data.c_str(), target.c_str(), L",", layout.c_str(),
                             L"header, Trim, number", message, 512),
            0)
      << utf8(message);
  EXPECT_STREQ(message, L"");
  const std::wstring ascii = dir / L"ascii";
  make_folder(ascii);
  write(ascii + L"\\data.dat", kData);
  write(ascii + L"\\layout.txt", kLayout);
  const std::string a = utf8(ascii);
  char ansi_message[512];
  ASSERT_EQ(flatcsv_convert((a + "\\data.dat").c_str(), (a + "\\out.csv").c_str(), ",",
                            (a + "\\layout.txt").c_str(), "header,trim,number", ansi_message,
                            512),
            0);
  EXPECT_EQ(read(target), read(ascii + L"\\out.csv"));
  EXPECT_EQ(read(target), "CPTENR,CODE,NAME\r\n1,001,SMITH\r\n2,002,JONES\r\n");

  // A file that is missing: the message names it in UTF-16.
  const std::wstring missing = out + L"\\\x0416.dat";
  EXPECT_EQ(flatcsv_convertW(missing.c_str(), target.c_str(), L",", layout.c_str(), nullptr,
                             message, 512),
            1);
  const std::wstring start = L"cannot open data file '" + missing + L"': ";
  EXPECT_EQ(std::wstring(message).substr(0, start.size()), start);
  // Cut where the emoji's surrogate pair would be split: before it.
  const std::wstring emoji_missing = out + L"\\\U0001F600.dat";
  const std::wstring before = L"cannot open data file '" + out + L"\\";
  wchar_t cut[512];
  const int room = static_cast<int>(before.size()) + 2;  // the NUL and half of the pair
  ASSERT_EQ(flatcsv_convertW(emoji_missing.c_str(), target.c_str(), L",", layout.c_str(),
                             nullptr, cut, room),
            1);
  EXPECT_EQ(std::wstring(cut), before);

  // With "schema": the output's name that the ANSI code page cannot hold gets no section, and
  // the message says why.
  ASSERT_EQ(flatcsv_convertW(data.c_str(), target.c_str(), L";", layout.c_str(), L"schema",
                             message, 512),
            0);
  EXPECT_NE(std::wstring(message).find(L"warning: did not write schema file"), std::wstring::npos)
      << utf8(message);
  EXPECT_FALSE(exists(out + L"\\schema.ini"));

  // The separator: one that the ANSI code page cannot hold is refused without an encoding, and
  // written as UTF-8 with one.
  const std::wstring plain = out + L"\\plain.txt";
  EXPECT_EQ(flatcsv_convertW(data.c_str(), plain.c_str(), L"\x0416", layout.c_str(), L"",
                             message, 512),
            2);
  EXPECT_FALSE(exists(plain));
  ASSERT_EQ(flatcsv_convertW(data.c_str(), plain.c_str(), L"\x0416", layout.c_str(),
                             L"encoding=cp1252", message, 512),
            0)
      << utf8(message);
  EXPECT_EQ(read(plain), "001\xD0\x96SMITH\r\n002\xD0\x96JONES\r\n");
}

// The convert twin's message shows what it echoes of the words (and of the layout's names) with
// their control characters, lone surrogates and bytes that are not UTF-8 escaped: one line, whose
// every unit is a character; and it refuses a word given twice with two meanings, and a name
// that UTF-8 output cannot hold, as the 8-bit function does.
TEST_F(Unicode, TheConvertTwinShowsWhatItEchoesEscaped) {
  const std::wstring known =
      L" (the options are header, trim, quote, crlf, number, schema, encoding=NAME, chars, "
      L"record-length=N, invalid=replace, range=OFFSET+LENGTH, first-line=N, threads=N, copybook, record=NAME, rdw, bdw)";
  const std::wstring lists = L" ('flatcsv encodings' lists the known ones)";
  const struct {
    std::wstring words;
    std::wstring message;
  } cases[] = {
      {L"head\ner", L"unknown option 'head\\x0Aer'" + known},
      {L"header\r", L"unknown option 'header\\x0D'" + known},
      {L"encoding=\x00ff\x00fe", L"unknown encoding '\x00ff\x00fe'" + lists},
      {L"encoding=\x009b" L"31m", L"unknown encoding '\\xC2\\x9B31m'" + lists},
      {L"encoding=a" + std::wstring(1, wchar_t(0xD800)) + L"b",
       L"unknown encoding 'a\\xED\\xA0\\x80b'" + lists},
      {L"encoding=cp1252,record-length=\x1b[2J",
       L"record length '\\x1B[2J' is no number of bytes from 1 to 2^40"},
      {L"header,,\x0416\n", L"an option word is empty in 'header,,\x0416\\x0A'"},
      {L"encoding=latin1,encoding=utf-8",
       L"option 'encoding' is given twice with different values, 'latin1' and 'utf-8': give it "
       L"once"},
  };
  const std::wstring target = dir / L"never.csv";
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8(c.words));
    wchar_t message[512];
    EXPECT_EQ(flatcsv_convertW(data.c_str(), target.c_str(), L",", layout.c_str(),
                               c.words.c_str(), message, 512),
              2);
    EXPECT_EQ(std::wstring(message), c.message);
    EXPECT_FALSE(exists(target));
  }

  // A column name that is no UTF-8 text, for the header line of UTF-8 output, fails the call
  // before the output is created; the message names its line of the layout, and shows it
  // escaped.
  const std::wstring latin = dir / L"\x0430\x0432.layout";
  write(latin, "CODE;0;3\r\nPR\xC9NOM;3;5\r\n");
  wchar_t message[512];
  EXPECT_EQ(flatcsv_convertW(data.c_str(), target.c_str(), L",", latin.c_str(),
                             L"header,encoding=cp1252", message, 512),
            1);
  EXPECT_EQ(std::wstring(message),
            L"cannot write the column name on line 2 of layout file '" + latin +
                L"', 'PR\\xC9NOM', into the header line: it is no UTF-8 text, and with an "
                L"encoding the output is UTF-8; save the layout file as UTF-8");
  EXPECT_FALSE(exists(target));
}

}  // namespace
}  // namespace flat
