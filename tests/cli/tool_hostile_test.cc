// The flatcsv tool under hostile use, run by a shell as a user would run it: started with its
// standard streams closed, asked to write its data over schema.ini, given paths that would steer
// a terminal, and ended part way by signals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/files.h"
#include "support/tool_folder.h"

namespace flat {
namespace {

using testing::quote;
using testing::read_file;
using testing::write_file;

class ToolHostile : public testing::ToolFolder {
 protected:
  // Runs `script` with bash in the temporary folder, where $F names the tool; returns its exit
  // status, and its standard error in `err`.
  int bash(const std::string& script) {
    const std::string command = "cd " + quote(dir.str()) + " && F=" + quote(FLATCSV_TOOL) +
                                " bash -c " + quote(script) + " 2>" + quote(dir / "err.txt");
    const int raw = std::system(command.c_str());
    err = testing::exists(dir / "err.txt") ? read_file(dir / "err.txt") : "";
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // A data file of about `megabytes` MB of 40-byte records, and its layout.
  void write_big(int megabytes) {
    std::ofstream out(dir / "big.dat", std::ios::binary);
    const std::string record = "0000001 SMITH JOHN      PARIS        Y\r\n";
    for (int i = 0; i < megabytes * 25000; ++i) out << record;
    write_file(dir / "big.layout", "ID;0;7\nNAME;8;15\nCITY;23;12\nFLAG;36;1\n");
  }

  // The bytes of `path`'s space past its size.
  std::int64_t space_past_end(const std::string& path) const {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_blocks) * 512 - static_cast<std::int64_t>(st.st_size);
  }

  std::string err;
  const std::string converted = "001,SMITH\n002,JONES\n003,\n";
};

// A standard stream that the tool starts with closed is no place for a file that it opens: the
// data goes where it was asked to, and "-" for a closed stream fails instead of writing nowhere.
TEST_F(ToolHostile, RunsWithEachStandardStreamClosed) {
  const struct {
    const char* closed;
    const char* script;
    int status;
  } cases[] = {
      {"standard error", "$F sep --progress - out.csv , layout.txt < data.dat 2>&-", 0},
      {"standard error", "$F csv --progress data.dat OUT.CSV out layout.txt 2>&-", 0},
      {"standard output", "$F sep --progress data.dat out.csv , layout.txt >&-", 0},
      {"standard input", "$F sep --progress data.dat out.csv , layout.txt <&-", 0},
      {"standard output, as the output", "$F sep data.dat - , layout.txt >&-", 1},
      {"standard input, as the data", "$F sep - out.csv , layout.txt <&-", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.closed) + ": " + c.script);
    std::filesystem::remove(dir / "out.csv");
    EXPECT_EQ(bash(c.script), c.status) << err;
    if (c.status == 0 && testing::exists(dir / "out.csv")) {
      EXPECT_EQ(read_file(dir / "out.csv"), converted);
    }
    if (c.status == 1) {
      EXPECT_NE(err.find("Bad file descriptor"), std::string::npos) << err;
    }
  }
  EXPECT_EQ(read_file(dir / "out/OUT.CSV"), "001;SMITH\n002;JONES\n003;\n");
}

// No name of the output reaches schema.ini: the call fails before anything is written, and
// schema.ini and the data stay as they were. A file name that cannot name a section gets none.
TEST_F(ToolHostile, KeepsTheOutputOffSchemaIni) {
  const std::string schema = "[OTHER.CSV]\r\nColNameHeader=True\r\n";
  write_file(dir / "out/schema.ini", schema);
  ASSERT_EQ(::link((dir / "out/schema.ini").c_str(), (dir / "out/linked.csv").c_str()), 0);
  for (const char* name : {"schema.ini", "./schema.ini", "../out/schema.ini", "linked.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(bash(std::string("$F csv data.dat ") + quote(name) + " out layout.txt"), 1);
    EXPECT_NE(err.find("is the schema file 'out/schema.ini': refusing to overwrite it"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file(dir / "out/schema.ini"), schema);
  }
  EXPECT_EQ(read_file(dir / "data.dat"), "001SMITH\r\n002JONES\r\n003\r\n");

  for (const std::string& name : {std::string("a]b"), std::string("x\n[FORGED]"),
                                  std::string("tab\there")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(bash("$F csv data.dat " + quote(name) + " out layout.txt"), 0);
    EXPECT_NE(err.find("warning: did not write schema file 'out/schema.ini'"), std::string::npos)
        << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(read_file(dir / "out/schema.ini"), schema);
    EXPECT_EQ(read_file(testing::TempDir::join(dir / "out", name)), "001;SMITH\n002;JONES\n003;\n");
  }
}

// A path's control bytes are shown escaped: a message is always one line, and no escape
// sequence reaches the terminal.
TEST_F(ToolHostile, ShowsThePathsOfItsMessagesEscaped) {
  EXPECT_EQ(bash("$F sep $'nope\\e[31mRED\\nflatcsv: fake' o.csv , layout.txt"), 1);
  EXPECT_EQ(err,
            "flatcsv: cannot open data file 'nope\\x1B[31mRED\\x0Aflatcsv: fake': No such file or "
            "directory\n");
  EXPECT_EQ(bash("$F sep data.dat o.csv , $'l\\x9b2J\\r.txt'"), 1);
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  EXPECT_NE(err.find("'l\\x9B2J\\x0D.txt'"), std::string::npos) << err;
  // Text in other scripts is shown as it is.
  EXPECT_EQ(bash("$F sep données.dat o.csv , layout.txt"), 1);
  EXPECT_NE(err.find("'données.dat'"), std::string::npos) << err;
}

// Ended by a signal part way, the tool gives back the space set aside past its output's data,
// erases its progress line, and ends by that signal.
TEST_F(ToolHostile, EndsCleanlyOnSignals) {
  write_big(64);
  // SIGTERM and SIGINT once the output has grown past a few MB, while it is still being written.
  for (const char* signal : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(dir / "big.out");
    const int status = bash(std::string("$F sep big.dat big.out , big.layout & pid=$!; ") +
                            "while [ $(stat -c %s big.out 2>/dev/null || echo 0) -lt 4000000 ]; "
                            "do :; done; kill -" + signal + " $pid; wait $pid; exit $?");
    const int expected = signal[0] == 'T' ? 128 + 15 : signal[0] == 'I' ? 128 + 2 : 128 + 1;
    if (status == 0) continue;  // the conversion won the race: nothing to interrupt
    EXPECT_EQ(status, expected);
    EXPECT_LE(space_past_end(dir / "big.out"), 64 << 10);
  }
  // The file size limit.
  std::filesystem::remove(dir / "big.out");
  EXPECT_EQ(bash("ulimit -f 8000; $F sep big.dat big.out , big.layout"), 128 + 25);
  EXPECT_EQ(std::filesystem::file_size(dir / "big.out"), 8000u * 1024);
  EXPECT_LE(space_past_end(dir / "big.out"), 64 << 10);
  // A reader that stops reading: the progress line goes, and SIGPIPE ends the tool.
  EXPECT_EQ(bash("$F sep --progress big.dat - , big.layout | head -c 1000 >/dev/null; "
                 "exit ${PIPESTATUS[0]}"),
            128 + 13);
  if (!err.empty()) {
    EXPECT_EQ(err.front(), '\r');
    EXPECT_EQ(err.back(), '\r') << "the line is erased";
    EXPECT_EQ(err.find_first_not_of(' ', err.rfind('\r', err.size() - 2) + 1), err.size() - 1);
  }
}

}  // namespace
}  // namespace flat
