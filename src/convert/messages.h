// The one-line messages of a call: what a failed conversion was doing and why it failed, as the
// tool prints them (after "flatcsv: ").
#ifndef FLATCSV_CONVERT_MESSAGES_H_
#define FLATCSV_CONVERT_MESSAGES_H_

#include <string>
#include <string_view>
#include <vector>

#include "convert/call.h"
#include "status.h"

namespace flat {

// The files of one call as a person reads them: "data file 'in.dat'", "standard input", ...
struct CallFiles {
  std::string data;
  std::string output;
  std::string layout;
  std::string schema;   // empty for a call that writes none
  std::string section;  // the name of the output's section in schema.ini, quoted
  std::string_view line = "line";  // what the data's lines are: "line", or "record" for records
  std::string_view names = {};     // where the columns' names are written: "the header line", ...
  std::string_view of(File file) const;
};

// The files of `request` as its messages name them: the data file or "standard input" (a data
// source given in place of the path), the output file or "standard output", the layout file, and
// with a schema, the schema file and the output's section; what its data's lines are, and where
// it writes the columns' names.
CallFiles files_of(const Request& request);

// Text as one line of a message can show it on a terminal: each byte that is a control character
// (C0, DEL, or a C1 control in UTF-8) or no part of well-formed UTF-8 as \xHH, everything else as
// it is; so that no text from a file or an argument can break a message or steer a terminal.
std::string shown(std::string_view text);

// shown(text) in single quotes: "'in.dat'".
std::string quoted(std::string_view text);

// `kind` and the path in quotes: "data file 'in.dat'".
std::string file_named(std::string_view kind, std::string_view path);

// Why options cannot be read (the detail of Status::bad_options). Each names its option as
// `option` spells it, "--encoding" on the tool's command line and "encoding" among
// flatcsv_convert()'s words, and shows what the caller wrote as shown() shows it.

// `word` names no option: "unknown option 'headers' (the options are header, trim, ...)".
std::string unknown_option_message(std::string_view word);
std::string needs_value_message(std::string_view option);
std::string takes_no_value_message(std::string_view option);
std::string unknown_encoding_message(std::string_view name);
std::string record_length_message(std::string_view given);
std::string range_of_stream_message();
// Why variable-length records (rdw or bdw, as `words` names them) have no pieces.
std::string no_pieces_message(std::string_view words);
std::string stream_refuses_message(std::string_view option);
std::string range_message(std::string_view option, std::string_view given);
std::string first_line_message(std::string_view option, std::string_view given);
std::string threads_message(std::string_view option, std::string_view given, unsigned most);
std::string invalid_value_message(std::string_view option, std::string_view given);
// `words` hold an empty word (",,", a comma at either end).
std::string empty_word_message(std::string_view words);
// `option` is given twice, first with the value `first`, then with `second`, which means another.
std::string given_twice_message(std::string_view option, std::string_view first,
                                std::string_view second);

// The failure of the data's line `line` (counted from 1; with records, the record's number) for
// `problem`, in the words of a message: "column NAME (2): byte 0x81 at offset 17 is no character
// of cp1252 (...)". Offsets count from the line's first byte, as the columns' starts do: in the
// first line of data whose byte order mark was dropped (`dropped_bom`), from the byte after the
// mark, which the message then says. A malformed number (a copybook's) is placed by its offset
// in the record, and `detail` says what is wrong with its bytes (number_fault_message()).
Status line_problem_status(const Plan& plan, const LineProblem& problem, std::uint64_t line,
                           bool dropped_bom, std::string_view detail = {});

// Why the call failed, in one line: "cannot open data file 'in.dat': No such file or directory".
std::string failure_message(const Status& status, const CallFiles& files);

// The warnings of a call that ran: schema.ini not written, bytes replaced by U+FFFD; none for a
// call that ran clean.
std::vector<std::string> warning_messages(const Outcome& outcome, const CallFiles& files);

}  // namespace flat

#endif  // FLATCSV_CONVERT_MESSAGES_H_
