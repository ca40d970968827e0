// The library's calls as the tests make them: what flatsep(), flatcsv() and flatcsvcpt() do, with
// the data or the output taken from streams where a test gives them, and what became of the call
// in the terms of its steps (which file failed, and how).
#ifndef FLATCSV_TESTS_SUPPORT_CALLS_H_
#define FLATCSV_TESTS_SUPPORT_CALLS_H_

#include <cstdint>
#include <string>

#include "convert/call.h"
#include "platform/file.h"
#include "status.h"

namespace flat::testing {

struct CallOutcome {
  enum Failure {
    none,
    null_argument,
    layout_open,
    layout_read,
    too_many_columns,
    schema_is_input,
    data_open,
    output_open,
    output_is_input,
    data_read,
    output_write,
    out_of_memory,
    internal_error,
    other,
  };
  Failure failure = none;
  SystemError error = 0;
  FileRole input = FileRole::none;  // for the is_input failures: which input it is
  std::int64_t column_lines = 0;   // for too_many_columns
  SystemError schema_error = 0;    // schema.ini could not be written (the call went on)
  bool schema_unnamed = false;     // the file name can name no section: no entry was written
  bool ok() const { return failure == none; }
};

inline CallOutcome::Failure failure_of(const Status& status) {
  using Code = Status::Code;
  switch (status.code()) {
    case Code::ok:
      return CallOutcome::none;
    case Code::null_argument:
      return CallOutcome::null_argument;
    case Code::open_failed:
      return status.file() == FileRole::layout ? CallOutcome::layout_open
             : status.file() == FileRole::data ? CallOutcome::data_open
                                               : CallOutcome::output_open;
    case Code::read_failed:
      return status.file() == FileRole::layout ? CallOutcome::layout_read : CallOutcome::data_read;
    case Code::write_failed:
      return CallOutcome::output_write;
    case Code::same_file:
      return status.file() == FileRole::schema ? CallOutcome::schema_is_input
                                               : CallOutcome::output_is_input;
    case Code::too_many_columns:
      return CallOutcome::too_many_columns;
    case Code::out_of_memory:
      return CallOutcome::out_of_memory;
    case Code::internal_error:
      return CallOutcome::internal_error;
    default:
      return CallOutcome::other;
  }
}

inline CallOutcome outcome_of(const Outcome& outcome) {
  CallOutcome result;
  result.failure = failure_of(outcome.status);
  result.error = outcome.status.system_error();
  result.input = outcome.status.other();
  result.column_lines = outcome.status.count();
  result.schema_error = outcome.schema_warning.system_error();
  result.schema_unnamed = outcome.schema_warning.code() == Status::Code::bad_section;
  return result;
}

// A data source that the test opened, used in place of the data path; `id`, where known, names
// the file behind it.
struct DataStream {
  platform::ByteSource* source = nullptr;
  const platform::FileId* id = nullptr;
};

// An output sink that the test opened, used in place of the output path, never emptied.
struct OutputStream {
  platform::ByteSink* sink = nullptr;
  const platform::FileId* id = nullptr;
};

inline void use_streams(Request* request, DataStream data, OutputStream output) {
  if (data.source != nullptr) {
    request->data_path = nullptr;
    request->data_source = data.source;
    request->data_id = data.id;
  }
  if (output.sink != nullptr) {
    request->output_path = nullptr;
    request->output_sink = output.sink;
    request->output_id = output.id;
  }
}

// What flatsep() does.
inline CallOutcome run_flatsep(const char* input_path, const char* output_path,
                               const char* separator, const char* layout_path,
                               DataStream data = {}, OutputStream output = {}) {
  Request request;
  request.data_path = input_path;
  request.output_path = output_path;
  request.layout_path = layout_path;
  if (separator == nullptr) return {CallOutcome::null_argument};
  request.separator = separator;
  use_streams(&request, data, output);
  return outcome_of(run(request));
}

// What flatcsv() does, or flatcsvcpt() with `record_number`.
inline CallOutcome run_flatcsv(const char* input_path, const char* file_name, const char* directory,
                               const char* layout_path, bool record_number, DataStream data = {}) {
  if (file_name == nullptr || directory == nullptr) return {CallOutcome::null_argument};
  Options options;
  options.record_number = record_number;
  CsvRequest csv(input_path, file_name, directory, layout_path, options);
  csv.request.section_name = file_name;  // the section named with the name's bytes, as flatcsv()
  use_streams(&csv.request, data, {});
  return outcome_of(run(csv.request));
}

}  // namespace flat::testing

#endif  // FLATCSV_TESTS_SUPPORT_CALLS_H_
