// Arbitrary bytes as a number field of a type that the first bytes pick: the decoders must write
// what the reference model of tests/reference/numbers.h writes, or fail at the same byte for the
// same reason, writing nothing but the text, and never wider than the type's width.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/numbers.h"
#include "fuzz/fuzz_support.h"
#include "reference/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace flat;
  fuzz::InputReader input(data, size);
  FieldType type;
  const std::uint8_t kind = input.byte();
  type.kind = kind % 3 == 0   ? FieldKind::zoned
              : kind % 3 == 1 ? FieldKind::packed
                              : FieldKind::binary;
  type.digits = static_cast<std::uint8_t>(1 + input.byte() % kMaxDigits);
  type.scale = static_cast<std::uint8_t>(input.byte() % (type.digits + 1));
  const std::uint8_t flags = input.byte();
  type.is_signed = (flags & 1) != 0;
  const bool ebcdic = (flags & 2) != 0;
  if (type.kind == FieldKind::zoned && type.is_signed) {
    type.sign_leading = (flags & 4) != 0;
    type.sign_separate = (flags & 8) != 0;
  }
  if (type.kind == FieldKind::zoned && !type.is_signed) type.blank_when_zero = (flags & 16) != 0;
  if (type.kind == FieldKind::binary) type.full_range = (flags & 32) != 0;
  type.size = number_size(type.kind, type.digits, type.sign_separate);
  const std::string field = input.rest();

  char out[kMostNumberText + 8];
  std::memset(out, '\xA5', sizeof out);
  const NumberText got = write_number(type, ebcdic, field, out);
  for (std::size_t i = got.size; i < sizeof out; ++i)
    if (out[i] != '\xA5') fuzz::fail("written past the text at " + std::to_string(i));
  const reference::Number want = reference::number(type, ebcdic, field);
  const std::string what = "bytes " + reference::hex_digits(field);
  if (got.fault != want.fault)
    fuzz::fail(what + ": fault " + std::to_string(static_cast<int>(got.fault)) + " instead of " +
               std::to_string(static_cast<int>(want.fault)));
  if (got.fault != NumberFault::none) {
    if (got.at != want.at)
      fuzz::fail(what + ": at " + std::to_string(got.at) + " instead of " +
                 std::to_string(want.at));
    if (number_fault_message(type, ebcdic, field, got).empty()) fuzz::fail(what + ": no message");
    return 0;
  }
  if (got.size > text_width(type)) fuzz::fail(what + ": wider than the type's width");
  fuzz::check_same(std::string_view(out, got.size), want.text, what);
  return 0;
}
