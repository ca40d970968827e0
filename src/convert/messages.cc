#include "convert/messages.h"

#include "convert/encoding.h"
#include "convert/options.h"
#include "hex.h"
#include "layout/copybook.h"
#include "platform/file.h"
#include "platform/text.h"

namespace flat {

std::string_view CallFiles::of(FileRole file) const {
  switch (file) {
    case FileRole::layout:
      return layout;
    case FileRole::data:
      return data;
    case FileRole::output:
      return output;
    case FileRole::schema:
      return schema;
    case FileRole::none:
      break;
  }
  return "a file";
}

std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text.substr(i));
      // U+0080 to U+009F are the C1 controls.
      const bool control =
          length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
      if (length >= 2 && !control) {
        out.append(text.substr(i, length));
        i += length - 1;
        continue;
      }
    }
    out.append("\\x" + hex_digits(c));
  }
  return out;
}

std::string quoted(std::string_view text) { return "'" + shown(text) + "'"; }

std::string file_named(std::string_view kind, std::string_view path) {
  return std::string(kind) + " " + quoted(path);
}

std::string unknown_option_message(std::string_view word) {
  std::string known;
  for (const OptionWord& option : option_words()) {
    known += known.empty() ? "" : ", ";
    known += option.name;
    if (!option.value.empty()) known += "=" + std::string(option.value);
  }
  return "unknown option " + quoted(word) + " (the options are " + known + ")";
}

std::string needs_value_message(std::string_view option) {
  return "option " + quoted(option) + " needs a value";
}

std::string takes_no_value_message(std::string_view option) {
  return "option " + quoted(option) + " takes no value";
}

std::string unknown_encoding_message(std::string_view name) {
  return "unknown encoding " + quoted(name) + " ('flatcsv encodings' lists the known ones)";
}

std::string record_length_message(std::string_view given) {
  return "record length " + quoted(given) + " is no number of bytes from 1 to 2^40";
}

std::string stream_refuses_message(std::string_view option) {
  return "a stream cannot take " + std::string(option) +
         (option == "schema" ? ": it has no output file for schema.ini to go beside"
                             : ": it is given the bytes of its piece (a piece's start and end are "
                               "found by the piece functions)");
}

std::string range_of_stream_message() {
  return "range needs a data file, which is read from the piece's offset on, not a stream";
}

std::string no_pieces_message(std::string_view words) {
  return std::string(words) + " data has no pieces: a record's start cannot be found from the " +
         "middle of variable-length records; convert the data whole";
}

std::string range_message(std::string_view option, std::string_view given) {
  return std::string(option) + " takes OFFSET+LENGTH, two numbers of bytes, not " + quoted(given);
}

std::string first_line_message(std::string_view option, std::string_view given) {
  return std::string(option) + " takes a line number from 1 on, not " + quoted(given);
}

std::string threads_message(std::string_view option, std::string_view given, unsigned most) {
  return std::string(option) + " takes a number of threads from 0 (as many as help) to " +
         std::to_string(most) + ", not " + quoted(given);
}

std::string invalid_value_message(std::string_view option, std::string_view given) {
  return std::string(option) + " takes 'replace' or 'error', not " + quoted(given);
}

std::string empty_word_message(std::string_view words) {
  return "an option word is empty in " + quoted(words);
}

std::string given_twice_message(std::string_view option, std::string_view first,
                                std::string_view second) {
  return "option " + quoted(option) + " is given twice with different values, " + quoted(first) +
         " and " + quoted(second) + ": give it once";
}

std::string quote_separator_message(Caller caller, std::string_view problem) {
  return option_as(caller, "quote") + " cannot use this separator: it " + std::string(problem) +
         " (CSV readers could not split the fields back)";
}

std::string separator_not_utf8_message(Caller caller) {
  return "with " + option_as(caller, "encoding") +
         " the output is UTF-8, and the separator is no UTF-8 text";
}

std::string option_clash_message(OptionClash clash, Caller caller, std::string_view words) {
  // The option (none: `words`), how it clashes, the other option, and why; by OptionClash.
  struct Clash {
    std::string_view option, how, other, why;
  };
  static constexpr Clash kClashes[] = {
      {"chars", " needs ", "encoding", "without one, starts and widths count bytes"},
      {"invalid", " needs ", "encoding", "without one, every byte is copied as it is"},
      {"record", " needs ", "copybook", "it names one of a copybook's 01 records"},
      {"chars", " cannot go with ", "copybook", "a copybook's fields are counted in bytes"},
      {"", " cannot go with ", "record-length",
       "each record descriptor word gives its record's length"},
  };
  const Clash& it = kClashes[static_cast<std::size_t>(clash)];
  return option_as(caller, it.option.empty() ? words : it.option) + std::string(it.how) +
         option_as(caller, it.other) + ": " + std::string(it.why);
}

std::string record_words_with_range_message(Caller caller, std::string_view words) {
  return option_as(caller, "range") + " cannot be given: " +
         no_pieces_message(option_as(caller, words));
}

std::string schema_separator_message(Caller caller) {
  return option_as(caller, "schema") +
         " cannot use this separator: schema.ini names a separator of one character, neither a "
         "double quote, a CR, a LF nor a NUL";
}

std::string copybook_needs_encoding_message(std::string_view name, std::uint32_t line,
                                            bool text) {
  return "the copybook's field " + std::string(name) + " (line " + std::to_string(line) + ") " +
         (text ? "is text" : "is a zoned number") +
         ", whose bytes are characters of the data's encoding: give the encoding (cp037 or "
         "another EBCDIC page for data from a mainframe, an ASCII page for data moved as text)";
}

std::string piece_of_copybook_message() {
  return "flatcsv_piece_of reads no copybook: with copybook give record-length=N, the "
         "copybook's record length (flatcsv check --copybook shows it)";
}

std::string ansi_separator_message(Caller caller, std::string_view separator) {
  // The tool shows the separator, which the library's callers hold in their own hands.
  if (caller == Caller::tool)
    return "the separator " + quoted(separator) + " " + platform::ansi_lacks_phrase() +
           " (with --encoding the output is UTF-8, which holds any)";
  return "the separator " + platform::ansi_lacks_phrase() +
         " (with encoding=NAME the output is UTF-8, which holds any)";
}

std::string line_too_long_message(const CallFiles& files) {
  return "cannot read " + files.data + ": a line is too long to hold in memory";
}

std::string null_argument_message() { return "an argument is NULL"; }
std::string null_stream_message() { return "the conversion object is NULL"; }
std::string out_of_memory_message() { return "out of memory"; }

Status line_problem_status(const Plan& plan, const LineProblem& problem, std::uint64_t line,
                           bool dropped_bom, std::string_view detail) {
  const std::string column =
      "column " + shown(problem.column < plan.names.size() ? plan.names[problem.column] : "") +
      " (" + std::to_string(problem.column + 1) + ")";
  if (problem.kind == LineProblem::Kind::bad_number)
    return Status::in_line(Status::Code::bad_number, line, problem.column + 1, problem.offset,
                           column + ", at offset " + std::to_string(problem.offset) +
                               " of the record: " + std::string(detail));
  std::string offset = "offset " + std::to_string(problem.offset);
  if (dropped_bom && line == 1) offset += " (after the byte order mark)";
  if (problem.kind == LineProblem::Kind::cut_character)
    return Status::in_line(Status::Code::cut_character, line, problem.column + 1, problem.offset,
                           column + ": its " + (problem.at_start ? "start" : "width") +
                               " cuts the UTF-8 character at " + offset + " in two");
  return Status::in_line(Status::Code::undecodable, line, problem.column + 1, problem.offset,
                         column + ": byte " + hex_byte(problem.byte) + " at " + offset + " " +
                             undecodable_phrase(*plan.options.encoding));
}

std::string undecodable_phrase(const Encoding& encoding) {
  return encoding.utf8() ? "begins no UTF-8 character"
                         : "is no character of " + std::string(encoding.name);
}

std::string remedy(Status::Code code, Caller caller) {
  switch (code) {
    case Status::Code::undecodable:
      return option_as(caller, "invalid", "replace") + " writes U+FFFD for it";
    case Status::Code::cut_character:
      return option_as(caller, "chars") + " counts starts and widths in characters";
    case Status::Code::bad_number:
      return option_as(caller, "invalid", "replace") + " writes it empty";
    default:
      return "";
  }
}

CallFiles files_of(const Request& request, Caller caller) {
  const auto path = [](const char* text) { return text == nullptr ? "" : text; };
  CallFiles files;
  files.caller = caller;
  files.data = request.data_source != nullptr ? "standard input"
                                              : file_named("data file", path(request.data_path));
  files.output = request.output_sink != nullptr
                     ? "standard output"
                     : file_named("output file", path(request.output_path));
  files.layout = file_named(request.options.copybook ? "copybook" : "layout file",
                            path(request.layout_path));
  if (request.options.schema) {
    files.schema = file_named("schema file", path(request.schema_path));
    files.section = quoted(path(request.file_name));
  }
  if (request.options.records()) files.line = "record";
  const bool header = request.options.header;
  files.names = header && request.options.schema ? "the header line and schema.ini"
                : header                         ? "the header line"
                                                 : "schema.ini";
  return files;
}

CallFiles stream_files(const char* layout_path, const Options& options) {
  CallFiles files;
  files.data = "the data";
  files.output = "the output";
  const std::string_view kind = options.copybook ? "copybook" : "layout file";
  files.layout = layout_path != nullptr ? file_named(kind, layout_path)
                 : options.copybook     ? "the copybook"
                                        : "the layout";
  if (options.records()) files.line = "record";
  return files;
}

std::string failure_message(const Status& status, const CallFiles& files) {
  const std::string file(files.of(status.file()));
  const std::string because = ": " + platform::error_text(status.system_error());
  switch (status.code()) {
    case Status::Code::ok:
      return "the conversion ran";
    case Status::Code::null_argument:
      return "internal error: an argument was missing";
    case Status::Code::bad_options:
      return status.detail();
    case Status::Code::open_failed:
      return "cannot open " + file + because;
    case Status::Code::read_failed:
      return "cannot read " + file + because;
    case Status::Code::write_failed:
      return "cannot write " + file + because;
    case Status::Code::same_file:
      return file + " is the " + std::string(files.of(status.other())) +
             ": refusing to overwrite it";
    case Status::Code::bad_section:
      return "cannot write " + files.schema + ": its section would be named " + files.section +
             ", which " + status.detail();
    case Status::Code::too_many_columns:
      return files.layout + " has " + std::to_string(status.count()) +
             " column lines; at most " + std::to_string(ColumnTable::kCapacity) + " are allowed";
    case Status::Code::undecodable:
    case Status::Code::cut_character:
    case Status::Code::bad_number:
      return "cannot convert " + files.data + ", " + std::string(files.line) + " " +
             std::to_string(status.count()) + ", " + status.detail() + " (" +
             remedy(status.code(), files.caller) + ")";
    case Status::Code::bad_record_word:
      return "cannot convert " + files.data + ": " + status.detail() + ", where record " +
             std::to_string(status.count()) + " would begin";
    case Status::Code::bad_layout:
      return "cannot use " + files.layout + ": " +
             CopybookError{static_cast<std::uint32_t>(status.count()), status.detail()}.message();
    case Status::Code::write_refused:
      return "the write function of " + files.output + " returned " +
             std::to_string(status.count()) + ": the conversion stopped there";
    case Status::Code::stream_finished:
      return "the stream has finished: it takes no more data";
    case Status::Code::name_not_utf8: {
      // A longer name is cut to the bytes that a name holds at most, maybe inside a character.
      const std::string_view name = status.detail();
      const bool cut =
          name.size() == kMaxLayoutName && utf8_truncated(name.substr(utf8_find_invalid(name)));
      return "cannot write the column name on line " + std::to_string(status.count()) + " of " +
             files.layout + ", " + quoted(name) + ", into " + std::string(files.names) +
             ": it is no UTF-8 text, and with an encoding the output is UTF-8" +
             (cut ? " (the name is cut to the " + std::to_string(kMaxLayoutName) +
                        " bytes that a name holds at most, inside a character)"
                  : "; save the layout file as UTF-8");
    }
    case Status::Code::out_of_memory:
      return "out of memory: a line of " + files.data + " is too long to convert";
    case Status::Code::internal_error:
      break;
  }
  return "internal error while converting " + files.data;
}

std::vector<std::string> warning_messages(const Outcome& outcome, const CallFiles& files) {
  std::vector<std::string> warnings;
  const Status& schema = outcome.schema_warning;
  if (schema.code() == Status::Code::bad_section) {
    warnings.push_back("warning: did not write " + files.schema + ": its section would be named " +
                       files.section + ", which " + schema.detail() +
                       "; the conversion ran without it");
  } else if (!schema.ok()) {
    warnings.push_back("warning: could not write " + files.schema + ": " +
                       platform::error_text(schema.system_error()) +
                       "; the conversion ran without it");
  }
  // Each U+FFFD stands for one byte, and is counted as often as it is written (a byte of two
  // overlapping columns twice).
  if (outcome.replaced > 0)
    warnings.push_back("warning: wrote " + std::to_string(outcome.replaced) +
                       (outcome.replaced == 1 ? " replacement character (U+FFFD) for a byte"
                                              : " replacement characters (U+FFFD) for bytes") +
                       " of " + files.data + " that no character of its encoding stands for");
  if (outcome.emptied > 0)
    warnings.push_back("warning: wrote " + std::to_string(outcome.emptied) +
                       (outcome.emptied == 1 ? " malformed number" : " malformed numbers") +
                       " of " + files.data + " as empty fields");
  return warnings;
}

std::string warnings_line(const Outcome& outcome, const CallFiles& files) {
  std::string text;
  for (const std::string& warning : warning_messages(outcome, files))
    text += (text.empty() ? "" : "; ") + warning;
  return text;
}

}  // namespace flat
