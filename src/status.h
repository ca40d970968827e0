// What a call, or any step of it, came to: ok, or why it did not run, with what a message about
// it needs. One type, carried unchanged from the file layer up to the C interface and the tool:
// each file knows which of the call's files it is, so that its failures name it from the start.
#ifndef FLATCSV_STATUS_H_
#define FLATCSV_STATUS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace flat {

// A system error code: errno on POSIX, GetLastError() on Windows; 0 is none.
using SystemError = int;

// Which of a call's files a file is: its role in the call.
enum class FileRole : std::uint8_t { none, layout, data, output, schema };

class Status {
 public:
  enum class Code : std::uint8_t {
    ok,
    null_argument,     // an argument of the C interface was NULL: nothing was touched
    bad_options,       // the options are malformed (detail() says how): nothing was touched
    open_failed,       // file() did not open
    read_failed,       // reading file() failed
    write_failed,      // writing, flushing or closing file() failed
    same_file,         // file() (the output or schema.ini) is the call's file other(): refused
    too_many_columns,  // the layout has count() column lines, more than the table holds
    bad_section,       // schema.ini cannot hold the output's name as a section: detail() says why
    undecodable,       // line count() of the data holds a byte that its encoding does not, in
                       // an output field: detail() says where ("column NAME (2): ...")
    cut_character,     // a width cuts a character of line count() in two: detail() says where
    name_not_utf8,     // the output is UTF-8 (an encoding), and the column name on line count()
                       // of the layout, detail(), which it would write, is no UTF-8 text
    out_of_memory,     // a line did not fit in memory
    write_refused,     // the output's write function (of a stream) returned count(), not 0
    stream_finished,   // a stream that has finished was given more data
    bad_layout,        // the layout file, read as a COBOL copybook, cannot be: its line count()
                       // (0 for the copybook as a whole), detail() says what is wrong there
    bad_number,        // record count() of the data holds a malformed number: detail() says
                       // where and why ("column AMOUNT (3) at offset 41: ...")
    bad_record_word,   // a record or block descriptor word at offset() of the data is impossible
                       // (or the data ends inside a record), before record count(): detail()
    internal_error,    // an unexpected exception, stopped at the interface
  };

  Status() = default;  // ok

  static Status open_failed(FileRole file, SystemError error) {
    return {Code::open_failed, file, error};
  }
  static Status read_failed(FileRole file, SystemError error) {
    return {Code::read_failed, file, error};
  }
  static Status write_failed(FileRole file, SystemError error) {
    return {Code::write_failed, file, error};
  }
  static Status same_file(FileRole file, FileRole other) {
    Status status(Code::same_file, file, 0);
    status.other_ = other;
    return status;
  }
  static Status too_many_columns(std::int64_t lines) {
    Status status(Code::too_many_columns, FileRole::layout, 0);
    status.count_ = lines;
    return status;
  }
  static Status bad_section(std::string detail) {
    Status status(Code::bad_section, FileRole::schema, 0);
    status.detail_ = std::move(detail);
    return status;
  }
  static Status bad_options(std::string detail) {
    Status status(Code::bad_options, FileRole::none, 0);
    status.detail_ = std::move(detail);
    return status;
  }
  // A line of the data that cannot be converted (undecodable, cut_character, bad_number): its
  // number, the column (counted from 1) and the offset in the line of the byte at fault.
  static Status in_line(Code code, std::uint64_t line, std::size_t column, std::uint64_t offset,
                        std::string detail) {
    Status status(code, FileRole::data, 0);
    status.count_ = static_cast<std::int64_t>(line);
    status.column_ = column;
    status.offset_ = offset;
    status.detail_ = std::move(detail);
    return status;
  }
  static Status name_not_utf8(std::int64_t line, std::string name) {
    Status status(Code::name_not_utf8, FileRole::layout, 0);
    status.count_ = line;
    status.detail_ = std::move(name);
    return status;
  }
  // A copybook that cannot be read: the line of the copybook (0 for none) and why.
  static Status bad_layout(std::int64_t line, std::string detail) {
    Status status(Code::bad_layout, FileRole::layout, 0);
    status.count_ = line;
    status.detail_ = std::move(detail);
    return status;
  }
  // An impossible record descriptor word at byte `offset` of the data, met where record
  // `record` would begin.
  static Status bad_record_word(std::uint64_t record, std::uint64_t offset, std::string detail) {
    Status status(Code::bad_record_word, FileRole::data, 0);
    status.count_ = static_cast<std::int64_t>(record);
    status.offset_ = offset;
    status.detail_ = std::move(detail);
    return status;
  }
  static Status write_refused(std::int64_t returned) {
    Status status(Code::write_refused, FileRole::output, 0);
    status.count_ = returned;
    return status;
  }
  static Status of(Code code) { return {code, FileRole::none, 0}; }

  bool ok() const { return code_ == Code::ok; }
  Code code() const { return code_; }
  FileRole file() const { return file_; }
  FileRole other() const { return other_; }
  SystemError system_error() const { return system_error_; }
  std::int64_t count() const { return count_; }
  std::size_t column() const { return column_; }    // in_line(): counted from 1
  // in_line(): the byte's offset in the line; bad_record_word(): the word's in the data
  std::uint64_t offset() const { return offset_; }
  const std::string& detail() const { return detail_; }

 private:
  Status(Code code, FileRole file, SystemError error)
      : code_(code), file_(file), system_error_(error) {}

  Code code_ = Code::ok;
  FileRole file_ = FileRole::none;
  FileRole other_ = FileRole::none;
  SystemError system_error_ = 0;
  std::int64_t count_ = 0;
  std::size_t column_ = 0;
  std::uint64_t offset_ = 0;
  std::string detail_;
};

}  // namespace flat

#endif  // FLATCSV_STATUS_H_
