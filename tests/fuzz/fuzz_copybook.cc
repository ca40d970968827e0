// Arbitrary bytes as a copybook (after one byte that picks the form): the reader must not crash,
// and a layout that it resolves must hold together: fields in order without overlap, inside the
// record, of the sizes and widths that their types give, with unique names; every byte of the
// record a field's, a FILLER's or a redefining item's; and the same layout read again with CR LF
// line ends, in the form that it was read in, and by the record's name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "layout/copybook.h"

namespace {

using namespace flat;

std::string shown(const CopybookLayout& layout) {
  std::string out = "record " + layout.record + " " + std::to_string(layout.record_length);
  for (const CopybookField& field : layout.fields)
    out += "; " + field.name + " " + std::to_string(field.offset) + "+" +
           std::to_string(field.type.size);
  for (const SkippedRange& range : layout.redefines)
    out += "; REDEFINES " + range.name + " " + std::to_string(range.offset) + "+" +
           std::to_string(range.size);
  for (const SkippedRange& range : layout.fillers)
    out += "; FILLER " + std::to_string(range.offset) + "+" + std::to_string(range.size);
  return out;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void check_layout(const CopybookLayout& layout) {
  const std::uint64_t length = layout.record_length;
  std::unordered_set<std::string> names;
  std::uint64_t end = 0;
  for (const CopybookField& field : layout.fields) {
    const FieldType& type = field.type;
    if (field.name.empty() || !names.insert(upper(field.name)).second)
      fuzz::fail("the name '" + fuzz::escaped(field.name) + "' is empty or not unique");
    if (field.offset < end) fuzz::fail(field.name + " overlaps the field before it");
    end = std::uint64_t{field.offset} + type.size;
    if (end > length || type.size == 0) fuzz::fail(field.name + " lies outside the record");
    if (field.width != text_width(type))
      fuzz::fail(field.name + ": a width that is not its type's");
    if (type.kind != FieldKind::text &&
        (type.digits == 0 || type.digits > kMaxDigits || type.scale > type.digits ||
         type.size != number_size(type.kind, type.digits, type.is_signed && type.sign_separate)))
      fuzz::fail(field.name + ": a number whose size is not its digits'");
  }
  if (layout.fields.size() + layout.redefines.size() + layout.fillers.size() > kMostCopybookColumns)
    fuzz::fail("more columns and ranges than a record may have");
  for (const auto* ranges : {&layout.redefines, &layout.fillers})
    for (const SkippedRange& range : *ranges)
      if (std::uint64_t{range.offset} + range.size > length)
        fuzz::fail("the range of " + range.name + " lies outside the record");
  // Every byte belongs to something.
  if (length > (1u << 22)) return;
  std::vector<bool> covered(static_cast<std::size_t>(length), false);
  const auto cover = [&](std::uint32_t offset, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) covered[offset + i] = true;
  };
  for (const CopybookField& field : layout.fields) cover(field.offset, field.type.size);
  for (const auto* ranges : {&layout.redefines, &layout.fillers})
    for (const SkippedRange& range : *ranges) cover(range.offset, range.size);
  for (std::size_t i = 0; i < covered.size(); ++i)
    if (!covered[i]) fuzz::fail("byte " + std::to_string(i) + " of the record is in nothing");
}

void check_same(const CopybookLayout& got, const CopybookLayout& want, const char* how) {
  if (shown(got) != shown(want))
    fuzz::fail(std::string("read ") + how + ": " + shown(got) + "\n  instead of: " + shown(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const auto form = static_cast<CopybookForm>(input.byte() % 3);
  const std::string text = input.rest();
  CopybookLayout layout;
  const CopybookError error = read_copybook(text, {form, {}}, &layout);

  if (error.failed() && (!layout.fields.empty() || layout.record_length != 0))
    fuzz::fail("a refused copybook left a layout");

  // With CR LF line ends for LF ones, the same result.
  CopybookLayout again;
  if (text.find('\r') == std::string::npos) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    const CopybookError crlf_error = read_copybook(crlf, {form, {}}, &again);
    if (crlf_error.message() != error.message())
      fuzz::fail("with CR LF: '" + crlf_error.message() + "' instead of '" + error.message() + "'");
    if (!error.failed()) check_same(again, layout, "with CR LF");
  }
  if (error.failed()) return 0;
  check_layout(layout);

  // In the form that it was read in, and by its record's name.
  if (form == CopybookForm::automatic) {
    if (read_copybook(text, {layout.form, {}}, &again).failed())
      fuzz::fail("refused in the form that it was read in");
    check_same(again, layout, "in its form");
  }
  if (!layout.record.empty()) {
    if (read_copybook(text, {form, layout.record}, &again).failed())
      fuzz::fail("refused by its record's name");
    check_same(again, layout, "by its record's name");
  }
  return 0;
}
