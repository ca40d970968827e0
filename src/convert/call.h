// One call of the library, as the exported functions and the tool make it: the files to read and
// write, the separator and the options, in one request; and what became of it.
#ifndef FLATCSV_CONVERT_CALL_H_
#define FLATCSV_CONVERT_CALL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/options.h"
#include "convert/plan.h"
#include "layout/layout_file.h"
#include "platform/file.h"
#include "status.h"

namespace flat {

// Told of every read of the data, with the number of bytes that it gave (0 at the end).
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  virtual void read(std::size_t bytes) = 0;
};

struct Request {
  // The data: the file at `data_path`, or a source that the caller opened (the tool's standard
  // input), whose `data_id`, where known, names the file behind it, so that no output of the
  // call can be that file.
  const char* data_path = nullptr;
  platform::ByteSource* data_source = nullptr;
  const platform::FileId* data_id = nullptr;
  // The output: the file at `output_path`, created or emptied, or a sink that the caller opened,
  // written as it stands and never emptied, whose `output_id`, where known, must be no input.
  const char* output_path = nullptr;
  platform::ByteSink* output_sink = nullptr;
  const platform::FileId* output_id = nullptr;
  const char* layout_path = nullptr;
  std::string_view separator;
  Options options;
  // With options.schema: the schema file at `schema_path` (schema.ini in the output's folder) is
  // written with one section for `file_name`, the output's name in that folder. The section is
  // named `section_name` where it is given (the bytes that an 8-bit host gave for the file name),
  // else after file_name in the ANSI code page, and a name that the code page cannot hold gets
  // none (see section_name() in schema/schema.h).
  const char* schema_path = nullptr;
  const char* file_name = nullptr;
  const char* section_name = nullptr;
  ReadObserver* observer = nullptr;  // told of every read of the data
  Tuning tuning;
};

// The request of flatcsv() and flatcsvcpt(), and of the tool's csv: the data at `data_path` cut
// by the layout at `layout_path` and converted with `options` into the file `file_name` in
// `folder`, its fields joined by kCsvSeparator, and schema.ini beside it with its section. The
// request points into the paths that this holds.
class CsvRequest {
 public:
  CsvRequest(const char* data_path, const char* file_name, std::string_view folder,
             const char* layout_path, const Options& options);
  CsvRequest(const CsvRequest&) = delete;
  CsvRequest& operator=(const CsvRequest&) = delete;

  Request request;

 private:
  std::string output_path_;
  std::string schema_path_;
};

struct Outcome {
  Status status;          // why the conversion did not run, if it did not
  Status schema_warning;  // why schema.ini could not be written, when the conversion ran without
  // The U+FFFDs written for bytes that no character of the data's encoding stands for, and a
  // copybook's malformed numbers written empty.
  std::uint64_t replaced = 0;
  std::uint64_t emptied = 0;
  std::uint64_t lines = 0;  // the lines converted
  bool ctrl_z = false;      // a Ctrl-Z ended the data (inside the piece, with a range)
  bool ok() const { return status.ok(); }
};

// With an encoding the output is UTF-8, and so must be the columns' names that it writes (the
// header line, schema.ini): name_not_utf8 for the first that is not.
Status check_names(const ColumnTable& table, const Options& options);

// How the options say that the layout file is read: as a copybook, and which record.
LayoutKind layout_kind(const Options& options);

// Whether `layout` can serve a conversion with `options`: the names of a layout file as
// check_names() checks them; a copybook that holds text or zoned numbers needs an encoding
// (bad_options, naming the first such field).
Status check_layout(const LayoutFile& layout, const Options& options);

// Runs the request. Never throws: running out of memory, or anything unforeseen, is a failure
// like any other.
Outcome run(const Request& request) noexcept;

}  // namespace flat

#endif  // FLATCSV_CONVERT_CALL_H_
