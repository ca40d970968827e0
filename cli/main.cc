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
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "console.h"
#include "convert/call.h"
#include "convert/encoding.h"
#include "convert/messages.h"
#include "convert/options.h"
#include "convert/pieces.h"
#include "convert/plan.h"
#include "layout/layout.h"
#include "layout/layout_file.h"
#include "platform/file.h"
#include "platform/text.h"
#include "progress.h"
#include "report.h"
#include "schema/schema.h"
#include "signals.h"
#include "simd/padding.h"
#include "standard_streams.h"
#include "tool_main.h"

#ifndef FLATCSV_VERSION
// Used only when the build does not define it. A build's own value must be a string literal, since
// --version prints it with %s.
#define FLATCSV_VERSION "unknown"
#endif

namespace flat::cli {
namespace {

// Exit statuses.
constexpr int kOk = 0;
// Also covers output that did not reach its end: tool_main returns the same 1 when flushing
// standard output fails or an exception gets that far.
constexpr int kFailed = 1;
// Shares its number with check_unreadable, so for the check command an exit status of 2 means
// either a usage error or a file that could not be read.
constexpr int kUsage = 2;

struct Command {
  const char* name;
  const char* arguments;  // the usage line after the command's name
  std::size_t min_operands, max_operands;
  const char* summary;
  const char* details;      // before the options
  unsigned conversion;      // the conversion's options that it takes (OptionWord::commands)
  std::vector<std::string_view> own_options;  // the tool's own that it takes ("--progress")
  const char* more;         // after the options
};

// What the options of sep and csv say of the progress line, and the tool's own options.
constexpr const char* kProgressOptions =
    "  --progress   show the progress line on standard error, even when it is no terminal\n"
    "  --quiet      show no progress line (errors and warnings are still shown)\n"
    "\n"
    "The progress line (per cent done, MB/s and time left, redrawn at most ten times a second\n"
    "and erased at the end) shows by default while a regular data file converts and standard\n"
    "error is a terminal, unless the converted data goes to that terminal too. For data of\n"
    "unknown size (a pipe) --progress shows the megabytes read and the rate. The last of\n"
    "--progress and --quiet counts. Without --threads the conversion runs on as many threads\n"
    "as help (--threads 0).\n";

const Command kCommands[] = {
    {"sep", "[OPTIONS] DATA OUTPUT SEPARATOR LAYOUT", 4, 4,
     "convert DATA into OUTPUT, the fields joined by SEPARATOR (flatsep)",
     "Cuts each line of DATA into the columns of LAYOUT and writes them to OUTPUT, joined by\n"
     "SEPARATOR (any text, also empty). No schema.ini is written. Without options the output\n"
     "is flatsep's, byte for byte. With --copybook FILE, LAYOUT is left out: the COBOL\n"
     "copybook FILE is the layout.\n",
     kSepCommand, {"--progress", "--quiet"}, kProgressOptions},
    {"csv", "[OPTIONS] DATA FILE_NAME FOLDER LAYOUT", 4, 4,
     "convert DATA into FOLDER/FILE_NAME with \";\", and write FOLDER/schema.ini (flatcsv)",
     "Cuts each line of DATA into the columns of LAYOUT and writes them to FOLDER/FILE_NAME,\n"
     "joined by \";\", then replaces FOLDER/schema.ini with the one section that describes\n"
     "FILE_NAME for the Microsoft Text driver (with --number as flatcsvcpt does; with\n"
     "--encoding or --copybook it says CharacterSet=65001, UTF-8). With --copybook FILE,\n"
     "LAYOUT is left out: the COBOL copybook FILE is the layout.\n",
     kCsvCommand, {"--progress", "--quiet"}, kProgressOptions},
    {"encodings", "", 0, 0, "list the encodings that --encoding takes, with their other names",
     "Lists each encoding that --encoding NAME takes: its name, then the other names it is\n"
     "found by (any letter case; '_' reads as '-').\n",
     0, {}, ""},
    {"check", "[OPTIONS] LAYOUT [DATA]", 1, 2,
     "show the columns of LAYOUT and everything that may go wrong with it (and with DATA)",
     "Reads LAYOUT as every conversion reads it and prints its columns (number, name, start,\n"
     "width and end, the offset just past the column), then one line per finding: lines that\n"
     "end the reading or lose their fields, columns that hold nothing, overlap, leave gaps or\n"
     "share a name. With DATA it also reads the whole data file and reports its lines: how\n"
     "many, how long, short lines, mixed line ends, a Ctrl-Z before the end, NUL bytes and\n"
     "fields that hold \";\". With --encoding, --chars or --record-length it reads DATA as sep\n"
     "and csv do with them, and also reports bytes that the encoding has no character for and\n"
     "widths that cut a character (each with the first line numbers), a byte order mark, and\n"
     "the records and a shorter last one.\n"
     "With --copybook FILE (and no LAYOUT) it prints the copybook's record as it is converted:\n"
     "each column's name, offset, bytes, type and the width of its text, the record length,\n"
     "and the redefined and filler ranges that are skipped; with DATA it checks the record\n"
     "length against the data (or its record descriptor words, --rdw, --bdw) and reports the\n"
     "first malformed number of each column and the text that the encoding cannot decode.\n",
     kCheckCommand, {"--count"},
     "  --count      only count the lines of DATA (of its --range), as a conversion counts\n"
     "               them, at the speed of reading (8 MiB or more in parts side by side on\n"
     "               as many threads as help), and say whether a Ctrl-Z ends the data\n"
     "               there: \"lines N\" and \"ctrl-z yes|no\", which give the next piece's\n"
     "               --first-line\n"
     "\n"
     "Exit status: 0 nothing to report, 1 findings, 2 a file cannot be read.\n"},
};

// What the tool's flag of `word` takes: the word's value, or the tool's own (--copybook FILE).
std::string_view tool_value(const OptionWord& word) {
  return word.value.empty() ? word.tool_value : word.value;
}

// Whether the tool's flag `option` ("--copybook") takes a value.
bool flag_takes_value(std::string_view option) {
  const OptionWord* word = option.starts_with("--") ? find_option_word(option.substr(2)) : nullptr;
  return word != nullptr && !tool_value(*word).empty();
}

// Whether `command` takes `option` ("--header").
bool takes(const Command& command, std::string_view option) {
  if (std::find(command.own_options.begin(), command.own_options.end(), option) !=
      command.own_options.end())
    return true;
  const OptionWord* word =
      option.starts_with("--") ? find_option_word(option.substr(2)) : nullptr;
  return word != nullptr && (word->commands & command.conversion) != 0;
}

// The conversion's options that `command` takes, as its help lists them: "  --name VALUE", and
// their help beside it (or under it, for a long name), in lines of at most 78 columns.
std::string options_help(const Command& command) {
  std::string text;
  for (const OptionWord& word : option_words()) {
    if ((word.commands & command.conversion) == 0) continue;
    std::string head = "  --" + std::string(word.name);
    if (!tool_value(word).empty()) head += " " + std::string(tool_value(word));
    constexpr std::size_t kHelpColumn = 15;
    std::string_view help = word.help;
    bool first = true;
    while (!help.empty()) {
      const std::size_t end = help.find('\n');
      const std::string_view line = help.substr(0, end);
      if (first && head.size() + 1 <= kHelpColumn - 1) {
        text += head + std::string(kHelpColumn - head.size(), ' ');
      } else {
        if (first) text += head + "\n";
        text += std::string(kHelpColumn, ' ');
      }
      text += std::string(line) + "\n";
      first = false;
      help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
    }
  }
  return text;
}

// Matches the whole name, letter case included. The result points into the static table and stays
// valid; null means no such command. run_sep and run_csv look up their own rows with it to show
// the right usage line with an error.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

// Ends with a line break, so that callers can append the next line of text directly.
std::string usage_line(const Command& command) {
  return std::string("usage: flatcsv ") + command.name + " " + command.arguments + "\n";
}

void print_help() {
  std::string text =
      "usage: flatcsv COMMAND [ARGUMENTS]\n"
      "\n"
      "Converts text files whose records sit in fixed columns into delimited text, with the\n"
      "columns named in a layout file (one \"name;start;width\" line per column) or in a COBOL\n"
      "copybook (--copybook FILE, whose numbers are decoded by their types).\n"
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
      "  sep, csv and check: --encoding NAME (the data's encoding, to UTF-8), --chars (widths\n"
      "       in characters), --record-length N (N-byte records, no line ends)\n"
      "  sep, csv and check: --copybook FILE (a COBOL copybook is the layout), --record NAME\n"
      "       (its 01 record), --rdw and --bdw (variable-length records)\n"
      "  sep and csv: --invalid replace (U+FFFD for bytes that are no character)\n"
      "  sep and csv: --progress (show the progress line), --quiet (show none)\n"
      "flatcsv COMMAND --help explains each of them.\n";
  text +=
      "\n"
      "\"-\" as DATA reads standard input; \"-\" as the OUTPUT of sep writes standard output, as\n"
      "the shell opened it (\">>\" appends). Both carry the bytes as they are, on Windows too.\n"
      "\n"
      "Exit status: 0 success, 1 the conversion failed (one line on standard error says why),\n"
      "2 a usage error. check: 0 nothing to report, 1 findings, 2 a file cannot be read.\n";
  write_text(stdout, text);
}

void print_command_help(const Command& command) {
  std::string text = usage_line(command) + "\n" + command.details;
  const std::string options = options_help(command);
  if (!options.empty()) text += "\n" + options;
  text += command.more;
  if (std::strcmp(command.name, "encodings") == 0) {
    std::fputs(text.c_str(), stdout);
    return;
  }
  text +=
      std::strcmp(command.name, "sep") == 0
          ? "\n\"-\" as DATA reads standard input; \"-\" as OUTPUT writes standard output, as the\n"
            "shell opened it (\">>\" appends). Both carry the bytes as they are, on Windows too.\n"
          : "\n\"-\" as DATA reads standard input.\n";
  if (std::strcmp(command.name, "check") != 0)
    text += "\nExit status: 0 success, 1 the conversion failed, 2 a usage error.\n";
  write_text(stdout, text);
}

// Returns the exit status, so that a caller can print and leave in one statement. `message` comes
// without the program's name or a line break. A null `command` means that no command was
// recognized, and the general usage is shown instead of a command's own.
int usage_error(const std::string& message, const Command* command) {
  std::string text = "flatcsv: " + message + "\n";
  if (command != nullptr) {
    text += usage_line(*command);
    text += std::string("Try 'flatcsv ") + command->name + " --help' for more.\n";
  } else {
    // The names are spelled out here and do not follow the table: a new command has to be added by
    // hand.
    text += "usage: flatcsv COMMAND [ARGUMENTS]; the commands are sep, csv, check and encodings.\n";
    text += "Try 'flatcsv --help' for more.\n";
  }
  write_text(stderr, text);
  return kUsage;
}

// Standard input and output where "-" names them, with the identity of the file behind each, if
// any.
struct StandardFiles {
  // use_input and use_output store the addresses of these members in the Request. The object must
  // therefore stay where it is, neither moved nor destroyed, until the conversion has ended.
  StandardInput input;
  StandardOutput output;
  // Each identity has a meaning only while its flag below is true; otherwise the Request gets a
  // null pointer in its place.
  platform::FileId input_id, output_id;
  bool input_is_file = false, output_is_file = false;

  // Each fails as opening the stream would, where the identity of its file cannot be learned.
  Status use_input(Request* request) {
    request->data_path = nullptr;
    request->data_source = &input;
    if (platform::Error error =
            standard_stream_id(StandardStream::input, &input_id, &input_is_file);
        error != 0)
      return Status::open_failed(FileRole::data, error);
    request->data_id = input_is_file ? &input_id : nullptr;
    return {};
  }
  Status use_output(Request* request) {
    request->output_path = nullptr;
    request->output_sink = &output;
    if (platform::Error error =
            standard_stream_id(StandardStream::output, &output_id, &output_is_file);
        error != 0)
      return Status::open_failed(FileRole::output, error);
    request->output_id = output_is_file ? &output_id : nullptr;
    return {};
  }
};

int finish(const Outcome& outcome, const CallFiles& files) {
  if (!outcome.ok()) {
    // On failure only this one message is printed; the warnings of the outcome are not looked at.
    print_error(failure_message(outcome.status, files));
    return kFailed;
  }
  // Warnings do not change the exit status: a conversion that succeeded with warnings still
  // returns 0.
  for (const std::string& warning : warning_messages(outcome, files)) print_error(warning);
  return kOk;
}

// The options given before a command's operands.
struct CommandOptions {
  Options conversion;
  const char* copybook = nullptr;  // --copybook FILE: the layout, in place of the LAYOUT operand
  enum class Progress { automatic, shown, hidden } progress = Progress::automatic;
  bool count = false;  // check: only count the lines
};

// Sets `option` ("--header", ...), one that the command takes, with its value where it takes
// one: the progress line's here (the last of --progress and --quiet counts), the conversion's
// through `conversion`, which reads them as the library reads its option words.
Status set_option(std::string_view option, std::optional<std::string_view> value,
                  CommandOptions* options, OptionReader* conversion) {
  if (option == "--count") {
    if (value) return Status::bad_options(takes_no_value_message(option));
    options->count = true;
    return {};
  }
  if (option == "--copybook") {
    // The copybook is the layout, which a call of the library gives as its layout file.
    if (!value) return Status::bad_options(needs_value_message(option));
    if (options->copybook != nullptr && *value != options->copybook)
      return Status::bad_options(given_twice_message(option, options->copybook, *value));
    options->copybook = value->data();
    return conversion->set("copybook", std::nullopt);
  }
  if (option == "--progress" || option == "--quiet") {
    if (value) return Status::bad_options(takes_no_value_message(option));
    options->progress = option == "--progress" ? CommandOptions::Progress::shown
                                               : CommandOptions::Progress::hidden;
    return {};
  }
  return conversion->set(option.substr(2), value);
}

// Starts the progress line for a call that reads `data` into `line`, as the options ask: by
// default only for data of known size while standard error is a terminal and the output does
// not go to that terminal too.
void start_progress(CommandOptions::Progress mode, const char* data, bool output_to_terminal,
                    std::optional<ProgressLine>* line) {
  // Leaves `line` empty, which observer_of() later turns into a null observer.
  if (mode == CommandOptions::Progress::hidden) return;
  std::uint64_t size = 0;
  const bool known =
      is_standard(data) ? standard_input_bytes_left(&size) : regular_file_size(data, &size);
  // Only the automatic mode can stop here. With --progress the line starts even for a pipe or a
  // file that cannot be sized, and then gets no size.
  if (mode == CommandOptions::Progress::automatic &&
      (!known || output_to_terminal || !standard_error_is_terminal()))
    return;
  line->emplace(stderr, known ? std::optional<std::uint64_t>(size) : std::nullopt);
}

// The pointer leads into the caller's optional, so it is valid only while that optional lives and
// keeps its value.
ReadObserver* observer_of(std::optional<ProgressLine>& line) {
  return line ? &*line : nullptr;
}

// Runs `request` as the tool runs every conversion: "-" as the data is standard input (and, where
// `output_may_be_standard`, "-" as the output standard output), on the library's threads, with the
// progress line that the options ask for; then says how it went.
int run_conversion(Request& request, const CommandOptions& options, bool output_may_be_standard) {
  const char* const data = request.data_path;
  const bool standard_output = output_may_be_standard && is_standard(request.output_path);
  StandardFiles standard;
  Status streams;
  if (is_standard(data)) streams = standard.use_input(&request);
  if (standard_output && streams.ok()) streams = standard.use_output(&request);
  if (!streams.ok()) return finish({streams, {}}, files_of(request, Caller::tool));
  std::optional<ProgressLine> progress;
  start_progress(options.progress, data, standard_output && standard_output_is_terminal(),
                 &progress);
  request.observer = observer_of(progress);
  // The tool converts on as many threads as help, unless told otherwise.
  if (!request.options.threads) request.options.threads = 0;
  const Outcome outcome = run(request);
  if (progress) progress->finish();
  return finish(outcome, files_of(request, Caller::tool));
}

int run_sep(const std::vector<const char*>& operands, const CommandOptions& options) {
  const char* data = operands[0];
  const char* output = operands[1];
  const char* layout = operands[3];
  // The bytes that flatsep would be given (on Windows the ANSI code page's), as flatsepW takes
  // them; with --encoding, whose output is UTF-8, the separator's UTF-8.
  std::string separator_bytes;
  if (!platform::separator_bytes(operands[2], options.conversion.encoding != nullptr,
                                 &separator_bytes)) {
    return usage_error(ansi_separator_message(Caller::tool, operands[2]), find_command("sep"));
  }
  const char* separator = separator_bytes.c_str();
  if (Status status = check_options(options.conversion, separator, Caller::tool); !status.ok())
    return usage_error(status.detail(), find_command("sep"));
  if (options.conversion.range && is_standard(data))
    return usage_error(range_of_stream_message(), find_command("sep"));
  Request request;
  request.data_path = data;
  request.output_path = output;
  request.layout_path = layout;
  request.separator = separator;
  request.options = options.conversion;
  return run_conversion(request, options, /*output_may_be_standard=*/true);
}

int run_csv(const std::vector<const char*>& operands, const CommandOptions& options) {
  CsvRequest csv(operands[0], operands[1], operands[2], operands[3], options.conversion);
  if (Status status = check_options(csv.request.options, csv.request.separator, Caller::tool);
      !status.ok())
    return usage_error(status.detail(), find_command("csv"));
  return run_conversion(csv.request, options, /*output_may_be_standard=*/false);
}

// The records of variable-length data at `data` ("-": standard input), each after its record
// descriptor word, as the conversion reads them: `*piece` the whole data and its records, or the
// descriptor word that fails (bad_record_word).
Status count_records(const char* data, const io::Framing& framing, Piece* piece) {
  StandardInput input;
  platform::ReadableFile file(FileRole::data);
  platform::ByteSource* source = &input;
  if (!is_standard(data)) {
    if (Status status = file.open(data); !status.ok()) return status;
    source = &file;
  }
  io::LineReader reader(*source, framing);
  std::uint64_t bytes = 0;
  for (;;) {
    std::string_view record;
    switch (reader.next(&record)) {
      case io::LineReader::Next::line:
        ++piece->count.lines;
        continue;
      case io::LineReader::Next::more:
      case io::LineReader::Next::too_long:
        if (Status status = reader.fill(); !status.ok()) return status;
        continue;
      case io::LineReader::Next::bad_word: {
        const io::RecordStep& fault = reader.word_fault();
        return Status::bad_record_word(piece->count.lines + 1, fault.at,
                                       io::record_fault_message(fault));
      }
      case io::LineReader::Next::end:
        bytes = reader.begin_lines().words.offset;
        break;
    }
    break;
  }
  piece->end = bytes;
  return {};
}

// check --count: the lines of DATA (or of the piece that --range names), as a conversion with the
// options would count them, and whether a Ctrl-Z ends the data there; the piece's bytes too.
int count_lines(const char* layout, const char* data, const Options& options) {
  const auto columns = std::make_unique<LayoutFile>();
  if (Status status = read_layout_file(layout, layout_kind(options), columns.get());
      !status.ok()) {
    print_error(failure_message(status, check_files(layout, data, options)));
    return kUsage;
  }
  const io::Framing framing =
      framing_for(options, columns->copybook ? &*columns->copybook : nullptr);
  const simd::Kernels& kernels = simd::active();
  Piece piece;
  Status status;
  std::uint64_t size = 0;
  if (framing.kind == io::Framing::Kind::variable_records) {
    // No piece of these records: the whole data, its records found word by word.
    if (Status counted = count_records(data, framing, &piece); !counted.ok()) {
      print_error(failure_message(counted, check_files(layout, data, options)));
      return counted.code() == Status::Code::bad_record_word ? kFailed : kUsage;
    }
  } else if (is_standard(data)) {
    StandardInput input;
    simd::PaddedBuffer buffer(std::size_t{1} << 20);
    LineCounter counter(framing, kernels, true);
    for (;;) {
      std::size_t got = 0;
      if (status = input.read(buffer.get(), buffer.capacity(), &got); !status.ok() || got == 0)
        break;
      counter.add(std::string_view(buffer.get(), got));
      size += got;
    }
    piece.end = size;
    piece.count = counter.result(true);
  } else {
    platform::ReadableFile file(FileRole::data);
    platform::FileId id;
    status = file.open(data);
    if (status.ok()) status = file.id(&id);
    size = status.ok() ? file.size_hint() : 0;
    const Options::Range range = options.range.value_or(Options::Range{0, UINT64_MAX});
    // On as many threads as help, as the tool converts.
    if (status.ok())
      status = find_piece(file, size, framing, kernels, range.offset, range.length, true, &piece,
                          options.threads.value_or(0));
  }
  if (!status.ok()) {
    print_error(failure_message(status, check_files(layout, data, options)));
    return kUsage;
  }
  std::printf("start %llu\nend %llu\nlines %llu\nctrl-z %s\n",
              static_cast<unsigned long long>(piece.start),
              static_cast<unsigned long long>(piece.end),
              static_cast<unsigned long long>(piece.count.lines),
              piece.count.ctrl_z ? "yes" : "no");
  return kOk;
}

// The encodings that --encoding takes, one a line: the name, then its other names.
int list_encodings() {
  std::string text;
  for (const Encoding& encoding : all_encodings()) {
    text += encoding.name;
    if (!encoding.aliases.empty()) {
      // Lines up the other names at column 14: a name of 5 bytes is followed by 9 spaces, one of
      // 12 by 2. Longer names count as 12, so they too get 2 spaces, and the unsigned subtraction
      // cannot wrap around.
      text.append(std::max<std::size_t>(2, 14 - std::min<std::size_t>(encoding.name.size(), 12)), ' ');
      for (std::size_t i = 0; i < encoding.aliases.size(); ++i)
        text += (i > 0 ? ", " : "") + std::string(encoding.aliases[i]);
    }
    text += "\n";
  }
  std::fputs(text.c_str(), stdout);
  return kOk;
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
  OptionReader conversion(&options.conversion, Caller::tool);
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
    // "--name VALUE" or "--name=VALUE" for an option that takes a value.
    const std::size_t equals = arg.find('=');
    const std::string_view option = arg.substr(0, equals);
    if (!takes(*command, option))
      return usage_error("unknown option " + quoted(option) + " for " + command->name,
                         command);
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos)
      value = arg.substr(equals + 1);
    else if (flag_takes_value(option) && i + 1 < argc)
      value = argv[++i];
    if (Status status = set_option(option, value, &options, &conversion); !status.ok())
      return usage_error(status.detail(), command);
  }
  std::vector<const char*> operands(argv + i, argv + argc);
  // With --copybook FILE the LAYOUT operand is left out: FILE is the layout.
  const std::size_t left_out = options.copybook != nullptr ? 1 : 0;
  const std::size_t least = command->min_operands - std::min(command->min_operands, left_out);
  const std::size_t most = command->max_operands - std::min(command->max_operands, left_out);
  if (operands.size() < least || operands.size() > most) {
    std::string expected = std::to_string(least);
    if (most != least) expected += " or " + std::to_string(most);
    return usage_error(std::string(command->name) + " takes " + expected + " arguments" +
                           (left_out > 0 ? " with --copybook, which stands for LAYOUT" : "") +
                           ", not " + std::to_string(operands.size()),
                       command);
  }
  if (options.copybook != nullptr) {
    // LAYOUT is the last operand of sep and csv, and the first of check.
    const bool leads = std::strcmp(command->name, "check") == 0;
    operands.insert(leads ? operands.begin() : operands.end(), options.copybook);
  }

  if (std::strcmp(command->name, "sep") == 0) return run_sep(operands, options);
  if (std::strcmp(command->name, "csv") == 0) return run_csv(operands, options);
  if (std::strcmp(command->name, "encodings") == 0) return list_encodings();
  if (Status status = check_options(options.conversion, kCsvSeparator, Caller::tool); !status.ok())
    return usage_error(status.detail(), command);
  if (options.count) {
    if (operands.size() < 2) return usage_error("check --count needs DATA", command);
    if (options.conversion.range && is_standard(operands[1]))
      return usage_error(range_of_stream_message(), command);
    return count_lines(operands[0], operands[1], options.conversion);
  }
  if (options.conversion.range)
    return usage_error("check takes --range with --count only", command);
  return run_check(operands[0], operands.size() > 1 ? operands[1] : nullptr, options.conversion,
                   stdout);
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
    flat::cli::print_error(flat::out_of_memory_message());
  } catch (const std::exception& error) {
    flat::cli::print_error(std::string("internal error: ") + error.what());
  }
  return 1;
}
