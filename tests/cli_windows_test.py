#!/usr/bin/env python3
"""The Windows flatcsv tool under Wine, with names that the ANSI code page cannot hold: it takes
its arguments in UTF-16 and reaches every file they name, whatever its script and however long its
path; SEPARATOR becomes the bytes that flatsep would be given, or a usage error; a file name that
the code page cannot hold gets no section of schema.ini, with a warning; messages reach a pipe in
UTF-8 and a console as the characters themselves.

Usage: cli_windows_test.py --tool FLATCSV.EXE --emulator 'cmake|-E|env|...|run.sh' [unittest
arguments, such as a test class to run]
"""

import argparse
import os
import pty
import re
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
