#include "convert/typed_fields.h"

#include <cstring>
#include <string_view>

#include "convert/encoding.h"
#include "convert/numbers.h"
#include "convert/transcode.h"

namespace flat {
namespace {

// Decodes the text field `field` (at `from` in the record) of column `column` through the code
// page into `out`; returns the bytes written, or SIZE_MAX for a byte that the page has no
// character for and that may not be replaced (the problem is then set).
std::size_t decode_text(const Plan& plan, const CodePageTable& page, std::string_view field,
                        std::size_t from, std::size_t column, char* out, LineState& state) {
  std::size_t read = 0, written = 0;
  while (read < field.size()) {
    const Decoded part = decode_code_page(page, field.substr(read), out + written);
    read += part.read;
    written += part.written;
    if (read == field.size()) break;
    if (!plan.options.replace) {
      state.problem = {LineProblem::Kind::undecodable, column, from + read,
                       static_cast<unsigned char>(field[read])};
      return SIZE_MAX;
    }
    std::memcpy(out + written, kReplacementCharacter.data(), kReplacementCharacter.size());
    written += kReplacementCharacter.size();
    ++state.replaced;
    ++read;
  }
  return written;
}

}  // namespace

const char* cut_typed(const Plan& plan, const char* text, std::size_t size, LineState& state) {
  TextScratch& scratch = state.scratch;
  const std::size_t count = plan.columns.size();
  scratch.bounds.resize(count);
  char* const out = scratch_text(scratch, plan.typed_bytes);
  const Encoding* const encoding = plan.options.encoding;
  const bool ebcdic = encoding != nullptr && encoding->ebcdic;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Column::Bounds bounds = plan.columns[i].bounds(size);
    const std::string_view field(text + bounds.begin, bounds.end - bounds.begin);
    const FieldType& type = plan.field_types[i];
    const std::size_t begin = at;
    if (type.kind != FieldKind::text) {
      const NumberText number = write_number(type, ebcdic, field, out + at);
      if (number.fault == NumberFault::none) {
        at += number.size;
      } else if (plan.options.replace) {
        ++state.emptied;
      } else {
        const unsigned char byte =
            number.at < field.size() ? static_cast<unsigned char>(field[number.at]) : 0;
        state.problem = {LineProblem::Kind::bad_number, i, plan.columns[i].start + number.at, byte};
        state.problem_detail = number_fault_message(type, ebcdic, field, number);
        return nullptr;
      }
    } else if (encoding == nullptr) {
      // Without an encoding bytes are copied as they are (a call refuses a copybook that holds
      // text without one: check_layout() in convert/call.h).
      std::memcpy(out + at, field.data(), field.size());
      at += field.size();
    } else if (!encoding->utf8()) {
      const std::size_t written =
          decode_text(plan, *encoding->code_page, field, bounds.begin, i, out + at, state);
      if (written == SIZE_MAX) return nullptr;
      at += written;
    } else if (const LineProblem problem = utf8_field_problem(text, size, bounds, i);
               problem.kind == LineProblem::Kind::none) {
      std::memcpy(out + at, field.data(), field.size());
      at += field.size();
    } else if (plan.options.replace) {
      at += copy_utf8_replacing(field, out + at, &state.replaced);
    } else {
      state.problem = problem;
      return nullptr;
    }
    scratch.bounds[i] = {begin, at};
  }
  return out;
}

}  // namespace flat
