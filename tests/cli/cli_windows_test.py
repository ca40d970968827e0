#!/usr/bin/env python3
"""The Windows flatcsv tool under Wine, with names that the ANSI code page cannot hold: it takes
its arguments in UTF-16 and reaches every file they name, whatever its script and however long its
path; SEPARATOR becomes the bytes that flatsep would be given, or a usage error; a file name that
the code page cannot hold gets no section of schema.ini, with a warning; messages reach a pipe in
UTF-8 and a console as the characters themselves. And "-" is standard input and output, as on
POSIX: bytes as they are, the output where the shell opened it and never an input, a closed
stream a failure.

Usage: cli_windows_test.py --tool FLATCSV.EXE --emulator 'cmake|-E|env|...|run.sh' [unittest
arguments, such as a test class to run]
"""

import argparse
import contextlib
import os
import pty
import re
import resource
import select
import subprocess
import sys
import time
import unittest

from tool_folder import FolderTest

TOOL = ""
EMULATOR = []

DATA = b"001SMITH\r\n002JONES\r\n"
LAYOUT = b"CODE;0;3\r\nNAME;3;5\r\n"
# Names in scripts outside code page 1252, and one inside it.
CYRILLIC = "\u0414\u0430\u043d\u043d\u044b\u0435"  # "data"
GREEK = "\u0394\u03b5\u03b4\u03bf\u03bc\u03ad\u03bd\u03b1"
CJK = "\u51fa\u529b"  # "output"
EMOJI = "\U0001F600"
REPORT = "\u041e\u0442\u0447\u0451\u0442.csv"  # "report"
CAFE = "Caf\u00e9.csv"
ANSI_LACKS = "holds characters that the ANSI code page (1252) cannot hold"


class Folder(FolderTest):
    prefix = "flatcsv-windows-"

    def setUp(self):
        super().setUp()
        self.write(CYRILLIC + ".dat", DATA)
        self.write(EMOJI + ".layout", LAYOUT)

    def tool(self, *args):
        """Runs the tool in the folder with standard output and error on pipes."""
        return subprocess.run(EMULATOR + [TOOL] + list(args), cwd=self.dir,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


class Paths(Folder):
    def test_reaches_files_named_in_any_script(self):
        ran = self.tool("sep", CYRILLIC + ".dat", CJK + ".txt", " | ", EMOJI + ".layout")
        self.assertEqual((ran.returncode, ran.stdout, ran.stderr), (0, b"", b""))
        self.assertEqual(self.read(CJK + ".txt"), b"001 | SMITH\r\n002 | JONES\r\n")

        # A folder in Greek and a file name that code page 1252 holds: its section is spelled
        # in that code page.
        os.mkdir(self.path(GREEK))
        ran = self.tool("csv", "--number", CYRILLIC + ".dat", CAFE, GREEK, EMOJI + ".layout")
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        self.assertEqual(self.read(os.path.join(GREEK, CAFE)), b"1;001;SMITH\r\n2;002;JONES\r\n")
        self.assertTrue(self.read(os.path.join(GREEK, "schema.ini")).startswith(
            b"[Caf\xe9.csv]\r\n"))

        ran = self.tool("check", EMOJI + ".layout", CYRILLIC + ".dat")
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn(b"CODE", ran.stdout)

    def test_reaches_a_path_of_400_characters(self):
        folder = ""
        while len(os.path.join(self.dir, folder)) < 420:
            folder = os.path.join(folder, CYRILLIC + "-" + "x" * 40)
            os.mkdir(self.path(folder))
        self.write(os.path.join(folder, "data.dat"), DATA)
        # The path in full, as a Windows path on Wine's drive Z: (the root of the Linux tree).
        full = "Z:" + os.path.join(self.dir, folder).replace("/", "\\")
        self.assertGreater(len(full), 400)
        ran = self.tool("sep", full + "\\data.dat", full + "\\out.txt", ",", EMOJI + ".layout")
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        self.assertEqual(self.read(os.path.join(folder, "out.txt")), b"001,SMITH\r\n002,JONES\r\n")

    def test_the_separator_is_what_flatsep_would_be_given(self):
        # The section sign is the byte A7 in code page 1252.
        ran = self.tool("sep", CYRILLIC + ".dat", "out.txt", "\u00a7", EMOJI + ".layout")
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        self.assertEqual(self.read("out.txt"), b"001\xa7SMITH\r\n002\xa7JONES\r\n")
        for separator in ("\u0416", "\u0100", EMOJI):
            with self.subTest(separator=separator):
                ran = self.tool("sep", CYRILLIC + ".dat", "other.txt", separator,
                                EMOJI + ".layout")
                self.assertEqual(ran.returncode, 2)
                first = ran.stderr.decode("utf-8").splitlines()[0]
                self.assertEqual(first, f"flatcsv: the separator '{separator}' {ANSI_LACKS} "
                                "(with --encoding the output is UTF-8, which holds any)")
                self.assertFalse(os.path.exists(self.path("other.txt")))

    def test_a_file_name_outside_the_code_page_gets_no_section_and_a_warning(self):
        os.mkdir(self.path("out"))
        self.write(os.path.join("out", "schema.ini"), b"[KEEP.CSV]\r\n")
        ran = self.tool("csv", CYRILLIC + ".dat", REPORT, "out", EMOJI + ".layout")
        self.assertEqual(ran.returncode, 0)
        self.assertEqual(ran.stderr.decode("utf-8"),
                         "flatcsv: warning: did not write schema file 'out\\schema.ini': its "
                         f"section would be named '{REPORT}', which {ANSI_LACKS}; the conversion "
                         "ran without it\r\n")
        self.assertEqual(self.read(os.path.join("out", REPORT)), b"001;SMITH\r\n002;JONES\r\n")
        self.assertEqual(self.read(os.path.join("out", "schema.ini")), b"[KEEP.CSV]\r\n")

    def test_messages_reach_a_pipe_in_utf8(self):
        ran = self.tool("sep", GREEK + ".dat", "out.txt", ",", EMOJI + ".layout")
        self.assertEqual(ran.returncode, 1)
        self.assertTrue(ran.stderr.decode("utf-8").startswith(
            f"flatcsv: cannot open data file '{GREEK}.dat': "), ran.stderr)


CONVERTED = b"001,SMITH\r\n002,JONES\r\n"
# What a test that goes wrong may write: a tool that appended to its own data would not stop.
MOST_WRITTEN = 64 << 20


def bounded(close=None):
    """What the tool's process does before it starts: limits the size of the files it writes, and
    closes the descriptor `close` (0 or 1) if given."""
    def before():
        resource.setrlimit(resource.RLIMIT_FSIZE, (MOST_WRITTEN, MOST_WRITTEN))
        if close is not None:
            os.close(close)
    return before


def started_directly(emulator):
    """The emulator's command and environment without `cmake -E env` in front, which opens the
    null device on a standard stream that it is started with closed: the program would never meet
    the closed stream."""
    if emulator[1:3] != ["-E", "env"]:
        return emulator, None
    environment = dict(os.environ)
    rest = emulator[3:]
    while rest and re.match(r"[A-Za-z_][A-Za-z0-9_]*=", rest[0]):
        name, value = rest.pop(0).split("=", 1)
        environment[name] = value
    return rest, environment


class StandardStreams(FolderTest):
    prefix = "flatcsv-windows-streams-"

    def setUp(self):
        super().setUp()
        self.write("data.dat", DATA)
        self.write("data.layout", LAYOUT)

    def run_tool(self, *args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, data=None,
                 close=None):
        """Runs the tool in the folder: standard input from `stdin` (a file's name, opened for
        reading, or an open file), or `data` through a pipe; standard output to `stdout` (a file's
        name, opened to append as ">>" does, an open file, or a pipe); standard error to a pipe.
        `close` (0 or 1) starts it with that stream closed."""
        if data is not None or close == 0:
            stdin = None
        emulator, environment = EMULATOR, None
        if close is not None:
            emulator, environment = started_directly(EMULATOR)
        with contextlib.ExitStack() as opened:
            if isinstance(stdin, str):
                stdin = opened.enter_context(open(self.path(stdin), "rb"))
            if isinstance(stdout, str):
                stdout = opened.enter_context(open(self.path(stdout), "ab"))
            return subprocess.run(emulator + [TOOL] + list(args), cwd=self.dir, env=environment,
                                  input=data, stdin=stdin, stdout=stdout,
                                  stderr=subprocess.PIPE, timeout=120,
                                  preexec_fn=bounded(close))

    def test_reads_standard_input_and_writes_standard_output(self):
        ran = self.run_tool("sep", "data.dat", "-", ",", "data.layout", stdout="out.txt")
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        self.assertEqual(self.read("out.txt"), CONVERTED)
        self.assertFalse(os.path.exists(self.path("-")))

        for how, source in (("a redirected file", {"stdin": "data.dat"}),
                            ("a pipe", {"data": DATA})):
            with self.subTest(how):
                ran = self.run_tool("sep", "-", "-", ",", "data.layout", **source)
                self.assertEqual((ran.returncode, ran.stdout, ran.stderr), (0, CONVERTED, b""))
                ran = self.run_tool("csv", "-", "C.CSV", ".", "data.layout", **source)
                self.assertEqual((ran.returncode, ran.stderr), (0, b""))
                self.assertEqual(self.read("C.CSV"), b"001;SMITH\r\n002;JONES\r\n")
                ran = self.run_tool("check", "data.layout", "-", **source)
                self.assertEqual(ran.returncode, 0, ran.stdout)
                self.assertIn(b"data: 2 lines of 8 bytes, line ends CR LF\r\n", ran.stdout)
        self.assertFalse(os.path.exists(self.path("-")))

        ran = self.run_tool("--help")
        self.assertIn(b'"-" as DATA reads standard input; "-" as the OUTPUT of sep writes '
                      b"standard output", ran.stdout)

    def test_carries_the_bytes_as_they_are(self):
        # Records of every byte, CR LF, LF and Ctrl-Z among them, which the C runtime's text mode
        # would translate or stop at: the fields and the CR LF line ends are all that is written.
        records = bytes(range(256)) + b"\r\n\r\n\x1a\r\n\n" + bytes(range(255, -1, -1))
        self.write("records.dat", records)
        self.write("records.layout", b"A;0;4\r\nB;4;4\r\n")
        expected = b"".join(records[i:i + 4] + b"," + records[i + 4:i + 8] + b"\r\n"
                            for i in range(0, len(records), 8))
        for how, source in (("a redirected file", {"stdin": "records.dat"}),
                            ("a pipe", {"data": records})):
            with self.subTest(how):
                ran = self.run_tool("sep", "--record-length", "8", "-", "-", ",",
                                    "records.layout", **source)
                self.assertEqual((ran.returncode, ran.stderr), (0, b""))
                self.assertEqual(ran.stdout, expected)

    def test_writes_where_the_shell_opened_the_output(self):
        self.write("log.txt", b"earlier\r\n")
        ran = self.run_tool("sep", "data.dat", "-", ",", "data.layout", stdout="log.txt")
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        self.assertEqual(self.read("log.txt"), b"earlier\r\n" + CONVERTED)

        # A large file handed over partly read converts from where it stands, as the same bytes by
        # their path do; its size is known, for the progress line and the conversion's threads.
        big = b"".join(b"%03d%s\r\n" % (i % 1000, b"DUPONT" if i % 7 == 0 else b"SMITH")
                       for i in range(900000))
        self.write("big.dat", big)
        self.write("rest.dat", big[4096:])
        ran = self.run_tool("sep", "--number", "rest.dat", "by_path.txt", ",", "data.layout")
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        with open(self.path("big.dat"), "rb") as data:
            data.seek(4096)
            ran = self.run_tool("sep", "--number", "--progress", "-", "-", ",", "data.layout",
                                stdin=data, stdout="by_stream.txt")
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn(b"% of ", ran.stderr)
        self.assertEqual(self.read("by_stream.txt"), self.read("by_path.txt"))

    def test_refuses_an_output_that_is_an_input(self):
        cases = (
            ("standard output appended to the data file",
             ["sep", "data.dat", "-", ",", "data.layout"], None, "data.dat",
             "standard output is the data file 'data.dat'"),
            ("standard output appended to the layout file",
             ["sep", "data.dat", "-", ",", "data.layout"], None, "data.layout",
             "standard output is the layout file 'data.layout'"),
            ("an output file that standard input reads",
             ["sep", "-", "data.dat", ",", "data.layout"], "data.dat", None,
             "output file 'data.dat' is the standard input"),
            ("standard input and output one file",
             ["sep", "-", "-", ",", "data.layout"], "data.dat", "data.dat",
             "standard output is the standard input"),
        )
        for what, args, stdin, stdout, message in cases:
            with self.subTest(what):
                ran = self.run_tool(*args, stdin=stdin or subprocess.DEVNULL,
                                    stdout=stdout or subprocess.PIPE)
                self.assertEqual(ran.returncode, 1)
                self.assertEqual(ran.stderr.decode("utf-8"),
                                 f"flatcsv: {message}: refusing to overwrite it\r\n")
                self.assertEqual(self.read("data.dat"), DATA)
                self.assertEqual(self.read("data.layout"), LAYOUT)

    def test_a_closed_stream_fails(self):
        ran = self.run_tool("sep", "data.dat", "-", ",", "data.layout", stdout=None, close=1)
        self.assertEqual(ran.returncode, 1)
        self.assertTrue(ran.stderr.startswith(b"flatcsv: cannot write standard output: "),
                        ran.stderr)
        ran = self.run_tool("sep", "-", "out.txt", ",", "data.layout", close=0)
        self.assertEqual(ran.returncode, 1)
        self.assertTrue(ran.stderr.startswith(b"flatcsv: cannot read standard input: "),
                        ran.stderr)
        self.assertEqual(self.read("out.txt"), b"")
        self.assertFalse(os.path.exists(self.path("-")))


def run_on_terminal(argv, cwd):
    """Runs argv with its standard streams on a pseudo-terminal; returns its exit status and all
    that it wrote there."""
    master, slave = pty.openpty()
    process = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                               close_fds=True)
    os.close(slave)
    shown = b""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # the terminal closed with the program
                break
            if not data:
                break
            shown += data
        elif process.poll() is not None:
            break
    os.close(master)
    return process.wait(timeout=60), shown


class Console(Folder):
    def test_a_console_shows_the_characters_of_a_message(self):
        # Wine's console draws on the terminal what the program writes to it, in UTF-8, with its
        # own escape sequences (and spaces as cursor moves) between the characters.
        status, shown = run_on_terminal(
            EMULATOR + [TOOL, "sep", GREEK + ".dat", "out.txt", ",", EMOJI + ".layout"], self.dir)
        self.assertEqual(status, 1)
        text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", shown)
        text = text.replace(b" ", b"").replace(b"\r", b"").replace(b"\n", b"")
        self.assertIn(f"flatcsv:cannotopendatafile'{GREEK}.dat':".encode("utf-8"), text,
                      shown)


def main():
    global TOOL, EMULATOR
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--emulator", required=True)
    options, rest = parser.parse_known_args()
    TOOL = options.tool
    EMULATOR = [word for word in options.emulator.split("|") if word]
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
