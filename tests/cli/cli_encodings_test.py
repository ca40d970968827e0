#!/usr/bin/env python3
"""The tool's --encoding end to end, held to Python's codecs (and glibc's iconv for cp1047, which
Python lacks): every byte of every code page through fixed-length records, where every byte is
data; the byte that a page has no character for, named; lines that end where each encoding writes
a line feed; UTF-8 checked, cut by characters, its byte order mark dropped; the names that find an
encoding; the schema of a UTF-8 file.

Usage: cli_encodings_test.py --tool COMMAND [unittest arguments]
COMMAND is the tool, or the words that run it separated by "|" (a Windows build under Wine). The
output is asked for with --crlf, so that it is the same bytes on every platform.
"""

import argparse
import os
import subprocess
import sys
import unittest

from tool_folder import FolderTest

REQUIRED = ["utf-8", "latin1", "iso-8859-15", "cp1252", "cp1250", "cp1251", "cp850", "cp437",
            "cp037", "cp500", "cp1140", "cp1047"]
EBCDIC = {"cp037", "cp500", "cp1140", "cp1047"}
TOOL = []


def characters(name):
    """Each byte's character in the page `name`, or None where it has none."""
    if name == "cp1047":
        decoded = subprocess.run(["iconv", "-f", "IBM1047", "-t", "UTF-8"], input=bytes(range(256)),
                                 stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
        assert len(decoded) == 256
        return list(decoded)
    out = []
    for byte in range(256):
        try:
            out.append(bytes([byte]).decode(name))
        except UnicodeDecodeError:
            out.append(None)
    return out


class Encodings(FolderTest):
    prefix = "flatcsv-encodings-"

    def run_tool(self, *args):
        ran = subprocess.run(TOOL + list(args), cwd=self.dir, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        # A Windows console program ends its lines with CR LF.
        return ran.returncode, ran.stdout, ran.stderr.decode("utf-8").replace("\r\n", "\n")

    def test_lists_every_encoding_that_it_takes(self):
        status, out, _ = self.run_tool("encodings")
        self.assertEqual(status, 0)
        listed = [line.split()[0] for line in out.decode("ascii").splitlines()]
        for name in REQUIRED:
            self.assertIn(name, listed)

    def test_every_byte_of_every_code_page_becomes_its_character(self):
        # 16 records of 16 bytes: every byte is data, the bytes that end lines in text too.
        self.write("all.dat", bytes(range(256)))
        self.write("bytes.layout", b"".join(b"B%d;%d;1\n" % (k, k) for k in range(16)))
        for name in REQUIRED[1:]:
            with self.subTest(name):
                table = characters(name)
                missing = [b for b in range(256) if table[b] is None]
                status, _, err = self.run_tool("sep", "--encoding", name, "--record-length", "16",
                                               "--invalid", "replace", "--crlf", "all.dat",
                                               "out.txt", "|", "bytes.layout")
                self.assertEqual(status, 0, err)
                expected = "".join(
                    "|".join(table[b] if table[b] is not None else "\ufffd"
                             for b in range(row, row + 16)) + "\r\n"
                    for row in range(0, 256, 16))
                self.assertEqual(self.read("out.txt").decode("utf-8"), expected)
                warning = ("" if not missing else
                           "flatcsv: warning: wrote %d %s of data file 'all.dat' that no "
                           "character of its encoding stands for\n"
                           % (len(missing),
                              "replacement character (U+FFFD) for a byte" if len(missing) == 1
                              else "replacement characters (U+FFFD) for bytes"))
                self.assertEqual(err, warning)

                if not missing:
                    continue
                # Without --invalid replace the first such byte fails the conversion, named by
                # its record, column and offset; the records before it are written.
                first = missing[0]
                status, _, err = self.run_tool("sep", "--encoding", name, "--record-length", "16",
                                               "--crlf", "all.dat", "out.txt", "|", "bytes.layout")
                self.assertEqual(status, 1)
                self.assertEqual(
                    err, "flatcsv: cannot convert data file 'all.dat', record %d, column B%d "
                         "(%d): byte 0x%02X at offset %d is no character of %s (--invalid replace "
                         "writes U+FFFD for it)\n"
                         % (first // 16 + 1, first % 16, first % 16 + 1, first, first % 16, name))
                rows = [line + "\r\n" for line in expected.split("\r\n")[:-1]]
                self.assertEqual(self.read("out.txt").decode("utf-8"),
                                 "".join(rows[:first // 16]))

    def test_lines_end_where_the_encoding_writes_a_line_feed(self):
        self.write("rest.layout", b"ALL;0;-1\n")
        for name in REQUIRED[1:]:
            with self.subTest(name):
                table = characters(name)
                ebcdic = name in EBCDIC
                line_ends = [0x25, 0x15] if ebcdic else [0x0A]
                # Every byte that has a character and ends no line, in lines of 40; a CR before a
                # line feed belongs to the line end, a Ctrl-Z is data in EBCDIC.
                ends = set(line_ends) | {0x0D} | (set() if ebcdic else {0x1A})
                usable = [b for b in range(256) if table[b] is not None and b not in ends]
                lines = [usable[i:i + 40] for i in range(0, len(usable), 40)]
                data = b""
                for k, line in enumerate(lines):
                    end = bytes([line_ends[k % len(line_ends)]])
                    data += bytes(line) + (b"\x0D" + end if k % 2 else end)
                self.write("lines.dat", data)
                status, _, err = self.run_tool("sep", "--encoding", name, "--crlf", "lines.dat",
                                               "out.txt", ",", "rest.layout")
                self.assertEqual(status, 0, err)
                expected = "".join("".join(table[b] for b in line) + "\r\n" for line in lines)
                self.assertEqual(self.read("out.txt").decode("utf-8"), expected)

    def test_utf8_is_checked_cut_by_characters_and_loses_its_byte_order_mark(self):
        self.write("names.layout", b"CODE;0;3\nNAME;3;5\n")
        self.write("utf8.dat", b"\xef\xbb\xbf001\xc3\x89lise\n002Zo\xc3\xa9\xc3\xa9\n")
        status, _, err = self.run_tool("sep", "--encoding", "UTF_8", "--chars", "--crlf",
                                       "utf8.dat", "out.txt", ";", "names.layout")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("out.txt"), "001;Élise\r\n002;Zoéé\r\n".encode("utf-8"))
        # Counted in bytes, NAME ends inside the second 'é' of the second line.
        status, _, err = self.run_tool("sep", "--encoding", "utf-8", "--crlf", "utf8.dat",
                                       "out.txt", ";", "names.layout")
        self.assertEqual(status, 1)
        self.assertEqual(err, "flatcsv: cannot convert data file 'utf8.dat', line 2, column NAME "
                              "(2): its width cuts the UTF-8 character at offset 7 in two (--chars "
                              "counts starts and widths in characters)\n")
        self.write("bad.dat", b"001Ab\xffde\n")
        status, _, err = self.run_tool("sep", "--encoding", "utf8", "--chars", "bad.dat",
                                       "out.txt", ";", "names.layout")
        self.assertEqual(status, 1)
        self.assertEqual(err, "flatcsv: cannot convert data file 'bad.dat', line 1, column NAME "
                              "(2): byte 0xFF at offset 5 begins no UTF-8 character (--invalid "
                              "replace writes U+FFFD for it)\n")
        # The offsets of a first line count after its byte order mark, as the columns do, and
        # the message says so.
        self.write("bad.dat", b"\xef\xbb\xbf001Ab\xffde\n")
        status, _, err = self.run_tool("sep", "--encoding", "utf8", "bad.dat", "out.txt", ";",
                                       "names.layout")
        self.assertEqual(status, 1)
        self.assertEqual(err, "flatcsv: cannot convert data file 'bad.dat', line 1, column NAME "
                              "(2): byte 0xFF at offset 5 (after the byte order mark) begins no "
                              "UTF-8 character (--invalid replace writes U+FFFD for it)\n")

    def test_messages_show_column_names_escaped_and_count_what_they_say(self):
        # A name with an escape sequence and a CR goes into the message escaped: one line.
        self.write("hostile.layout", b"ID;0;2\nA\x1b[31m\rX;2;3\n")
        self.write("bad.dat", b"01ab\xff\n")
        status, _, err = self.run_tool("sep", "--encoding", "utf-8", "bad.dat", "out.txt", ",",
                                       "hostile.layout")
        self.assertEqual(status, 1)
        self.assertEqual(err, "flatcsv: cannot convert data file 'bad.dat', line 1, column "
                              "A\\x1B[31m\\x0DX (2): byte 0xFF at offset 4 begins no UTF-8 "
                              "character (--invalid replace writes U+FFFD for it)\n")
        # The warning counts the U+FFFDs written: one byte that two columns take gives two.
        self.write("twice.layout", b"A;0;2\nB;0;2\n")
        self.write("one.dat", b"a\xff\n")
        status, _, err = self.run_tool("sep", "--encoding", "utf-8", "--invalid", "replace",
                                       "--crlf", "one.dat", "out.txt", ",", "twice.layout")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("out.txt"), "a\ufffd,a\ufffd\r\n".encode("utf-8"))
        self.assertEqual(err, "flatcsv: warning: wrote 2 replacement characters (U+FFFD) for "
                              "bytes of data file 'one.dat' that no character of its encoding "
                              "stands for\n")
        # Records are named as records.
        status, _, err = self.run_tool("sep", "--encoding", "utf-8", "--record-length", "2",
                                       "one.dat", "out.txt", ",", "twice.layout")
        self.assertEqual(status, 1)
        self.assertEqual(err, "flatcsv: cannot convert data file 'one.dat', record 1, column A "
                              "(1): byte 0xFF at offset 1 begins no UTF-8 character (--invalid "
                              "replace writes U+FFFD for it)\n")

    def test_finds_an_encoding_by_any_of_its_names(self):
        self.write("one.layout", b"A;0;2\n")
        self.write("one.dat", b"\xc9\xe9\n")
        for alias, name in [("Windows-1252", "cp1252"), ("LATIN-1", "latin1"),
                            ("iso8859_15", "iso-8859-15"), ("IBM850", "cp850"),
                            ("IBM037", "cp037"), ("ibm-1047", "cp1047")]:
            with self.subTest(alias):
                status, _, err = self.run_tool("sep", "--encoding=" + alias, "--crlf", "one.dat",
                                               "out.txt", ",", "one.layout")
                self.assertEqual(status, 0, err)
                table = characters(name)
                # In EBCDIC 0x0A ends no line: the line is longer, and A takes its first two.
                text = "".join(table[b] for b in b"\xc9\xe9")
                self.assertEqual(self.read("out.txt").decode("utf-8"), text + "\r\n")

    def test_refuses_what_it_cannot_read(self):
        self.write("one.layout", b"A;0;2\n")
        self.write("one.dat", b"ab\n")
        cases = [
            (["sep", "--encoding", "klingon", "one.dat", "o.txt", ",", "one.layout"],
             "flatcsv: unknown encoding 'klingon' ('flatcsv encodings' lists the known ones)"),
            (["sep", "--chars", "one.dat", "o.txt", ",", "one.layout"],
             "flatcsv: --chars needs --encoding: without one, starts and widths count bytes"),
            (["sep", "--encoding", "cp1252", "--invalid", "maybe", "one.dat", "o.txt", ",",
              "one.layout"],
             "flatcsv: --invalid takes 'replace' or 'error', not 'maybe'"),
            # What the message echoes of an argument shows its control bytes escaped: one line.
            (["sep", "--encoding", "lat\nin1", "one.dat", "o.txt", ",", "one.layout"],
             "flatcsv: unknown encoding 'lat\\x0Ain1' ('flatcsv encodings' lists the known "
             "ones)"),
            (["sep", "--encoding=utf-8", "--invalid", "replace\r", "one.dat", "o.txt", ",",
              "one.layout"],
             "flatcsv: --invalid takes 'replace' or 'error', not 'replace\\x0D'"),
            (["csv", "--record-length", "\x1b[2J8", "one.dat", "O.CSV", ".", "one.layout"],
             "flatcsv: record length '\\x1B[2J8' is no number of bytes from 1 to 2^40"),
            # An option given twice with two meanings.
            (["sep", "--encoding=latin1", "--header", "--encoding", "utf-8", "one.dat", "o.txt",
              ",", "one.layout"],
             "flatcsv: option '--encoding' is given twice with different values, 'latin1' and "
             "'utf-8': give it once"),
            (["csv", "--encoding", "utf-8", "--invalid", "replace", "--invalid=error", "one.dat",
              "O.CSV", ".", "one.layout"],
             "flatcsv: option '--invalid' is given twice with different values, 'replace' and "
             "'error': give it once"),
            (["csv", "--record-length", "0", "one.dat", "O.CSV", ".", "one.layout"],
             "flatcsv: record length '0' is no number of bytes from 1 to 2^40"),
            (["sep", "--encoding", "utf-8", "one.dat", "o.txt", "\xff", "one.layout"],
             "flatcsv: with --encoding the output is UTF-8, and the separator is no UTF-8 text"),
        ]
        for args, first_line in cases:
            with self.subTest(args):
                if "\xff" in args:
                    if TOOL[-1].endswith(".exe"):
                        continue  # a Windows command line carries no byte that is no text
                    args = [os.fsencode(a) if a != "\xff" else b"\xff" for a in args]
                status, _, err = self.run_tool(*args)
                self.assertEqual(status, 2)
                self.assertEqual(err.splitlines()[0], first_line)
                usage = "usage: flatcsv " + os.fsdecode(args[0])
                self.assertTrue(err.splitlines()[1].startswith(usage), err)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "o.txt")))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "O.CSV")))
        # Given again with the same meaning, an option changes nothing.
        status, _, err = self.run_tool("sep", "--header", "--encoding", "latin1", "--header",
                                       "--encoding=ISO-8859-1", "--crlf", "--crlf", "one.dat",
                                       "o.txt", ",", "one.layout")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("o.txt"), b"A\r\nab\r\n")

    def test_refuses_to_write_a_name_that_is_no_utf8_into_utf8_output(self):
        # A layout typed in cp850, as a DOS-era program's file is: its names are no UTF-8.
        self.write("dos.layout", "CODE;0;3\nPRÉNOM;3;6\n".encode("cp850"))
        self.write("clients.dat", b"001\x90LODIE\n")
        self.write("C.CSV", b"old")
        self.write("schema.ini", b"[OLD.CSV]\n")
        for args, into in [(["sep", "--encoding", "cp850", "--header", "clients.dat", "C.CSV", ";",
                             "dos.layout"], "the header line"),
                           (["csv", "--encoding", "cp850", "clients.dat", "C.CSV", ".",
                             "dos.layout"], "schema.ini")]:
            with self.subTest(args[0]):
                status, out, err = self.run_tool(*args)
                self.assertEqual(status, 1)
                self.assertEqual(err, "flatcsv: cannot write the column name on line 2 of layout "
                                      "file 'dos.layout', 'PR\\x90NOM', into %s: it is no UTF-8 "
                                      "text, and with an encoding the output is UTF-8; save the "
                                      "layout file as UTF-8\n" % into)
                self.assertEqual(self.read("C.CSV"), b"old")
                self.assertEqual(self.read("schema.ini"), b"[OLD.CSV]\n")
        # Saved as UTF-8, the same layout converts, its names as they are.
        self.write("dos.layout", "CODE;0;3\nPRÉNOM;3;6\n".encode("utf-8"))
        status, _, err = self.run_tool("sep", "--encoding", "cp850", "--header", "--crlf",
                                       "clients.dat", "C.CSV", ";", "dos.layout")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("C.CSV"), "CODE;PRÉNOM\r\n001;ÉLODIE\r\n".encode("utf-8"))

    def test_csv_declares_a_utf8_file_to_the_text_driver(self):
        self.write("clients.layout", b"CODE;0;3\nNAME;3;6\n")
        self.write("clients.dat", b"001\x90LODIE\n")  # cp850: 0x90 is 'É'
        status, _, err = self.run_tool("csv", "--encoding", "cp850", "clients.dat", "C.CSV", ".",
                                       "clients.layout")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("C.CSV").replace(b"\r\n", b"\n"), "001;ÉLODIE\n".encode("utf-8"))
        schema = self.read("schema.ini").replace(b"\r\n", b"\n").decode("ascii")
        self.assertIn("\nCharacterSet=65001\n", schema)
        status, _, err = self.run_tool("csv", "clients.dat", "C.CSV", ".", "clients.layout")
        self.assertEqual(status, 0, err)
        self.assertIn("\nCharacterSet=ANSI\n",
                      self.read("schema.ini").replace(b"\r\n", b"\n").decode("ascii"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    options, rest = parser.parse_known_args()
    TOOL = options.tool.split("|")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
