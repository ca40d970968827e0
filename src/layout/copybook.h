// A COBOL copybook as the layout of a file's records: read_copybook() reads the data division
// entries of a copybook's text and resolves one record into the fields that are converted, in
// order, each with its name, its offset and size in the record and its type.
//
// What is read:
// - Level numbers 01 to 49, groups and elementary items; 88-level condition names and their
//   VALUE lists are skipped. Entries before the first 01 (a copybook meant to be copied under an
//   01 of the program's) make a record of their own, without a name.
// - PIC or PICTURE [IS] with X, A and 9 (text), or S, 9 and V (a number of at most 18 digits),
//   with repeat counts: X(20), S9(7)V99.
// - USAGE [IS] DISPLAY, COMP, COMPUTATIONAL, COMP-4, BINARY, COMP-5, COMP-3, PACKED-DECIMAL (and
//   their COMPUTATIONAL-n spellings), with or without the word USAGE, before or after the PIC,
//   on the item or on a group for all of its items. Binary numbers take 2 bytes for 1 to 4
//   digits, 4 for 5 to 9 and 8 for 10 to 18, as IBM's compilers lay them out.
// - [SIGN [IS]] LEADING|TRAILING [SEPARATE [CHARACTER]], on signed zoned numbers (or a group).
// - OCCURS n [TIMES], nested, with any ASCENDING/DESCENDING KEY and INDEXED BY phrases (which
//   change nothing): each occurrence is a column of its own, NAME_1, NAME_2, ..., and NAME_1_1
//   and on within nested tables; a group's OCCURS repeats all of its fields.
// - REDEFINES: the first definition of the bytes is converted; each redefining item is skipped
//   and listed with its range (the area takes the largest of them).
// - FILLER, or an entry without a name: skipped and listed with its range. The named items of a
//   FILLER group are converted.
// - VALUE clauses, JUSTIFIED, EXTERNAL and GLOBAL change nothing and are skipped, as are the
//   listing directives EJECT and SKIP1 to SKIP3. BLANK WHEN ZERO marks a zoned number whose
//   blanks read as zero. An entry may go on over any number of lines, up to its period (the last
//   entry's may be missing).
// - SYNC: a binary item is converted only where it already lies on a multiple of its size from
//   the record's start, in every occurrence; elsewhere a compiler would add slack bytes before
//   it, whose number depends on the compiler, and the copybook is refused (the fix is to write
//   the slack as FILLER and drop the SYNC). Other items are not aligned by SYNC.
// - Several 01 records: the first is resolved, or the one that the options name. A level-77
//   item is a record of its own, resolved where it is named (or where there is no other).
// Anything else is an error that names the copybook's line and the clause: OCCURS ... DEPENDING
// ON, COMP-1 and COMP-2, P in a picture, level 66 (RENAMES), edited pictures, COPY statements.
// Errors of syntax stop the reading wherever they are; a clause that is not read stops it only
// in the record that is resolved.
//
// The text's form: fixed (columns 1 to 6 a sequence area, column 7 the indicator: '*' and '/'
// comment lines, 'D' debugging lines, also skipped, '-' a continuation of the line before it;
// the text in columns 8 to 72, anything after it ignored), or free (a line's text from column 1
// on, a comment line starting with '*', no continuation). Automatic: fixed, unless a line that
// holds text cannot be one of fixed form, by a character in column 7 that no indicator is or by
// words in columns 1 to 6, where a sequence number has none (as where the text starts at column
// 1: "01 CUSTOMER-REC."); and where the copybook cannot be read in that form but can in the
// other, the other (its error is that of the first form). A "*>" outside a literal begins a
// comment to the end of the line in either form. Tabs advance to the next multiple of 8 columns;
// lines end with LF or CR LF; a UTF-8 byte order mark at the start is skipped, and a Ctrl-Z ends
// the text.
//
// Names: the COBOL name as written, hyphens kept, with the numbers of its occurrences. Names
// are compared without regard to ASCII letter case. Where two columns' names are the same, each
// is qualified by the names of its enclosing groups (the record's too), the nearest first, as
// few as tell them apart: CURRENT.AMOUNT and PREVIOUS.AMOUNT, or TOTALS.CURRENT.AMOUNT where
// CURRENT alone does not ('.' is in no COBOL name). Columns that their groups cannot tell apart
// either take #2, #3, ... after the name, in the order of the record.
#ifndef FLATCSV_LAYOUT_COPYBOOK_H_
#define FLATCSV_LAYOUT_COPYBOOK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/field_type.h"

namespace flat {

// The most bytes of a copybook that are read: far more than the longest copybook that holds
// kMostCopybookColumns fields, so that a data file given as the copybook by mistake is refused
// before it is read into memory.
inline constexpr std::uint64_t kMostCopybookBytes = std::uint64_t{16} << 20;

// The most columns and listed ranges that a record may resolve into, and its most bytes.
inline constexpr std::size_t kMostCopybookColumns = 16384;
inline constexpr std::uint64_t kMostRecordLength = 0x7FFFFFFF;

struct CopybookField {
  std::string name;          // the column's name, unique in the record
  std::uint32_t offset = 0;  // the field's first byte in the record
  FieldType type;            // its size in bytes, and how they hold its value
  std::uint32_t width = 0;   // the most characters of its value as text: text_width(type)
  std::uint32_t line = 0;    // the copybook's line of its entry
};

// Bytes of the record that no field converts.
struct SkippedRange {
  std::string name;       // the redefining item (with the numbers of its occurrences), or
                          // FILLER
  std::string redefined;  // the name of the item that it redefines (empty for FILLER)
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t line = 0;
};

enum class CopybookForm : std::uint8_t { automatic, fixed, free };

struct CopybookOptions {
  CopybookForm form = CopybookForm::automatic;
  std::string_view record;  // the 01 record to resolve, by name; empty: the first
};

struct CopybookLayout {
  std::string record;  // the resolved record's name (empty for the items before any 01)
  CopybookForm form = CopybookForm::fixed;  // the form that the text was read in
  std::uint32_t record_length = 0;
  std::vector<CopybookField> fields;
  std::vector<SkippedRange> redefines;
  std::vector<SkippedRange> fillers;
};

struct CopybookError {
  std::uint32_t line = 0;  // the copybook's line, counted from 1; 0 for the copybook as a whole
  std::string what;        // empty: no error

  bool failed() const { return !what.empty(); }
  // "line 12: OCCURS ... DEPENDING ON is not read: ..." (without the line for line 0).
  std::string message() const;
};

// Reads the copybook `text` and resolves one of its records into `*layout`, as above. Returns
// the error that stopped it (failed() false on success; `*layout` is then complete); a text of
// more than kMostCopybookBytes is refused whole (line 0).
CopybookError read_copybook(std::string_view text, const CopybookOptions& options,
                            CopybookLayout* layout);

}  // namespace flat

#endif  // FLATCSV_LAYOUT_COPYBOOK_H_
