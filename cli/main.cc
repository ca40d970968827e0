// flatcsv: runs the library's conversions from the command line, says why one failed, and checks
// a layout (and a data file) before a conversion.
//
// The conversions run the very code of the exported C functions (run_flatsep and run_flatcsv,
// which flatsep, flatcsv and flatcsvcpt wrap one to one), so that a failure comes back with its
// cause and the system's error, with no second look at the files.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "convert/entry_points.h"
#include "messages.h"
#include "platform/file.h"
#include "platform/standard_streams.h"

#ifndef FLATCSV_VERSION
#define FLATCSV_VERSION "unknown"
#endif

namespace flat::cli {
namespace {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Command {
  const char* name;
  const char* arguments;  // the usage line after the command's name
  std::size_t min_operands, max_operands;
  const char* summary;
  const char* details;
};

const Command kCommands[] = {
    {"sep", "DATA OUTPUT SEPARATOR LAYOUT", 4, 4,
     "convert DATA into OUTPUT, the fields joined by SEPARATOR (flatsep)",
     "Cuts each line of DATA into the columns of LAYOUT and writes them to OUTPUT, joined by\n"
     "SEPARATOR (any text, also empty). No schema.ini is written.\n"},
    {"csv", "[--number] DATA FILE_NAME FOLDER LAYOUT", 4, 4,
     "convert DATA into FOLDER/FILE_NAME with \";\", and write FOLDER/schema.ini (flatcsv)",
     "Cuts each line of DATA into the columns of LAYOUT and writes them to FOLDER/FILE_NAME,\n"
     "joined by \";\", then replaces FOLDER/schema.ini with the one section that describes\n"
     "FILE_NAME for the Microsoft Text driver.\n"
     "\n"
     "  --number   put the record number (1, 2, 3, ...) first on every line, declared in\n"
     "             schema.ini as the column CPTENR (flatcsvcpt)\n"},
    {"check", "LAYOUT [DATA]", 1, 2,
     "show the columns of LAYOUT and everything that may go wrong with it (and with DATA)",
     "Reads LAYOUT as every conversion reads it and prints its columns (number, name, start,\n"
     "width and end, the offset just past the column), then one line per finding: lines that\n"
     "end the reading or lose their fields, columns that hold nothing, overlap, leave gaps or\n"
     "share a name. With DATA it also reads the whole data file and reports its lines: how\n"
     "many, how long, short lines, mixed line ends, a Ctrl-Z before the end, NUL bytes and\n"
     "fields that hold \";\".\n"
     "\n"
     "Exit status: 0 nothing to report, 1 findings, 2 a file cannot be read.\n"},
};

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

std::string usage_line(const Command& command) {
  return std::string("usage: flatcsv ") + command.name + " " + command.arguments + "\n";
}

void print_help() {
  std::string text =
      "usage: flatcsv COMMAND [ARGUMENTS]\n"
      "\n"
      "Converts text files whose records sit in fixed columns into delimited text, with the\n"
      "columns named in a layout file (one \"name;start;width\" line per column).\n"
      "\n"
      "Commands:\n";
  for (const Command& command : kCommands) {
    text += std::string("  flatcsv ") + command.name + " " + command.arguments + "\n";
    text += std::string("      ") + command.summary + "\n";
  }
  text +=
      "\n"
      "Options:\n"
      "  --help       show this help, or a command's with: flatcsv COMMAND --help\n"
      "  --version    show the version\n";
  if (platform::has_standard_streams())
    text += "\n\"-\" as DATA reads standard input; \"-\" as the OUTPUT of sep writes standard output.\n";
  text +=
      "\n"
      "Exit status: 0 success, 1 the conversion failed (one line on standard error says why),\n"
      "2 a usage error. check: 0 nothing to report, 1 findings, 2 a file cannot be read.\n";
  std::fputs(text.c_str(), stdout);
}

void print_command_help(const Command& command) {
  std::string text = usage_line(command) + "\n" + command.details;
  if (platform::has_standard_streams() && std::strcmp(command.name, "check") != 0)
    text += std::strcmp(command.name, "sep") == 0
                ? "\n\"-\" as DATA reads standard input; \"-\" as OUTPUT writes standard output.\n"
                : "\n\"-\" as DATA reads standard input.\n";
  if (std::strcmp(command.name, "check") != 0)
    text += "\nExit status: 0 success, 1 the conversion failed, 2 a usage error.\n";
  else if (platform::has_standard_streams())
    text += "\n\"-\" as DATA reads standard input.\n";
  std::fputs(text.c_str(), stdout);
}

int usage_error(const std::string& message, const Command* command) {
  std::string text = "flatcsv: " + message + "\n";
  if (command != nullptr) {
    text += usage_line(*command);
    text += std::string("Try 'flatcsv ") + command->name + " --help' for more.\n";
  } else {
    text += "usage: flatcsv COMMAND [ARGUMENTS]; the commands are sep, csv and check.\n";
    text += "Try 'flatcsv --help' for more.\n";
  }
  std::fputs(text.c_str(), stderr);
  return kUsage;
}

// The standard stream that "-" names, where the platform offers it.
bool is_standard(const char* path) {
  return platform::has_standard_streams() && std::strcmp(path, "-") == 0;
}

// Standard input as a call's data, with the identity of the file behind it, if any.
struct StandardData {
  platform::StandardInput source;
  platform::FileId id;
  bool is_file = false;

  DataStream stream() {
    platform::standard_stream_id(platform::StandardStream::input, &id, &is_file);
    return {&source, is_file ? &id : nullptr};
  }
};

int finish(const CallOutcome& outcome, const CallFiles& files) {
  if (!outcome.ok()) {
    print_error(failure_message(outcome, files));
    return kFailed;
  }
  if (outcome.schema_error != 0)
    print_error("warning: could not write " + files.schema + ": " + error_text(outcome.schema_error) +
                "; the conversion ran without it");
  return kOk;
}

int run_sep(const std::vector<const char*>& operands) {
  const char* data = operands[0];
  const char* output = operands[1];
  const char* separator = operands[2];
  const char* layout = operands[3];
  CallFiles files{is_standard(data) ? "standard input" : file_named("data file", data),
                  is_standard(output) ? "standard output" : file_named("output file", output),
                  file_named("layout file", layout), ""};
  StandardData standard_data;
  platform::StandardOutput standard_output;
  platform::FileId output_id;
  bool output_is_file = false;
  OutputStream output_stream;
  if (is_standard(output)) {
    platform::standard_stream_id(platform::StandardStream::output, &output_id, &output_is_file);
    output_stream = {&standard_output, output_is_file ? &output_id : nullptr};
  }
  const CallOutcome outcome =
      run_flatsep(data, output, separator, layout,
                  is_standard(data) ? standard_data.stream() : DataStream{}, output_stream);
  return finish(outcome, files);
}

int run_csv(const std::vector<const char*>& operands, bool number) {
  const char* data = operands[0];
  const char* file_name = operands[1];
  const char* folder = operands[2];
  const char* layout = operands[3];
  CallFiles files{is_standard(data) ? "standard input" : file_named("data file", data),
                  file_named("output file", platform::join_path(folder, file_name)),
                  file_named("layout file", layout),
                  file_named("schema file", platform::join_path(folder, "schema.ini"))};
  StandardData standard_data;
  const CallOutcome outcome = run_flatcsv(data, file_name, folder, layout, number,
                                          is_standard(data) ? standard_data.stream() : DataStream{});
  return finish(outcome, files);
}

int run(int argc, char** argv) {
  if (argc < 2) return usage_error("no command given", nullptr);
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    print_help();
    return kOk;
  }
  if (first == "--version") {
    std::printf("flatcsv %s\n", FLATCSV_VERSION);
    return kOk;
  }
  const Command* command = find_command(first);
  if (command == nullptr) {
    if (first.size() > 1 && first[0] == '-')
      return usage_error("unknown option '" + std::string(first) + "'", nullptr);
    return usage_error("unknown command '" + std::string(first) + "'", nullptr);
  }

  // Options come before the operands; "--" ends them, so that an operand may begin with "-".
  bool number = false;
  int i = 2;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--help" || arg == "-h") {
      print_command_help(*command);
      return kOk;
    }
    if (arg == "--number" && std::strcmp(command->name, "csv") == 0) {
      number = true;
      continue;
    }
    return usage_error("unknown option '" + std::string(arg) + "' for " + command->name, command);
  }
  std::vector<const char*> operands(argv + i, argv + argc);
  if (operands.size() < command->min_operands || operands.size() > command->max_operands) {
    std::string expected = std::to_string(command->min_operands);
    if (command->max_operands != command->min_operands)
      expected += " or " + std::to_string(command->max_operands);
    return usage_error(std::string(command->name) + " takes " + expected + " arguments, not " +
                           std::to_string(operands.size()),
                       command);
  }

  if (std::strcmp(command->name, "sep") == 0) return run_sep(operands);
  if (std::strcmp(command->name, "csv") == 0) return run_csv(operands, number);
  return run_check(operands[0], operands.size() > 1 ? operands[1] : nullptr, stdout);
}

}  // namespace
}  // namespace flat::cli

int main(int argc, char** argv) {
  try {
    const int status = flat::cli::run(argc, argv);
    // What was printed to standard output must have reached it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      flat::cli::print_error("cannot write standard output");
      return status == 0 ? 1 : status;
    }
    return status;
  } catch (const std::bad_alloc&) {
    flat::cli::print_error("out of memory");
  } catch (const std::exception& error) {
    flat::cli::print_error(std::string("internal error: ") + error.what());
  }
  return 1;
}
