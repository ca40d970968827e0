#!/usr/bin/env python3
"""The flatcsv tool as other programs see it: CSV readers read back what `sep --header --trim
--quote` writes (also over random records of every byte), and the progress line shows on a
pseudo-terminal and nowhere else.

Usage: cli_readers_test.py --tool FLATCSV [--sqlite3 SQLITE3] [unittest arguments, such as a
test class to run]. Exits with 77 when a test was skipped (sqlite3 missing), so that CTest
reports it as skipped.
"""

import argparse
import csv
import io
import os
import pty
import sqlite3
import subprocess
import sys
import unittest

from tool_folder import FolderTest

TOOL = ""
SQLITE3 = ""

# The layout's columns, as the layout file gives them: names with blanks around them (--trim
# drops them in the header too), a comma and double quotes.
COLUMNS = [("CODE", 0, 6), (" FULL NAME ", 6, 14), ('NOTE,"X"', 20, 12), ("REST", 32, -1)]
NAMES = ["CODE", "FULL NAME", 'NOTE,"X"', "REST"]

# Records in fixed columns; blanks pad the fields, and fields hold separators, double quotes,
# a lone CR and tabs. No field can hold a LF: a LF ends the line.
RECORDS = [
    b"  0001 DUPONT, JEAN  note one   tail",
    b'0002  O"NEIL        "quoted"    ',
    b"0003\t\tA;B|C  \t    x\ry        \t rest; of, line \t",
    b"   4  ",
    b"",
    b"000006LONG-NAME-FILL\"\"\"\"\"\"\"\"\"\"\"\"|",
    b"0007  \xe9t\xe9          ,           ,",
]


def layout_text():
    return "".join(f"{name};{start};{width}\r\n" for name, start, width in COLUMNS).encode()


def data_text():
    # CR LF line ends but for one record, as text-mode files come.
    return b"".join(r + (b"\n" if i == 3 else b"\r\n") for i, r in enumerate(RECORDS))


def expected_rows():
    """The fields cut the plain way and trimmed of spaces and tabs, as bytes."""
    rows = []
    for record in RECORDS:
        row = []
        for _, start, width in COLUMNS:
            field = record[start:] if width < 0 else record[start:start + width]
            row.append(field.strip(b" \t"))
        rows.append(row)
    return rows


class Folder(FolderTest):
    prefix = "flatcsv-readers-"

    def setUp(self):
        super().setUp()
        self.write("data.dat", data_text())
        self.write("data.layout", layout_text())

    def tool(self, *args, **kwargs):
        return subprocess.run([TOOL, *args], cwd=self.dir, capture_output=True, check=False,
                              **kwargs)


class CsvModule(Folder):
    """Python's csv module reads back exactly the trimmed fields and the names."""

    def check(self, text, separator):
        rows = list(csv.reader(io.StringIO(text.decode("latin-1"), newline=""),
                               delimiter=separator.decode()))
        self.assertEqual(rows[0], NAMES)
        self.assertEqual(rows[1:], [[f.decode("latin-1") for f in row] for row in expected_rows()])

    def test_each_separator_to_a_file(self):
        for separator in [b",", b";", b"\t", b"|"]:
            for line_end in [[], ["--crlf"]]:
                with self.subTest(separator=separator, line_end=line_end):
                    ran = self.tool("sep", "--header", "--trim", "--quote", *line_end, "data.dat",
                                    "out.csv", separator, "data.layout")
                    self.assertEqual(ran.returncode, 0, ran.stderr)
                    self.assertEqual(ran.stdout + ran.stderr, b"")
                    text = self.read("out.csv")
                    if line_end:
                        self.assertEqual(text.count(b"\r\n"), len(RECORDS) + 1)
                    self.check(text, separator)

    def test_standard_input_and_output(self):
        ran = self.tool("sep", "--quote", "--trim", "--header", "-", "-", ",", "data.layout",
                        input=data_text())
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertEqual(ran.stderr, b"")
        self.check(ran.stdout, b",")

    def test_a_lone_column_keeps_its_empty_fields(self):
        self.write("one.layout", b"ONLY;2;3\n")
        ran = self.tool("sep", "--quote", "--trim", "--header", "data.dat", "-", ",",
                        "one.layout")
        self.assertEqual(ran.returncode, 0, ran.stderr)
        rows = list(csv.reader(io.StringIO(ran.stdout.decode("latin-1"), newline="")))
        self.assertEqual(rows, [["ONLY"]] + [[r[2:5].strip(b" \t").decode("latin-1")]
                                             for r in RECORDS])


class RandomRecords(FolderTest):
    """Over random layouts and records of every byte, with and without --record-length, Python's
    csv module reads back from `sep --quote` exactly the fields that the records hold."""

    prefix = "flatcsv-random-"

    # Bytes that ask for quotes or end lines come often, every other byte now and then.
    SPECIAL = b'",;|\t\r\n \x1a\x00x0'

    def random_bytes(self, rng, size):
        return bytes(rng.choice(self.SPECIAL) if rng.random() < 0.6 else rng.randrange(256)
                     for _ in range(size))

    @staticmethod
    def lines_of(data, record_length):
        if record_length:
            return [data[i:i + record_length] for i in range(0, len(data), record_length)]
        # Text mode: the first Ctrl-Z ends the data, a CR LF pair is one line end.
        text = data.split(b"\x1a", 1)[0].replace(b"\r\n", b"\n")
        lines = text.split(b"\n")
        return lines[:-1] if lines[-1] == b"" else lines

    def expected(self, columns, data, options, record_length):
        def shaped(field):
            return field.strip(b" \t") if "--trim" in options else field
        rows = []
        if "--header" in options:
            rows.append((["CPTENR"] if "--number" in options else [])
                        + [shaped(name.encode()).decode("latin-1") for name, _, _ in columns])
        for number, line in enumerate(self.lines_of(data, record_length), 1):
            fields = [shaped(line[start:] if width < 0 else line[start:start + width])
                      for _, start, width in columns]
            rows.append(([str(number)] if "--number" in options else [])
                        + [f.decode("latin-1") for f in fields])
        return rows

    def test_read_back_by_the_csv_module(self):
        import random
        rng = random.Random(20270102)
        for case in range(1000):
            separator = rng.choice(",;|\tx0")
            columns = [(rng.choice(["A", " B ", "C\tD", "E,F"]), rng.randrange(0, 10),
                        rng.randrange(-1, 7)) for _ in range(rng.randrange(1, 5))]
            options = ["--quote"] + [o for o in ("--trim", "--header", "--number", "--crlf")
                                     if rng.random() < 0.4]
            record_length = rng.choice([0, 0, 1, 2, 3, 5, 8, 13])
            if record_length:
                options += ["--record-length", str(record_length)]
            data = self.random_bytes(rng, rng.randrange(0, 400))
            self.write("data.dat", data)
            self.write("data.layout", "".join(f"{n};{s};{w}\n" for n, s, w in columns).encode())
            with self.subTest(case=case, columns=columns, options=options, data=data):
                ran = subprocess.run([TOOL, "sep", *options, "data.dat", "-", separator,
                                      "data.layout"], cwd=self.dir, capture_output=True,
                                     check=False)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                rows = list(csv.reader(io.StringIO(ran.stdout.decode("latin-1"), newline=""),
                                       delimiter=separator))
                self.assertEqual(rows, self.expected(columns, data, options, record_length))


class Sqlite(Folder):
    """sqlite3's .import --csv reads back the same fields, and takes the names for columns."""

    def test_import(self):
        if not SQLITE3:
            self.skipTest("sqlite3 is not installed (Debian package sqlite3)")
        for line_end in [[], ["--crlf"]]:
            with self.subTest(line_end=line_end):
                ran = self.tool("sep", "--header", "--trim", "--quote", *line_end, "data.dat",
                                "out.csv", ",", "data.layout")
                self.assertEqual(ran.returncode, 0, ran.stderr)
                database = self.path("import.db")
                if os.path.exists(database):
                    os.unlink(database)
                imported = subprocess.run([SQLITE3, database, ".import --csv out.csv records"],
                                          cwd=self.dir, capture_output=True, check=False)
                self.assertEqual(imported.returncode, 0, imported.stderr)
                self.assertEqual(imported.stdout + imported.stderr, b"")
                connection = sqlite3.connect(database)
                try:
                    connection.text_factory = bytes
                    cursor = connection.execute("SELECT * FROM records ORDER BY rowid")
                    rows = [list(row) for row in cursor.fetchall()]
                    names = [d[0] for d in cursor.description]
                finally:
                    connection.close()
                self.assertEqual(names, NAMES)
                self.assertEqual(rows, expected_rows())


def run_on_terminal(argv, cwd, stdin=subprocess.DEVNULL, stdout_too=False):
    """Runs argv with standard error (and standard output if asked) on a new pseudo-terminal;
    returns the exit status and everything the terminal showed."""
    master, slave = pty.openpty()
    try:
        process = subprocess.Popen(argv, cwd=cwd, stdin=stdin,
                                   stdout=slave if stdout_too else subprocess.DEVNULL,
                                   stderr=slave)
    finally:
        os.close(slave)
    shown = b""
    while True:
        try:
            piece = os.read(master, 65536)
        except OSError:  # EIO: every copy of the terminal's other end is closed
            break
        if not piece:
            break
        shown += piece
    os.close(master)
    return process.wait(), shown


class ProgressLine(Folder):
    """The progress line shows on a terminal, not on a pipe, and changes nothing in the output."""

    def setUp(self):
        super().setUp()
        # Some megabytes, so that the data takes several reads.
        self.write("big.dat", data_text() * 40000)

    def assert_drawn_and_erased(self, shown):
        self.assertTrue(shown.startswith(b"\rflatcsv: "), shown[:80])
        self.assertIn(b"% of ", shown)
        last = shown.rstrip(b"\r").rsplit(b"\r", 2)
        self.assertEqual(shown[-1:], b"\r")
        self.assertEqual(last[-1], b" " * len(last[-1]), shown[-200:])
        self.assertEqual(len(last[-1]), len(last[-2].rstrip(b" ")), shown[-200:])

    def test_on_a_terminal_and_not_on_a_pipe(self):
        for command, output in [(["sep", "big.dat", "{}", ",", "data.layout"], "{}"),
                                (["csv", "--number", "big.dat", "{}", ".", "data.layout"], "{}")]:
            with self.subTest(command=command[0]):
                to_terminal = [a.format("terminal.out") for a in command]
                status, shown = run_on_terminal([TOOL, *to_terminal], self.dir)
                self.assertEqual(status, 0, shown)
                self.assert_drawn_and_erased(shown)
                piped = self.tool(*[a.format("pipe.out") for a in command])
                self.assertEqual(piped.returncode, 0, piped.stderr)
                self.assertEqual(piped.stderr, b"")
                self.assertEqual(self.read(output.format("terminal.out")),
                                 self.read(output.format("pipe.out")))

    def test_shaped_output_is_the_same_on_a_terminal(self):
        options = ["--header", "--trim", "--quote", "--crlf"]
        status, shown = run_on_terminal(
            [TOOL, "sep", *options, "big.dat", "terminal.out", ",", "data.layout"], self.dir)
        self.assertEqual(status, 0, shown)
        self.assert_drawn_and_erased(shown)
        piped = self.tool("sep", *options, "big.dat", "pipe.out", ",", "data.layout")
        self.assertEqual(piped.stderr, b"")
        self.assertEqual(self.read("terminal.out"), self.read("pipe.out"))

    def test_not_over_data_on_the_same_terminal_nor_when_quiet(self):
        status, shown = run_on_terminal([TOOL, "sep", "big.dat", "-", ",", "data.layout"],
                                        self.dir, stdout_too=True)
        self.assertEqual(status, 0)
        self.assertTrue(b"flatcsv: " not in shown, "a progress line over the data")
        self.assertTrue(b'0002  ,O"NEIL  ' in shown, "the data is not on the terminal")
        status, shown = run_on_terminal(
            [TOOL, "sep", "--quiet", "big.dat", "quiet.out", ",", "data.layout"], self.dir)
        self.assertEqual((status, shown), (0, b""))

    def test_a_pipe_as_data_shows_no_line_unless_asked(self):
        for forced in [[], ["--progress"]]:
            with self.subTest(forced=forced), open(self.path("big.dat"), "rb") as data:
                cat = subprocess.Popen(["cat"], stdin=data, stdout=subprocess.PIPE)
                status, shown = run_on_terminal(
                    [TOOL, "sep", *forced, "-", "piped.out", ",", "data.layout"], self.dir,
                    stdin=cat.stdout)
                cat.stdout.close()
                self.assertEqual(cat.wait(), 0)
                self.assertEqual(status, 0, shown)
                if forced:
                    self.assertTrue(shown.startswith(b"\rflatcsv: "), shown[:80])
                    self.assertIn(b" MB read", shown)
                    self.assertNotIn(b"%", shown)
                else:
                    self.assertEqual(shown, b"")


def main():
    global TOOL, SQLITE3
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--sqlite3", default="")
    args, rest = parser.parse_known_args()
    TOOL = os.path.abspath(args.tool)
    SQLITE3 = args.sqlite3
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    result = program.result
    if not result.wasSuccessful():
        return 1
    return 77 if result.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
