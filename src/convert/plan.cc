#include "convert/plan.h"

#include <algorithm>

#include "schema/schema.h"

namespace flat {
namespace {

// The least data, by its source's size hint, for which whole lines are cut by shuffles:
// planning them costs more than they save on a few hundred lines.
constexpr std::uint64_t kShuffleFrom = std::uint64_t{64} << 10;

// The most output bytes of a whole line that are shuffled: 64 steps or more of 16 bytes, beyond
// which a field's copy in one piece costs no more than its steps.
constexpr std::size_t kMostShuffled = 1024;

}  // namespace

Column Column::of(std::int64_t start, std::int64_t width) {
  Column column;
  if (start >= 0) {
    column.start = static_cast<std::size_t>(start);
    column.rest = width < 0;
    column.width = column.rest ? 0 : static_cast<std::size_t>(width);
  }
  // A field may be trimmed shorter, never longer: the column's width decides its copy.
  column.copy = column.rest ? Copy::bytes : copy_for(column.width);
  return column;
}

namespace {

// The options as a plan holds them: counting characters and replacing bytes need an encoding
// (but a copybook's malformed numbers are replaced without one).
Options as_planned(Options options, bool typed) {
  if (options.encoding == nullptr) {
    options.chars = false;
    options.replace = options.replace && typed;
  }
  return options;
}

}  // namespace

io::Framing framing_for(const Options& options, const CopybookLayout* copybook) {
  io::Framing framing;
  const Encoding* const encoding = options.encoding;
  if (options.rdw || options.bdw) {
    framing.kind = io::Framing::Kind::variable_records;
    framing.blocked = options.bdw;
  } else if (options.record_length > 0 || copybook != nullptr) {
    // A copybook's data is records of its record's length, unless told another.
    framing.kind = io::Framing::Kind::records;
    framing.record_length = options.record_length > 0
                                ? options.record_length
                                : std::max<std::uint32_t>(copybook->record_length, 1);
  } else if (encoding != nullptr && encoding->ebcdic) {
    framing.kind = io::Framing::Kind::ebcdic_text;
  }
  // A byte order mark starts text, never records, where every byte is data.
  framing.drop_bom = encoding != nullptr && encoding->utf8() && !framing.records();
  return framing;
}

std::vector<Plan::Given> Plan::given_of(const ColumnTable& table) {
  std::vector<Given> given;
  given.reserve(static_cast<std::size_t>(table.count));
  for (int i = 0; i < table.count; ++i) {
    const ColumnSpec& entry = table.entries[i];
    given.push_back({entry.name, entry.start, entry.width, nullptr});
  }
  return given;
}

std::vector<Plan::Given> Plan::given_of(const CopybookLayout& copybook) {
  std::vector<Given> given;
  given.reserve(copybook.fields.size());
  for (const CopybookField& field : copybook.fields)
    given.push_back({field.name, field.offset, field.type.size, &field.type});
  return given;
}

std::vector<Plan::Given> Plan::given_of(const LayoutFile& layout) {
  return layout.copybook ? given_of(*layout.copybook) : given_of(layout.table);
}

Plan::Plan(const ColumnTable& table, std::string_view separator_text, const Options& asked,
           const Tuning& tuned, std::uint64_t size_hint)
    : Plan(given_of(table), nullptr, separator_text, asked, tuned, size_hint) {}

Plan::Plan(const CopybookLayout& copybook, std::string_view separator_text, const Options& asked,
           const Tuning& tuned, std::uint64_t size_hint)
    : Plan(given_of(copybook), &copybook, separator_text, asked, tuned, size_hint) {}

Plan::Plan(const LayoutFile& layout, std::string_view separator_text, const Options& asked,
           const Tuning& tuned, std::uint64_t size_hint)
    : Plan(given_of(layout), layout.copybook ? &*layout.copybook : nullptr, separator_text,
           asked, tuned, size_hint) {}

Plan::Plan(const std::vector<Given>& given, const CopybookLayout* copybook,
           std::string_view separator_text, const Options& asked, const Tuning& tuned,
           std::uint64_t size_hint)
    : options(as_planned(asked, copybook != nullptr)),
      tuning(tuned),
      kernels(tuning.kernels != nullptr ? *tuning.kernels : simd::active()),
      passes(passes_for(kernels)),
      separator(separator_text),
      line_end(options.crlf ? std::string_view("\r\n") : tuning.line_end),
      quoting(separator_text) {
  const Encoding* const encoding = options.encoding;
  const bool chars = options.chars;
  const bool trim = options.trim;
  const bool quote = options.quote;
  const bool typed = copybook != nullptr;
  decode_every_line = typed || (encoding != nullptr && encoding->ebcdic);
  framing = framing_for(options, copybook);

  const std::size_t count = given.size();
  columns.reserve(count);
  if (typed) field_types.reserve(count);
  // A quoted field may double every byte and adds two quotes. Decoded, a byte becomes at most
  // three bytes of UTF-8 (U+FFFD too), and a character counted in a width at most four; a
  // copybook's number becomes at most its text_width().
  const std::size_t factor = encoding == nullptr ? 1 : chars ? 4 : 3;
  const std::size_t doubled = quote ? 2 : 1;
  const std::size_t quotes = quote ? 2 : 0;
  // The number, the line end, and each field with a separator after it (the fast paths put one
  // after the last field too, before the line end overwrites it).
  fixed_bound = line_end.size() +
                (options.record_number ? RecordNumber::kMaxDigits + quotes + separator.size() : 0);
  Copy widest = Copy::chunk;
  bool narrow = !typed;  // every field has a fixed width of at most 32 bytes, copied as it is
  for (const Given& entry : given) {
    const Column column = Column::of(entry.start, entry.width);
    if (entry.start >= 0)
      whole_line_length = std::max(whole_line_length, column.start + column.width);
    if (entry.start >= 0 && entry.width != 0)
      shortest_full_line_ =
          std::max(shortest_full_line_, column.start + (column.rest ? 1 : column.width));
    if (column.rest) ++rest_columns;
    widest = std::max(widest, column.copy);
    narrow = narrow && column.copy != Copy::bytes;
    std::size_t most = column.width * factor;
    if (entry.type != nullptr) {
      field_types.push_back(*entry.type);
      most = entry.type->kind == FieldKind::text ? column.width * kMaxCodePageUtf8
                                                 : text_width(*entry.type);
      typed_bytes += most;
    }
    fixed_bound += most * doubled + quotes + separator.size();
    columns.push_back(column);
  }
  bound_per_byte = rest_columns * doubled * (encoding == nullptr ? 1 : 3);
  if (bound_per_byte != 0) longest_bounded = (SIZE_MAX - fixed_bound) / bound_per_byte;
  whole_line_bytes = chars ? whole_line_length * 4 : whole_line_length;
  if (encoding != nullptr || typed) {
    names.reserve(count);
    for (const Given& entry : given) names.emplace_back(entry.name);
  }

  const std::size_t fields = count + (options.record_number ? 1 : 0);
  const bool digit_in_separator =
      std::any_of(separator_text.begin(), separator_text.end(),
                  [](char c) { return c >= '0' && c <= '9'; });
  every_line_shaped = quote && (fields == 1 || (options.record_number && digit_in_separator));
  look_for_quotes = quote && !every_line_shaped;

  // Whole lines: each field in a fixed place when the separator has one byte and no column
  // takes the rest of the line.
  std::size_t to = 0;
  for (const Column& column : columns) to += column.width + separator.size();
  line_end_at = columns.empty() ? 0 : to - separator.size();
  whole_line_output = line_end_at + line_end.size();
  if (separator.size() == 1 && !columns.empty() && narrow) {
    separator_byte = separator_text.front();
    places.reserve(count);
    std::size_t at = 0;
    for (const Column& column : columns) {
      const std::uint32_t width_mask =
          column.width >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << column.width) - 1;
      places.push_back({static_cast<std::uint32_t>(column.start), static_cast<std::uint32_t>(at),
                        static_cast<std::uint32_t>(at + column.width), width_mask});
      at += column.width + 1;
    }
    whole_line_path = trim                    ? WholeLinePath::trimmed
                      : widest == Copy::chunk ? WholeLinePath::chunks
                                              : WholeLinePath::double_chunks;
  }
  // The shuffles take lines of text (records keep the chunked copies).
  if (!every_line_shaped && !trim && tuning.shuffle && size_hint >= kShuffleFrom &&
      !columns.empty() && rest_columns == 0 && whole_line_output <= kMostShuffled &&
      kernels.fast_shuffle && framing.kind == io::Framing::Kind::text) {
    whole_line_path = WholeLinePath::shuffled;
    shuffle = simd::ByteShuffle(shuffle_plan());
    // Two steps at a time where the kernels can and that makes fewer steps.
    if (kernels.wide_steps) {
      simd::WideShuffle wide(shuffle);
      if (wide.steps() < shuffle.steps()) wide_shuffle = std::move(wide);
    }
  }
  // Lines that go field by field whatever they hold take no whole-line path.
  if (every_line_shaped) whole_line_path = WholeLinePath::by_field;
  if (options.header) header = header_line(given);
}

std::uint64_t Plan::output_bound(std::uint64_t input) const {
  constexpr std::uint64_t kMax = UINT64_MAX;
  const std::uint64_t per_line = std::max<std::size_t>(fixed_bound, 1);
  if (input >= kMax / 2 || input + 1 > (kMax - header.size()) / per_line) return kMax;
  const std::uint64_t lines = (input + 1) * per_line + header.size();
  if (bound_per_byte != 0 && input > (kMax - lines) / bound_per_byte) return kMax;
  return lines + bound_per_byte * input;
}

simd::ShufflePlan Plan::shuffle_plan() const {
  simd::ShufflePlan plan;
  plan.source.assign(whole_line_output, simd::ShufflePlan::kNone);
  plan.constant.assign(whole_line_output, '\0');
  std::size_t to = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& column = columns[i];
    if (i > 0) separator.view().copy(plan.constant.data() + to - separator.size(), separator.size());
    for (std::size_t k = 0; k < column.width; ++k)
      plan.source[to + k] = static_cast<std::uint32_t>(column.start + k);
    to += column.width + separator.size();
  }
  line_end.view().copy(plan.constant.data() + line_end_at, line_end.size());
  return plan;
}

std::string Plan::header_line(const std::vector<Given>& given) const {
  std::vector<std::string_view> given_names;
  given_names.reserve(given.size());
  for (const Given& entry : given) given_names.push_back(entry.name);
  return passes.header_line(*this, given_names, kRecordNumberName);
}

}  // namespace flat
