// The flatcsv tool end to end: the built program run by a shell in a temporary folder, with its
// exit status, standard output and standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/options.h"
#include "flatcsv.h"
#include "platform/file.h"
#include "support/files.h"
#include "support/tool_folder.h"

namespace flat {
namespace {

using testing::quote;
using testing::read_file;
using testing::write_file;

std::string lines(std::initializer_list<std::string> each) {
  std::string text;
  for (const std::string& line : each) text += line + "\n";
  return text;
}

std::string because(int error) { return std::strerror(error); }

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// What flatcsv_convert() answers.
struct Answer {
  int result;
  std::string message;
};

// The flatcsv_convert() call that does what the tool's sep or csv command line `args` does:
// the same options as words (csv adds "schema"), the same files.
Answer call_like(const std::vector<std::string>& args) {
  const bool csv = args[0] == "csv";
  std::string words = csv ? "schema" : "";
  std::size_t i = 1;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    std::string word = args[i].substr(2);
    if (option_takes_value(word)) word += "=" + args[++i];
    words += (words.empty() ? "" : ",") + word;
  }
  const std::vector<std::string> operands(args.begin() + static_cast<std::ptrdiff_t>(i),
                                          args.end());
  EXPECT_EQ(operands.size(), 4u);
  const std::string output = csv ? platform::join_path(operands[2], operands[1]) : operands[1];
  const std::string separator = csv ? ";" : operands[2];
  char message[1024] = "unset";
  const int result = flatcsv_convert(operands[0].c_str(), output.c_str(), separator.c_str(),
                                     operands[3].c_str(), words.c_str(), message, sizeof message);
  return {result, message};
}

// Runs the calls of its life in `folder`, as the tool runs in it.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

class Tool : public testing::ToolFolder {
 protected:
  // Runs the tool in the temporary folder; `shell` is appended to the command line as it is
  // (redirections of standard input or output).
  Ran run(const std::vector<std::string>& args, const std::string& shell = "") const {
    return run_command("", args, shell);
  }

  // As run(), with standard input fed through a pipe by the shell command `input`.
  Ran run_piped(const std::string& input, const std::vector<std::string>& args) const {
    return run_command(input + " | ", args, "");
  }


  // Runs the tool in the temporary folder after the shell text `before` and with `shell` after
  // its arguments (standard output to stdout.txt unless `shell` sends it elsewhere).
  Ran run_command(const std::string& before, const std::vector<std::string>& args,
                  const std::string& shell) const {
    std::string command = "cd " + quote(dir.str()) + " && " + before + quote(FLATCSV_TOOL);
    for (const std::string& arg : args) command += " " + quote(arg);
    command += " " + shell;
    if (shell.find('>') == std::string::npos) command += " >" + quote(dir / "stdout.txt");
    command += " 2>" + quote(dir / "stderr.txt");
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw)) << command;
    Ran result{WEXITSTATUS(raw), "", read_file(dir / "stderr.txt")};
    if (testing::exists(dir / "stdout.txt")) result.out = read_file(dir / "stdout.txt");
    std::filesystem::remove(dir / "stdout.txt");
    return result;
  }
};

TEST_F(Tool, ConvertsWithEachEntryPoint) {
  Ran sep = run({"sep", "data.dat", "out.txt", " | ", "layout.txt"});
  EXPECT_EQ(sep.status, 0) << sep.err;
  EXPECT_EQ(sep.out + sep.err, "");
  EXPECT_EQ(read_file(dir / "out.txt"), lines({"001 | SMITH", "002 | JONES", "003 | "}));
  EXPECT_FALSE(testing::exists(dir / "schema.ini"));

  Ran csv = run({"csv", "data.dat", "CLIENTS.CSV", "out", "layout.txt"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out + csv.err, "");
  EXPECT_EQ(read_file(dir / "out/CLIENTS.CSV"), lines({"001;SMITH", "002;JONES", "003;"}));
  EXPECT_EQ(read_file(dir / "out/schema.ini"),
            lines({"[CLIENTS.CSV]", "ColNameHeader=False", "Format=Delimited(;)", "MaxScanRows=10",
                   "CharacterSet=ANSI", "col1=CODE Char Width 3", "col2=NAME Char Width 5"}));

  Ran numbered = run({"csv", "--number", "data.dat", "CLIENTS.CSV", "out", "layout.txt"});
  EXPECT_EQ(numbered.status, 0) << numbered.err;
  EXPECT_EQ(read_file(dir / "out/CLIENTS.CSV"), lines({"1;001;SMITH", "2;002;JONES", "3;003;"}));
  EXPECT_EQ(read_file(dir / "out/schema.ini"),
            lines({"[CLIENTS.CSV]", "ColNameHeader=False", "Format=Delimited(;)", "MaxScanRows=10",
                   "CharacterSet=ANSI", "col1=CPTENR Char Width 10", "col2=CODE Char Width 3",
                   "col3=NAME Char Width 5"}));

  // "--" ends the options, so that an operand may begin with "-".
  write_file(dir / "-data.dat", "004DURAND\n");
  Ran dashed = run({"csv", "--", "-data.dat", "D.CSV", "out", "layout.txt"});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(read_file(dir / "out/D.CSV"), lines({"004;DURAN"}));
}

// Pieces: check --count tells a piece's bytes, lines and Ctrl-Z; sep --range converts the piece,
// and --first-line makes its numbers and messages those of the whole file; --threads takes any
// count, and gives the same output.
TEST_F(Tool, ConvertsAndCountsPiecesOfAFile) {
  // data.dat: "001SMITH\r\n002JONES\r\n003\r\n" (10, 10 and 5 bytes).
  Ran whole = run({"check", "--count", "layout.txt", "data.dat"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out, lines({"start 0", "end 25", "lines 3", "ctrl-z no"}));
  // Byte 9 is the LF of line 1: the piece from 9 starts at 10; it holds line 2, which begins
  // before 19, and ends where line 3 begins.
  Ran counted = run({"check", "--count", "--range", "9+10", "layout.txt", "data.dat"});
  EXPECT_EQ(counted.status, 0) << counted.err;
  EXPECT_EQ(counted.out, lines({"start 10", "end 20", "lines 1", "ctrl-z no"}));
  Ran piece = run({"sep", "--number", "--range", "9+10", "--first-line", "2", "data.dat", "-", ",",
                   "layout.txt"});
  EXPECT_EQ(piece.status, 0) << piece.err;
  EXPECT_EQ(piece.out, lines({"2,002,JONES"}));
  // Pieces one after the other give the whole file's lines once.
  std::string together;
  for (const char* range : {"0+5", "5+5", "10+7", "17+100"}) {
    Ran part = run({"sep", "--range", range, "data.dat", "-", ",", "layout.txt"});
    EXPECT_EQ(part.status, 0) << part.err;
    together += part.out;
  }
  EXPECT_EQ(together, lines({"001,SMITH", "002,JONES", "003,"}));
  // A Ctrl-Z inside a piece says so.
  write_file(dir / "z.dat", std::string("001SMITH\n\x1a") + "002JONES\n");
  EXPECT_EQ(run({"check", "--count", "layout.txt", "z.dat"}).out,
            lines({"start 0", "end 19", "lines 1", "ctrl-z yes"}));
  // A line that cannot be converted is named by its line in the whole file.
  write_file(dir / "bad.dat", std::string("001SMITH\n002J\x81") + "NES\n");
  Ran bad = run({"sep", "--encoding", "cp1252", "--first-line", "41", "--range", "9+100", "bad.dat",
                 "-", ",", "layout.txt"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find(", line 41, column NAME (2)"), std::string::npos) << bad.err;
  // Threads: any count gives the same bytes.
  Ran one = run({"sep", "--threads", "1", "data.dat", "-", ",", "layout.txt"});
  EXPECT_EQ(one.out, lines({"001,SMITH", "002,JONES", "003,"}));
  // Refused: a range of standard input, --range without --count in check, malformed values.
  for (const std::vector<std::string>& refused :
       std::vector<std::vector<std::string>>{{"sep", "--range", "0+5", "-", "-", ",", "layout.txt"},
                                             {"check", "--range", "0+5", "layout.txt", "data.dat"},
                                             {"sep", "--range", "5", "data.dat", "-", ",", "layout.txt"},
                                             {"sep", "--first-line", "0", "data.dat", "-", ",", "layout.txt"},
                                             {"sep", "--threads", "many", "data.dat", "-", ",", "layout.txt"}}) {
    Ran ran = run(refused, "< data.dat");
    EXPECT_EQ(ran.status, 2) << refused[1] << ": " << ran.err;
    EXPECT_EQ(ran.out, "");
  }
}

TEST_F(Tool, ReadsStandardInputAndWritesStandardOutput) {
  Ran piped = run({"sep", "-", "-", ",", "layout.txt"}, "< data.dat");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, lines({"001,SMITH", "002,JONES", "003,"}));

  Ran from_pipe = run({"csv", "-", "P.CSV", "out", "layout.txt"}, "< data.dat");
  EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
  EXPECT_EQ(read_file(dir / "out/P.CSV"), lines({"001;SMITH", "002;JONES", "003;"}));

  // A large file on standard input, partly read already by the shell, converts from where the
  // shell left it as the same file by its path does (the conversion's threads take it by its size).
  std::string big;
  for (int i = 0; big.size() < (std::size_t{9} << 20); ++i)
    big += std::to_string(100 + i % 900) + (i % 7 == 0 ? "DUPONT\n" : "SMITH\n");
  write_file(dir / "big.dat", big);
  write_file(dir / "rest.dat", big.substr(4096));
  Ran by_path = run({"sep", "--number", "rest.dat", "by_path.txt", ",", "layout.txt"});
  ASSERT_EQ(by_path.status, 0) << by_path.err;
  Ran by_stream = run_command("{ dd bs=4096 count=1 of=/dev/null status=none; ",
                              {"sep", "--number", "-", "-", ",", "layout.txt"},
                              "> by_stream.txt; } < big.dat");
  ASSERT_EQ(by_stream.status, 0) << by_stream.err;
  EXPECT_EQ(read_file(dir / "by_stream.txt"), read_file(dir / "by_path.txt"));

  // Standard output is written as the shell opened it: ">>" appends.
  write_file(dir / "log.txt", "earlier\n");
  Ran appended = run({"sep", "data.dat", "-", ",", "layout.txt"}, ">> log.txt");
  EXPECT_EQ(appended.status, 0) << appended.err;
  EXPECT_EQ(read_file(dir / "log.txt"), lines({"earlier", "001,SMITH", "002,JONES", "003,"}));
}

// sep's options, alone and together, between files and through "-": the padding trimmed, the
// fields that hold the separator or quotes quoted, the names first, CR LF line ends.
TEST_F(Tool, ShapesTheOutputWithItsOptions) {
  write_file(dir / "shaped.layout", "CODE;0;4\r\nNAME;4;8\r\n");
  write_file(dir / "shaped.dat", "  1 DU,PONT \r\n\"2\"  O\"NEIL \n3\n");
  const std::string plain = "  1 ,DU,PONT \n\"2\" , O\"NEIL \n3,\n";
  const std::string all = "CODE,NAME\r\n1,\"DU,PONT\"\r\n\"\"\"2\"\"\",\"O\"\"NEIL\"\r\n3,\r\n";
  struct Case {
    std::vector<std::string> options;
    std::string separator;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ",", plain},
      {{"--header"}, ",", "CODE,NAME\n" + plain},
      {{"--trim"}, ",", "1,DU,PONT\n\"2\",O\"NEIL\n3,\n"},
      {{"--quote"}, ",", "  1 ,\"DU,PONT \"\n\"\"\"2\"\" \",\" O\"\"NEIL \"\n3,\n"},
      {{"--crlf"}, ",", "  1 ,DU,PONT \r\n\"2\" , O\"NEIL \r\n3,\r\n"},
      {{"--header", "--trim", "--quote", "--crlf"}, ",", all},
      {{"--crlf", "--quote", "--trim", "--header"}, ",", all},
      {{"--header", "--trim", "--quote"}, ";",
       "CODE;NAME\n1;DU,PONT\n\"\"\"2\"\"\";\"O\"\"NEIL\"\n3;\n"},
      {{"--trim", "--quote"}, " | ", "1 | DU,PONT\n\"\"\"2\"\"\" | \"O\"\"NEIL\"\n3 | \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " '" + c.separator + "'");
    std::vector<std::string> to_file = {"sep"};
    to_file.insert(to_file.end(), c.options.begin(), c.options.end());
    std::vector<std::string> piped = to_file;
    for (const char* operand : {"shaped.dat", "o.csv"}) to_file.push_back(operand);
    for (const char* operand : {"-", "-"}) piped.push_back(operand);
    for (std::vector<std::string>* args : {&to_file, &piped}) {
      args->push_back(c.separator);
      args->push_back("shaped.layout");
    }
    Ran from_file = run(to_file);
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_file.out + from_file.err, "");
    EXPECT_EQ(read_file(dir / "o.csv"), c.expected);
    Ran through_pipes = run_piped("cat shaped.dat", piped);
    EXPECT_EQ(through_pipes.status, 0) << through_pipes.err;
    EXPECT_EQ(through_pipes.err, "");
    EXPECT_EQ(through_pipes.out, c.expected);
  }
  // Without options the output is flatsep's own, which ConvertsWithEachEntryPoint pins down.
}

// The progress line goes to standard error only when asked while that is no terminal (here a
// file), shows no per cent for data of unknown size, is erased at the end, and changes nothing
// in the output.
TEST_F(Tool, ShowsTheProgressLineOnlyWhenAskedOffATerminal) {
  std::string records;
  for (int i = 0; i < 20000; ++i) records += std::to_string(100000 + i) + "SMITH\n";
  write_file(dir / "big.dat", records);
  Ran quiet = run({"sep", "big.dat", "default.txt", ",", "layout.txt"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  const std::string converted = read_file(dir / "default.txt");

  // The line as drawn and redrawn, then spaces over it and the cursor back at its start.
  const auto check_drawn = [](const std::string& err, const std::string& wanted) {
    ASSERT_GE(err.size(), 3u) << "no progress line";
    EXPECT_EQ(err.rfind("\rflatcsv: ", 0), 0u) << ::testing::PrintToString(err);
    EXPECT_NE(err.find(wanted), std::string::npos) << ::testing::PrintToString(err);
    const std::size_t erase = err.rfind('\r', err.size() - 2);
    ASSERT_NE(erase, std::string::npos);
    EXPECT_EQ(err.back(), '\r');
    const std::string blanks = err.substr(erase + 1, err.size() - erase - 2);
    EXPECT_EQ(blanks, std::string(blanks.size(), ' ')) << ::testing::PrintToString(err);
    // As many as the last line drawn shows.
    const std::size_t drawn = err.rfind('\r', erase - 1) + 1;
    std::string last = err.substr(drawn, erase - drawn);
    last.erase(last.find_last_not_of(' ') + 1);
    EXPECT_EQ(blanks.size(), last.size()) << ::testing::PrintToString(err);
  };
  Ran forced = run({"sep", "--progress", "big.dat", "forced.txt", ",", "layout.txt"});
  EXPECT_EQ(forced.status, 0);
  check_drawn(forced.err, "% of 0.2 MB");
  EXPECT_EQ(read_file(dir / "forced.txt"), converted);

  Ran redirected = run({"sep", "--progress", "-", "-", ",", "layout.txt"}, "< big.dat");
  check_drawn(redirected.err, "% of 0.2 MB");
  EXPECT_EQ(redirected.out, converted);

  Ran piped = run_piped("cat big.dat", {"sep", "--progress", "-", "-", ",", "layout.txt"});
  check_drawn(piped.err, " MB read");
  EXPECT_EQ(piped.err.find('%'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.out, converted);

  Ran last_wins = run({"sep", "--progress", "--quiet", "big.dat", "quiet.txt", ",", "layout.txt"});
  EXPECT_EQ(last_wins.err, "");
  Ran csv = run({"csv", "--quiet", "--progress", "big.dat", "BIG.CSV", "out", "layout.txt"});
  EXPECT_EQ(csv.status, 0);
  check_drawn(csv.err, "% of 0.2 MB");
  Ran failed = run({"sep", "--progress", "missing.dat", "x.txt", ",", "layout.txt"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "flatcsv: cannot open data file 'missing.dat': " + because(ENOENT) + "\n");
}

TEST_F(Tool, NamesTheFileAndTheCauseOfEachFailure) {
  std::string too_many;
  for (int i = 0; i < 256; ++i) too_many += "C" + std::to_string(i) + ";" + std::to_string(i) + ";1\n";
  write_file(dir / "too_many.layout", too_many);
  write_file(dir / "out/schema.ini", "001SMITH\n");
  const std::string data_text = read_file(dir / "data.dat");
  const std::string layout_text = read_file(dir / "layout.txt");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string shell;
    std::string message;
  };
  const Case cases[] = {
      {"missing data file", {"sep", "missing.dat", "o.txt", ",", "layout.txt"}, "",
       "cannot open data file 'missing.dat': " + because(ENOENT)},
      {"data file that is a folder", {"sep", "out", "o.txt", ",", "layout.txt"}, "",
       "cannot read data file 'out': " + because(EISDIR)},
      {"missing output folder", {"sep", "data.dat", "nowhere/o.txt", ",", "layout.txt"}, "",
       "cannot open output file 'nowhere/o.txt': " + because(ENOENT)},
      {"missing output folder for csv", {"csv", "data.dat", "C.CSV", "nowhere", "layout.txt"}, "",
       "cannot open output file 'nowhere/C.CSV': " + because(ENOENT)},
      {"output that is the data file", {"sep", "data.dat", "./data.dat", ",", "layout.txt"}, "",
       "output file './data.dat' is the data file 'data.dat': refusing to overwrite it"},
      {"output that is the layout file", {"csv", "data.dat", "layout.txt", ".", "layout.txt"}, "",
       "output file './layout.txt' is the layout file 'layout.txt': refusing to overwrite it"},
      {"standard output that is the data file", {"sep", "data.dat", "-", ",", "layout.txt"},
       ">> data.dat", "standard output is the data file 'data.dat': refusing to overwrite it"},
      {"a data file named schema.ini", {"csv", "out/schema.ini", "C.CSV", "out", "layout.txt"}, "",
       "schema file 'out/schema.ini' is the data file 'out/schema.ini': refusing to overwrite it"},
      {"missing layout", {"sep", "data.dat", "o.txt", ",", "missing.layout"}, "",
       "cannot open layout file 'missing.layout': " + because(ENOENT)},
      {"layout that is a folder", {"csv", "data.dat", "C.CSV", "out", "out"}, "",
       "cannot read layout file 'out': " + because(EISDIR)},
      {"more than 255 columns", {"csv", "--number", "data.dat", "C.CSV", "out", "too_many.layout"}, "",
       "layout file 'too_many.layout' has 256 column lines; at most 255 are allowed"},
      {"a full disk", {"sep", "data.dat", "/dev/full", ",", "layout.txt"}, "",
       "cannot write output file '/dev/full': " + because(ENOSPC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ran failed = run(c.args, c.shell);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "flatcsv: " + c.message + "\n");
    EXPECT_EQ(failed.out, "");
    if (!c.shell.empty()) continue;
    // The library's own call says the same.
    InFolder here(dir.str());
    const Answer answer = call_like(c.args);
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.message, c.message);
  }
  EXPECT_EQ(read_file(dir / "data.dat"), data_text);
  EXPECT_EQ(read_file(dir / "layout.txt"), layout_text);
  EXPECT_EQ(read_file(dir / "out/schema.ini"), "001SMITH\n");
  EXPECT_FALSE(testing::exists(dir / "out/C.CSV"));
}

TEST_F(Tool, WarnsOfASchemaFileThatItCouldNotWrite) {
  std::filesystem::create_directory(dir / "out/schema.ini");
  Ran warned = run({"csv", "data.dat", "C.CSV", "out", "layout.txt"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err, "flatcsv: warning: could not write schema file 'out/schema.ini': " +
                            because(EISDIR) + "; the conversion ran without it\n");
  EXPECT_EQ(read_file(dir / "out/C.CSV"), lines({"001;SMITH", "002;JONES", "003;"}));
  InFolder here(dir.str());
  const Answer answer = call_like({"csv", "data.dat", "C.CSV", "out", "layout.txt"});
  EXPECT_EQ(answer.result, 0);
  EXPECT_EQ("flatcsv: " + answer.message + "\n", warned.err);
}

// flatcsv_convert() runs the tool's conversion: for every combination of the options, the same
// bytes, the same schema.ini and the same answer.
TEST_F(Tool, TheConvertCallWritesWhatTheToolWrites) {
  write_file(dir / "shaped.layout", "CODE;0;4\r\nNAME;4;8\r\nREST;12;-1\r\n");
  write_file(dir / "shaped.dat",
             "  1 DU,PONT  tail; \"x\"\r\n\"2\"  O\"NEIL \n\n3\n\t4\t|| a||b  \r\n5");
  const char* const names[] = {"--header", "--trim", "--quote", "--crlf", "--number"};
  for (unsigned set = 0; set < 32; ++set) {
    std::vector<std::string> options;
    for (unsigned bit = 0; bit < 5; ++bit)
      if (set & (1u << bit)) options.push_back(names[bit]);
    for (const char* separator : {",", ";", "||", ""}) {
      SCOPED_TRACE(::testing::PrintToString(options) + " '" + separator + "'");
      std::vector<std::string> args = {"sep"};
      args.insert(args.end(), options.begin(), options.end());
      for (const char* operand : {"shaped.dat", "tool.csv", separator, "shaped.layout"})
        args.push_back(operand);
      const Ran tool = run(args);
      args[args.size() - 3] = "call.csv";
      std::filesystem::remove(dir / "call.csv");
      InFolder here(dir.str());
      const Answer answer = call_like(args);
      if (tool.status == 2) {
        // A separator that quoting cannot use: a usage error of the tool, 2 from the call.
        EXPECT_EQ(answer.result, 2);
        EXPECT_EQ(tool.err.substr(0, tool.err.find('\n')), "flatcsv: --" + answer.message);
        EXPECT_FALSE(testing::exists(dir / "call.csv"));
        continue;
      }
      EXPECT_EQ(tool.status, 0) << tool.err;
      EXPECT_EQ(answer.result, 0) << answer.message;
      EXPECT_EQ(answer.message, "");
      EXPECT_EQ(read_file(dir / "call.csv"), read_file(dir / "tool.csv"));
    }
  }
  // With encodings, on data that is no ASCII: decoded, counted in characters, replaced.
  write_file(dir / "accents.dat", "  \xC9" "T\xC9 ,\"x\"\xE9t\xE9 tail\r\n\x81" "bad\n\xC3\xA9t\xC3\xA9\n");
  const std::vector<std::vector<std::string>> encoded = {
      {"--encoding", "cp1252", "--invalid", "replace", "--header"},
      {"--encoding", "latin1", "--trim", "--quote", "--number"},
      {"--encoding", "utf-8", "--chars", "--invalid", "replace", "--trim"},
      {"--encoding", "cp037", "--record-length", "7", "--quote"},
      {"--encoding", "cp1252"},
  };
  for (const std::vector<std::string>& options : encoded) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> args = {"sep"};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* operand : {"accents.dat", "tool.csv", ",", "shaped.layout"})
      args.push_back(operand);
    const Ran tool = run(args);
    args[args.size() - 3] = "call.csv";
    InFolder here(dir.str());
    const Answer answer = call_like(args);
    EXPECT_EQ(answer.result, tool.status);
    // The same message, but for the option that it names, as each caller writes it.
    std::string message = tool.err.empty() ? "flatcsv: \n" : tool.err;
    if (const std::size_t flag = message.find("--invalid replace"); flag != std::string::npos)
      message.replace(flag, 17, "invalid=replace");
    EXPECT_EQ("flatcsv: " + answer.message + "\n", message);
    EXPECT_EQ(read_file(dir / "call.csv"), read_file(dir / "tool.csv"));
  }
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{{}, {"--number"}, {"--encoding", "cp850"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> args = {"csv"};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* operand : {"shaped.dat", "C.CSV", "out", "shaped.layout"})
      args.push_back(operand);
    ASSERT_EQ(run(args).status, 0);
    const std::string tool_csv = read_file(dir / "out/C.CSV");
    const std::string tool_schema = read_file(dir / "out/schema.ini");
    std::filesystem::remove(dir / "out/C.CSV");
    std::filesystem::remove(dir / "out/schema.ini");
    InFolder here(dir.str());
    EXPECT_EQ(call_like(args).result, 0);
    EXPECT_EQ(read_file(dir / "out/C.CSV"), tool_csv);
    EXPECT_EQ(read_file(dir / "out/schema.ini"), tool_schema);
  }
}

// The examples of text that is not UTF-8, as the README shows them.
TEST_F(Tool, ConvertsTheEncodedExamples) {
  const std::string examples = FLATCSV_EXAMPLES;
  Ran clients = run({"sep", "--encoding", "cp850", "--header", "--trim",
                     examples + "/clients_cp850.dat", "-", ",", examples + "/clients_cp850.layout"});
  EXPECT_EQ(clients.status, 0) << clients.err;
  EXPECT_EQ(clients.out, lines({"CUSTNO,NAME,CITY,ZIP,BALANCE",
                                "100301,LEF\xC3\x88VRE H\xC3\x89L\xC3\x88NE,SAINT-\xC3\x89TIENNE,42000,1250.00",
                                "100302,GAR\xC3\x87ON FRAN\xC3\x87OIS,ORL\xC3\x89" "ANS,45000,-42.50",
                                "100303,C\xC3\x94T\xC3\x89 J\xC3\x89R\xC3\x94ME,N\xC3\x8EMES,30000,0.00",
                                "100304,D'ALEMBERT ANA\xC3\x8FS,B\xC3\x89ZIERS,34500,8400.10",
                                "100305,M\xC3\x9CLLER BJ\xC3\x96RN,S\xC3\x89LESTAT,67600,315.00",
                                "100306,BENO\xC3\x8ET \xC3\x89MILE,\xC3\x89VRY,,"}));
  Ran accounts = run({"sep", "--encoding", "cp037", "--record-length", "50", "--trim",
                      examples + "/accounts_cp037.dat", "-", ";",
                      examples + "/accounts_cp037.layout"});
  EXPECT_EQ(accounts.status, 0) << accounts.err;
  EXPECT_EQ(accounts.out, lines({"00417230;TREMBLAY GA\xC3\x89TAN;MONTR\xC3\x89" "AL;1250.00",
                                 "00417231;GAGNON R\xC3\x89JEAN;QU\xC3\x89" "BEC;-1042.75",
                                 "00417245;C\xC3\x94T\xC3\x89 M\xC3\x89LANIE;TROIS-RIVI\xC3\x88RES;0.00",
                                 "00417250;B\xC3\x89LANGER FRAN\xC3\x87OIS;L\xC3\x89VIS;12000.00",
                                 "00417251;O'NEIL SARAH;GATINEAU;310.75",
                                 "00417260;LAVOIE JOS\xC3\x89" "E;SAGUENAY;"}));
}

// The copybook example, as the README shows it: the record that check resolves, the records
// that sep converts (fixed-length, and after record descriptor words), what check finds in data
// whose numbers are malformed, and the copybook's errors as findings with their lines.
TEST_F(Tool, ConvertsAndChecksTheCopybookExample) {
  const std::string examples = FLATCSV_EXAMPLES;
  const std::string copybook = examples + "/orders_cp037.cpy";
  const std::string table = lines({
      "record ORDER-RECORD: 100 bytes, 17 columns (the copybook in fixed form)",
      "column  name           offset  bytes  type               width   line",
      "     1  ORDER-ID            0      6  zoned 9(6)             6       3",
      "     2  STORE-NO            6      2  binary 9(4)            4       4",
      "     3  CUSTOMER-NAME       8     20  text X(20)            20       5",
      "     4  ORDER-DATE         28      8  zoned 9(8)             8       6",
      "     5  ORDER-TOTAL        36      5  packed S9(7)V9(2)     11       7",
      "     6  ITEM-COUNT         41      2  binary S9(4)           5       8",
      "     7  ITEM-CODE_1        43      4  text X(4)              4      10",
      "     8  ITEM-QTY_1         47      2  packed S9(3)           4      11",
      "     9  ITEM-PRICE_1       49      7  zoned S9(5)V9(2)       9      12",
      "    10  ITEM-CODE_2        56      4  text X(4)              4      10",
      "    11  ITEM-QTY_2         60      2  packed S9(3)           4      11",
      "    12  ITEM-PRICE_2       62      7  zoned S9(5)V9(2)       9      12",
      "    13  ITEM-CODE_3        69      4  text X(4)              4      10",
      "    14  ITEM-QTY_3         73      2  packed S9(3)           4      11",
      "    15  ITEM-PRICE_3       75      7  zoned S9(5)V9(2)       9      12",
      "    16  PAYMENT            82     10  text X(10)            10      13",
      "    17  DISCOUNT-RATE      92      2  packed SV9(3)          6      17",
      "redefined: CARD, bytes 82 to 91 (line 14), redefines PAYMENT: not converted",
      "filler: FILLER, bytes 94 to 99 (line 19): not converted"});
  Ran shown = run({"check", "--copybook", copybook});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, table);

  const std::string orders[] = {
      "104711,12,TREMBLAY GA\xC3\x89TAN,20240315,259.90,2,A100,2,49.95,B220,1,160.00,,0,0.00,"
      "CASH,0.000",
      "104712,12,C\xC3\x94T\xC3\x89 M\xC3\x89LANIE,20240315,-42.50,1,R900,-1,42.50,,0,0.00,,0,"
      "0.00,CARD 4417,0.000",
      "104713,7,O'NEIL SARAH,20240316,12345.67,3,C010,100,10.00,C011,12,999.99,D500,3,345.89,"
      "TRANSFER,0.125",
      "104714,7,B\xC3\x89LANGER FRAN\xC3\x87OIS,20240317,0.00,1,A100,0,49.95,,0,0.00,,0,0.00,"
      "VOID,0.000"};
  Ran fixed = run({"sep", "--copybook", copybook, "--encoding", "cp037", "--header", "--trim",
                   examples + "/orders_cp037.dat", "-", ","});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fixed.out,
            lines({"ORDER-ID,STORE-NO,CUSTOMER-NAME,ORDER-DATE,ORDER-TOTAL,ITEM-COUNT,"
                   "ITEM-CODE_1,ITEM-QTY_1,ITEM-PRICE_1,ITEM-CODE_2,ITEM-QTY_2,ITEM-PRICE_2,"
                   "ITEM-CODE_3,ITEM-QTY_3,ITEM-PRICE_3,PAYMENT,DISCOUNT-RATE",
                   orders[0], orders[1], orders[2], orders[3]}));
  // After record descriptor words, the last record stops after its first item.
  Ran variable = run({"sep", "--copybook=" + copybook, "--encoding", "cp037", "--rdw", "--trim",
                      examples + "/orders_cp037_vb.dat", "-", ","});
  EXPECT_EQ(variable.status, 0) << variable.err;
  EXPECT_EQ(variable.out,
            lines({orders[0], orders[1], orders[2],
                   "104714,7,B\xC3\x89LANGER FRAN\xC3\x87OIS,20240317,0.00,1,A100,0,49.95,,,,,,,,"}));
  Ran checked = run({"check", "--copybook", copybook, "--encoding", "cp037", "--rdw",
                     examples + "/orders_cp037_vb.dat"});
  EXPECT_EQ(checked.status, 1) << checked.err;
  EXPECT_EQ(checked.out,
            table + lines({"data: 4 records of 56 bytes (record 4) to 100 bytes (record 1), each "
                           "after its record descriptor word",
                           "data: 1 record is shorter than the 94 bytes that the columns need, so "
                           "its last fields come out short or empty (a number that a record's end "
                           "cuts is malformed): record 4."}));

  // Malformed numbers: the first of each column, with how many records hold one there; a last
  // record cut short.
  std::string data = read_file(examples + "/orders_cp037.dat");
  data[100 + 38] = '\xCA';  // ORDER-TOTAL of record 2: a digit nibble above 9
  data[300 + 38] = '\xCA';  // and of record 4
  data[200 + 48] = '\x11';  // ITEM-QTY_1 of record 3: no sign nibble
  write_file(dir / "bad.dat", data.substr(0, 390));
  Ran bad = run({"check", "--copybook", copybook, "--encoding", "cp037", "bad.dat"});
  EXPECT_EQ(bad.status, 1) << bad.err;
  EXPECT_EQ(bad.out.substr(table.size()),
            lines({"data: 4 records of 100 bytes (the last of 90)",
                   "data: the last record (record 4) has 90 bytes, fewer than 100: the data's "
                   "size is no multiple of the record length; its fields past them come out "
                   "empty (a number that its end cuts is malformed).",
                   "data: column ORDER-TOTAL (5) holds a malformed number in 2 records (the first "
                   "is record 2): at offset 38 of the record: byte 0xCA at offset 2 of the field "
                   "holds a digit nibble above 9; it fails the conversion (--invalid replace "
                   "writes it empty).",
                   "data: column ITEM-QTY_1 (8) holds a malformed number in 1 record (record 3): "
                   "at offset 48 of the record: byte 0x11 at offset 1 of the field ends in no "
                   "sign nibble (A to F); it fails the conversion (--invalid replace writes it "
                   "empty)."}));
  // Without the encoding the data's text and zoned numbers cannot be read.
  Ran unencoded = run({"check", "--copybook", copybook, "bad.dat"});
  EXPECT_EQ(unencoded.status, 1);
  EXPECT_EQ(unencoded.out.substr(table.size()),
            lines({"data: the copybook's field ORDER-ID (line 3) is a zoned number, whose bytes "
                   "are characters of the data's encoding: give the encoding (cp037 or another "
                   "EBCDIC page for data from a mainframe, an ASCII page for data moved as "
                   "text)."}));

  // What no conversion can read is a finding with its line; sep fails before touching OUTPUT.
  write_file(dir / "odo.cpy", " 01 A.\n   05 N PIC 9.\n   05 B PIC X OCCURS 2 DEPENDING ON N.\n");
  Ran odo = run({"check", "--copybook", "odo.cpy"});
  EXPECT_EQ(odo.status, 1);
  EXPECT_EQ(odo.out, "line 3: OCCURS ... DEPENDING ON is not read: its records' lengths vary "
                     "with the data\n");
  write_file(dir / "kept.csv", "kept");
  Ran refused = run({"sep", "--copybook", "odo.cpy", "--encoding", "cp037", "bad.dat",
                     "kept.csv", ","});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "flatcsv: cannot use copybook 'odo.cpy': line 3: OCCURS ... DEPENDING "
                         "ON is not read: its records' lengths vary with the data\n");
  EXPECT_EQ(read_file(dir / "kept.csv"), "kept");
  // --copybook stands for LAYOUT: one operand fewer.
  Ran four = run({"sep", "--copybook", copybook, "a.dat", "b.csv", ",", "layout.txt"});
  EXPECT_EQ(four.status, 2);
  EXPECT_EQ(four.err.substr(0, four.err.find('\n')),
            "flatcsv: sep takes 3 arguments with --copybook, which stands for LAYOUT, not 4");
  Ran record = run({"sep", "--record", "X", "a.dat", "b.csv", ",", "layout.txt"});
  EXPECT_EQ(record.status, 2);
  EXPECT_EQ(record.err.substr(0, record.err.find('\n')),
            "flatcsv: --record needs --copybook: it names one of a copybook's 01 records");
  // check --count walks variable-length records.
  Ran counted = run({"check", "--count", "--rdw", "--copybook", copybook,
                     examples + "/orders_cp037_vb.dat"});
  EXPECT_EQ(counted.status, 0) << counted.err;
  EXPECT_EQ(counted.out, "start 0\nend 372\nlines 4\nctrl-z no\n");
}

TEST_F(Tool, AnswersUsageErrorsWithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
    std::string usage;
  };
  const std::string sep_usage = "usage: flatcsv sep [OPTIONS] DATA OUTPUT SEPARATOR LAYOUT";
  const std::string csv_usage = "usage: flatcsv csv [OPTIONS] DATA FILE_NAME FOLDER LAYOUT";
  const std::string general = "usage: flatcsv COMMAND [ARGUMENTS]";
  const Case cases[] = {
      {{}, "no command given", general},
      {{"convert", "a"}, "unknown command 'convert'", general},
      {{"--verbose"}, "unknown option '--verbose'", general},
      // An argument shows its control bytes escaped, as a path does: no terminal is steered.
      {{"\x1b[31mred"}, "unknown command '\\x1B[31mred'", general},
      {{"sep", "--\x1b]0;title\a"}, "unknown option '--\\x1B]0;title\\x07' for sep", sep_usage},
      {{"sep", "data.dat", "o.txt", ","}, "sep takes 4 arguments, not 3", sep_usage},
      {{"sep", "data.dat", "o.txt", ",", "layout.txt", "more"}, "sep takes 4 arguments, not 5", sep_usage},
      {{"check", "--number", "layout.txt"}, "unknown option '--number' for check",
       "usage: flatcsv check [OPTIONS] LAYOUT [DATA]"},
      {{"csv", "--numbered", "data.dat", "C.CSV", "out", "layout.txt"}, "unknown option '--numbered' for csv",
       csv_usage},
      {{"sep", "--header", "--trimm", "data.dat", "o.txt", ",", "layout.txt"},
       "unknown option '--trimm' for sep", sep_usage},
      {{"csv", "--quote", "data.dat", "C.CSV", "out", "layout.txt"},
       "unknown option '--quote' for csv", csv_usage},
      {{"check", "--progress", "layout.txt"}, "unknown option '--progress' for check",
       "usage: flatcsv check [OPTIONS] LAYOUT [DATA]"},
      {{"sep", "--quote", "data.dat", "o.txt", "", "layout.txt"},
       "--quote cannot use this separator: it is empty (CSV readers could not split the fields "
       "back)",
       sep_usage},
      {{"sep", "--trim", "--quote", "data.dat", "o.txt", "\",\"", "layout.txt"},
       "--quote cannot use this separator: it holds a double quote (CSV readers could not split "
       "the fields back)",
       sep_usage},
      {{"sep", "--quote", "data.dat", "o.txt", ";\r", "layout.txt"},
       "--quote cannot use this separator: it holds a CR (CSV readers could not split the fields "
       "back)",
       sep_usage},
      {{"sep", "--quote", "data.dat", "o.txt", "\n", "layout.txt"},
       "--quote cannot use this separator: it holds a LF (CSV readers could not split the fields "
       "back)",
       sep_usage},
      {{"check"}, "check takes 1 or 2 arguments, not 0", "usage: flatcsv check [OPTIONS] LAYOUT [DATA]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    Ran usage = run(c.args);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')), "flatcsv: " + c.first_line);
    EXPECT_NE(usage.err.find("\n" + c.usage), std::string::npos) << usage.err;
  }
  EXPECT_FALSE(testing::exists(dir / "o.txt"));
}

// The values of the conversion's flags, read as the library reads its option words: each up to
// the largest that it takes; one past it, one that is no value of its flag, or flags that cannot
// go together, refused as a usage error that names the flags with their dashes, before any file
// is touched.
TEST_F(Tool, ReadsTheValuesOfItsFlagsAndRefusesWhatTheyCannotTake) {
  Ran longest = run({"sep", "--record-length", "1099511627776", "data.dat", "-", ",",
                     "layout.txt"});
  EXPECT_EQ(longest.status, 0) << longest.err;
  EXPECT_EQ(longest.out, lines({"001,SMITH"}));
  Ran far = run({"sep", "--number", "--first-line", "9223372036854775807", "--range",
                 "0+9223372036854775807", "--threads", "256", "data.dat", "-", ",",
                 "layout.txt"});
  EXPECT_EQ(far.status, 0) << far.err;
  EXPECT_EQ(far.out, lines({"9223372036854775807,001,SMITH", "9223372036854775808,002,JONES",
                            "9223372036854775809,003,"}));

  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{"sep", "--record-length", "1099511627777"},
       "record length '1099511627777' is no number of bytes from 1 to 2^40"},
      {{"csv", "--record-length=0"}, "record length '0' is no number of bytes from 1 to 2^40"},
      {{"sep", "--range", "10"}, "--range takes OFFSET+LENGTH, two numbers of bytes, not '10'"},
      {{"sep", "--range", "0+9223372036854775808"},
       "--range takes OFFSET+LENGTH, two numbers of bytes, not '0+9223372036854775808'"},
      {{"check", "--count", "--range", "5+x"},
       "--range takes OFFSET+LENGTH, two numbers of bytes, not '5+x'"},
      {{"sep", "--first-line", "0"}, "--first-line takes a line number from 1 on, not '0'"},
      {{"csv", "--threads", "257"},
       "--threads takes a number of threads from 0 (as many as help) to 256, not '257'"},
      {{"sep", "--encoding", "utf-8", "--invalid", "ignore"},
       "--invalid takes 'replace' or 'error', not 'ignore'"},
      {{"sep", "--invalid", "replace"},
       "--invalid needs --encoding: without one, every byte is copied as it is"},
      {{"check", "--chars"},
       "--chars needs --encoding: without one, starts and widths count bytes"},
      {{"sep", "--rdw", "--record-length", "80"},
       "--rdw cannot go with --record-length: each record descriptor word gives its record's "
       "length"},
      {{"sep", "--bdw", "--range", "0+10"},
       "--range cannot be given: --bdw data has no pieces: a record's start cannot be found from "
       "the middle of variable-length records; convert the data whole"},
      {{"sep", "--header=yes"}, "option '--header' takes no value"},
      {{"csv", "--record-length=80", "--record-length", "81"},
       "option '--record-length' is given twice with different values, '80' and '81': give it "
       "once"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const std::string command = args[0];
    if (command == "sep") args.insert(args.end(), {"data.dat", "o.txt", ",", "layout.txt"});
    if (command == "csv") args.insert(args.end(), {"data.dat", "O.CSV", "out", "layout.txt"});
    if (command == "check") args.insert(args.end(), {"layout.txt", "data.dat"});
    SCOPED_TRACE(c.first_line);
    Ran refused = run(args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')), "flatcsv: " + c.first_line);
    EXPECT_NE(refused.err.find("\nusage: flatcsv " + command + " [OPTIONS] "), std::string::npos)
        << refused.err;
  }
  EXPECT_FALSE(testing::exists(dir / "o.txt"));
  EXPECT_FALSE(testing::exists(dir / "out/O.CSV"));
  EXPECT_FALSE(testing::exists(dir / "out/schema.ini"));
}

TEST_F(Tool, ShowsHelpAndVersion) {
  Ran help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* usage : {"flatcsv sep [OPTIONS] DATA OUTPUT SEPARATOR LAYOUT",
                            "flatcsv csv [OPTIONS] DATA FILE_NAME FOLDER LAYOUT",
                            "flatcsv check [OPTIONS] LAYOUT [DATA]"})
    EXPECT_NE(help.out.find(usage), std::string::npos) << usage;
  // Every option is named in the general help, and explained in its command's help.
  const struct {
    const char* command;
    std::vector<std::string> options;
  } commands[] = {
      {"sep", {"--header", "--trim", "--quote", "--crlf", "--number", "--progress", "--quiet"}},
      {"csv", {"--number", "--progress", "--quiet"}},
      {"check", {}},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.command);
    Ran command_help = run({command.command, "--help"});
    EXPECT_EQ(command_help.status, 0);
    EXPECT_EQ(command_help.out.rfind(std::string("usage: flatcsv ") + command.command, 0), 0u)
        << command_help.out;
    for (const std::string& option : command.options) {
      EXPECT_NE(help.out.find(option), std::string::npos) << option;
      EXPECT_NE(command_help.out.find("\n  " + option + " "), std::string::npos) << option;
    }
  }
  Ran version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "flatcsv " FLATCSV_VERSION "\n");
}

// check: each finding on a small layout or data file, one line each, with the layout line it
// is about.
TEST_F(Tool, CheckReportsEachFinding) {
  const std::string k50(50, 'N');
  std::string too_many;
  for (int i = 0; i < 256; ++i) too_many += "C" + std::to_string(i) + ";" + std::to_string(i) + ";1\n";
  struct Case {
    const char* what;
    std::string layout;
    std::string data;  // no data file when empty
    std::vector<std::string> findings;
    std::vector<std::string> options = {};  // how the data is read
  };
  const std::string ab = "A;0;2\nB;2;2\n";
  const Case cases[] = {
      {"a long line ends the reading", "A;0;2\n" + std::string(60, 'x') + "\nB;2;2\n\n", "",
       {"line 2: the line has 60 characters, more than 59: the reading stops here, and this line "
        "and the 2 lines after it are ignored."}},
      {"a long name", "A;0;2\n" + k50 + ";2;2\n", "",
       {"line 2: the name '" + k50 + "' has 50 characters, more than 49: it is cut to its first "
        "49, and start and width read as 0."}},
      {"numbers that are cut or have no digits", "A;1234;2\nB;2;1000\nC;x;2\nD;2;-\n", "",
       {"line 1: the start '1234' has more than 3 characters: it reads as 123, and the width is not read (0).",
        "line 2: the width '1000' has more than 3 characters: it reads as 100.",
        "line 3: the start 'x' holds no digits: it reads as 0.",
        "line 4: the width '-' holds no digits: it reads as 0."}},
      {"a NUL and a blank line", std::string("A;0;2\0junk\n\nB;2;2\n", 18), "",
       {"line 1: a NUL byte after 5 characters ends the line's text: the rest of the line is not read.",
        "line 2: the line is blank: it adds a column with an empty name, start 0 and width 0."}},
      {"more than 255 columns", too_many, "",
       {"line 256: the layout has 256 column lines, more than 255: every conversion with it fails."}},
      {"columns that hold nothing or the rest", "A;0;2\nB;-2;2\nC;2;0\nD;2;-1\n", "",
       {"line 2: column B starts at -2, before the line begins: its field is always empty.",
        "line 3: column C has width 0: its field is always empty.",
        "line 4: column D has width -1: it takes the rest of every line from byte 2 on."}},
      {"overlaps, gaps and duplicate names", "A;0;4\nB;2;2\nC;8;2\na;10;1\n", "",
       {"line 2: column B overlaps column A (line 1): the same bytes go into both fields.",
        "line 3: the 4 bytes before column C (bytes 4 to 7, counted from 0) belong to no column: "
        "they are not converted.",
        "line 4: the name 'a' is also the name of the column on line 1: the text driver cannot tell "
        "them apart."}},
      {"no columns", "", "", {"layout: the layout has no columns: every data line becomes an empty line."}},
      {"short lines", ab, "abcd\nab\n\nabcd\nabc\n",
       {"data: 5 lines of 0 bytes (line 3) to 4 bytes (line 1), line ends LF",
        "data: 3 lines are shorter than the 4 bytes that the columns need, so their last fields "
        "come out short or empty: lines 2, 3 and 5."}},
      {"many short lines", ab, "a\na\na\na\nabcd\na\na\n",
       {"data: 6 lines are shorter than the 4 bytes that the columns need, so their last fields "
        "come out short or empty: lines 1, 2, 3, 4, 6 and 1 more."}},
      {"mixed line ends", ab, "abcd\r\nabcd\nabcd\r\nabcd\n",
       {"data: 4 lines of 4 bytes, line ends CR LF and LF",
        "data: the line ends are mixed: 2 lines end in CR LF (the first is line 1) and 2 lines in "
        "LF alone (the first is line 2)."}},
      {"a Ctrl-Z before the end", ab, "abcd\nab\x1a" "cd\nabcd\n",
       {"data: a Ctrl-Z byte after line 2 ends the data: the 8 bytes after it are ignored."}},
      {"NUL bytes and lone CRs", ab, std::string("ab\0d\nab\rd\n", 10),
       {"data: 1 line holds NUL bytes, which are copied into the fields: line 1.",
        "data: 1 line holds a CR that ends no line (only CR LF does), which is copied into the "
        "fields: line 2."}},
      {"semicolons in the data", ab + "REST;4;-1\n", "ab;d\nabcd\nabcd;\n;bcd;\n",
       {"data: column B (line 2) holds ';' in 1 line, which the text driver would split into more "
        "fields: line 1.",
        "data: column REST (line 3) holds ';' in 2 lines, which the text driver would split into "
        "more fields: lines 3 and 4.",
        "data: column A (line 1) holds ';' in 1 line, which the text driver would split into more "
        "fields: line 4."}},
      {"UTF-8: a byte order mark, a cut character, a byte that begins none", ab,
       "\xEF\xBB\xBF" "ab\xC3\xA9\nabcd\na\xC3\xA9" "d\nab\xFF" "d\n",
       {"data: the data starts with a UTF-8 byte order mark, which the conversion drops.",
        "data: 1 line holds in a field a byte that begins no UTF-8 character, which fails the "
        "conversion (unless --invalid replace writes U+FFFD for it): line 4.",
        "data: 1 line has a width that cuts a UTF-8 character in two, which fails the conversion "
        "(--chars counts starts and widths in characters): line 3."},
       {"--encoding", "utf-8"}},
      {"a byte that cp1252 lacks", ab, "abcd\nab\x81" "d\n",
       {"data: 1 line holds in a field a byte that is no character of cp1252, which fails the "
        "conversion (unless --invalid replace writes U+FFFD for it): line 2."},
       {"--encoding=Windows-1252"}},
      {"records, the last one shorter", ab, "abcdabcdab",
       {"data: 3 records of 4 bytes (the last of 2)",
        "data: the last record (record 3) has 2 bytes, fewer than 4: the data's size is no "
        "multiple of the record length.",
        "data: 1 record is shorter than the 4 bytes that the columns need, so its last fields "
        "come out short or empty: record 3."},
       {"--record-length", "4"}},
      {"one record, alone, shorter than the columns", ab, "ab",
       {"data: 1 record of 2 bytes",
        "data: 1 record is shorter than the 4 bytes that the columns need, so its last fields "
        "come out short or empty: record 1."},
       {"--record-length", "2"}},
      {"records named as records", ab, "ab;d\xFF" "bcd",
       {"data: 1 record holds in a field a byte that begins no UTF-8 character, which fails the "
        "conversion (unless --invalid replace writes U+FFFD for it): record 2.",
        "data: column B (line 2) holds ';' in 1 record, which the text driver would split into "
        "more fields: record 1."},
       {"--record-length", "4", "--encoding", "utf-8"}},
      {"lines counted in characters", ab, "\xC3\xA9\xC3\xA9\xC3\xA9\nabcd\n",
       {"data: 1 line is shorter than the 4 characters that the columns need, so its last fields "
        "come out short or empty: line 1."},
       {"--encoding", "utf-8", "--chars"}},
      // Each line under every finding that applies to it: a byte that begins no character does
      // not hide the character that the same field cuts, the line's shortness or its ';'.
      {"every problem of a line", "A;0;2\nB;3;2\n", "\xFF\xC3\xA9" "bc\nab;;d\n\xFF;\na\xC3\xA9\n",
       {"data: 2 lines hold in a field a byte that begins no UTF-8 character, which fails the "
        "conversion (unless --invalid replace writes U+FFFD for it): lines 1 and 3.",
        "data: 2 lines have a width that cuts a UTF-8 character in two, which fails the "
        "conversion (--chars counts starts and widths in characters): lines 1 and 4.",
        "data: 2 lines are shorter than the 5 bytes that the columns need, so their last fields "
        "come out short or empty: lines 3 and 4.",
        "data: column B (line 2) holds ';' in 1 line, which the text driver would split into more "
        "fields: line 2.",
        "data: column A (line 1) holds ';' in 1 line, which the text driver would split into more "
        "fields: line 3."},
       {"--encoding", "utf-8"}},
      {"one of a kind", "A;0;1\nB;2;2\n", "a\nab\x1a" "x",
       {"line 2: the byte before column B (byte 1, counted from 0) belongs to no column: it is "
        "not converted.",
        "data: 2 lines of 1 byte (line 1) to 2 bytes (line 2), line ends LF",
        "data: a Ctrl-Z byte after line 2 ends the data: the byte after it is ignored."}},
      {"one line end of each kind", ab, "abcd\r\nabcd\n",
       {"data: the line ends are mixed: 1 line ends in CR LF (line 1) and 1 line in LF alone "
        "(line 2)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "check.layout", c.layout);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("check.layout");
    if (!c.data.empty()) {
      write_file(dir / "check.dat", c.data);
      args.push_back("check.dat");
    }
    Ran checked = run(args);
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_EQ(checked.err, "");
    for (const std::string& finding : c.findings)
      EXPECT_NE(("\n" + checked.out).find("\n" + finding + "\n"), std::string::npos)
          << "missing: " << finding << "\nin:\n" << checked.out;
  }
}

TEST_F(Tool, CheckIsSilentOnACleanLayoutAndDataFile) {
  write_file(dir / "clean.layout", "CODE;0;3\r\nNAME;3;5\r\nREST;8;-1\r\n");
  write_file(dir / "clean.dat", "001SMITH  x\r\n002JONES\xe9 y\r\n003DUPONT z\r\n\x1a");
  const std::string table = lines({"column  name  start  width    end",
                                   "     1  CODE      0      3      3",
                                   "     2  NAME      3      5      8",
                                   "     3  REST      8     -1   rest"});
  const std::string rest_finding =
      "line 3: column REST has width -1: it takes the rest of every line from byte 8 on.\n";
  Ran layout_only = run({"check", "clean.layout"});
  EXPECT_EQ(layout_only.out, table + rest_finding);
  EXPECT_EQ(layout_only.status, 1);

  write_file(dir / "clean.layout", "CODE;0;3\r\nNAME;3;5\r\nREST;8;3\r\n");
  const std::string clean_table = lines({"column  name  start  width    end",
                                         "     1  CODE      0      3      3",
                                         "     2  NAME      3      5      8",
                                         "     3  REST      8      3     11"});
  Ran clean = run({"check", "clean.layout", "clean.dat"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, clean_table + "data: 3 lines of 11 bytes, line ends CR LF\n");
  EXPECT_EQ(clean.err, "");

  Ran piped = run({"check", "clean.layout", "-"}, "< clean.dat");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, clean.out);
}

// check counts a line's characters as the conversion counts them: each byte that begins no UTF-8
// character is one character (its U+FFFD), also where it lies in no field and does no harm.
TEST_F(Tool, CheckCountsCharactersAsTheConversionDoes) {
  write_file(dir / "gap.layout", "A;0;1\nB;3;1\n");
  write_file(dir / "gap.dat", "a\xE2\x82" "b\na\x80\x80" "b\na\xC3\xA9" "b\n");
  Ran converted = run({"sep", "--encoding", "utf-8", "--chars", "gap.dat", "-", ",", "gap.layout"});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(converted.out, lines({"a,b", "a,b", "a,"}));
  Ran checked = run({"check", "--encoding", "utf-8", "--chars", "gap.layout", "gap.dat"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.out,
            lines({"column  name  start  width    end", "     1  A         0      1      1",
                   "     2  B         3      1      4",
                   "line 2: the 2 bytes before column B (bytes 1 to 2, counted from 0) belong to no "
                   "column: they are not converted.",
                   "data: 3 lines of 4 bytes, line ends LF",
                   "data: 1 line is shorter than the 4 characters that the columns need, so its last "
                   "fields come out short or empty: line 3."}));
}

TEST_F(Tool, CheckFailsOnAFileThatCannotBeRead) {
  Ran no_layout = run({"check", "missing.layout", "data.dat"});
  EXPECT_EQ(no_layout.status, 2);
  EXPECT_EQ(no_layout.err, "flatcsv: cannot open layout file 'missing.layout': " + because(ENOENT) + "\n");
  EXPECT_EQ(no_layout.out, "");

  Ran folder_layout = run({"check", "out"});
  EXPECT_EQ(folder_layout.status, 2);
  EXPECT_EQ(folder_layout.err, "flatcsv: cannot read layout file 'out': " + because(EISDIR) + "\n");

  Ran no_data = run({"check", "layout.txt", "missing.dat"});
  EXPECT_EQ(no_data.status, 2);
  EXPECT_EQ(no_data.err, "flatcsv: cannot open data file 'missing.dat': " + because(ENOENT) + "\n");

  Ran folder_data = run({"check", "layout.txt", "out"});
  EXPECT_EQ(folder_data.status, 2);
  EXPECT_EQ(folder_data.err, "flatcsv: cannot read data file 'out': " + because(EISDIR) + "\n");
}

}  // namespace
}  // namespace flat
