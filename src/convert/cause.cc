#include "convert/cause.h"

#include <climits>
#include <cstddef>

namespace flat {

// One layout on every ABI: eight ints, then the three counts at offsets that are multiples of 8
// whatever the alignment of a 64-bit integer (4 on SysV i386, 8 on MSVC and x86-64), no padding.
static_assert(sizeof(int) == 4 && sizeof(unsigned long long) == 8);
static_assert(offsetof(flatcsv_cause, warning_system_error) == 28);
static_assert(offsetof(flatcsv_cause, line) == 32);
static_assert(offsetof(flatcsv_cause, offset) == 40);
static_assert(offsetof(flatcsv_cause, replaced) == 48);
static_assert(sizeof(flatcsv_cause) == 56);

int cause_code(Status::Code code) {
  using Code = Status::Code;
  switch (code) {
    case Code::ok:
      return FLATCSV_OK;
    case Code::null_argument:
      return FLATCSV_NULL_ARGUMENT;
    case Code::bad_options:
      return FLATCSV_BAD_OPTIONS;
    case Code::open_failed:
      return FLATCSV_OPEN_FAILED;
    case Code::read_failed:
      return FLATCSV_READ_FAILED;
    case Code::write_failed:
      return FLATCSV_WRITE_FAILED;
    case Code::same_file:
      return FLATCSV_SAME_FILE;
    case Code::too_many_columns:
      return FLATCSV_TOO_MANY_COLUMNS;
    case Code::bad_section:
      return FLATCSV_BAD_SECTION;
    case Code::undecodable:
      return FLATCSV_UNDECODABLE;
    case Code::cut_character:
      return FLATCSV_CUT_CHARACTER;
    case Code::out_of_memory:
      return FLATCSV_OUT_OF_MEMORY;
    case Code::name_not_utf8:
      return FLATCSV_NAME_NOT_UTF8;
    case Code::write_refused:
      return FLATCSV_WRITE_REFUSED;
    case Code::stream_finished:
      return FLATCSV_STREAM_FINISHED;
    case Code::bad_layout:
      return FLATCSV_BAD_LAYOUT;
    case Code::bad_number:
      return FLATCSV_BAD_NUMBER;
    case Code::bad_record_word:
      return FLATCSV_BAD_RECORD_WORD;
    case Code::internal_error:
      break;
  }
  return FLATCSV_INTERNAL_ERROR;
}

int cause_file(FileRole file) {
  switch (file) {
    case FileRole::none:
      break;
    case FileRole::layout:
      return FLATCSV_FILE_LAYOUT;
    case FileRole::data:
      return FLATCSV_FILE_DATA;
    case FileRole::output:
      return FLATCSV_FILE_OUTPUT;
    case FileRole::schema:
      return FLATCSV_FILE_SCHEMA;
  }
  return FLATCSV_FILE_NONE;
}

flatcsv_cause cause_of(const Status& status) {
  flatcsv_cause cause{};
  cause.code = cause_code(status.code());
  cause.file = cause_file(status.file());
  cause.system_error = status.system_error();
  cause.other_file = cause_file(status.other());
  if (status.code() == Status::Code::write_refused)
    cause.system_error = static_cast<int>(status.count());
  switch (status.code()) {
    case Status::Code::undecodable:
    case Status::Code::cut_character:
    case Status::Code::bad_number:
      cause.column = status.column() > static_cast<std::size_t>(INT_MAX)
                         ? INT_MAX
                         : static_cast<int>(status.column());
      cause.offset = status.offset();
      [[fallthrough]];
    case Status::Code::too_many_columns:
    case Status::Code::name_not_utf8:
    case Status::Code::bad_layout:
      cause.line = static_cast<unsigned long long>(status.count());
      break;
    case Status::Code::bad_record_word:
      cause.line = static_cast<unsigned long long>(status.count());
      cause.offset = status.offset();
      break;
    default:
      break;
  }
  return cause;
}

flatcsv_cause cause_of(const Outcome& outcome) {
  flatcsv_cause cause = cause_of(outcome.status);
  const Status& schema = outcome.schema_warning;
  cause.warning = cause_code(schema.code());
  cause.warning_file = cause_file(schema.file());
  cause.warning_system_error = schema.system_error();
  // The one count of what the warning says was written in place of bad bytes.
  cause.replaced = outcome.replaced + outcome.emptied;
  return cause;
}

}  // namespace flat
