// Every message of the library and of the tool's conversions, in one place: what a failed call
// was doing and why it failed, its warnings, and why options, arguments or a layout cannot be
// used, as the tool prints them (after "flatcsv: ") and flatcsv_convert() and the conversion
// object give them. Each names an option as its reader writes it (Caller, convert/options.h).
// The readers of a copybook, a number and the descriptor words say only what is wrong with the
// bytes they read (a Status's detail); the sentence around it is made here.
#ifndef FLATCSV_CONVERT_MESSAGES_H_
#define FLATCSV_CONVERT_MESSAGES_H_

#include <cstdint>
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
  Caller caller = Caller::library;  // whom the messages speak to
  std::string_view of(FileRole file) const;
};

// The files of `request` as its messages name them: the data file or "standard input" (a data
// source given in place of the path), the output file or "standard output", the layout file, and
// with a schema, the schema file and the output's section; what its data's lines are, and where
// it writes the columns' names; for `caller`.
CallFiles files_of(const Request& request, Caller caller);

// The files of a conversion object (a stream), which has no data file and no output file: "the
// data", "the output", and the layout at `layout_path` ("the layout", or "the copybook", for a
// layout given as text: nullptr).
CallFiles stream_files(const char* layout_path, const Options& options);

// Text as one line of a message can show it on a terminal: each byte that is a control character
// (C0, DEL, or a C1 control in UTF-8) or no part of well-formed UTF-8 as \xHH, everything else as
// it is; so that no text from a file or an argument can break a message or steer a terminal.
std::string shown(std::string_view text);

// shown(text) in single quotes: "'in.dat'".
std::string quoted(std::string_view text);

// `kind` and the path in quotes: "data file 'in.dat'".
std::string file_named(std::string_view kind, std::string_view path);

// Why options cannot be read (the detail of Status::bad_options). Each names its option as
// `option` spells it (option_as()), and shows what the caller wrote as shown() shows it.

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

// Why check_options() refuses options, naming them as `caller` spells them.
// quote with a separator that has `problem` ("is empty", "holds a double quote", ...).
std::string quote_separator_message(Caller caller, std::string_view problem);
std::string separator_not_utf8_message(Caller caller);
std::string schema_separator_message(Caller caller);
// An option that needs another, or cannot go with another: "chars needs encoding: without one,
// starts and widths count bytes". `words` names the variable-length records (rdw or bdw).
enum class OptionClash : std::uint8_t {
  chars_without_encoding,
  invalid_without_encoding,
  record_without_copybook,
  chars_with_copybook,
  record_words_with_length,
};
std::string option_clash_message(OptionClash clash, Caller caller, std::string_view words = {});
// range with variable-length records (`words`), which have no pieces.
std::string record_words_with_range_message(Caller caller, std::string_view words);

// A copybook's field `name` (on the copybook's line `line`) that holds text (`text`), or else a
// zoned number, whose bytes only the data's encoding tells, and no encoding given.
std::string copybook_needs_encoding_message(std::string_view name, std::uint32_t line, bool text);
// flatcsv_piece_of() with copybook and without record-length: it reads no copybook.
std::string piece_of_copybook_message();
// A separator given as UTF-16 that the ANSI code page cannot hold, without an encoding (whose
// output, UTF-8, holds any); the tool shows it.
std::string ansi_separator_message(Caller caller, std::string_view separator);

// A line of the data that a check (which holds each line whole) cannot hold in memory.
std::string line_too_long_message(const CallFiles& files);

// An argument of the C interface that is NULL, the conversion object among them, and memory that
// ran out before a call could say more.
std::string null_argument_message();
std::string null_stream_message();
std::string out_of_memory_message();

// The failure of the data's line `line` (counted from 1; with records, the record's number) for
// `problem`, in the words of a message: "column NAME (2): byte 0x81 at offset 17 is no character
// of cp1252". Offsets count from the line's first byte, as the columns' starts do: in the first
// line of data whose byte order mark was dropped (`dropped_bom`), from the byte after the mark,
// which the message then says. A malformed number (a copybook's) is placed by its offset in the
// record, and `detail` says what is wrong with its bytes (number_fault_message()).
Status line_problem_status(const Plan& plan, const LineProblem& problem, std::uint64_t line,
                           bool dropped_bom, std::string_view detail = {});

// What a byte that `encoding` cannot decode is, as a phrase after "byte 0x81": "is no character
// of cp1252", "begins no UTF-8 character".
std::string undecodable_phrase(const Encoding& encoding);

// What the caller may do about a line that cannot be converted (undecodable, cut_character,
// bad_number), as failure_message() adds it: "invalid=replace writes U+FFFD for it", "--chars
// counts starts and widths in characters"; "" for any other code.
std::string remedy(Status::Code code, Caller caller);

// Why the call failed, in one line: "cannot open data file 'in.dat': No such file or directory".
std::string failure_message(const Status& status, const CallFiles& files);

// The warnings of a call that ran: schema.ini not written, bytes replaced by U+FFFD; none for a
// call that ran clean.
std::vector<std::string> warning_messages(const Outcome& outcome, const CallFiles& files);

// The same in one line, as the C interface gives them: each after the one before and "; ", or
// "" for none.
std::string warnings_line(const Outcome& outcome, const CallFiles& files);

}  // namespace flat

#endif  // FLATCSV_CONVERT_MESSAGES_H_
