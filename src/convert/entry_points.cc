#include "convert/entry_points.h"

#include <new>
#include <string>

#include "convert/convert.h"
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
      inputs->add(id);
      return {};
    case LayoutRead::open_failed:
      return {CallOutcome::layout_open, read.error};
    case LayoutRead::read_failed:
      return {CallOutcome::layout_read, read.error};
    case LayoutRead::too_many_columns:
      return {CallOutcome::too_many_columns, 0};
  }
  return {CallOutcome::layout_read, 0};
}

// Opens the data file and the output file, converts, and closes both. The output file is created
// or emptied even when the data file does not open, unless it is one of the inputs.
CallOutcome convert_file(const char* input_path, const char* output_path,
                         std::string_view separator, bool with_counter, const ColumnTable& table,
                         io::InputFiles inputs) {
  platform::ReadableFile data;
  platform::FileId id;
  const platform::Error data_error = data.open(input_path);
  if (data_error == 0 ? data.id(&id) == 0 : platform::path_id(input_path, &id) == 0)
    inputs.add(id);

  platform::WritableFile output;
  const io::OutputOpened opened = io::open_output(output_path, inputs, &output);
  if (opened.result == io::OutputOpened::is_input) return {CallOutcome::output_is_input, 0};
  if (data_error != 0) return {CallOutcome::data_open, data_error};
  if (opened.result == io::OutputOpened::failed) return {CallOutcome::output_open, opened.error};

  const Converted converted = convert_lines(data, output, table, separator, with_counter);
  const platform::Error close_error = output.close();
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

}  // namespace

CallOutcome run_flatsep(const char* input_path, const char* output_path, const char* separator,
                        const char* layout_path) noexcept {
  if (!input_path || !output_path || !separator || !layout_path)
    return {CallOutcome::null_argument, 0};
  try {
    ColumnTable table;
    io::InputFiles inputs;
    if (CallOutcome layout = load_layout(layout_path, &table, &inputs); !layout.ok()) return layout;
    return convert_file(input_path, output_path, separator, false, table, inputs);
  } catch (const std::bad_alloc&) {
    return {CallOutcome::out_of_memory, 0};
  } catch (...) {
    return {CallOutcome::internal_error, 0};
  }
}

CallOutcome run_flatcsv(const char* input_path, const char* file_name, const char* directory,
                        const char* layout_path, bool with_counter) noexcept {
  if (!input_path || !file_name || !directory || !layout_path)
    return {CallOutcome::null_argument, 0};
  try {
    ColumnTable table;
    io::InputFiles inputs;
    if (CallOutcome layout = load_layout(layout_path, &table, &inputs); !layout.ok()) return layout;
    // schema.ini is written before the data file is opened, so the data file is known here by
    // its path.
    platform::FileId data_id;
    if (platform::path_id(input_path, &data_id) == 0) inputs.add(data_id);
    // An output path that names an input fails the call before schema.ini is touched; the
    // check by the opened file's identity below still stands guard against a late rename.
    const std::string output_path = platform::join_path(directory, file_name);
    platform::FileId output_id;
    if (platform::path_id(output_path.c_str(), &output_id) == 0 && inputs.contains(output_id))
      return {CallOutcome::output_is_input, 0};
    const SchemaVariant variant = with_counter ? SchemaVariant::with_counter : SchemaVariant::plain;
    if (write_schema(directory, file_name, variant, table, inputs).result ==
        SchemaWritten::is_input)
      return {CallOutcome::schema_is_input, 0};
    return convert_file(input_path, output_path.c_str(), std::string_view(&kSemicolon, 1),
                        with_counter, table, inputs);
  } catch (const std::bad_alloc&) {
    return {CallOutcome::out_of_memory, 0};
  } catch (...) {
    return {CallOutcome::internal_error, 0};
  }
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
