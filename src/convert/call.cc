#include "convert/call.h"

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "convert/encoding.h"
#include "convert/engine.h"
#include "convert/messages.h"
#include "convert/parallel.h"
#include "convert/pieces.h"
#include "io/output_file.h"
#include "layout/layout.h"
#include "layout/layout_file.h"
#include "schema/schema.h"

namespace flat {
namespace {

// A data source that passes every read on to `source` and tells `observer` what it gave.
class ObservedSource final : public platform::ByteSource {
 public:
  ObservedSource(platform::ByteSource& source, ReadObserver& observer)
      : source_(source), observer_(observer) {}

  Status read(char* buffer, std::size_t capacity, std::size_t* got) override {
    Status status = source_.read(buffer, capacity, got);
    if (status.ok()) observer_.read(*got);
    return status;
  }
  std::uint64_t size_hint() const override { return source_.size_hint(); }

 private:
  platform::ByteSource& source_;
  ReadObserver& observer_;
};

// Converts `data` into `output` as the options ask: the piece of a range (of `file`, which
// `data` reads), from the line that first-line names, on the threads that threads asks for; sets
// the counts of `*outcome`.
Status convert_data(const Request& request, const LayoutFile& layout, platform::ByteSource& data,
                    platform::ReadableFile& file, platform::ByteSink& output, Outcome* outcome) {
  const Options& options = request.options;
  const Plan plan(layout, request.separator, options, request.tuning, data.size_hint());
  Start start = Start::after_first_line(options);
  platform::ByteSource* source = &data;
  std::optional<PieceSource> piece_source;
  if (options.range) {
    // The piece's bytes, from where the piece rule puts its start.
    Piece piece;
    if (Status status = find_piece(file, file.size_hint(), plan.framing, plan.kernels,
                                   options.range->offset, options.range->length, false, &piece);
        !status.ok())
      return status;
    if (Status status = file.seek(piece.start); !status.ok()) return status;
    piece_source.emplace(file, piece.end - piece.start);
    source = &*piece_source;
    start.data_start = piece.start == 0;
  }
  std::optional<ObservedSource> observed;
  if (request.observer != nullptr) observed.emplace(*source, *request.observer);
  if (observed) source = &*observed;
  const std::uint64_t size = source->size_hint();
  Counts counts;
  Status status;
  if (options.threads && size != platform::ByteSource::kUnknownSize &&
      size >= request.tuning.threads_from && ParallelConversion::serves(plan)) {
    ParallelConversion parallel(plan, output, start, ParallelConversion::workers_asked(plan),
                                request.tuning.thread_block);
    status = parallel.convert(*source);
    counts = parallel.counts();
  } else {
    status = convert(*source, output, plan, start, &counts);
  }
  outcome->replaced = counts.replaced;
  outcome->emptied = counts.emptied;
  outcome->lines = counts.lines;
  outcome->ctrl_z = counts.ctrl_z;
  return status;
}

// Opens the data file and the output file (or takes the streams given for them), converts, and
// closes what it opened. The output file is created or emptied even when the data file does not
// open, unless it is one of the inputs.
Status convert_file(const Request& request, const LayoutFile& layout, io::InputFiles inputs,
                    Outcome* outcome) {
  platform::ReadableFile data_file(FileRole::data);
  Status data_status;
  platform::ByteSource* data = request.data_source;
  if (data == nullptr) {
    platform::FileId id;
    data_status = data_file.open(request.data_path);
    if (data_status.ok() ? data_file.id(&id).ok()
                         : platform::path_id(request.data_path, &id) == 0)
      inputs.add(id, FileRole::data, request.data_path);
    data = &data_file;
  }

  platform::WritableFile output_file(FileRole::output);
  platform::ByteSink* output = request.output_sink;
  Status output_status;
  if (output != nullptr) {
    if (request.output_id != nullptr) {
      if (const FileRole input = inputs.find(*request.output_id); input != FileRole::none)
        return Status::same_file(FileRole::output, input);
    }
  } else {
    output_status = io::open_output(request.output_path, inputs, &output_file);
    if (output_status.code() == Status::Code::same_file) return output_status;
    output = &output_file;
  }
  if (!data_status.ok()) return data_status;
  if (!output_status.ok()) return output_status;

  Status converted = convert_data(request, layout, *data, data_file, *output, outcome);
  Status closed = output_file.close();
  return converted.ok() ? closed : converted;
}

// Whether `output_path` (whose identity is `*output_id` where it exists) names the schema file at
// `schema_path`: by its identity where both exist, as an output is told from the inputs, and by
// its folder and its name (which may be spelled in several ways) where they do not yet.
bool output_is_schema(const platform::FileId* output_id, const char* output_path,
                      const char* schema_path) {
  platform::FileId schema_id;
  if (output_id != nullptr && platform::path_id(schema_path, &schema_id) == 0) {
    io::InputFiles schema;
    schema.add(schema_id, FileRole::schema, schema_path);
    if (schema.find_path(*output_id, output_path) != FileRole::none) return true;
  }
  const platform::PathParts output = platform::split_path(output_path);
  const platform::PathParts schema = platform::split_path(schema_path);
  if (!platform::same_name(output.name, schema.name)) return false;
  if (output.folder == schema.folder) return true;
  // The same folder by another path ("out" and "./out", "out/sub/.."): by the folders' identity.
  const std::string output_folder(output.folder.empty() ? "." : output.folder);
  const std::string schema_folder(schema.folder.empty() ? "." : schema.folder);
  platform::FileId a, b;
  return platform::path_id(output_folder.c_str(), &a) == 0 &&
         platform::path_id(schema_folder.c_str(), &b) == 0 &&
         platform::complete_path_id(output_folder.c_str(), &a) == 0 &&
         platform::complete_path_id(schema_folder.c_str(), &b) == 0 &&
         platform::compare(a, b) == platform::Sameness::same;
}

// The call, once its arguments are known to be there.
Outcome run_call(const Request& request) {
  // A copybook's record may resolve into many columns: the layout lives on the heap.
  const auto layout = std::make_unique<LayoutFile>();
  io::InputFiles inputs;
  platform::FileId layout_id;
  if (Status status = read_layout_file(request.layout_path, layout_kind(request.options),
                                       layout.get(), &layout_id);
      !status.ok())
    return {status, {}};
  if (Status status = check_layout(*layout, request.options); !status.ok()) return {status, {}};
  inputs.add(layout_id, FileRole::layout, request.layout_path);
  if (request.data_source != nullptr && request.data_id != nullptr)
    inputs.add(*request.data_id, FileRole::data);
  Outcome outcome;
  if (!request.options.schema) {
    outcome.status = convert_file(request, *layout, inputs, &outcome);
    return outcome;
  }

  // schema.ini is written before the data file is opened, so the data file is known here by
  // its path.
  platform::FileId data_id;
  if (request.data_source == nullptr && platform::path_id(request.data_path, &data_id) == 0)
    inputs.add(data_id, FileRole::data, request.data_path);
  // An output path that names an input, or schema.ini itself, fails the call before schema.ini is
  // touched; the checks by the opened files' identities still stand guard against a late rename.
  platform::FileId output_id;
  const bool output_exists = platform::path_id(request.output_path, &output_id) == 0;
  if (output_exists) {
    if (const FileRole input = inputs.find_path(output_id, request.output_path);
        input != FileRole::none)
      return {Status::same_file(FileRole::output, input), {}};
  }
  if (output_is_schema(output_exists ? &output_id : nullptr, request.output_path,
                       request.schema_path))
    return {Status::same_file(FileRole::output, FileRole::schema), {}};
  SchemaFormat format(request.options.record_number ? SchemaVariant::with_record_number
                                                    : SchemaVariant::plain);
  format.header = request.options.header;
  format.delimiter = request.separator[0];
  // A copybook's numbers are ASCII, and its text fields need an encoding, whose output is UTF-8.
  format.utf8 = request.options.encoding != nullptr || layout->copybook.has_value();
  platform::FileId schema_id;
  std::string section;
  Status schema = section_name(request.file_name, request.section_name, &section);
  if (schema.ok())
    schema = write_schema(request.schema_path, section.c_str(), format, schema_columns(*layout),
                          inputs, &schema_id);
  if (schema.code() == Status::Code::same_file) return {schema, {}};
  if (schema.ok()) inputs.add_while_at(schema_id, FileRole::schema, request.schema_path);
  outcome.status = convert_file(request, *layout, inputs, &outcome);
  outcome.schema_warning = std::move(schema);
  return outcome;
}

}  // namespace

CsvRequest::CsvRequest(const char* data_path, const char* file_name, std::string_view folder,
                       const char* layout_path, const Options& options)
    : output_path_(platform::join_path(folder, file_name)),
      schema_path_(platform::join_path(folder, "schema.ini")) {
  request.data_path = data_path;
  request.output_path = output_path_.c_str();
  request.layout_path = layout_path;
  request.separator = kCsvSeparator;
  request.options = options;
  request.options.schema = true;
  request.schema_path = schema_path_.c_str();
  request.file_name = file_name;
}

// With an encoding the output is UTF-8, and so must be the columns' names that it writes (the
// header line, schema.ini), which the layout file gives as they are. They are not decoded with
// the data's encoding: a layout file is typed on the PC, also for EBCDIC data.
Status check_names(const ColumnTable& table, const Options& options) {
  if (options.encoding == nullptr || (!options.header && !options.schema)) return {};
  for (int i = 0; i < table.count; ++i) {
    const std::string_view name = table.entries[i].name;
    // Column i comes from line i + 1 of the layout: every line gives a column.
    if (utf8_find_invalid(name) != name.size())
      return Status::name_not_utf8(i + 1, std::string(name));
  }
  return {};
}

LayoutKind layout_kind(const Options& options) {
  LayoutKind kind;
  kind.copybook = options.copybook;
  kind.record = options.record;
  return kind;
}

Status check_layout(const LayoutFile& layout, const Options& options) {
  if (!layout.copybook) return check_names(layout.table, options);
  // A copybook's names are COBOL data names, ASCII; the bytes of its text and zoned fields are
  // characters, which only the data's encoding tells.
  if (options.encoding != nullptr) return {};
  for (const CopybookField& field : layout.copybook->fields) {
    const FieldKind kind = field.type.kind;
    if (kind != FieldKind::text && kind != FieldKind::zoned) continue;
    return Status::bad_options(
        copybook_needs_encoding_message(field.name, field.line, kind == FieldKind::text));
  }
  return {};
}

Outcome run(const Request& request) noexcept {
  const bool schema = request.options.schema;
  if (request.data_path == nullptr && request.data_source == nullptr)
    return {Status::of(Status::Code::null_argument), {}};
  if ((request.output_path == nullptr && request.output_sink == nullptr) ||
      request.layout_path == nullptr || request.separator.data() == nullptr ||
      (schema && (request.schema_path == nullptr || request.file_name == nullptr ||
                  request.output_path == nullptr)))
    return {Status::of(Status::Code::null_argument), {}};
  if (Status status = check_options(request.options, request.separator); !status.ok())
    return {status, {}};
  if (request.options.range && request.data_source != nullptr)
    return {Status::bad_options(range_of_stream_message()), {}};
  // Every exception stops here: running out of memory, above all on a huge line, is a failure
  // like any other.
  try {
    return run_call(request);
  } catch (const std::bad_alloc&) {
    return {Status::of(Status::Code::out_of_memory), {}};
  } catch (...) {
    return {Status::of(Status::Code::internal_error), {}};
  }
}

}  // namespace flat
