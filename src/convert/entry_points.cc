#include "convert/entry_points.h"

#include <new>
#include <optional>
#include <string>

#include "convert/convert.h"
#include "convert/format.h"
#include "flatcsv.h"
#include "io/output_file.h"
#include "layout/layout.h"
#include "schema/schema.h"

namespace flat {
namespace {

// The separator of every layout file, and of the files that flatcsv() writes.
constexpr char kSemicolon = ';';

// Reads the layout and records the layout file as one of the call's inputs.
CallOutcome load_layout(const char* layout_path, ColumnTable* table, io::InputFiles* inputs) {
  platform::FileId id;
  LayoutRead read = read_layout(layout_path, kSemicolon, table, &id);
  switch (read.result) {
    case LayoutRead::ok:
      inputs->add(id, io::Input::layout, layout_path);
      return {};
    case LayoutRead::open_failed:
      return {CallOutcome::layout_open, read.error};
    case LayoutRead::read_failed:
      return {CallOutcome::layout_read, read.error};
    case LayoutRead::too_many_columns: {
      CallOutcome outcome{CallOutcome::too_many_columns, 0};
      outcome.column_lines = read.column_lines;
      return outcome;
    }
  }
  return {CallOutcome::layout_read, 0};
}

CallOutcome is_input(CallOutcome::Failure failure, io::Input input) {
  CallOutcome outcome{failure, 0};
  outcome.input = input;
  return outcome;
}

// Opens the data file and the output file (or takes the streams given for them), converts, and
// closes what it opened. The output file is created or emptied even when the data file does not
// open, unless it is one of the inputs.
CallOutcome convert_file(const char* input_path, DataStream data_stream, const char* output_path,
                         OutputStream output_stream, std::string_view separator,
                         bool with_counter, const ColumnTable& table, io::InputFiles inputs,
                         const FormatOptions& format, ReadObserver* observer) {
  platform::ReadableFile data_file;
  platform::Error data_error = 0;
  platform::ByteSource* data = data_stream.source;
  if (data != nullptr) {
    if (data_stream.id != nullptr) inputs.add(*data_stream.id, io::Input::data);
  } else {
    platform::FileId id;
    data_error = data_file.open(input_path);
    if (data_error == 0 ? data_file.id(&id) == 0 : platform::path_id(input_path, &id) == 0)
      inputs.add(id, io::Input::data, input_path);
    data = &data_file;
  }

  platform::WritableFile output_file;
  platform::ByteSink* output = output_stream.sink;
  io::OutputOpened opened{io::OutputOpened::opened, 0};
  if (output != nullptr) {
    if (output_stream.id != nullptr) {
      if (const io::Input* input = inputs.find(*output_stream.id); input != nullptr)
        return is_input(CallOutcome::output_is_input, *input);
    }
  } else {
    opened = io::open_output(output_path, inputs, &output_file);
    if (opened.result == io::OutputOpened::is_input)
      return is_input(CallOutcome::output_is_input, opened.input);
    output = &output_file;
  }
  if (data_error != 0) return {CallOutcome::data_open, data_error};
  if (opened.result == io::OutputOpened::failed) return {CallOutcome::output_open, opened.error};

  std::optional<ObservedSource> observed;
  if (observer != nullptr) observed.emplace(*data, *observer);
  platform::ByteSource& source = observed ? *observed : *data;
  const Converted converted =
      format.plain() ? convert_lines(source, *output, table, separator, with_counter)
                     : convert_formatted(source, *output, table, separator, format);
  const platform::Error close_error = output_file.close();
  switch (converted.result) {
    case Converted::read_failed:
      return {CallOutcome::data_read, converted.error};
    case Converted::write_failed:
      return {CallOutcome::output_write, converted.error};
    case Converted::ok:
      break;
  }
  if (close_error != 0) return {CallOutcome::output_write, close_error};
  return {};
}

// Runs `work`, stopping every exception at the interface: running out of memory, above all on a
// huge line, is a failure like any other.
template <typename Work>
CallOutcome guarded(Work&& work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return {CallOutcome::out_of_memory, 0};
  } catch (...) {
    return {CallOutcome::internal_error, 0};
  }
}

}  // namespace

CallOutcome run_flatsep(const char* input_path, const char* output_path, const char* separator,
                        const char* layout_path, DataStream data, OutputStream output,
                        const FormatOptions& format, ReadObserver* observer) noexcept {
  if (!input_path || !output_path || !separator || !layout_path)
    return {CallOutcome::null_argument, 0};
  return guarded([&] {
    ColumnTable table;
    io::InputFiles inputs;
    if (CallOutcome layout = load_layout(layout_path, &table, &inputs); !layout.ok()) return layout;
    return convert_file(input_path, data, output_path, output, separator, false, table, inputs,
                        format, observer);
  });
}

CallOutcome run_flatcsv(const char* input_path, const char* file_name, const char* directory,
                        const char* layout_path, bool with_counter, DataStream data,
                        ReadObserver* observer) noexcept {
  if (!input_path || !file_name || !directory || !layout_path)
    return {CallOutcome::null_argument, 0};
  return guarded([&] {
    ColumnTable table;
    io::InputFiles inputs;
    if (CallOutcome layout = load_layout(layout_path, &table, &inputs); !layout.ok()) return layout;
    // schema.ini is written before the data file is opened, so the data file is known here by
    // its path.
    platform::FileId data_id;
    if (data.source != nullptr) {
      if (data.id != nullptr) inputs.add(*data.id, io::Input::data);
    } else if (platform::path_id(input_path, &data_id) == 0) {
      inputs.add(data_id, io::Input::data, input_path);
    }
    // An output path that names an input fails the call before schema.ini is touched; the
    // check by the opened file's identity below still stands guard against a late rename.
    const std::string output_path = platform::join_path(directory, file_name);
    platform::FileId output_id;
    if (platform::path_id(output_path.c_str(), &output_id) == 0) {
      if (const io::Input* input = inputs.find_path(output_id, output_path.c_str());
          input != nullptr)
        return is_input(CallOutcome::output_is_input, *input);
    }
    const SchemaVariant variant = with_counter ? SchemaVariant::with_counter : SchemaVariant::plain;
    const SchemaWritten schema = write_schema(directory, file_name, variant, table, inputs);
    if (schema.result == SchemaWritten::is_input)
      return is_input(CallOutcome::schema_is_input, schema.input);
    CallOutcome outcome = convert_file(input_path, data, output_path.c_str(), {},
                                       std::string_view(&kSemicolon, 1), with_counter, table,
                                       inputs, {}, observer);
    if (schema.result == SchemaWritten::skipped) outcome.schema_error = schema.error;
    return outcome;
  });
}

}  // namespace flat

extern "C" {

FLATCSV_API int FLATCSV_CALL flatsep(const char* input_path, const char* output_path,
                                     const char* separator, const char* layout_path) {
  return flat::run_flatsep(input_path, output_path, separator, layout_path).ok() ? 0 : 1;
}

FLATCSV_API int FLATCSV_CALL flatcsv(const char* input_path, const char* file_name,
                                     const char* directory, const char* layout_path) {
  return flat::run_flatcsv(input_path, file_name, directory, layout_path, false).ok() ? 0 : 1;
}

FLATCSV_API int FLATCSV_CALL flatcsvcpt(const char* input_path, const char* file_name,
                                        const char* directory, const char* layout_path) {
  return flat::run_flatcsv(input_path, file_name, directory, layout_path, true).ok() ? 0 : 1;
}

}  // extern "C"
