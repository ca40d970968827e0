// flatcsv: runs the library's conversions from the command line, says why one failed, and checks
// a layout (and a data file) before a conversion.
//
// The conversions run the very code of the exported C functions (one Request to flat::run(), as
// flatsep, flatcsv and flatcsvcpt make it), so that a failure comes back with its cause and the
// system's error, with no second look at the files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "console.h"
#include "convert/call.h"
#include "convert/messages.h"
#include "convert/options.h"
#include "pipeline.h"
#include "platform/file.h"
#include "platform/text.h"
#include "progress.h"
#include "report.h"
#include "signals.h"
#include "standard_streams.h"
#include "tool_main.h"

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
  std::vector<std::string_view> options;  // the options that the command takes
};

// What the options of sep and csv say of the progress line.
constexpr const char* kProgressOptions =
    "  --progress   show the progress line on standard error, even when it is no terminal\n"
    "  --quiet      show no progress line (errors and warnings are still shown)\n"
    "\n"
    "The progress line (per cent done, MB/s and time left, redrawn at most ten times a second\n"
    "and erased at the end) shows by default while a regular data file converts and standard\n"
    "error is a terminal, unless the converted data goes to that terminal too. For data of\n"
    "unknown size (a pipe) --progress shows the megabytes read and the rate. The last of\n"
    "--progress and --quiet counts.\n";

const std::string kSepDetails =
    std::string(
        "Cuts each line of DATA into the columns of LAYOUT and writes them to OUTPUT, joined by\n"
        "SEPARATOR (any text, also empty). No schema.ini is written. Without options the output\n"
        "is flatsep's, byte for byte.\n"
        "\n"
        "  --header     first write a line with the columns' names, joined by SEPARATOR\n"
        "  --trim       drop the leading and trailing blanks (spaces and tabs) of every field,\n"
        "               and of every name of --header\n"
        "  --quote      RFC 4180 quoting: a field that holds SEPARATOR, a double quote, a CR or\n"
        "               a LF is written in double quotes, its double quotes doubled (also one\n"
        "               whose end runs into a SEPARATOR of several bytes); with a single column\n"
        "               an empty field is written \"\". SEPARATOR must then not be empty and\n"
        "               hold no double quote, CR or LF\n"
        "  --crlf       end every line with CR LF, on any platform\n"
        "  --number     put the record number (1, 2, 3, ...) first on every line, as flatcsvcpt\n"
        "               counts it; --header names that column CPTENR\n") +
    kProgressOptions;

const std::string kCsvDetails =
    std::string(
        "Cuts each line of DATA into the columns of LAYOUT and writes them to FOLDER/FILE_NAME,\n"
        "joined by \";\", then replaces FOLDER/schema.ini with the one section that describes\n"
        "FILE_NAME for the Microsoft Text driver.\n"
        "\n"
        "  --number     put the record number (1, 2, 3, ...) first on every line, declared in\n"
        "               schema.ini as the column CPTENR (flatcsvcpt)\n") +
    kProgressOptions;

const Command kCommands[] = {
    {"sep", "[OPTIONS] DATA OUTPUT SEPARATOR LAYOUT", 4, 4,
     "convert DATA into OUTPUT, the fields joined by SEPARATOR (flatsep)", kSepDetails.c_str(),
     {"--header", "--trim", "--quote", "--crlf", "--number", "--progress", "--quiet"}},
    {"csv", "[OPTIONS] DATA FILE_NAME FOLDER LAYOUT", 4, 4,
     "convert DATA into FOLDER/FILE_NAME with \";\", and write FOLDER/schema.ini (flatcsv)",
     kCsvDetails.c_str(), {"--number", "--progress", "--quiet"}},
    {"check", "LAYOUT [DATA]", 1, 2,
     "show the columns of LAYOUT and everything that may go wrong with it (and with DATA)",
     "Reads LAYOUT as every conversion reads it and prints its columns (number, name, start,\n"
     "width and end, the offset just past the column), then one line per finding: lines that\n"
     "end the reading or lose their fields, columns that hold nothing, overlap, leave gaps or\n"
     "share a name. With DATA it also reads the whole data file and reports its lines: how\n"
     "many, how long, short lines, mixed line ends, a Ctrl-Z before the end, NUL bytes and\n"
     "fields that hold \";\".\n"
     "\n"
     "Exit status: 0 nothing to report, 1 findings, 2 a file cannot be read.\n",
     {}},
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
      "  --version    show the version\n"
      "\n"
      "Options of the commands, before their operands (\"--\" ends them):\n"
      "  sep: --header (a line of column names), --trim (no blanks around fields), --quote\n"
      "       (RFC 4180 quoting), --crlf (CR LF line ends)\n"
      "  sep and csv: --number (the record number first, as column CPTENR)\n"
      "  sep and csv: --progress (show the progress line), --quiet (show none)\n"
      "flatcsv COMMAND --help explains each of them.\n";
  if (has_standard_streams())
    text += "\n\"-\" as DATA reads standard input; \"-\" as the OUTPUT of sep writes standard output.\n";
  text +=
      "\n"
      "Exit status: 0 success, 1 the conversion failed (one line on standard error says why),\n"
      "2 a usage error. check: 0 nothing to report, 1 findings, 2 a file cannot be read.\n";
  write_text(stdout, text);
}

void print_command_help(const Command& command) {
  std::string text = usage_line(command) + "\n" + command.details;
  if (has_standard_streams() && std::strcmp(command.name, "check") != 0)
    text += std::strcmp(command.name, "sep") == 0
                ? "\n\"-\" as DATA reads standard input; \"-\" as OUTPUT writes standard output.\n"
                : "\n\"-\" as DATA reads standard input.\n";
  if (std::strcmp(command.name, "check") != 0)
    text += "\nExit status: 0 success, 1 the conversion failed, 2 a usage error.\n";
  else if (has_standard_streams())
    text += "\n\"-\" as DATA reads standard input.\n";
  write_text(stdout, text);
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
  write_text(stderr, text);
  return kUsage;
}

// The standard stream that "-" names, where the platform offers it.
bool is_standard(const char* path) {
  return has_standard_streams() && std::strcmp(path, "-") == 0;
}

// Standard input and output where "-" names them, with the identity of the file behind each, if
// any.
struct StandardFiles {
  StandardInput input;
  StandardOutput output;
  platform::FileId input_id, output_id;
  bool input_is_file = false, output_is_file = false;

  void use_input(Request* request) {
    standard_stream_id(StandardStream::input, &input_id, &input_is_file);
    request->data_path = nullptr;
    request->data_source = &input;
    request->data_id = input_is_file ? &input_id : nullptr;
  }
  void use_output(Request* request) {
    standard_stream_id(StandardStream::output, &output_id, &output_is_file);
    request->output_path = nullptr;
    request->output_sink = &output;
    request->output_id = output_is_file ? &output_id : nullptr;
  }
};

int finish(const Outcome& outcome, const CallFiles& files) {
  if (!outcome.ok()) {
    print_error(failure_message(outcome.status, files));
    return kFailed;
  }
  if (const std::string warning = warning_message(outcome, files); !warning.empty())
    print_error(warning);
  return kOk;
}

// The options given before a command's operands.
struct CommandOptions {
  Options conversion;
  enum class Progress { automatic, shown, hidden } progress = Progress::automatic;
};

void set_option(std::string_view option, CommandOptions* options) {
  Options& conversion = options->conversion;
  if (option == "--header") conversion.header = true;
  if (option == "--trim") conversion.trim = true;
  if (option == "--quote") conversion.quote = true;
  if (option == "--crlf") conversion.crlf = true;
  if (option == "--number") conversion.number = true;
  if (option == "--progress") options->progress = CommandOptions::Progress::shown;
  if (option == "--quiet") options->progress = CommandOptions::Progress::hidden;
}

// Starts the progress line for a call that reads `data` into `line`, as the options ask: by
// default only for data of known size while standard error is a terminal and the output does
// not go to that terminal too.
void start_progress(CommandOptions::Progress mode, const char* data, bool output_to_terminal,
                    std::optional<ProgressLine>* line) {
  if (mode == CommandOptions::Progress::hidden) return;
  std::uint64_t size = 0;
  const bool known =
      is_standard(data) ? standard_input_bytes_left(&size) : regular_file_size(data, &size);
  if (mode == CommandOptions::Progress::automatic &&
      (!known || output_to_terminal || !standard_error_is_terminal()))
    return;
  line->emplace(stderr, known ? std::optional<std::uint64_t>(size) : std::nullopt);
}

ReadObserver* observer_of(std::optional<ProgressLine>& line) {
  return line ? &*line : nullptr;
}

int run_sep(const std::vector<const char*>& operands, const CommandOptions& options) {
  const char* data = operands[0];
  const char* output = operands[1];
  const char* layout = operands[3];
  // The bytes that flatsep would be given (on Windows the ANSI code page's), as flatsepW takes them.
  std::string separator_bytes;
  if (!platform::separator_bytes(operands[2], &separator_bytes))
    return usage_error("the separator " + quoted(operands[2]) + " " +
                           platform::ansi_lacks_phrase(),
                       find_command("sep"));
  const char* separator = separator_bytes.c_str();
  if (const char* problem = separator_problem(options.conversion, separator); problem != nullptr)
    return usage_error(std::string("--quote cannot use this separator: it ") + problem +
                           " (CSV readers could not split the fields back)",
                       find_command("sep"));
  const CallFiles files{is_standard(data) ? "standard input" : file_named("data file", data),
                        is_standard(output) ? "standard output" : file_named("output file", output),
                        file_named("layout file", layout), "", ""};
  Request request;
  request.data_path = data;
  request.output_path = output;
  request.layout_path = layout;
  request.separator = separator;
  request.options = options.conversion;
  StandardFiles standard;
  if (is_standard(data)) standard.use_input(&request);
  if (is_standard(output)) standard.use_output(&request);
  std::optional<ProgressLine> progress;
  start_progress(options.progress, data, is_standard(output) && standard_output_is_terminal(),
                 &progress);
  request.observer = observer_of(progress);
  Pipeline pipeline;
  request.converter = &pipeline;
  const Outcome outcome = run(request);
  if (progress) progress->finish();
  return finish(outcome, files);
}

int run_csv(const std::vector<const char*>& operands, const CommandOptions& options) {
  const char* data = operands[0];
  const char* file_name = operands[1];
  const char* folder = operands[2];
  const char* layout = operands[3];
  const std::string output = platform::join_path(folder, file_name);
  const CallFiles files{is_standard(data) ? "standard input" : file_named("data file", data),
                        file_named("output file", output), file_named("layout file", layout),
                        file_named("schema file", platform::join_path(folder, "schema.ini")),
                        quoted(file_name)};
  Request request;
  request.data_path = data;
  request.output_path = output.c_str();
  request.layout_path = layout;
  request.separator = ";";
  request.options = options.conversion;
  request.options.schema = true;
  request.directory = folder;
  request.file_name = file_name;
  StandardFiles standard;
  if (is_standard(data)) standard.use_input(&request);
  std::optional<ProgressLine> progress;
  start_progress(options.progress, data, false, &progress);
  request.observer = observer_of(progress);
  Pipeline pipeline;
  request.converter = &pipeline;
  const Outcome outcome = run(request);
  if (progress) progress->finish();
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
      return usage_error("unknown option " + quoted(first), nullptr);
    return usage_error("unknown command " + quoted(first), nullptr);
  }

  // Options come before the operands; "--" ends them, so that an operand may begin with "-".
  CommandOptions options;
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
    if (std::find(command->options.begin(), command->options.end(), arg) ==
        command->options.end())
      return usage_error("unknown option " + quoted(arg) + " for " + command->name,
                         command);
    set_option(arg, &options);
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

  if (std::strcmp(command->name, "sep") == 0) return run_sep(operands, options);
  if (std::strcmp(command->name, "csv") == 0) return run_csv(operands, options);
  return run_check(operands[0], operands.size() > 1 ? operands[1] : nullptr, stdout);
}

}  // namespace
}  // namespace flat::cli

int flat::cli::tool_main(int argc, char** argv) {
  flat::cli::keep_standard_streams_open();
  flat::cli::end_cleanly_on_signals();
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
