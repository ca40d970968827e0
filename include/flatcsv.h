/* flatcsv.h -- interface of the flatcsv library, version 1.2.0
 *
 * flatcsv turns text files whose records sit in fixed columns into delimited text. A layout file
 * names the columns; each line of the data file is cut into those columns and written out with
 * the fields joined by a separator.
 *
 * The interface is C functions. The three of the first version, flatsep, flatcsv and
 * flatcsvcpt, each take four NUL-terminated 8-bit strings (paths in the platform's form; on
 * Windows in the system's ANSI code page, read as the system's ...A file functions read them), do
 * all their work inside the call and return 0 when the conversion ran or 1 when it did not. The
 * fourth, flatcsv_convert, takes the options of the flatcsv tool as words, returns 2 for
 * malformed ones, and writes the cause of a failure into the caller's buffer. The fifth (version
 * 1.2.0), flatcsv_convert_cause, is flatcsv_convert that also gives the cause as data: a code,
 * the file, the system's error number (see THE CAUSE AS DATA). They never print,
 * never throw and keep no state between calls: calls are reentrant, and any number of threads
 * may convert different files at once. On Windows each has a Unicode twin that takes UTF-16
 * strings (flatcsvW, flatsepW, flatcsvcptW, flatcsv_convertW, flatcsv_convert_causeW: see
 * UNICODE PATHS).
 * On Windows they use the C calling convention (__cdecl) and are exported from flatcsv.dll by name
 * and by ordinal (flatcsv 1, flatsep 2, flatcsvcpt 3, flatcsv_convert 4, flatcsvW 5, flatsepW 6,
 * flatcsvcptW 7, flatcsv_convertW 8, flatcsv_convert_cause 9, flatcsv_convert_causeW 10); a host
 * that loads the DLL at run time declares them as
 *     typedef int (__cdecl *flat_function)(const char*, const char*, const char*, const char*);
 *     typedef int (__cdecl *flat_function_w)(const wchar_t*, const wchar_t*, const wchar_t*,
 *                                            const wchar_t*);
 *     typedef int (__cdecl *flat_convert)(const char*, const char*, const char*, const char*,
 *                                         const char*, char*, int);
 *     typedef int (__cdecl *flat_convert_cause)(const char*, const char*, const char*,
 *                                               const char*, const char*, char*, int,
 *                                               flatcsv_cause*);
 * Files are opened with read, write and delete sharing, so that other programs may use them while
 * a call runs. A path longer than MAX_PATH opens too (see UNICODE PATHS).
 *
 * THE STDCALL DLL (32-bit Windows: VBA, VB6, Access)
 *   flatcsv_stdcall.dll is the same library with the __stdcall convention, for hosts that can
 *   call no other: a 32-bit Office VBA or VB6 Declare Function. It exports the same ten
 *   undecorated names with the same ordinals and converts byte for byte as flatcsv.dll does;
 *   only the file name and the calling convention differ, so that no host loads one convention
 *   under the name of the other. A C or C++ host of that DLL defines FLATCSV_STDCALL before it
 *   includes this header, and links flatcsv_stdcall.lib (MSVC) or libflatcsv_stdcall.dll.a
 *   (mingw), whose decorated names (_flatcsv@16, _flatcsvW@16, _flatcsv_convert@28,
 *   _flatcsv_convert_cause@32) resolve to the DLL's undecorated ones:
 *       #define FLATCSV_STDCALL
 *       #include "flatcsv.h"
 *   A VBA or VB6 host declares, for example,
 *       Private Declare Function flatcsv Lib "flatcsv_stdcall.dll" (ByVal input_path As String, _
 *           ByVal file_name As String, ByVal directory As String, _
 *           ByVal layout_path As String) As Long
 *   and a Unicode twin with Long arguments, called with StrPtr(path) (VBA's strings are UTF-16):
 *       Private Declare Function flatcsvW Lib "flatcsv_stdcall.dll" (ByVal input_path As Long, _
 *           ByVal file_name As Long, ByVal directory As Long, ByVal layout_path As Long) As Long
 *   (64-bit Office VBA uses "Declare PtrSafe Function" with flatcsv.dll of the x64 build, and
 *   LongPtr for StrPtr: 64-bit Windows has one calling convention only.) Elsewhere FLATCSV_STDCALL
 *   changes nothing.
 *
 * UNICODE PATHS (WINDOWS)
 *   flatsepW, flatcsvW, flatcsvcptW, flatcsv_convertW and flatcsv_convert_causeW are the five
 *   functions with every string in UTF-16
 *   (const wchar_t*, as the system's ...W functions take them), with the same results and the
 *   same behaviour, for hosts whose files have names that the ANSI code page cannot hold (a
 *   Cyrillic or Chinese folder on a Western system, an emoji). A .NET host declares them with
 *   CharSet = CharSet.Unicode; Python's ctypes passes a str as c_wchar_p. They use the calling
 *   convention of their DLL, as the others do.
 *   - Every name reaches the system unit for unit: a name that holds a lone surrogate (as Windows
 *     file names may) names that very file, never the one whose name holds U+FFFD instead.
 *   - Paths longer than MAX_PATH work: a path whose full form (as GetFullPathNameW resolves it
 *     from the current folder) has MAX_PATH characters or more reaches the system with the
 *     prefix \\?\ (or \\?\UNC\ for \\server\share); every shorter path reaches it exactly as
 *     given, so that "..", "/", trailing dots and spaces and device names mean what they always
 *     have. The 8-bit functions take the same road, so their long paths work too.
 *   - The separator is no path: flatsepW writes the bytes that flatsep would be given, the
 *     separator's text in the ANSI code page (U+00A7 gives the byte A7 in code page 1252). One
 *     that the code page cannot hold exactly (no look-alike is taken: U+0100 does not become "A")
 *     returns 1 before any file is touched.
 *   - schema.ini: the Microsoft Text driver reads schema.ini in the ANSI code page and finds a
 *     table's section by its file name, so flatcsvW and flatcsvcptW name the section with
 *     file_name in that code page. A file_name that the code page cannot hold exactly gets no
 *     schema entry (schema.ini is left as it was) and the conversion still runs, as for a name
 *     that no section can hold (see below). The 8-bit functions write the file_name's bytes as
 *     given, as they always have.
 *   - flatcsv_convertW writes its message in UTF-16; flatcsv_convert writes its message in the
 *     ANSI code page ('?' for a character that it lacks), cut between two characters. With
 *     encoding=NAME, whose output is UTF-8, the separator is taken as UTF-8: flatcsv_convert's
 *     bytes as given must then be UTF-8, and flatcsv_convertW's text is written as UTF-8.
 *   The contents of the data and layout files are bytes for all ten functions (decoded into
 *   UTF-8 where flatcsv_convert's encoding asks): column names are written into schema.ini, and
 *   fields into the output, exactly as the files hold them (with encoding, the names must be
 *   UTF-8: see OPTION WORDS).
 *
 * THE LAYOUT FILE
 *   One column per line, in output order: name;start;width -- for example
 *       CODE;0;3
 *       NAME;3;25
 *   describes a column CODE made of the first 3 bytes of each data line and a column NAME made of
 *   the 25 bytes after them. start counts from 0. The reading rules, kept exactly for the layout
 *   files that exist:
 *   - a line holds at most 59 characters; a longer line ends the reading (it and every line
 *     after it are ignored, the columns before it stand);
 *   - a name holds at most 49 characters; a longer one is cut to 49 and that column's start and
 *     width are then 0;
 *   - start and width hold at most 3 characters each and are read like atoi (leading blanks, a
 *     sign, digits up to the first other character; no digits give 0); a longer number is cut to
 *     3 characters and the fields after it read as empty; text after a third ";" is ignored;
 *   - a blank line adds a column with an empty name, start 0 and width 0;
 *   - a NUL byte ends a line's text; a last line without a line end counts.
 *   At most 255 columns: a layout with more column lines makes every call fail (result 1) before
 *   any file is created, emptied or written. An empty layout file gives zero columns, and then
 *   every data line becomes an empty output line (for flatcsvcpt, the record number and the
 *   separator: "1;", "2;", ...).
 *
 * THE CONVERSION
 *   Each data line gives one output line: the fields in layout order, joined by the separator.
 *   A field is the part of the line that begins at the column's start and holds width bytes, or
 *   fewer where the line ends first. A width below 0 takes the rest of the line. A column that
 *   starts at or past the end of the line (a blank line, a short record) or below 0 gives an
 *   empty field: the line keeps all its separators. Fields are copied exactly as cut: blanks are
 *   not trimmed, nothing is quoted, and a separator inside the data is not escaped; NUL bytes and
 *   lone CRs are copied too.
 *
 * LINES OF ANY LENGTH
 *   A line is never held whole. The library holds at most the bytes up to the end of the
 *   farthest fixed column (at most 1,998 bytes, since start and width have three digits) and
 *   copies a column that takes the rest of the line out as it reads it, so that a line of
 *   gigabytes, or a file of gigabytes without a line end, converts in the memory of a few blocks,
 *   in a 32-bit host too. Only a layout with two or more columns that take the rest of the line
 *   (or, for flatcsv_convert, one such column with trim or quote, whose field depends on its
 *   last bytes) holds the rest of each line in memory, as much as its longest line.
 *
 * TEXT MODE, ON EVERY PLATFORM
 *   The data and layout files are read as Windows text mode reads them: a CR LF pair is one line
 *   end, a CR that no LF follows is an ordinary character, and the first Ctrl-Z byte (0x1A) ends
 *   the file. Lines may be of any length. Written files (the output file and schema.ini) get the
 *   platform's line end: CR LF on Windows, LF elsewhere.
 *
 * OUTPUT AS IT COMES
 *   Output is gathered in large blocks, yet every complete line reaches the output file before
 *   the library waits for more of the data file and before the call returns: a program that
 *   follows the output file while a pipe feeds the data file sees each line promptly.
 *
 * FILES THAT ARE READ ARE NEVER EMPTIED
 *   Before the library empties a file for writing (the output file) or replaces one (schema.ini),
 *   it checks by file identity (device and inode; on Windows volume serial number and file index)
 *   that the file is neither the data file nor the layout file, whatever path, link or letter case
 *   names it. If it is, the call returns 1 and no file is created, emptied or written. In the same
 *   way the output of flatcsv and flatcsvcpt is never schema.ini itself: a file_name "schema.ini"
 *   (in any letter case on Windows), or a link to it, returns 1 before anything is written, and
 *   schema.ini and the data are left byte for byte as they were.
 *
 * FILE NAMES THAT NO SECTION CAN HOLD
 *   A file_name that holds "]" or a control character (CR, LF, ...) would end the section header
 *   of schema.ini early and forge sections of its own: such a file gets no schema entry (schema.ini
 *   is left as it was, as when it cannot be written), and the conversion still runs. So does a
 *   file_name of flatcsvW or flatcsvcptW that the ANSI code page cannot hold exactly.
 *
 * SCHEMA.INI IS REPLACED WHOLE, OR NOT AT ALL
 *   The new schema.ini is written into a new file beside it, named .flatcsv-PID-N.tmp (PID the
 *   process's id, N a count; created exclusively, so that no two calls or processes share one),
 *   which takes the place of schema.ini in one step once it is written and closed: rename() on
 *   POSIX, MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows. So a program that reads
 *   schema.ini meanwhile (the Text driver) finds the old file or the new one, whole; calls into one
 *   folder at once leave the section of one of them, whole, never a mix; and a schema.ini that
 *   cannot be written stays byte for byte as it was, the new file removed, while the conversion
 *   runs (result 0, and flatcsv_convert's warning says why): a full disk, an I/O error, a
 *   read-only schema.ini (also for a POSIX root, whom the system would let replace it), one that
 *   another program holds open on Windows (which replaces no open file; where the program shares
 *   it for writing, the call tries again for 50 ms first), a directory of that name. The new
 *   schema.ini gets the old one's permissions (POSIX: mode, and owner and group where the process
 *   may give them; Windows: its hidden, system and archive attributes), a new one those of any
 *   new file. A schema.ini that is a symbolic link stays a link: the file that it leads to is
 *   replaced in that file's folder, or created there. One that is a device or a FIFO (a link to
 *   /dev/null) is written as it is. A schema.ini that other names share (hard links) gets a file
 *   of its own; the other names keep the old one.
 *
 * A HOST THAT IS KILLED DURING A CALL
 *   leaves the output file with the lines converted so far (whole output blocks: its last line may
 *   be cut) and, for flatcsv and flatcsvcpt, schema.ini whole, the old one or the call's (a kill
 *   while it is written may leave the new file .flatcsv-PID-N.tmp beside it). On Linux the
 *   library sets disk space aside ahead of a large output (up to 16 MiB past its end, on file
 *   systems that can do so without changing the file's size); a call that ends gives it back, but
 *   after a kill the space stays set aside, counted by du though not by the file's size, until the
 *   file is truncated or deleted.
 *
 * OPTION WORDS (flatcsv_convert)
 *   The words name the options of the flatcsv tool, without their dashes:
 *     header          a first line with the columns' names, joined by the separator
 *     trim            drop the spaces and tabs at both ends of every field (and name)
 *     quote           RFC 4180 quoting: a field that holds the separator, a double quote, a CR
 *                     or a LF is written in double quotes, its double quotes doubled; the
 *                     separator must then not be empty nor hold a double quote, CR or LF
 *     crlf            end every line with CR LF, on every platform
 *     number          the record number (1, 2, ...) first on every line, as flatcsvcpt writes
 *                     it; header names that column CPTENR
 *     schema          also write schema.ini in the output's folder, as flatcsv does, with one
 *                     section named after the output's file name; it says ColNameHeader=True
 *                     with header, Format=Delimited(x) for the separator x (TabDelimited for a
 *                     tab), which must then be one byte other than a double quote, CR, LF or
 *                     NUL, and CharacterSet=65001 with encoding
 *     encoding=NAME   the data's text encoding, turned into UTF-8: utf-8, latin1, iso-8859-15,
 *                     cp1252, cp1250, cp1251, cp850, cp437 and the EBCDIC cp037, cp500, cp1140,
 *                     cp1047, and their usual other names (windows-1252, ibm037, ...), in any
 *                     letter case (the tool's "flatcsv encodings" lists them all). A line ends
 *                     where the encoding writes a line feed (EBCDIC: 0x25, and NL 0x15), with
 *                     CR LF as above; in EBCDIC no Ctrl-Z ends the data. A byte order mark at
 *                     the start of UTF-8 is dropped. A byte of an output field that the
 *                     encoding has no character for, and (UTF-8 counted in bytes) a field's
 *                     start or width that cuts a character in two, fail the call with 1, and the
 *                     message names the line (with record-length, the record), the column and
 *                     the byte's offset in the line; the lines before it are written (of a line
 *                     longer than a block, whose field that takes the rest is decoded as it is
 *                     read, the part before the byte too). Offsets count from the line's first
 *                     byte, as starts do: in the first line of UTF-8 that began with a byte
 *                     order mark, from the byte after the mark, and the message says so. The
 *                     separator must be UTF-8 text, and so must every column name that the
 *                     output holds (with header or schema): a name that is not fails the call
 *                     with 1 before any file is created, emptied or written, and the message
 *                     names its line of the layout. Names are not decoded with the data's
 *                     encoding, since a layout file is typed on the PC, also for EBCDIC data:
 *                     save the layout file as UTF-8 (ASCII names are UTF-8 already).
 *     chars           starts and widths count the encoding's characters (UTF-8: code points),
 *                     not bytes; needs encoding
 *     invalid=replace each byte that no character stands for becomes U+FFFD, and the message
 *                     says how many U+FFFD were written, one for each such byte of each field
 *                     (a byte that two overlapping columns take counts twice); the call returns
 *                     0; needs encoding ("invalid=error", the default, fails)
 *     record-length=N the data is N-byte records without line ends (1 <= N <= 2^40): every
 *                     byte is data, line-end bytes too; a shorter last record is a line too
 *     copybook        the layout file is a COBOL copybook: the columns are the fields of its
 *                     first 01 record (OCCURS as NAME_1, NAME_2, ..., REDEFINES and FILLER
 *                     skipped), each decoded by its type: text (PIC X, A) through encoding,
 *                     which a copybook with text or zoned numbers needs (else 2); zoned, packed
 *                     and binary numbers as decimal text ("-42.75", exactly the picture's scale
 *                     digits, no leading zeros). The data is records of the record's length
 *                     (record-length=N reads another length, rdw variable ones). The header
 *                     line and schema.ini (CharacterSet=65001, each Char Width the field's
 *                     widest text) name the COBOL names. A copybook that cannot be read (OCCURS
 *                     DEPENDING ON, COMP-1, COMP-2, P, RENAMES, COPY, a syntax error) fails the
 *                     call with 1 before any file is created, emptied or written, the message
 *                     naming the copybook's line and the clause. A malformed number (a nibble
 *                     above 9, no sign, a zone that is no digit, a binary value of more digits
 *                     than its picture, a record that ends inside it) fails with 1, naming the
 *                     record, the column and the byte's offset in the record; with
 *                     invalid=replace it is written empty and counted in the warning (invalid
 *                     then needs no encoding). chars cannot go with it
 *     record=NAME     with copybook: its 01 record NAME (any letter case), not the first
 *     rdw             the data is variable-length records (RECFM=V), each after its 4-byte
 *                     record descriptor word (the length with its own 4 bytes, big-endian, then
 *                     two zero bytes); a record shorter than the columns gives short or empty
 *                     fields. An impossible word, or data that ends inside a record, fails the
 *                     call with 1, naming the word's offset in the data. Such data has no pieces
 *                     (range is refused, see PIECES) and converts on the caller's thread
 *     bdw             as rdw, in blocks (RECFM=VB) that each begin with a block descriptor word
 *   Words that are not known, a value where none belongs or none where one is needed, an empty
 *   word (",,") and options that the separator cannot serve make the call return 2. A word may
 *   be given again with the same meaning ("header,header"; "encoding=latin1,encoding=ISO-8859-1";
 *   "record-length=80,record-length=080"); given again with another value
 *   ("encoding=latin1,encoding=utf-8", "invalid=replace,invalid=error") it makes the call return
 *   2 with a message that names it, since nothing tells which of the two was meant.
 *   Without encoding, and with an encoding for each line that holds ASCII alone, the conversion
 *   keeps its speed; the lines that must be decoded take a slower way of their own.
 *
 * RESULT 1 MEANS ONE OF
 *   - an argument is NULL (nothing is touched);
 *   - flatsepW only: the separator holds characters that the ANSI code page cannot hold exactly
 *     (nothing is touched);
 *   - the layout file cannot be opened or read (a missing file, a directory, an I/O error), or it
 *     has more than 255 column lines: nothing is created, emptied or written;
 *   - the output file or schema.ini would be the data file or the layout file, or the output file
 *     would be schema.ini (see above);
 *   - the data file cannot be opened (the output file has then been created or emptied, if it
 *     could be opened, and for flatcsv and flatcsvcpt schema.ini has been rewritten);
 *   - the output file cannot be opened (for example, its folder does not exist);
 *   - reading the data file fails (it is a directory, an I/O error), or writing, flushing or
 *     closing the output file fails (disk full, I/O error); the lines converted before the
 *     failure stay in the output file;
 *   - memory runs out (a layout with two columns that take the rest of the line, on a line of
 *     gigabytes in a 32-bit host);
 *   - for flatcsv_convert with encoding: a line holds, in a field, a byte that the encoding has
 *     no character for, or a start or width that cuts a UTF-8 character (see OPTION WORDS); or,
 *     with header or schema, a column name is no UTF-8 text (nothing is created, emptied or
 *     written);
 *   - for flatcsv_convert with copybook: the copybook cannot be read (nothing is created, emptied
 *     or written), or a record holds a malformed number; with rdw or bdw, a descriptor word is
 *     impossible (see OPTION WORDS).
 *
 * THE CAUSE AS DATA (flatcsv_convert_cause, version 1.2.0)
 *   flatcsv_convert's message is for people: its words may change from one version to the next.
 *   flatcsv_convert_cause converts exactly as flatcsv_convert does, writes the same message, and
 *   also fills a flatcsv_cause with what the message says as numbers, so that a host can tell a
 *   missing file from a denied one or a full disk, and which file it was, without reading text:
 *   - code: FLATCSV_OK when the conversion ran; else why it did not, one of the FLATCSV_...
 *     codes below. Result 2 always comes with FLATCSV_BAD_OPTIONS, result 1 with any other.
 *   - file: the file that the code is about, FLATCSV_FILE_LAYOUT, _DATA, _OUTPUT or _SCHEMA
 *     (FLATCSV_FILE_NONE for none): the data file that did not open, the output that could not
 *     be written.
 *   - system_error: the system's error number behind an open, read or write that failed: errno
 *     on POSIX (ENOENT, EACCES, EISDIR, ENOSPC, ...), GetLastError() on Windows
 *     (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...); 0 where the system reported none.
 *   - other_file: for FLATCSV_SAME_FILE, the input or schema.ini that `file` is, and which the
 *     call refused to overwrite.
 *   - line, column, offset: for FLATCSV_UNDECODABLE, FLATCSV_CUT_CHARACTER and
 *     FLATCSV_BAD_NUMBER, the number of the line or record (from 1), its column (from 1, in the
 *     order of the output's fields, as the message counts it) and the offset of the byte at
 *     fault in the line (from 0); for FLATCSV_TOO_MANY_COLUMNS, line is the number of the
 *     layout's column lines; for FLATCSV_BAD_LAYOUT, the copybook's line (0 for the copybook as
 *     a whole); for FLATCSV_BAD_RECORD_WORD, the record that the word would begin and the word's
 *     offset in the data.
 *   - warning, warning_file, warning_system_error: schema.ini was not written (the option schema):
 *     why (FLATCSV_OPEN_FAILED, FLATCSV_WRITE_FAILED: warning_system_error says why; or
 *     FLATCSV_BAD_SECTION: the file name can name no section), about which file
 *     (FLATCSV_FILE_SCHEMA); FLATCSV_OK, FLATCSV_FILE_NONE and 0 when nothing was left unwritten.
 *     They are set as well when the conversion then failed.
 *   - replaced: the U+FFFDs written for bytes that no character stands for (invalid=replace),
 *     and a copybook's malformed numbers written empty, also those written before a failure.
 *   A call ran clean when code and warning are FLATCSV_OK and replaced is 0; it ran with a
 *   warning (result 0 and a message) when code is FLATCSV_OK and warning is not, or replaced is
 *   not 0. Every field is written at every call, whatever it answers (fields that do not apply
 *   are 0). The struct holds eight ints and then three 64-bit counts, so that it has one layout
 *   on every ABI, with no padding: 56 bytes, the counts at the offsets 32, 40 and 48.
 *   The codes and the files keep their numbers in every later version; a later version may add
 *   codes, which a host treats as any failure.
 */
#ifndef FLATCSV_H
#define FLATCSV_H

#if defined(_WIN32)
#  if defined(FLATCSV_BUILDING) || defined(FLATCSV_STATIC)
#    define FLATCSV_API
#  else
#    define FLATCSV_API __declspec(dllimport)
#  endif
#  if defined(FLATCSV_STDCALL)
#    define FLATCSV_CALL __stdcall
#  else
#    define FLATCSV_CALL __cdecl
#  endif
#else
#  define FLATCSV_API __attribute__((visibility("default")))
#  define FLATCSV_CALL
#endif

#include <stddef.h> /* size_t; wchar_t, for the Unicode functions */

#ifdef __cplusplus
extern "C" {
#endif

/* The codes of flatcsv_cause (see THE CAUSE AS DATA). */
#define FLATCSV_OK 0               /* the conversion ran */
#define FLATCSV_NULL_ARGUMENT 1    /* a string argument is NULL: nothing was touched */
#define FLATCSV_BAD_OPTIONS 2      /* result 2: the options are malformed, or the separator
                                      cannot serve them: nothing was touched */
#define FLATCSV_OPEN_FAILED 3      /* `file` did not open */
#define FLATCSV_READ_FAILED 4      /* reading `file` failed (on POSIX: a directory, EISDIR) */
#define FLATCSV_WRITE_FAILED 5     /* writing, flushing or closing `file` failed (a full disk) */
#define FLATCSV_SAME_FILE 6        /* `file` is `other_file`: refused, nothing written */
#define FLATCSV_TOO_MANY_COLUMNS 7 /* the layout has more than 255 column lines */
#define FLATCSV_BAD_SECTION 8      /* (a warning) no section of schema.ini can be named after
                                      the output's file name */
#define FLATCSV_UNDECODABLE 9      /* a byte of a field that the encoding has no character for */
#define FLATCSV_CUT_CHARACTER 10   /* a width or a start that cuts a UTF-8 character in two */
#define FLATCSV_OUT_OF_MEMORY 11   /* memory ran out */
#define FLATCSV_INTERNAL_ERROR 12  /* a fault of the library itself */
#define FLATCSV_NAME_NOT_UTF8 13   /* with an encoding, a column name on layout line `line`,
                                      which the header line or schema.ini would hold, is no
                                      UTF-8 text: nothing was touched */
#define FLATCSV_WRITE_REFUSED 14   /* a conversion object's write function returned
                                      `system_error`, not 0: the conversion stopped there */
#define FLATCSV_STREAM_FINISHED 15 /* a conversion object that has finished was fed more data */
#define FLATCSV_BAD_LAYOUT 16      /* the layout, read as a COBOL copybook (the option copybook),
                                      cannot be: `line` is the copybook's line (0 for the
                                      copybook as a whole): nothing was touched */
#define FLATCSV_BAD_NUMBER 17      /* a malformed number in a copybook's field: record `line`,
                                      `column`, the byte at `offset` in the record */
#define FLATCSV_BAD_RECORD_WORD 18 /* (rdw, bdw) an impossible record or block descriptor word,
                                      or data that ends inside a record: the word's `offset` in
                                      the data, `line` the record that it would begin */

/* The files of a call, for flatcsv_cause's file, other_file and warning_file. */
#define FLATCSV_FILE_NONE 0
#define FLATCSV_FILE_LAYOUT 1
#define FLATCSV_FILE_DATA 2
#define FLATCSV_FILE_OUTPUT 3
#define FLATCSV_FILE_SCHEMA 4

/* What a call came to, as data (see THE CAUSE AS DATA): eight ints, then three 64-bit counts. */
typedef struct flatcsv_cause {
  int code;                    /* FLATCSV_OK, or why the conversion did not run */
  int file;                    /* the file that code is about: FLATCSV_FILE_... */
  int system_error;            /* errno on POSIX, GetLastError() on Windows; 0 for none */
  int other_file;              /* FLATCSV_SAME_FILE: the file that it would have overwritten */
  int column;                  /* the column of a line that cannot be converted, from 1 */
  int warning;                 /* FLATCSV_OK, or why schema.ini was not written */
  int warning_file;            /* the file that warning is about: FLATCSV_FILE_SCHEMA */
  int warning_system_error;    /* the system's error number behind warning; 0 for none */
  unsigned long long line;     /* the number of a line that cannot be converted, from 1 */
  unsigned long long offset;   /* the offset in that line of the byte at fault, from 0 */
  unsigned long long replaced; /* U+FFFDs written for bytes that no character stands for */
} flatcsv_cause;

/* Converts input_path into output_path with `separator` between the fields; writes no schema
 * file.
 *   input_path   the data file
 *   output_path  the file to write, used as given: created, or emptied if it exists
 *   separator    the text written between two fields: any length, also empty
 *   layout_path  the layout file
 * Returns 0 when the conversion ran, 1 when it did not (see RESULT 1 above). */
FLATCSV_API int FLATCSV_CALL flatsep(const char* input_path, const char* output_path,
                                     const char* separator, const char* layout_path);

/* Converts input_path into the semicolon-separated file `file_name` in the folder `directory`,
 * and replaces schema.ini in that folder with one section, named file_name, that describes the
 * new file's columns for the Microsoft Text driver (every column as Char with its width), so that
 * the file opens as a table. schema.ini is replaced, whole and in one step (see SCHEMA.INI IS
 * REPLACED WHOLE above), before the data file is opened; any sections it held for other files are
 * gone. If schema.ini cannot be written (read-only, held by another program, a directory of that
 * name, a full disk), it stays as it was and the conversion still runs.
 *   input_path   the data file
 *   file_name    the output file's name inside directory; also its section name in schema.ini
 *   directory    the folder, without a trailing separator; joined to the names with "\" on
 *                Windows, as "%s\\%s" joins them (an empty folder gives "\name", the root of
 *                the current drive), and with "/" elsewhere (where an empty folder means the
 *                current folder)
 *   layout_path  the layout file
 * Returns 0 when the conversion ran, 1 when it did not (see RESULT 1 above). */
FLATCSV_API int FLATCSV_CALL flatcsv(const char* input_path, const char* file_name,
                                     const char* directory, const char* layout_path);

/* As flatcsv, with the record number (1 for the first line, then 2, 3, ... as a 64-bit count
 * that never wraps) as an extra first field of every line, declared in schema.ini as the column
 * CPTENR (Char Width 10). */
FLATCSV_API int FLATCSV_CALL flatcsvcpt(const char* input_path, const char* file_name,
                                        const char* directory, const char* layout_path);

/* The conversion with every option of the flatcsv tool, and the cause of a failure.
 *   input_path   the data file
 *   output_path  the file to write, used as given: created, or emptied if it exists
 *   separator    the text written between two fields
 *   layout_path  the layout file
 *   options      NULL or "" for none (the call is then exactly flatsep), or option words joined
 *                by commas, in any letter case, blanks around them ignored (see OPTION WORDS)
 *   message      NULL, or a buffer of message_size bytes that receives one line, NUL-terminated
 *                and cut to fit (never inside a UTF-8 character): "" after a clean run, the
 *                warnings after a run with any (schema.ini not written, bytes written as
 *                U+FFFD, one after the other), the cause of a failure (what the tool prints
 *                after "flatcsv: ", an option named as its word: "invalid=replace" where the
 *                tool says "--invalid replace"). What it echoes of the caller's strings and
 *                files (paths, option words and their values, column names) shows each control
 *                character (C0, DEL, C1) and each byte that is not UTF-8 as \xHH, so that the
 *                message is always one line of text
 * Returns 0 when the conversion ran, 1 when it did not (see RESULT 1 above), 2 when `options` is
 * malformed or asks for what the separator cannot give (then nothing is created, emptied or
 * written). */
FLATCSV_API int FLATCSV_CALL flatcsv_convert(const char* input_path, const char* output_path,
                                             const char* separator, const char* layout_path,
                                             const char* options, char* message,
                                             int message_size);

/* flatcsv_convert, that also fills `*cause` with the cause as data (see THE CAUSE AS DATA);
 * cause may be NULL (the call is then exactly flatcsv_convert). Version 1.2.0. */
FLATCSV_API int FLATCSV_CALL flatcsv_convert_cause(const char* input_path,
                                                   const char* output_path,
                                                   const char* separator,
                                                   const char* layout_path, const char* options,
                                                   char* message, int message_size,
                                                   flatcsv_cause* cause);
#if defined(_WIN32)
/* The Unicode functions (Windows only; see UNICODE PATHS above): flatsep, flatcsv, flatcsvcpt,
 * flatcsv_convert and flatcsv_convert_cause with every string in UTF-16, exported at ordinals 6,
 * 5, 7, 8 and 10. flatsepW's
 * separator is written as its text in the ANSI code page, and one that the code page cannot hold
 * exactly returns 1; flatcsvW's and flatcsvcptW's file_name names its section of schema.ini in
 * that code page, or gets none where the code page cannot hold it. */
FLATCSV_API int FLATCSV_CALL flatsepW(const wchar_t* input_path, const wchar_t* output_path,
                                      const wchar_t* separator, const wchar_t* layout_path);
FLATCSV_API int FLATCSV_CALL flatcsvW(const wchar_t* input_path, const wchar_t* file_name,
                                      const wchar_t* directory, const wchar_t* layout_path);
FLATCSV_API int FLATCSV_CALL flatcsvcptW(const wchar_t* input_path, const wchar_t* file_name,
                                         const wchar_t* directory, const wchar_t* layout_path);
/* flatcsv_convertW's options are the same words; its message is UTF-16, message_size counts
 * wchar_t units, and a cut never splits a surrogate pair. Its separator is written as its text in
 * the ANSI code page, as flatsepW's, or with encoding=NAME (whose output is UTF-8) in UTF-8; one
 * that the ANSI code page cannot hold, without encoding, returns 2. With schema, the section is
 * named after the output's file name in the ANSI code page, or there is none (and a warning says
 * why) where the code page cannot hold it. */
FLATCSV_API int FLATCSV_CALL flatcsv_convertW(const wchar_t* input_path,
                                              const wchar_t* output_path,
                                              const wchar_t* separator,
                                              const wchar_t* layout_path, const wchar_t* options,
                                              wchar_t* message, int message_size);
/* flatcsv_convertW, that also fills `*cause` as flatcsv_convert_cause does. */
FLATCSV_API int FLATCSV_CALL flatcsv_convert_causeW(const wchar_t* input_path,
                                                    const wchar_t* output_path,
                                                    const wchar_t* separator,
                                                    const wchar_t* layout_path,
                                                    const wchar_t* options, wchar_t* message,
                                                    int message_size, flatcsv_cause* cause);
#endif

/* THE CONVERSION AS A STREAM: DATA FROM MEMORY
 *   A conversion object takes the data from memory instead of a file: a record set received over
 *   a socket, an archive member, a block that a distributed engine read from object storage. It
 *   is made once from a layout (a path, or the layout file's text as bytes, which a cluster ships
 *   to its workers), a separator and the option words of flatcsv_convert; it is then fed the data
 *   in parts of any size, cut anywhere (inside a line, a CR LF, a UTF-8 character), and (on the
 *   caller's thread) hands every complete line's output to the host's write function before the
 *   feed returns; a line that a part leaves unfinished waits for the next part. flatcsv_stream_finish converts a last
 *   line without a line end, and writes the header line of an empty data. The output is byte for
 *   byte that of flatcsv_convert on a file that holds the same bytes.
 *       static int FLATCSV_CALL out(void* file, const char* data, size_t size) {
 *         return fwrite(data, 1, size, (FILE*)file) == size ? 0 : 1;
 *       }
 *       flatcsv_stream* s = flatcsv_stream_new("in/clients.layout", ",", "header,trim", out, f);
 *       while ((n = recv(socket, buffer, sizeof buffer, 0)) > 0)
 *         if (flatcsv_stream_feed(s, buffer, n) != 0) break;
 *       if (n == 0) flatcsv_stream_finish(s);
 *       if (flatcsv_stream_message(s, message, sizeof message) != 0) puts(message);
 *       flatcsv_stream_free(s);
 *   - The layout given as text is read as the file would be, also a copybook (copybook).
 *   - The options are flatcsv_convert's words (see OPTION WORDS), but schema (a stream has no
 *     output file) and range (a stream is fed its piece's bytes). With threads=N the conversion
 *     runs on N threads of its own (0: as many as help), a block of about 1 MiB of whole lines at
 *     a time: a feed hands its bytes to them and returns without waiting, so that the output of
 *     its lines comes out of a later feed, or of flatcsv_stream_finish, as the threads finish
 *     their blocks. The write function is still called only from inside flatcsv_stream_feed and
 *     flatcsv_stream_finish, on the caller's thread, in order.
 *   - A layout that cannot be read, or malformed options, make an object that has failed: every
 *     call on it returns what flatcsv_convert would (1, or 2 for the options), and
 *     flatcsv_stream_message says why. A failure in a feed (a line that cannot be converted, a
 *     write function that returns anything but 0) leaves the object failed until it is freed:
 *     the output holds the lines before the failure.
 *   - Any number of objects on any threads; each object used by one thread at a time. The
 *     functions never throw and never print; NULL comes back from the constructors only when
 *     memory runs out.
 *
 * PIECES: ONE FILE, CONVERTED APART
 *   A piece is a byte range of the data that begins and ends between two lines, so that pieces
 *   converted apart (on threads, processes or machines) and put together in order give the
 *   output of the whole file, byte for byte. The piece rule: the piece that begins at byte A
 *   starts at 0 where A is 0, and otherwise just past the first line end at or after byte A - 1
 *   (a LF, with an EBCDIC encoding its LF or NL; a CR before it belongs to the line end), and it
 *   holds every line that begins before its end, which is where the next piece starts; with
 *   record-length=N (or a copybook's record length) a piece is a range of whole records; rdw and
 *   bdw data has no pieces, since a record's start cannot be found from the middle of it (range
 *   and the functions below refuse it). flatcsv_piece_of finds a piece of a file
 *   (and counts its lines at the speed of reading, with no conversion); flatcsv_convert with
 *   range=OFFSET+LENGTH converts one; a stream is fed one's bytes. The pieces' outputs,
 *   concatenated in order, are the whole file's when
 *   - each piece after the first is given first-line=N, where N - 1 is the lines of the pieces
 *     before it (their counts): the record numbers of number, and the line numbers of messages,
 *     go on from there;
 *   - header is asked for the first piece only (a byte order mark, dropped at the start of UTF-8
 *     data, belongs to the first piece, whose first line is line 1);
 *   - a piece whose count says that a Ctrl-Z ends the data inside it is the last one converted:
 *     the pieces after it hold no line.
 */

/* Receives output: `size` bytes at `data`, valid during the call. Returns 0 when it took them;
 * any other value stops the conversion, which then fails (result 1), the message saying what the
 * function returned. */
typedef int(FLATCSV_CALL* flatcsv_write_function)(void* context, const char* data, size_t size);

typedef struct flatcsv_stream flatcsv_stream;

/* A conversion object from the layout file at layout_path, the separator and the option words
 * (NULL or "" for none), writing through write(context, ...) (NULL: the output is dropped). */
FLATCSV_API flatcsv_stream* FLATCSV_CALL flatcsv_stream_new(const char* layout_path,
                                                             const char* separator,
                                                             const char* options,
                                                             flatcsv_write_function write,
                                                             void* context);
/* The same from a layout file's text: layout_size bytes at layout, read as the file's would be. */
FLATCSV_API flatcsv_stream* FLATCSV_CALL flatcsv_stream_new_layout(
    const char* layout, size_t layout_size, const char* separator, const char* options,
    flatcsv_write_function write, void* context);
/* The next size bytes of the data. Returns 0 when they are taken and every line they complete
 * is written, 1 after a failure, 2 for an object made with malformed options. */
FLATCSV_API int FLATCSV_CALL flatcsv_stream_feed(flatcsv_stream* stream, const char* data,
                                                 size_t size);
/* The end of the data: the last line is converted and written. Returns as flatcsv_stream_feed;
 * a feed after it fails. */
FLATCSV_API int FLATCSV_CALL flatcsv_stream_finish(flatcsv_stream* stream);
/* What the object has come to (0 converting or converted, 1 failed, 2 malformed options), and
 * in message (of message_size bytes, as flatcsv_convert's) the cause of a failure, or after a
 * run with replaced bytes the warning, or "". */
FLATCSV_API int FLATCSV_CALL flatcsv_stream_message(const flatcsv_stream* stream, char* message,
                                                    int message_size);
/* The same as data (see THE CAUSE AS DATA): *cause, where cause is not NULL, and the same answer
 * (replaced counts the U+FFFDs written so far). */
FLATCSV_API int FLATCSV_CALL flatcsv_stream_cause(const flatcsv_stream* stream,
                                                  flatcsv_cause* cause);
FLATCSV_API void FLATCSV_CALL flatcsv_stream_free(flatcsv_stream* stream);

/* A piece of the data (see PIECES). */
typedef struct flatcsv_piece {
  unsigned long long start; /* its first byte in the data */
  unsigned long long end;   /* just past its last byte: where the next piece starts */
  unsigned long long lines; /* its lines, where counted */
  int ctrl_z;               /* where counted: a Ctrl-Z ends the data inside it */
  int counted;              /* lines and ctrl_z are set */
} flatcsv_piece;

/* Bits of flatcsv_stream_count's `where`: the bytes begin the data (where a byte order mark
 * that the conversion drops starts no line), end it (where a last line without a line end counts
 * too). */
#define FLATCSV_DATA_START 1
#define FLATCSV_DATA_END 2

/* The lines of size bytes of data (a piece read elsewhere), as the stream's options frame and
 * the conversion would convert them, counted at the speed of memory: piece->lines, and whether a
 * Ctrl-Z ends the data in them (start 0, end size). Returns 0, or 1 for a failed object or one
 * of rdw or bdw data, which has no pieces. */
FLATCSV_API int FLATCSV_CALL flatcsv_stream_count(const flatcsv_stream* stream, const char* data,
                                                  size_t size, int where, flatcsv_piece* piece);
/* Where the piece of the data that begins at byte `offset` starts, for data read elsewhere:
 * `data` holds the size bytes of the data from byte offset - 1 on (none are needed for offset 0
 * or records). Returns 1 and sets *start when they tell, 0 when they hold no line end (call
 * again for the piece that begins at offset + size, with the bytes after them; where the data
 * ends first, the piece starts at its end), -1 for a failed object, a null argument, or an
 * object of rdw or bdw data, which has no pieces. */
FLATCSV_API int FLATCSV_CALL flatcsv_stream_piece_start(const flatcsv_stream* stream,
                                                        unsigned long long offset,
                                                        const char* data, size_t size,
                                                        unsigned long long* start);

/* The piece of the data file at data_path that begins at `offset` and holds `length` bytes (or
 * runs to the file's end), with its lines counted where `count` is not 0; the options' words
 * that frame lines count (encoding, record-length), the others are read and checked alone; no
 * layout is read, so with copybook record-length=N must give the record's length. Returns 0, 1
 * (the file cannot be read; message says why, and cause, where not NULL, as data), or 2 for
 * malformed options, copybook without record-length, and rdw or bdw (such data has no pieces). */
FLATCSV_API int FLATCSV_CALL flatcsv_piece_of(const char* data_path, const char* options,
                                              unsigned long long offset, unsigned long long length,
                                              int count, flatcsv_piece* piece, char* message,
                                              int message_size, flatcsv_cause* cause);

#if defined(_WIN32)
/* The Unicode functions of the conversion object and the pieces: the path, the separator (as
 * flatcsv_convertW takes it) and the option words in UTF-16, the message in UTF-16. */
FLATCSV_API flatcsv_stream* FLATCSV_CALL flatcsv_stream_newW(const wchar_t* layout_path,
                                                              const wchar_t* separator,
                                                              const wchar_t* options,
                                                              flatcsv_write_function write,
                                                              void* context);
FLATCSV_API flatcsv_stream* FLATCSV_CALL flatcsv_stream_new_layoutW(
    const char* layout, size_t layout_size, const wchar_t* separator, const wchar_t* options,
    flatcsv_write_function write, void* context);
FLATCSV_API int FLATCSV_CALL flatcsv_stream_messageW(const flatcsv_stream* stream,
                                                     wchar_t* message, int message_size);
FLATCSV_API int FLATCSV_CALL flatcsv_piece_ofW(const wchar_t* data_path, const wchar_t* options,
                                               unsigned long long offset,
                                               unsigned long long length, int count,
                                               flatcsv_piece* piece, wchar_t* message,
                                               int message_size, flatcsv_cause* cause);
#endif

#ifdef __cplusplus
}
#endif

#endif /* FLATCSV_H */
