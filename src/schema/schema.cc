#include "schema/schema.h"

#include <charconv>

#include "platform/text.h"

namespace flat {
namespace {

void append_number(std::string* out, long long value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out->append(digits, end);
}

void append_column(std::string* out, long long number, std::string_view name, long long width,
                   std::string_view line_end) {
  out->append("col");
  append_number(out, number);
  out->push_back('=');
  out->append(name);
  out->append(" Char Width ");
  append_number(out, width);
  out->append(line_end);
}

}  // namespace

bool schema_can_name(std::string_view separator) {
  if (separator.size() != 1) return false;
  const char c = separator[0];
  return c != '"' && c != '\r' && c != '\n' && c != '\0';
}

std::vector<SchemaColumn> schema_columns(const ColumnTable& table) {
  std::vector<SchemaColumn> columns;
  columns.reserve(static_cast<std::size_t>(table.count));
  for (int i = 0; i < table.count; ++i)
    columns.push_back({table.entries[i].name, table.entries[i].width});
  return columns;
}

std::vector<SchemaColumn> schema_columns(const LayoutFile& layout) {
  if (!layout.copybook) return schema_columns(layout.table);
  std::vector<SchemaColumn> columns;
  columns.reserve(layout.copybook->fields.size());
  for (const CopybookField& field : layout.copybook->fields)
    columns.push_back({field.name, field.width});
  return columns;
}

std::string schema_text(const char* file_name, const SchemaFormat& format,
                        const std::vector<SchemaColumn>& columns, std::string_view line_end) {
  std::string text;
  text.append("[").append(file_name).append("]").append(line_end);
  text.append(format.header ? "ColNameHeader=True" : "ColNameHeader=False").append(line_end);
  if (format.delimiter == '\t') {
    text.append("Format=TabDelimited");
  } else {
    text.append("Format=Delimited(").append(1, format.delimiter).append(")");
  }
  text.append(line_end);
  text.append("MaxScanRows=10").append(line_end);
  text.append(format.utf8 ? "CharacterSet=65001" : "CharacterSet=ANSI").append(line_end);
  long long number = 1;
  if (format.variant == SchemaVariant::with_record_number)
    append_column(&text, number++, kRecordNumberName, 10, line_end);
  for (const SchemaColumn& column : columns)
    append_column(&text, number++, column.name, column.width, line_end);
  return text;
}

const char* unfit_section_name(std::string_view file_name) {
  if (file_name.empty()) return "is empty";
  for (const char c : file_name) {
    if (c == ']') return "holds ']'";
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return "holds a control character";
  }
  return nullptr;
}

Status section_name(const char* file_name, const char* given, std::string* out) {
  if (given != nullptr) {
    out->assign(given);
    return {};
  }
  bool exact = false;
  *out = platform::to_ansi(file_name, &exact);
  if (!exact) return Status::bad_section(platform::ansi_lacks_phrase());
  return {};
}

Status write_schema(const char* path, const char* file_name, const SchemaFormat& format,
                    const std::vector<SchemaColumn>& columns, const io::InputFiles& inputs,
                    platform::FileId* written) {
  if (const char* why = unfit_section_name(file_name); why != nullptr)
    return Status::bad_section(why);
  const std::string text = schema_text(file_name, format, columns, platform::line_end());
  return io::replace_file(
      path, FileRole::schema, inputs,
      [&text](platform::ByteSink& file) { return file.write(text.data(), text.size()); }, written);
}

}  // namespace flat
