// The copybook reader on a table of copybooks shaped as real ones are (sequence numbers and
// identification columns, comment lines, groups, nested OCCURS, REDEFINES, continuation lines,
// several records, free form), each resolved into its fields and skipped ranges, and on the
// copybooks that it must refuse, with the line and the clause.
#include "layout/copybook.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace flat {
namespace {

// A copybook in fixed form from its lines, each given as its indicator (column 7) followed by
// its text from column 8 on: the sequence numbers 000100, 000200, ... go in columns 1 to 6 and
// `tag` in columns 73 to 80, where a compiler ignores them.
std::string fixed_form(const std::vector<std::string>& lines, std::string_view tag = "",
                       std::string_view line_end = "\n") {
  std::string text;
  int number = 0;
  for (const std::string& line : lines) {
    std::string card = std::to_string(100 + 100 * number++);
    card.insert(0, 6 - card.size(), '0');
    card += line;
    if (!tag.empty()) {
      card.resize(72, ' ');
      card += tag;
    }
    text += card;
    text += line_end;
  }
  return text;
}

// A field's type the way a copybook spells it: "X(3)", "S9(5)V9(2) COMP-3", "S9(3) LEADING
// SEPARATE".
std::string spelled(const FieldType& type) {
  if (type.kind == FieldKind::text) return "X(" + std::to_string(type.size) + ")";
  std::string out = type.is_signed ? "S" : "";
  if (type.digits > type.scale) out += "9(" + std::to_string(type.digits - type.scale) + ")";
  if (type.scale > 0) out += "V9(" + std::to_string(type.scale) + ")";
  switch (type.kind) {
    case FieldKind::zoned:
      if (type.is_signed && (type.sign_leading || type.sign_separate))
        out += type.sign_leading ? " LEADING" : " TRAILING";
      if (type.sign_separate) out += " SEPARATE";
      if (type.blank_when_zero) out += " BLANK WHEN ZERO";
      break;
    case FieldKind::packed:
      out += " COMP-3";
      break;
    case FieldKind::binary:
      out += type.full_range ? " COMP-5" : " COMP";
      break;
    case FieldKind::text:
      break;
  }
  return out;
}

// A layout as lines to compare: "NAME offset size type width" for each field, then
// "REDEFINES NAME offset size OBJECT" and "FILLER offset size" for the skipped ranges, then
// "record NAME length".
std::vector<std::string> lines_of(const CopybookLayout& layout) {
  std::vector<std::string> lines;
  for (const CopybookField& field : layout.fields) {
    lines.push_back(field.name + " " + std::to_string(field.offset) + " " +
                    std::to_string(field.type.size) + " " + spelled(field.type) + " " +
                    std::to_string(field.width));
    EXPECT_EQ(field.width, text_width(field.type)) << field.name;
  }
  for (const SkippedRange& range : layout.redefines)
    lines.push_back("REDEFINES " + range.name + " " + std::to_string(range.offset) + " " +
                    std::to_string(range.size) + " " + range.redefined);
  for (const SkippedRange& range : layout.fillers)
    lines.push_back(range.name + " " + std::to_string(range.offset) + " " +
                    std::to_string(range.size));
  lines.push_back("record " + layout.record + " " + std::to_string(layout.record_length));
  return lines;
}

struct CopybookCase {
  const char* what;
  std::string text;
  std::vector<std::string> expected;
  std::string_view record = {};
  CopybookForm form = CopybookForm::automatic;
  CopybookForm read_as = CopybookForm::fixed;
};

std::vector<CopybookCase> copybook_cases() {
  return {
      {"a customer master record: sequence numbers, identification, comments, groups, 88s",
       fixed_form({"****************************************************************",
                   "*  CUSTOMER MASTER RECORD, LRECL=61", "/", " 01  CUSTOMER-RECORD.",
                   "     05  CUST-ID                 PIC 9(6).", "     05  CUST-NAME.",
                   "         10  FIRST-NAME          PIC X(15).",
                   "         10  LAST-NAME           PIC X(20).",
                   "     05  BALANCE                 PIC S9(7)V99 COMP-3.",
                   "     05  CREDIT-LIMIT            PIC S9(5)   USAGE IS COMP.",
                   "     05  STATUS-CODE             PIC X.",
                   "         88  ACTIVE              VALUE 'A'.",
                   "         88  CLOSED              VALUE 'C' 'X'.",
                   "     05  FILLER                  PIC X(10)."},
                  "CUSTREC1"),
       {"CUST-ID 0 6 9(6) 6", "FIRST-NAME 6 15 X(15) 15", "LAST-NAME 21 20 X(20) 20",
        "BALANCE 41 5 S9(7)V9(2) COMP-3 11", "CREDIT-LIMIT 46 4 S9(5) COMP 6",
        "STATUS-CODE 50 1 X(1) 1", "FILLER 51 10", "record CUSTOMER-RECORD 61"}},
      {"nested OCCURS: a group's OCCURS repeats its fields, an item's OCCURS within it",
       fixed_form({" 01  ORDER-REC.", "     05  ORDER-NO          PIC X(8).",
                   "     05  LINE-ITEM OCCURS 3 TIMES.", "         10  ITEM-CODE     PIC X(4).",
                   "         10  QTY           PIC S9(3) COMP-3.",
                   "         10  MONTHLY       PIC 9(2) OCCURS 2.",
                   "     05  TOTAL             PIC S9(9)V99 PACKED-DECIMAL."}),
       {"ORDER-NO 0 8 X(8) 8", "ITEM-CODE_1 8 4 X(4) 4", "QTY_1 12 2 S9(3) COMP-3 4",
        "MONTHLY_1_1 14 2 9(2) 2", "MONTHLY_1_2 16 2 9(2) 2", "ITEM-CODE_2 18 4 X(4) 4",
        "QTY_2 22 2 S9(3) COMP-3 4", "MONTHLY_2_1 24 2 9(2) 2", "MONTHLY_2_2 26 2 9(2) 2",
        "ITEM-CODE_3 28 4 X(4) 4", "QTY_3 32 2 S9(3) COMP-3 4", "MONTHLY_3_1 34 2 9(2) 2",
        "MONTHLY_3_2 36 2 9(2) 2", "TOTAL 38 6 S9(9)V9(2) COMP-3 13", "record ORDER-REC 44"}},
      {"OCCURS within OCCURS within OCCURS, with KEY and INDEXED BY phrases",
       fixed_form({" 01  YEARS.", "     05  YEAR OCCURS 2 ASCENDING KEY IS YR INDEXED BY Y-IX.",
                   "         10  YR            PIC 9(4).",
                   "         10  QUARTER OCCURS 2 TIMES INDEXED BY Q-IX Q-IX2.",
                   "             15  SALES     PIC S9(5) COMP-3 OCCURS 2."}),
       {"YR_1 0 4 9(4) 4", "SALES_1_1_1 4 3 S9(5) COMP-3 6", "SALES_1_1_2 7 3 S9(5) COMP-3 6",
        "SALES_1_2_1 10 3 S9(5) COMP-3 6", "SALES_1_2_2 13 3 S9(5) COMP-3 6", "YR_2 16 4 9(4) 4",
        "SALES_2_1_1 20 3 S9(5) COMP-3 6", "SALES_2_1_2 23 3 S9(5) COMP-3 6",
        "SALES_2_2_1 26 3 S9(5) COMP-3 6", "SALES_2_2_2 29 3 S9(5) COMP-3 6", "record YEARS 32"}},
      {"REDEFINES: the first definition is converted, the others listed",
       fixed_form(
           {" 01  PAYMENT.", "     05  PAY-TYPE          PIC X.",
            "     05  PAY-DETAIL        PIC X(12).", "     05  CARD-DETAIL REDEFINES PAY-DETAIL.",
            "         10  CARD-NO       PIC 9(8).", "         10  CARD-EXP      PIC 9(4).",
            "     05  BANK-DETAIL REDEFINES PAY-DETAIL.",
            "         10  BANK-ACCT     PIC 9(10) COMP-3.", "         10  FILLER        PIC X(6).",
            "     05  AMOUNT            PIC S9(5)V99 COMP-3."}),
       {"PAY-TYPE 0 1 X(1) 1", "PAY-DETAIL 1 12 X(12) 12", "AMOUNT 13 4 S9(5)V9(2) COMP-3 9",
        "REDEFINES CARD-DETAIL 1 12 PAY-DETAIL", "REDEFINES BANK-DETAIL 1 12 PAY-DETAIL",
        "record PAYMENT 17"}},
      {"a redefining item larger than the item it redefines takes the area's bytes",
       fixed_form({" 01  R.", "     05  SHORT-CODE        PIC X(2).",
                   "     05  LONG-CODE REDEFINES SHORT-CODE PIC X(4).",
                   "     05  AFTER             PIC X.", "     05  TABLE-OF OCCURS 2.",
                   "         10  CELL          PIC X(2).",
                   "         10  CELL-NUM REDEFINES CELL PIC 9(2)."}),
       {"SHORT-CODE 0 2 X(2) 2", "AFTER 4 1 X(1) 1", "CELL_1 5 2 X(2) 2", "CELL_2 7 2 X(2) 2",
        "REDEFINES LONG-CODE 0 4 SHORT-CODE", "REDEFINES CELL-NUM_1 5 2 CELL",
        "REDEFINES CELL-NUM_2 7 2 CELL", "record R 9"}},
      {"continuation lines: a word and a literal holding a period; an entry over two lines",
       fixed_form({" 01  CONT-REC.", "     05  LONG-DESCRIPTION-FIE",
                   "-        LD                PIC X(30) VALUE 'THIS IS A LONG LITERAL THAT",
                   "-    'GOES ON. AND ON'.", "     05  NEXT-FIELD        PIC", "         9(3).",
                   "     05  LAST-ONE          PIC X(2) VALUE 'IT''S'."}),
       {"LONG-DESCRIPTION-FIELD 0 30 X(30) 30", "NEXT-FIELD 30 3 9(3) 3", "LAST-ONE 33 2 X(2) 2",
        "record CONT-REC 35"}},
      {"VALUE clauses of every kind, 88 lists over several lines, literals with periods",
       fixed_form({" 01  CODES.", "     05  CODE-A  PIC X(2) VALUE 'A.'.",
                   "         88  VALID-CODES VALUE 'A1' 'A2'",
                   "                               'B1' THRU 'B9'",
                   "                               \"C.\" THROUGH 'C9'.",
                   "     05  NUM     PIC S9(3) VALUE -12.",
                   "     05  RATE    PIC 9V9(4) VALUE 1.0625 COMP-3.",
                   "     05  HEX     PIC X VALUE X'00'.", "     05  BLANKS  PIC X(3) VALUE SPACES.",
                   "     05  STARS   PIC X(3) VALUE ALL '*'.",
                   "         88  NONE VALUES ARE ZERO, LOW-VALUES; SPACE."}),
       {"CODE-A 0 2 X(2) 2", "NUM 2 3 S9(3) 4", "RATE 5 3 9(1)V9(4) COMP-3 6", "HEX 8 1 X(1) 1",
        "BLANKS 9 3 X(3) 3", "STARS 12 3 X(3) 3", "record CODES 15"}},
      {"signs, usages before and after the PIC, and the clauses that change nothing",
       fixed_form({" 01  SIGNS.", "     05  A  PIC S9(3) SIGN LEADING.",
                   "     05  B  PIC S9(3) SIGN IS TRAILING SEPARATE CHARACTER.",
                   "     05  C  PIC S9(3) LEADING SEPARATE.", "     05  D  PIC S9(3).",
                   "     05  E  PIC 9(3)V99 BLANK WHEN ZERO.",
                   "     05  F  PIC X(3) JUSTIFIED RIGHT.", "     05  G  PIC S9(4) COMP SYNC.",
                   "     05  H  COMP-3 PIC S9(3).", "     05  I  USAGE COMP-5 PIC 9(9).",
                   "     05  J  PICTURE IS S9(18) BINARY.",
                   "     05  K  PIC s9(2)v9 computational-3.", "     05  L  PIC AAXX.",
                   "     05  M  PIC X(2)9(2)."}),
       {"A 0 3 S9(3) LEADING 4", "B 3 4 S9(3) TRAILING SEPARATE 4",
        "C 7 4 S9(3) LEADING SEPARATE 4", "D 11 3 S9(3) 4", "E 14 5 9(3)V9(2) BLANK WHEN ZERO 6",
        "F 19 3 X(3) 3", "G 22 2 S9(4) COMP 5", "H 24 2 S9(3) COMP-3 4", "I 26 4 9(9) COMP-5 10",
        "J 30 8 S9(18) COMP 19", "K 38 2 S9(2)V9(1) COMP-3 5", "L 40 4 X(4) 4", "M 44 4 X(4) 4",
        "record SIGNS 48"}},
      {"a group's USAGE and SIGN reach its items",
       fixed_form({" 01  AMOUNTS.", "     05  PACKED-GROUP COMP-3.", "         10  P1  PIC S9(5).",
                   "         10  P2  PIC S9(3)V99.", "     05  SIGNED-GROUP SIGN LEADING SEPARATE.",
                   "         10  Z1  PIC S9(3).", "         10  Z2  PIC 9(3).",
                   "         10  Z3  PIC S9(3) COMP."}),
       {"P1 0 3 S9(5) COMP-3 6", "P2 3 3 S9(3)V9(2) COMP-3 7", "Z1 6 4 S9(3) LEADING SEPARATE 4",
        "Z2 10 3 9(3) 3", "Z3 13 2 S9(3) COMP 4", "record AMOUNTS 15"}},
      {"several records: the first is resolved",
       fixed_form({" 01  HEADER-REC.", "     05  REC-TYPE   PIC X.",
                   "     05  RUN-DATE   PIC 9(8).", " 01  DETAIL-REC.",
                   "     05  REC-TYPE   PIC X.", "     05  AMOUNT     PIC S9(7)V99 COMP-3."}),
       {"REC-TYPE 0 1 X(1) 1", "RUN-DATE 1 8 9(8) 8", "record HEADER-REC 9"}},
      {"several records: the one asked for, in any letter case",
       fixed_form({" 01  HEADER-REC.", "     05  REC-TYPE   PIC X.",
                   "     05  RUN-DATE   PIC 9(8).", " 01  DETAIL-REC.",
                   "     05  REC-TYPE   PIC X.", "     05  AMOUNT     PIC S9(7)V99 COMP-3."}),
       {"REC-TYPE 0 1 X(1) 1", "AMOUNT 1 5 S9(7)V9(2) COMP-3 11", "record DETAIL-REC 6"},
       "detail-rec"},
      {"records that redefine one another, and level-77 items, are records of their own",
       fixed_form({" 77  COUNTER          PIC 9(4) COMP.", " 01  REC-A.",
                   "     05  A-CODE       PIC X(4).", " 01  REC-B REDEFINES REC-A.",
                   "     05  B-NUMBER     PIC 9(4)."}),
       {"B-NUMBER 0 4 9(4) 4", "record REC-B 4"},
       "REC-B"},
      {"a level-77 item before the first record is not it",
       fixed_form({" 77  COUNTER          PIC 9(4) COMP.", " 01  REC-A.",
                   "     05  A-CODE       PIC X(4)."}),
       {"A-CODE 0 4 X(4) 4", "record REC-A 4"}},
      {"a level-77 item when it is named",
       fixed_form({" 77  COUNTER          PIC 9(4) COMP.", " 01  REC-A.",
                   "     05  A-CODE       PIC X(4)."}),
       {"COUNTER 0 2 9(4) COMP 4", "record COUNTER 2"},
       "counter"},
      {"a record that is one elementary item",
       fixed_form({" 01  WHOLE-LINE PIC X(80).", " 01  OTHER PIC X."}),
       {"WHOLE-LINE 0 80 X(80) 80", "record WHOLE-LINE 80"}},
      {"a copybook of the items under a program's 01, without one of its own",
       fixed_form({"     05  A   PIC X(2).", "     05  B.", "         10  C   PIC 9(3)."}),
       {"A 0 2 X(2) 2", "C 2 3 9(3) 3", "record  5"}},
      {"FILLER, entries without a name, and the named items of a FILLER group",
       fixed_form({" 01  F.", "     05  FILLER      PIC X(2).", "     05              PIC X(3).",
                   "     05  FILLER.", "         10  INSIDE  PIC X.",
                   "         10  FILLER  PIC X(4).", "     05  FILLER OCCURS 2 PIC X."}),
       {"INSIDE 5 1 X(1) 1", "FILLER 0 2", "FILLER 2 3", "FILLER 6 4", "FILLER 10 1", "FILLER 11 1",
        "record F 12"}},
      {"names that clash are qualified by their groups, as few as tell them apart",
       fixed_form({" 01  TOTALS.", "     05  CURRENT.", "         10  AMOUNT   PIC S9(5) COMP-3.",
                   "         10  ITEMS    PIC 9(3).", "     05  PREVIOUS.",
                   "         10  Amount   PIC S9(5) COMP-3.", "         10  ITEMS    PIC 9(3).",
                   "     05  AMOUNT       PIC X.", "     05  SAME         PIC X.",
                   "     05  SAME         PIC X.", "     05  ROW OCCURS 2.",
                   "         10  CELL     PIC X.", "     05  CELL_1       PIC X."}),
       {"CURRENT.AMOUNT 0 3 S9(5) COMP-3 6", "CURRENT.ITEMS 3 3 9(3) 3",
        "PREVIOUS.Amount 6 3 S9(5) COMP-3 6", "PREVIOUS.ITEMS 9 3 9(3) 3",
        "TOTALS.AMOUNT 12 1 X(1) 1", "SAME 13 1 X(1) 1", "SAME#2 14 1 X(1) 1",
        "ROW.CELL_1 15 1 X(1) 1", "CELL_2 16 1 X(1) 1", "TOTALS.CELL_1 17 1 X(1) 1",
        "record TOTALS 18"}},
      {"free form: text from column 1, comments by '*' and '*>'",
       "01 EMPLOYEE.\n"
       "   05 EMP-ID        PIC 9(5).\n"
       "* a comment line\n"
       "   05 EMP-NAME      PIC X(20).\n"
       "   05 SALARY        PIC S9(7)V99 COMP-3. *> the yearly salary\n"
       "   05 DEPT          PIC X(4).\n",
       {"EMP-ID 0 5 9(5) 5", "EMP-NAME 5 20 X(20) 20", "SALARY 25 5 S9(7)V9(2) COMP-3 11",
        "DEPT 30 4 X(4) 4", "record EMPLOYEE 34"},
       {},
       CopybookForm::automatic,
       CopybookForm::free},
      {"free form when asked for, though the lines look like fixed form",
       "      01 R.\n      05 A PIC X(100).\n",
       {"A 0 100 X(100) 100", "record R 100"},
       {},
       CopybookForm::free,
       CopybookForm::free},
      {"fixed form without sequence numbers, tabs, CR LF, a byte order mark and a Ctrl-Z",
       "\xEF\xBB\xBF       01  TAB-REC.\r\n\t   05  A\tPIC X(3).\r\n      *\tcomment\r\n"
       "\t   05  B\tPIC S9(4) COMP.\r\n\x1a"
       "garbage after the end",
       {"A 0 3 X(3) 3", "B 3 2 S9(4) COMP 5", "record TAB-REC 5"}},
      {"listing directives, debugging lines, periods alone and a last entry without one",
       fixed_form({"     EJECT", " 01  R.", "     SKIP1", "D    05  DEBUG-ONLY  PIC X(9).",
                   "     05  A  PIC X.", " .", "     05  B  PIC 9"}),
       {"A 0 1 X(1) 1", "B 1 1 9(1) 1", "record R 2"}},
      {"levels that go back to a level between two open ones",
       fixed_form({" 01  R.", "     05  G.", "         10  A  PIC X.", "       07  B    PIC X.",
                   "     05  C      PIC X."}),
       {"A 0 1 X(1) 1", "B 1 1 X(1) 1", "C 2 1 X(1) 1", "record R 3"}},
      {"a clause that is not read, in a record that is not resolved",
       fixed_form({" 01  FLOATS.", "     05  F  COMP-2.", "     66  G  RENAMES F.", " 01  PLAIN.",
                   "     05  P  PIC X(3)."}),
       {"P 0 3 X(3) 3", "record PLAIN 3"},
       "PLAIN"},
      {"SYNC on binary items that lie on a multiple of their size, in every occurrence",
       fixed_form({" 01  R.", "     05  H  PIC S9(9) COMP SYNC.", "     05  T OCCURS 2.",
                   "         10  W  PIC S9(9) COMP SYNCHRONIZED LEFT.",
                   "         10  D  PIC S9(18) COMP-5 SYNC.", "         10  X  PIC X(4) SYNC."}),
       {"H 0 4 S9(9) COMP 10", "W_1 4 4 S9(9) COMP 10", "D_1 8 8 S9(18) COMP-5 20",
        "X_1 16 4 X(4) 4", "W_2 20 4 S9(9) COMP 10", "D_2 24 8 S9(18) COMP-5 20", "X_2 32 4 X(4) 4",
        "record R 36"}},
  };
}

TEST(Copybook, ResolvesEachCopybook) {
  for (const CopybookCase& c : copybook_cases()) {
    SCOPED_TRACE(c.what);
    CopybookLayout layout;
    const CopybookError error = read_copybook(c.text, {c.form, c.record}, &layout);
    ASSERT_FALSE(error.failed()) << error.message();
    EXPECT_EQ(lines_of(layout), c.expected);
    EXPECT_EQ(layout.form, c.read_as);
  }
}

TEST(Copybook, NamesTheLinesOfItsFields) {
  const std::string text = fixed_form(
      {"* header", " 01  R.", "     05  A  PIC X.", "", "     05  B", "         PIC X(2)."});
  CopybookLayout layout;
  ASSERT_FALSE(read_copybook(text, {}, &layout).failed());
  ASSERT_EQ(layout.fields.size(), 2u);
  EXPECT_EQ(layout.fields[0].line, 3u);
  EXPECT_EQ(layout.fields[1].line, 5u);
}

struct RefusedCase {
  const char* what;
  std::string text;
  std::string message;  // the whole message, line first
  std::string_view record = {};
  CopybookForm form = CopybookForm::automatic;
};

std::vector<RefusedCase> refused_cases() {
  const auto in_record = [](std::vector<std::string> items) {
    items.insert(items.begin(), " 01  R.");
    return fixed_form(items);
  };
  return {
      {"OCCURS ... TO ... DEPENDING ON",
       in_record({"     05  N  PIC 9(2).", "     05  T  OCCURS 1 TO 10 TIMES DEPENDING ON N",
                  "            PIC X."}),
       "line 3: OCCURS ... TO ... DEPENDING ON is not read: its records' lengths vary with the "
       "data"},
      {"OCCURS ... DEPENDING ON", in_record({"     05  T  OCCURS 10 DEPENDING ON N PIC X."}),
       "line 2: OCCURS ... DEPENDING ON is not read: its records' lengths vary with the data"},
      {"COMP-1", in_record({"     05  F  COMP-1."}),
       "line 2: USAGE COMP-1 (floating point) is not read"},
      {"COMP-2 after a PIC-less group",
       in_record({"     05  G.", "       10  F  USAGE IS COMP-2."}),
       "line 3: USAGE COMP-2 (floating point) is not read"},
      {"P scaling", in_record({"     05  A  PIC 9(3)PP."}),
       "line 2: PIC 9(3)PP: P (decimal scaling) is not read"},
      {"level 66", in_record({"     05  A  PIC X.", "     66  B  RENAMES A."}),
       "line 3: level 66 (RENAMES) is not read: give the renamed items as a REDEFINES instead"},
      {"an edited picture", in_record({"     05  A  PIC ZZ9.99."}),
       "line 2: PIC ZZ9.99: the symbol 'Z' is not read (edited pictures are not, only X, A, 9, "
       "S and V)"},
      {"national text", in_record({"     05  A  PIC N(4)."}),
       "line 2: PIC N(4): N (national or DBCS text) is not read"},
      {"19 digits", in_record({"     05  A  PIC S9(19) COMP-3."}),
       "line 2: PIC S9(19): more than 18 digits are not read"},
      {"a period missing", in_record({"     05  A  PIC X", "     05  B  PIC X."}),
       "line 3: '05' is no clause of a data entry that is read (is the entry's period missing "
       "before it?)"},
      {"a clause that is not read", in_record({"     05  A  PIC X(8) DATE FORMAT YYYYMMDD."}),
       "line 2: 'DATE' is no clause of a data entry that is read"},
      {"SYNC where a compiler adds slack bytes",
       in_record({"     05  A  PIC X.", "     05  B  PIC S9(4) COMP SYNC."}),
       "line 3: SYNC on B, at offset 1, which is no multiple of its 2 bytes: a compiler adds "
       "slack bytes before it, as many as it decides; write them as FILLER and drop the SYNC"},
      {"SYNC in the second occurrence only",
       in_record({"     05  T OCCURS 2.", "         10  B  PIC S9(9) COMP SYNC.",
                  "         10  C  PIC X."}),
       "line 3: SYNC on B_2, at offset 5, which is no multiple of its 4 bytes: a compiler adds "
       "slack bytes before it, as many as it decides; write them as FILLER and drop the SYNC"},
      {"REDEFINES of an item that is not just before it",
       in_record({"     05  A  PIC X.", "     05  B  PIC X.", "     05  C  REDEFINES A PIC X."}),
       "line 4: REDEFINES A: the item before it at its level is B"},
      {"REDEFINES first at its level", in_record({"     05  C  REDEFINES A PIC X."}),
       "line 2: REDEFINES A: no item comes before it at its level"},
      {"a record that is not there", fixed_form({" 01  A  PIC X.", " 01  B  PIC X."}),
       "the copybook holds no record named NOPE; its records: A, B", "NOPE"},
      {"no entries", fixed_form({"* nothing but a comment"}), "the copybook holds no data entries"},
      {"an empty copybook", "", "the copybook holds no data entries"},
      {"a literal not closed in free form",
       "01 R.\n  05 A PIC X VALUE 'AB.\n",
       "line 2: a literal is not closed",
       {},
       CopybookForm::free},
      {"a literal not closed in fixed form",
       in_record({"     05  A  PIC X VALUE 'AB.", "     05  B  PIC X."}),
       "line 2: a literal is not closed"},
      {"a continuation of a literal without a quote",
       in_record({"     05  A  PIC X(40) VALUE 'A LITERAL THAT GOES ON", "-          AND ON'."}),
       "line 3: the line goes on with a literal, and so must start with a quote"},
      {"a copybook in EBCDIC",
       "\xF0\xF1\x40\xD9\xC5\xC3\x4B\x25",
       "line 1: byte 0xF0 is no character of a COBOL word (is the copybook in EBCDIC, or another "
       "encoding than ASCII?)",
       {},
       CopybookForm::free},
      {"a PIC with subordinate items", in_record({"     05  A  PIC X.", "         10  B  PIC X."}),
       "line 3: A has a PIC, and so no subordinate items"},
      {"an item with neither", in_record({"     05  A."}),
       "line 2: A has neither a PIC nor subordinate items"},
      {"COPY", fixed_form({"     COPY CUSTREC."}),
       "line 1: COPY statements are not read: give the copybook with the text that they bring "
       "in its place"},
      {"a character in column 7 of fixed form",
       "000100X01  R.\n",
       "line 1: column 7 holds 'X', which is no indicator of fixed form (' ', '*', '/', '-' or "
       "'D')",
       {},
       CopybookForm::fixed},
      {"more columns than a record may have",
       in_record(
           {"     05  G OCCURS 200.", "         10  H OCCURS 100.", "             15  X  PIC X."}),
       "the record resolves into more than 16384 columns and skipped ranges"},
      {"a record too long", in_record({"     05  X  PIC X(99999) OCCURS 99999."}),
       "line 2: the record would be longer than 2147483647 bytes"},
      {"OCCURS on a record", fixed_form({" 01  R OCCURS 2.", "     05  A  PIC X."}),
       "line 1: OCCURS on the level-1 item R"},
      {"a level number out of range", in_record({"     50  A  PIC X."}),
       "line 2: level number 50 is none of 01 to 49, 66, 77 and 88"},
      {"SIGN on an unsigned number", in_record({"     05  A  PIC 9(3) SIGN LEADING."}),
       "line 2: A: SIGN belongs to signed DISPLAY numbers, not to DISPLAY PIC 9(3)"},
      {"SIGN on a packed number", in_record({"     05  A  PIC S9(3) COMP-3 LEADING."}),
       "line 2: A: SIGN belongs to signed DISPLAY numbers, not to COMP-3 PIC S9(3)"},
      {"a packed usage on text", in_record({"     05  A  PIC X(3) COMP-3."}),
       "line 2: A: USAGE COMP-3 with the text PIC X(3)"},
      {"BLANK WHEN ZERO on a signed number", in_record({"     05  A  PIC S9(3) BLANK WHEN ZERO."}),
       "line 2: A: BLANK WHEN ZERO belongs to unsigned DISPLAY numbers, not to DISPLAY PIC S9(3)"},
      {"S inside a picture", in_record({"     05  A  PIC 9S9."}),
       "line 2: PIC 9S9: S may only begin the picture"},
      {"S with text", in_record({"     05  A  PIC SX(3)."}),
       "line 2: PIC SX(3): S and V belong to numbers, not to text"},
      {"a repeat count that is no number", in_record({"     05  A  PIC X(A)."}),
       "line 2: PIC X(A): a repeat count is no number in ( )"},
      {"two USAGEs", in_record({"     05  A  PIC S9(3) COMP COMP-3."}),
       "line 2: a second USAGE, COMP-3"},
      {"a data name that is none", in_record({"     05  A+B  PIC X."}),
       "line 2: 'A+B' is no data name"},
      {"an item under a 77", fixed_form({" 77  COUNTER  PIC 9(3).", "     05  A  PIC X."}),
       "line 2: level 5 after the level-77 item COUNTER, which has no subordinate items"},
      {"a continuation line first", fixed_form({"-    PIC X."}),
       "line 1: a continuation line ('-' in column 7) with no line before it"},
      {"a literal where a clause goes", in_record({"     05  A  PIC X 'A'."}),
       "line 2: a literal where a clause should be"},
  };
}

TEST(Copybook, RefusesWithTheLineAndTheClause) {
  for (const RefusedCase& c : refused_cases()) {
    SCOPED_TRACE(c.what);
    CopybookLayout layout;
    layout.record_length = 7;
    const CopybookError error = read_copybook(c.text, {c.form, c.record}, &layout);
    ASSERT_TRUE(error.failed());
    EXPECT_EQ(error.message(), c.message);
    EXPECT_TRUE(layout.fields.empty());
    EXPECT_EQ(layout.record_length, 0u) << "a refused copybook leaves an empty layout";
  }
}

TEST(Copybook, TellsFixedFormFromFree) {
  // Text that starts in column 1 is free form, whatever else looks like fixed form.
  const std::string free_text = "01  CUSTOMER-REC.\n       05  A  PIC X.\n";
  CopybookLayout layout;
  ASSERT_FALSE(read_copybook(free_text, {}, &layout).failed());
  EXPECT_EQ(layout.form, CopybookForm::free);
  EXPECT_EQ(layout.record, "CUSTOMER-REC");
  // Read as fixed form when asked, it is refused at its first line.
  EXPECT_EQ(read_copybook(free_text, {CopybookForm::fixed, {}}, &layout).message(),
            "line 1: column 7 holds 'S', which is no indicator of fixed form (' ', '*', '/', '-' "
            "or 'D')");
  // Words in columns 1 to 6 are no sequence number.
  ASSERT_FALSE(read_copybook("01 R.\n  05 A PIC X(2).\n", {}, &layout).failed());
  EXPECT_EQ(layout.form, CopybookForm::free);
  EXPECT_EQ(lines_of(layout), (std::vector<std::string>{"A 0 2 X(2) 2", "record R 2"}));
  // Lines that look like fixed form, but that only free form reads whole.
  const std::string long_line = "       01  R.\n       05  A" + std::string(64, ' ') + "PIC X.\n";
  ASSERT_FALSE(read_copybook(long_line, {}, &layout).failed());
  EXPECT_EQ(layout.form, CopybookForm::free);
  EXPECT_EQ(read_copybook(long_line, {CopybookForm::fixed, {}}, &layout).message(),
            "line 2: A has neither a PIC nor subordinate items");
  // Sequence numbers of any characters, and text past column 72, are fixed form's.
  const std::string fixed_text = fixed_form({" 01  R.", "     05  A  PIC X(3)."}, "ABCDEFGH");
  ASSERT_FALSE(read_copybook("CHG001" + fixed_text.substr(6), {}, &layout).failed());
  EXPECT_EQ(layout.form, CopybookForm::fixed);
  EXPECT_EQ(lines_of(layout), (std::vector<std::string>{"A 0 3 X(3) 3", "record R 3"}));
}

}  // namespace
}  // namespace flat
