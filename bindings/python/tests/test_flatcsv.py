"""Tests of the Python binding against a built library.

Run from this folder's parent's parent with the library named by FLATCSV_LIBRARY:
    FLATCSV_LIBRARY=build/release/libflatcsv.so.1 python3 -m unittest discover -s bindings/python/tests
With FLATCSV_TEST_INSTALLED=1 the suite tests the package flatcsv that the running Python has
installed (from a wheel, with its library inside) instead of the module in bindings/python.
"""

import ctypes.util
import errno
import os
import pathlib
import pickle
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
import warnings
from unittest import mock

BINDING = pathlib.Path(__file__).resolve().parent.parent
# The package folder, as a wheel installs it.
PACKAGE = BINDING / "flatcsv"
INSTALLED = os.environ.get("FLATCSV_TEST_INSTALLED") == "1"
if not INSTALLED:
    sys.path.insert(0, str(BINDING))

import flatcsv  # noqa: E402

LINE_END = b"\r\n" if sys.platform == "win32" else b"\n"
SCHEMA = [
    b"[OUT.CSV]",
    b"ColNameHeader=False",
    b"Format=Delimited(;)",
    b"MaxScanRows=10",
    b"CharacterSet=ANSI",
]


def lines(*items):
    return b"".join(item + LINE_END for item in items)


class Folder(unittest.TestCase):
    """Each test gets a fresh folder with a data file and a layout file of two columns."""

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="flatcsv-python-"))
        self.addCleanup(shutil.rmtree, self.folder)
        self.data = self.folder / "data.dat"
        self.layout = self.folder / "data.layout"
        self.data.write_bytes(b"001SMITH\r\n002JONES\r\n")
        self.layout.write_bytes(b"CODE;0;3\nNAME;3;5\n")

    def entries(self):
        return sorted(path.name for path in self.folder.iterdir())


class Conversions(Folder):
    def test_each_function_writes_its_output(self):
        csv_schema = SCHEMA + [b"col1=CODE Char Width 3", b"col2=NAME Char Width 5"]
        cpt_schema = SCHEMA + [b"col1=CPTENR Char Width 10", b"col2=CODE Char Width 3",
                               b"col3=NAME Char Width 5"]
        cases = [
            (flatcsv.flatsep, (str(self.data), str(self.folder / "out.txt"), ", ",
                               str(self.layout)),
             "out.txt", lines(b"001, SMITH", b"002, JONES"), None),
            (flatcsv.flatcsv, (str(self.data), "OUT.CSV", str(self.folder), str(self.layout)),
             "OUT.CSV", lines(b"001;SMITH", b"002;JONES"), lines(*csv_schema)),
            (flatcsv.flatcsvcpt, (str(self.data), "OUT.CSV", str(self.folder), str(self.layout)),
             "OUT.CSV", lines(b"1;001;SMITH", b"2;002;JONES"), lines(*cpt_schema)),
        ]
        for function, arguments, output, expected, schema in cases:
            with self.subTest(function.__name__):
                self.assertIsNone(function(*arguments))
                self.assertEqual((self.folder / output).read_bytes(), expected)
                if schema is not None:
                    self.assertEqual((self.folder / "schema.ini").read_bytes(), schema)

    def test_str_bytes_and_path_like_are_accepted(self):
        output = self.folder / "out.txt"
        forms = {
            "str": (str(self.data), str(output), "|", str(self.layout)),
            "bytes": (os.fsencode(self.data), os.fsencode(output), b"|", os.fsencode(self.layout)),
            "os.PathLike": (self.data, output, "|", self.layout),
            "mixed": (self.data, os.fsencode(output), b"|", str(self.layout)),
        }
        for form, arguments in forms.items():
            with self.subTest(form):
                output.unlink(missing_ok=True)
                flatcsv.flatsep(*arguments)
                self.assertEqual(output.read_bytes(), lines(b"001|SMITH", b"002|JONES"))

    def test_empty_separator(self):
        flatcsv.flatsep(self.data, self.folder / "out.txt", "", self.layout)
        self.assertEqual((self.folder / "out.txt").read_bytes(), lines(b"001SMITH", b"002JONES"))

    @unittest.skipIf(sys.platform == "win32", "file names are bytes on POSIX systems only")
    def test_str_names_are_encoded_as_the_file_system_encodes_them(self):
        # A name that is not UTF-8 reaches Python as a str with surrogate escapes (os.listdir):
        # it must reach the library as the very bytes, as it does for every other file function.
        cases = {"non-ASCII": "données-é.csv".encode("utf-8"), "not UTF-8": b"donn\xe9es.csv"}
        for case, name in cases.items():
            with self.subTest(case):
                try:
                    text = os.fsdecode(name)
                    os.fsencode(text)
                except UnicodeError:
                    self.skipTest("the file-system encoding cannot hold %r" % name)
                flatcsv.flatcsv(str(self.data), text, str(self.folder), str(self.layout))
                self.assertEqual((self.folder.joinpath(os.fsdecode(name))).read_bytes(),
                                 lines(b"001;SMITH", b"002;JONES"))
                self.assertIn(name, os.listdir(os.fsencode(self.folder)))


class Failures(Folder):
    def test_result_1_raises_conversion_error_naming_the_paths(self):
        missing = str(self.folder / "missing.dat")
        cases = [
            ("flatsep: missing data", flatcsv.flatsep,
             (missing, str(self.folder / "out.txt"), ";", str(self.layout)),
             "cannot open data file"),
            ("flatsep: missing layout", flatcsv.flatsep,
             (str(self.data), str(self.folder / "out.txt"), ";", str(self.folder / "no.layout")),
             "cannot open layout file"),
            ("flatcsv: missing folder", flatcsv.flatcsv,
             (str(self.data), "OUT.CSV", str(self.folder / "no folder"), str(self.layout)),
             "cannot open output file"),
            ("flatcsvcpt: missing data", flatcsv.flatcsvcpt,
             (missing, "OUT.CSV", str(self.folder), str(self.layout)),
             "cannot open data file"),
        ]
        for case, function, arguments, cause in cases:
            with self.subTest(case):
                with self.assertRaises(flatcsv.ConversionError) as caught:
                    function(*arguments)
                error = caught.exception
                self.assertIsInstance(error, OSError)
                self.assertEqual(error.function, function.__name__)
                self.assertEqual(error.arguments, arguments)
                self.assertEqual(error.result, 1)
                self.assertTrue(error.message.startswith(cause), error.message)
                for argument in arguments:
                    self.assertIn(repr(argument), str(error))
                self.assertTrue(str(error).startswith(
                    "%s returned 1: %s (data " % (function.__name__, error.message)), str(error))

    def test_conversion_error_survives_pickling(self):
        cases = [
            ("a missing file", (self.folder / "missing.dat", "OUT.CSV", self.folder,
                                self.layout)),
            ("the output is the data", (self.data, "data.dat", self.folder, self.layout)),
        ]
        for case, arguments in cases:
            with self.subTest(case):
                with self.assertRaises(flatcsv.ConversionError) as caught:
                    flatcsv.flatcsv(*arguments)
                error = caught.exception
                copy = pickle.loads(pickle.dumps(error))
                self.assertEqual(
                    (type(copy), str(copy), copy.arguments, copy.message, copy.cause,
                     copy.errno, copy.strerror, copy.filename),
                    (type(error), str(error), error.arguments, error.message, error.cause,
                     error.errno, error.strerror, error.filename))


class SystemErrors(Folder):
    """A file that the system refuses raises the OSError subclass of its errno, as open() does,
    with errno, strerror and filename set; the error is a ConversionError all the same."""

    def test_refused_files_raise_the_matching_os_error(self):
        missing = self.folder / "missing.dat"
        out = self.folder / "out.txt"
        sub = self.folder / "sub"
        sub.mkdir()
        posix = sys.platform != "win32"
        cases = [
            # (case, the call, the OSError subclass, errno, filename, the file, the code)
            ("flatsep: missing data", lambda: flatcsv.flatsep(missing, out, ";", self.layout),
             FileNotFoundError, errno.ENOENT, str(missing), "DATA", "OPEN_FAILED"),
            ("flatcsv: missing layout, as bytes",
             lambda: flatcsv.flatcsv(self.data, "OUT.CSV", self.folder,
                                     os.fsencode(self.folder / "no.layout")),
             FileNotFoundError, errno.ENOENT, os.fsencode(self.folder / "no.layout"), "LAYOUT",
             "OPEN_FAILED"),
            ("flatcsvcpt: missing folder",
             lambda: flatcsv.flatcsvcpt(self.data, "OUT.CSV", str(self.folder / "no"),
                                        self.layout),
             FileNotFoundError, errno.ENOENT,
             str(self.folder / "no") + ("\\" if sys.platform == "win32" else "/") + "OUT.CSV",
             "OUTPUT", "OPEN_FAILED"),
            ("convert: missing folder",
             lambda: flatcsv.convert(self.data, self.folder / "no" / "o.csv", ";", self.layout),
             FileNotFoundError, errno.ENOENT, str(self.folder / "no" / "o.csv"), "OUTPUT",
             "OPEN_FAILED"),
            ("convert: a folder as the output",
             lambda: flatcsv.convert(self.data, sub, ";", self.layout, header=True),
             IsADirectoryError if posix else PermissionError,
             errno.EISDIR if posix else errno.EACCES, str(sub), "OUTPUT", "OPEN_FAILED"),
        ]
        if posix:
            cases += [
                ("flatsep: a folder as the data", lambda: flatcsv.flatsep(sub, out, ";",
                                                                          self.layout),
                 IsADirectoryError, errno.EISDIR, str(sub), "DATA", "READ_FAILED"),
                ("convert: a file as a folder",
                 lambda: flatcsv.convert(self.data, self.data / "o.csv", ";", self.layout),
                 NotADirectoryError, errno.ENOTDIR, str(self.data / "o.csv"), "OUTPUT",
                 "OPEN_FAILED"),
            ]
            if os.path.exists("/dev/full"):
                # A full disk: errno is set, and ENOSPC has no subclass of its own.
                cases.append(("flatsep: a full disk", lambda: flatcsv.flatsep(
                    self.data, "/dev/full", ";", self.layout), OSError, errno.ENOSPC,
                    "/dev/full", "OUTPUT", "WRITE_FAILED"))
            if os.geteuid() != 0:
                denied = self.folder / "denied.txt"
                denied.write_bytes(b"kept")
                denied.chmod(0)
                cases.append(("convert: a denied output", lambda: flatcsv.convert(
                    self.data, denied, ";", self.layout), PermissionError, errno.EACCES,
                    str(denied), "OUTPUT", "OPEN_FAILED"))
        for case, call, kind, number, filename, file, code in cases:
            with self.subTest(case):
                try:
                    call()
                except kind as caught:
                    error = caught
                else:
                    self.fail("no %s" % kind.__name__)
                self.assertIsInstance(error, flatcsv.ConversionError)
                if kind is OSError:
                    self.assertIs(type(error), flatcsv.ConversionError)
                self.assertEqual((error.errno, error.strerror, error.filename),
                                 (number, os.strerror(number) if posix else error.strerror,
                                  filename))
                self.assertEqual((error.cause.code, error.cause.file),
                                 (flatcsv.Code[code], flatcsv.File[file]))
                self.assertNotEqual(error.cause.system_error, 0)
                self.assertTrue(str(error).startswith(error.function + " returned 1: cannot "),
                                str(error))
                copy = pickle.loads(pickle.dumps(error))
                self.assertEqual((type(copy), copy.errno, copy.filename, copy.cause),
                                 (type(error), error.errno, error.filename, error.cause))
        # One class for each subclass of OSError.
        with self.assertRaises(FileNotFoundError) as first:
            flatcsv.flatsep(missing, out, ";", self.layout)
        with self.assertRaises(FileNotFoundError) as second:
            flatcsv.convert(missing, out, ";", self.layout)
        self.assertIs(type(first.exception), type(second.exception))
        self.assertEqual(type(first.exception).__qualname__, "ConversionError.FileNotFoundError")

    def test_other_failures_are_conversion_errors_with_their_cause(self):
        too_many = self.folder / "too_many.layout"
        too_many.write_bytes(b"".join(b"C%d;%d;1\n" % (i, i) for i in range(300)))
        cases = [
            ("the output is the data", lambda: flatcsv.flatsep(self.data, self.data, ";",
                                                               self.layout),
             flatcsv.Cause(flatcsv.Code.SAME_FILE, flatcsv.File.OUTPUT, 0, flatcsv.File.DATA,
                           0, flatcsv.Code.OK, flatcsv.File.NONE, 0, 0, 0, 0)),
            ("300 column lines", lambda: flatcsv.convert(self.data, self.folder / "o.csv", ";",
                                                         too_many),
             flatcsv.Cause(flatcsv.Code.TOO_MANY_COLUMNS, flatcsv.File.LAYOUT, 0,
                           flatcsv.File.NONE, 0, flatcsv.Code.OK, flatcsv.File.NONE, 0, 300, 0,
                           0)),
        ]
        for case, call, cause in cases:
            with self.subTest(case):
                with self.assertRaises(flatcsv.ConversionError) as caught:
                    call()
                self.assertIs(type(caught.exception), flatcsv.ConversionError)
                self.assertEqual(caught.exception.cause, cause)
                self.assertEqual((caught.exception.errno, caught.exception.filename),
                                 (None, None))

    def test_the_cause_of_an_undecodable_byte(self):
        self.data.write_bytes(b"001SMITH\n002J\xffNES\n")
        with self.assertRaises(flatcsv.ConversionError) as caught:
            flatcsv.convert(self.data, self.folder / "o.csv", ";", self.layout,
                            encoding="utf-8")
        cause = caught.exception.cause
        self.assertEqual((cause.code, cause.file, cause.line, cause.column, cause.offset),
                         (flatcsv.Code.UNDECODABLE, flatcsv.File.DATA, 2, 2, 4))

    def test_the_causes_of_a_copybook(self):
        # A malformed number: its record, column and offset in the record; a copybook that
        # cannot be read: its line; an impossible record descriptor word: its offset.
        self.layout.write_bytes(b"01 R.\n   05 CODE PIC X.\n   05 AMOUNT PIC S9(3) COMP-3.\n")
        self.data.write_bytes(b"\xc1\x12\x3c\xc2\x1a\x3c")
        with self.assertRaises(flatcsv.ConversionError) as caught:
            flatcsv.convert(self.data, self.folder / "o.csv", ";", self.layout, copybook=True,
                            encoding="cp037")
        cause = caught.exception.cause
        self.assertEqual((cause.code, cause.file, cause.line, cause.column, cause.offset),
                         (flatcsv.Code.BAD_NUMBER, flatcsv.File.DATA, 2, 2, 1))
        self.data.write_bytes(b"\x00\x08\x00\x00\xc1\x12\x3c\x00\x00\x02\x00\x00")
        with self.assertRaises(flatcsv.ConversionError) as caught:
            flatcsv.convert(self.data, self.folder / "o.csv", ";", self.layout, copybook=True,
                            encoding="cp037", rdw=True)
        cause = caught.exception.cause
        self.assertEqual((cause.code, cause.file, cause.line, cause.offset),
                         (flatcsv.Code.BAD_RECORD_WORD, flatcsv.File.DATA, 2, 8))
        self.layout.write_bytes(b"01 R.\n   05 CODE PIC X.\n   05 AMOUNT COMP-1.\n")
        with self.assertRaises(flatcsv.ConversionError) as caught:
            flatcsv.convert(self.data, self.folder / "refused.csv", ";", self.layout,
                            copybook=True, encoding="cp037")
        cause = caught.exception.cause
        self.assertEqual((cause.code, cause.file, cause.line),
                         (flatcsv.Code.BAD_LAYOUT, flatcsv.File.LAYOUT, 3))
        self.assertIn("COMP-1", caught.exception.message)
        self.assertFalse((self.folder / "refused.csv").exists())

    def test_the_cause_comes_from_the_library_never_from_the_message(self):
        # A library whose message says nothing of the kind: the cause alone decides the class.
        cases = [
            (errno.EACCES, PermissionError, "the output"),
            (errno.ENOENT, FileNotFoundError, "the data"),
        ]
        for number, kind, words in cases:
            with self.subTest(kind.__name__):
                file = flatcsv.File.OUTPUT if words == "the output" else flatcsv.File.DATA
                fake = FakeLibrary(["flatcsv_convert", "flatcsv_convert_cause"], 1,
                                   "no such words here", cause={
                                       "code": flatcsv.Code.OPEN_FAILED, "file": file,
                                       "system_error": number})
                with mock.patch.object(flatcsv, "_WINDOWS", False), \
                        mock.patch.object(flatcsv, "_library", fake):
                    with self.assertRaises(kind) as caught:
                        flatcsv.convert("d", b"o", ";", "l")
                self.assertEqual(caught.exception.filename,
                                 b"o" if file == flatcsv.File.OUTPUT else "d")
                self.assertEqual(caught.exception.errno, number)
                self.assertEqual(caught.exception.message, "no such words here")


class BadArguments(Folder):
    """A bad argument raises before the library is called: no file is created or emptied."""

    def assert_nothing_touched(self, before):
        self.assertEqual(self.entries(), before)
        self.assertEqual(self.data.read_bytes(), b"001SMITH\r\n002JONES\r\n")

    def calls(self, bad):
        """Each function with bad in each argument's place in turn, the others sound."""
        sep = (self.data, self.folder / "out.txt", ";", self.layout)
        csv = (self.data, "OUT.CSV", self.folder, self.layout)
        for function, sound in ((flatcsv.flatsep, sep), (flatcsv.flatcsv, csv),
                                (flatcsv.flatcsvcpt, csv), (flatcsv.convert, sep)):
            for place in range(4):
                arguments = list(sound)
                arguments[place] = bad
                yield "%s argument %d" % (function.__name__, place + 1), function, arguments

    def test_none_and_other_types_raise_type_error(self):
        before = self.entries()
        for bad in (None, 3, bytearray(b"x"), ["a"]):
            for case, function, arguments in self.calls(bad):
                with self.subTest(case, bad=bad):
                    with self.assertRaises(TypeError):
                        function(*arguments)
                    self.assert_nothing_touched(before)

    def test_embedded_nul_raises_value_error(self):
        before = self.entries()
        # Absolute paths, so that a NUL that slipped through would write only into the folder.
        for bad in (str(self.folder / "out\0.txt"), os.fsencode(self.folder / "out\0.txt")):
            for case, function, arguments in self.calls(bad):
                with self.subTest(case, bad=bad):
                    with self.assertRaisesRegex(ValueError, "NUL"):
                        function(*arguments)
                    self.assert_nothing_touched(before)

    @unittest.skipIf(sys.platform == "win32", "the UTF-16 functions take any str")
    def test_a_lone_surrogate_raises_value_error_naming_the_argument(self):
        # "\udce9" stands for the byte 0xE9 of a name that is not UTF-8 (os.fsdecode); "\ud800"
        # stands for no byte, and no file can be named with it here.
        before = self.entries()
        for case, function, arguments in self.calls(str(self.folder / "out\ud800.txt")):
            place = int(case.rsplit(" ", 1)[1]) - 1
            name = (flatcsv._CSV_NAMES if function in (flatcsv.flatcsv, flatcsv.flatcsvcpt)
                    else flatcsv._SEP_NAMES)[place]
            with self.subTest(case):
                with self.assertRaises(ValueError) as caught:
                    function(*arguments)
                self.assertIn("flatcsv: the %s cannot be given to the library" % name,
                              str(caught.exception))
                self.assert_nothing_touched(before)

    def test_unencodable_str_raises_before_any_call(self):
        # On Windows a str is encoded strictly with the ANSI code page; here a strict single-byte
        # code page stands in for it, so that a later argument that does not fit stops the call
        # before the earlier ones have been used.
        before = self.entries()
        # The 8-bit functions, which a str call on Windows no longer takes.
        with mock.patch.object(flatcsv, "_encode_str", lambda text: text.encode("cp1252")), \
                mock.patch.object(flatcsv, "_WINDOWS", False):
            with self.assertRaisesRegex(UnicodeEncodeError, "the layout cannot be given"):
                flatcsv.flatcsv(self.data, "OUT.CSV", self.folder, "\u4e00.layout")
            self.assert_nothing_touched(before)
            flatcsv.flatcsv(self.data, "OUT-\xe9.CSV", str(self.folder), self.layout)
        self.assertIn("OUT-\xe9.CSV" if sys.platform == "win32" else "OUT-\udce9.CSV",
                      os.listdir(self.folder))


# The tool of the same build, for comparing the output of convert() with the command's.
TOOL = os.environ.get("FLATCSV_TOOL")


class Convert(Folder):
    """convert(): flatcsv_convert with the options as keywords."""

    def setUp(self):
        super().setUp()
        # Blanks to trim, a separator, a double quote and a lone CR inside fields, a short line.
        self.data.write_bytes(b"001 SMITH \r\n002JO,NE\r\n003\"Q\"\rX\r\n4\r\n")
        self.layout.write_bytes(b"CODE;0;3\nNAME;3;7\n")

    @unittest.skipUnless(TOOL, "FLATCSV_TOOL does not name the flatcsv tool")
    def test_output_is_the_tools_for_the_same_options(self):
        cases = [
            {}, {"header": True}, {"trim": True}, {"quote": True}, {"crlf": True},
            {"number": True}, {"header": True, "trim": True, "quote": True, "crlf": True,
                               "number": True},
        ]
        for separator in (",", " | "):
            for options in cases:
                with self.subTest(separator=separator, **options):
                    ours = self.folder / "ours.txt"
                    tools = self.folder / "tools.txt"
                    self.assertEqual(flatcsv.convert(self.data, ours, separator, self.layout,
                                                     **options), "")
                    flags = ["--" + name for name in options]
                    subprocess.run([TOOL, "sep", "--quiet"] + flags +
                                   [str(self.data), str(tools), separator, str(self.layout)],
                                   check=True)
                    self.assertEqual(ours.read_bytes(), tools.read_bytes())
                    self.assertFalse((self.folder / "schema.ini").exists())

    def test_a_file_name_with_a_folder_is_taken_as_flatcsv_takes_it(self):
        # schema.ini in the folder, with a section named after the whole file name: not beside
        # the output, as convert(schema=True) writes it.
        (self.folder / "sub").mkdir()
        flatcsv.flatcsv(self.data, "sub/OUT.CSV", self.folder, self.layout)
        self.assertEqual((self.folder / "sub" / "OUT.CSV").read_bytes()[:4], b"001;")
        self.assertTrue((self.folder / "schema.ini").read_bytes().startswith(b"[sub/OUT.CSV]"))
        self.assertFalse((self.folder / "sub" / "schema.ini").exists())
        with self.assertRaises(flatcsv.ConversionError) as caught:
            flatcsv.flatcsv(self.data, "no/OUT.CSV", self.folder, self.layout)
        self.assertIsNone(caught.exception.cause)

    def test_schema_is_flatcsv_and_number_flatcsvcpt(self):
        output = self.folder / "OUT.CSV"
        schema = self.folder / "schema.ini"
        cases = [
            ("no options: flatsep", {}, lambda: flatcsv.flatsep(self.data, output, ";",
                                                                self.layout)),
            ("schema: flatcsv", {"schema": True},
             lambda: flatcsv.flatcsv(self.data, "OUT.CSV", self.folder, self.layout)),
            ("schema and number: flatcsvcpt", {"schema": True, "number": True},
             lambda: flatcsv.flatcsvcpt(self.data, "OUT.CSV", self.folder, self.layout)),
        ]
        for case, options, function in cases:
            with self.subTest(case):
                function()
                expected = (output.read_bytes(), schema.read_bytes() if schema.exists() else None)
                output.unlink()
                schema.unlink(missing_ok=True)
                self.assertEqual(flatcsv.convert(str(self.data), str(output), ";",
                                                 str(self.layout), **options), "")
                self.assertEqual((output.read_bytes(),
                                  schema.read_bytes() if schema.exists() else None), expected)

    def test_a_run_with_a_warning_returns_and_issues_it(self):
        cases = [
            # (case, the output's name, schema.ini made a folder, the warning's words)
            ("schema.ini cannot be written", "OUT.CSV", True, "could not write schema file"),
            ("no section can be named so", "OUT]X.CSV", False, "its section would be named"),
        ]
        for case, name, blocked, words in cases:
            with self.subTest(case):
                folder = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
                if blocked:
                    (folder / "schema.ini").mkdir()
                with self.assertWarns(flatcsv.ConversionWarning) as caught:
                    warning = flatcsv.convert(self.data, folder / name, ";", self.layout,
                                              schema=True)
                self.assertTrue(warning.startswith("warning: "), warning)
                self.assertIn(words, warning)
                self.assertEqual(str(caught.warning), warning)
                cause = caught.warning.cause
                self.assertEqual((cause.code, cause.warning, cause.warning_file),
                                 (flatcsv.Code.OK,
                                  flatcsv.Code.OPEN_FAILED if blocked else
                                  flatcsv.Code.BAD_SECTION, flatcsv.File.SCHEMA))
                self.assertEqual(cause.warning_system_error != 0, blocked)
                self.assertTrue((folder / name).read_bytes().startswith(b"001;"))
                self.assertEqual((folder / "schema.ini").is_dir(), blocked)
        # Bytes written as U+FFFD are a warning too, with their count.
        self.data.write_bytes(b"001\xffMITH\n002J\xffNES\n")
        with self.assertWarns(flatcsv.ConversionWarning) as caught:
            warning = flatcsv.convert(self.data, self.folder / "replaced.csv", ";", self.layout,
                                      encoding="utf-8", invalid="replace")
        self.assertIn("wrote 2 replacement characters (U+FFFD)", warning)
        self.assertEqual((caught.warning.cause.replaced, caught.warning.cause.warning),
                         (2, flatcsv.Code.OK))
        # So are a copybook's malformed numbers, written empty: a packed number without its sign.
        self.data.write_bytes(b"\xc1\x12\x3c\xc2\x12\x34")
        self.layout.write_bytes(b"01 R.\n   05 CODE PIC X.\n   05 AMOUNT PIC S9(3) COMP-3.\n")
        with self.assertWarns(flatcsv.ConversionWarning) as caught:
            warning = flatcsv.convert(self.data, self.folder / "emptied.csv", ";", self.layout,
                                      copybook=True, encoding="cp037", invalid="replace")
        self.assertIn("wrote 1 malformed number", warning)
        self.assertEqual(caught.warning.cause.replaced, 1)
        self.assertEqual((self.folder / "emptied.csv").read_bytes(), lines(b"A;123", b"B;"))
        self.data.write_bytes(b"001SMITH\r\n002JONES\r\n")
        self.layout.write_bytes(b"CODE;0;3\nNAME;3;5\n")
        with warnings.catch_warnings(record=True) as issued:
            warnings.simplefilter("always")
            self.assertEqual(flatcsv.convert(self.data, self.folder / "clean.csv", ";",
                                             self.layout, schema=True), "")
        self.assertEqual(issued, [])

    def test_result_1_raises_conversion_error_with_the_librarys_message(self):
        missing = self.folder / "missing.dat"
        cases = [
            ("missing data", (missing, self.folder / "out.txt", ";", self.layout),
             "cannot open data file '%s'" % missing),
            ("missing layout", (self.data, self.folder / "out.txt", ";", self.folder / "no"),
             "cannot open layout file '%s'" % (self.folder / "no")),
            ("missing folder", (self.data, self.folder / "no" / "out.txt", ";", self.layout),
             "cannot open output file '%s'" % (self.folder / "no" / "out.txt")),
            ("output is the data", (self.data, self.data, ";", self.layout),
             "output file '%s' is the data file" % self.data),
        ]
        for case, arguments, cause in cases:
            with self.subTest(case):
                with self.assertRaises(flatcsv.ConversionError) as caught:
                    flatcsv.convert(*arguments, header=True)
                error = caught.exception
                self.assertIsInstance(error, OSError)
                self.assertEqual((error.function, error.result, error.arguments),
                                 ("flatcsv_convert", 1, arguments + ("header",)))
                self.assertTrue(error.message.startswith(cause), error.message)
                self.assertTrue(str(error).startswith("flatcsv_convert returned 1: " +
                                                      error.message), str(error))
                copy = pickle.loads(pickle.dumps(error))
                self.assertEqual((type(copy), str(copy), copy.message),
                                 (type(error), str(error), error.message))
        self.assertEqual(self.data.read_bytes()[:4], b"001 ")

    def test_result_2_raises_options_error_and_writes_nothing(self):
        output = self.folder / "out.txt"
        output.write_bytes(b"kept")
        cases = [
            ("quote with an empty separator", "", {"quote": True}, "quote cannot use"),
            ("schema with a separator of two characters", ", ", {"schema": True},
             "schema cannot use"),
        ]
        for case, separator, options, cause in cases:
            with self.subTest(case):
                before = self.entries()
                with self.assertRaises(flatcsv.OptionsError) as caught:
                    flatcsv.convert(self.data, output, separator, self.layout, **options)
                error = caught.exception
                self.assertIsInstance(error, ValueError)
                self.assertNotIsInstance(error, OSError)
                self.assertEqual(error.result, 2)
                self.assertTrue(error.message.startswith(cause), error.message)
                self.assertIn(error.message, str(error))
                self.assertEqual(self.entries(), before)
                self.assertEqual(output.read_bytes(), b"kept")


class FakeLibrary:
    """Stands in for the loaded library: records each call's entry point and arguments, and
    answers with `result`, writing `message` into flatcsv_convert's buffer and the fields of
    `cause` into flatcsv_convert_cause's."""

    def __init__(self, names, result=0, message="", cause=None):
        self.calls = []
        for name in names:
            setattr(self, name, self._entry(name, result, message, cause or {}))

    def _entry(self, name, result, message, cause):
        def entry(*arguments):
            self.calls.append((name, arguments[:5]))
            if name.startswith("flatcsv_convert"):
                buffer, size = arguments[5], arguments[6]
                self.calls[-1] += (size,)
                buffer.value = message if name.endswith("W") else message.encode("utf-8")
            if name.startswith("flatcsv_convert_cause"):
                for field, value in cause.items():
                    setattr(arguments[7], field, value)
            return result
        return entry


class OptionWords(Folder):
    """The option words that convert() gives the library for its keywords."""

    def words(self, **options):
        fake = FakeLibrary(["flatcsv_convert"])
        with mock.patch.object(flatcsv, "_library", fake):
            flatcsv.convert(self.data, "out.txt", ";", self.layout, **options)
        return fake.calls[0][1][4]

    def test_keywords_become_words(self):
        cases = [
            ({}, b""),
            ({"header": True, "trim": True, "quote": True, "crlf": True, "number": True,
              "schema": True}, b"header,trim,quote,crlf,number,schema"),
            ({"header": False, "schema": True}, b"schema"),
            ({"encoding": "cp850", "chars": True}, b"encoding=cp850,chars"),
            ({"record_length": 120, "invalid": "replace"}, b"record-length=120,invalid=replace"),
            ({"trim": True, "encoding": "UTF-8", "record_length": 0},
             b"trim,encoding=UTF-8,record-length=0"),
            ({"threads": 0, "first_line": 7, "range": (100, 50), "number": True},
             b"number,range=100+50,first-line=7,threads=0"),
            ({"range": [0, 2 ** 64], "first_line": None, "threads": None},
             b"range=0+18446744073709551616"),
            ({"copybook": True, "record": "DETAIL-REC", "encoding": "cp037"},
             b"encoding=cp037,copybook,record=DETAIL-REC"),
            ({"rdw": True, "bdw": False}, b"rdw"),
            ({"copybook": True, "bdw": True, "invalid": "replace"},
             b"invalid=replace,copybook,bdw"),
        ]
        for options, expected in cases:
            with self.subTest(**options):
                self.assertEqual(self.words(**options), expected)

    def test_values_that_would_change_the_words_raise_before_the_call(self):
        cases = [
            # The switches take True or False only: not the truth of any other value.
            ({"header": "no"}, TypeError),
            ({"schema": "false"}, TypeError),
            ({"crlf": "off"}, TypeError),
            ({"trim": []}, TypeError),
            ({"quote": 1}, TypeError),
            ({"number": None}, TypeError),
            ({"chars": 0}, TypeError),
            ({"encoding": "cp850,schema"}, ValueError),
            ({"encoding": "cp\0850"}, ValueError),
            ({"encoding": "utf\ud8008"}, ValueError),
            ({"encoding": b"cp850"}, TypeError),
            ({"encoding": 850}, TypeError),
            ({"record_length": "80"}, TypeError),
            ({"record_length": True}, TypeError),
            ({"record_length": 8.5}, TypeError),
            ({"invalid": "ignore"}, ValueError),
            ({"invalid": True}, TypeError),
            ({"invalid": b"replace"}, TypeError),
            ({"first_line": "7"}, TypeError),
            ({"first_line": True}, TypeError),
            ({"threads": 2.0}, TypeError),
            ({"range": "0+10"}, TypeError),
            ({"range": b"\x00\x0a"}, TypeError),
            ({"range": (0,)}, TypeError),
            ({"range": (0, "10")}, TypeError),
            ({"range": 10}, TypeError),
            ({"headers": True}, TypeError),
            ({"copybook": "orders.cpy"}, TypeError),
            ({"copybook": 1}, TypeError),
            ({"record": b"DETAIL"}, TypeError),
            ({"record": 1}, TypeError),
            ({"record": "A,rdw"}, ValueError),
            ({"rdw": "yes"}, TypeError),
            ({"bdw": None}, TypeError),
        ]
        for options, error in cases:
            [(keyword, value)] = options.items()
            with self.subTest(**{keyword: repr(value)}):
                fake = FakeLibrary(["flatcsv_convert", "flatcsv_convert_cause"])
                with mock.patch.object(flatcsv, "_library", fake):
                    with self.assertRaises(error) as caught:
                        flatcsv.convert(self.data, "out.txt", ";", self.layout, **options)
                self.assertIn(keyword, str(caught.exception))
                self.assertEqual(fake.calls, [])

    def test_a_library_without_flatcsv_convert_is_named(self):
        with mock.patch.object(flatcsv, "_library", FakeLibrary(["flatsep"])):
            with self.assertRaisesRegex(OSError, "has no flatcsv_convert"):
                flatcsv.convert(self.data, "out.txt", ";", self.layout)


class AsOnWindows(Folder):
    """The module as it runs on Windows: the UTF-16 twins where the library has them, and a
    strict single-byte code page standing in for the ANSI code page."""

    def setUp(self):
        super().setUp()
        for patch in (mock.patch.object(flatcsv, "_WINDOWS", True),
                      mock.patch.object(flatcsv, "_encode_str",
                                        lambda text: text.encode("cp1252", "strict"))):
            patch.start()
            self.addCleanup(patch.stop)


class WindowsEntryPoints(AsOnWindows):
    """Which entry point a call takes on Windows, where the library has UTF-16 twins: the twin
    when every argument is a str, the 8-bit function (each str in the ANSI code page) otherwise,
    and also when the library is too old to have the twin."""

    NAMES = ["flatsep", "flatcsv", "flatcsvcpt", "flatcsv_convert"]

    def test_str_calls_take_the_utf16_twins(self):
        name = "\u0905\u1200-\u00e9.csv"
        cases = [
            # (case, the library's names, the arguments, the entry point, what it is given)
            ("all str", self.NAMES + [n + "W" for n in self.NAMES],
             ("d", name, ";", pathlib.Path("l")), "W", ("d", name, ";", "l")),
            ("a bytes argument", self.NAMES + [n + "W" for n in self.NAMES],
             ("d", b"o", ";", "l"), "", (b"d", b"o", b";", b"l")),
            ("a library without the twins", self.NAMES,
             ("d", "\u00e9", ";", "l"), "", (b"d", b"\xe9", b";", b"l")),
        ]
        for case, names, arguments, suffix, given in cases:
            for function in self.NAMES:
                with self.subTest(case, function=function):
                    fake = FakeLibrary(names)
                    python = flatcsv.convert if function == "flatcsv_convert" else getattr(
                        flatcsv, function)
                    with mock.patch.object(flatcsv, "_library", fake):
                        python(*arguments)
                    self.assertEqual(fake.calls[0][0], function + suffix)
                    self.assertEqual(fake.calls[0][1][:4], given)

    def test_the_three_run_through_flatcsv_convert_cause(self):
        names = self.NAMES + ["flatcsv_convert_cause"]
        names += [n + "W" for n in names]
        cases = [
            # (the function, its arguments, the entry point, what it is given, the words)
            (flatcsv.flatsep, ("d", "o", ",", "l"), "flatcsv_convert_causeW",
             ("d", "o", ",", "l"), ""),
            (flatcsv.flatcsv, ("d", "C.CSV", "out", "l"), "flatcsv_convert_causeW",
             ("d", "out\\C.CSV", ";", "l"), "schema"),
            (flatcsv.flatcsvcpt, (b"d", "C.CSV", "", "l"), "flatcsv_convert_cause",
             (b"d", b"\\C.CSV", b";", b"l"), b"schema,number"),
            # A file name with a folder in it: flatcsv itself.
            (flatcsv.flatcsv, ("d", "sub\\C.CSV", "out", "l"), "flatcsvW",
             ("d", "sub\\C.CSV", "out", "l"), None),
            (flatcsv.flatcsvcpt, ("d", "sub/C.CSV", "out", "l"), "flatcsvcptW",
             ("d", "sub/C.CSV", "out", "l"), None),
        ]
        for function, arguments, entry, given, words in cases:
            with self.subTest(function.__name__, arguments=arguments):
                fake = FakeLibrary(names)
                with mock.patch.object(flatcsv, "_library", fake):
                    function(*arguments)
                self.assertEqual(fake.calls[0][0], entry)
                self.assertEqual(fake.calls[0][1][:4], given)
                if words is not None:
                    self.assertEqual(fake.calls[0][1][4], words)
        # flatsepW refuses a separator that the ANSI code page cannot hold with 1, where
        # flatcsv_convert_causeW answers 2 (a word that the separator cannot serve).
        fake = FakeLibrary(names, 2, "the separator holds characters that the ANSI code page "
                           "cannot hold", cause={"code": flatcsv.Code.BAD_OPTIONS})
        with mock.patch.object(flatcsv, "_library", fake):
            with self.assertRaises(flatcsv.ConversionError) as caught:
                flatcsv.flatsep("d", "o", "\u0905", "l")
        self.assertEqual((caught.exception.result, caught.exception.cause.code),
                         (1, flatcsv.Code.BAD_OPTIONS))

    def test_the_utf16_message_and_answers(self):
        cases = [
            (0, "warning: \u0905", None),
            (1, "cannot open data file 'd\u0905'", flatcsv.ConversionError),
            (2, "unknown option", flatcsv.OptionsError),
        ]
        for result, message, error in cases:
            with self.subTest(result=result):
                fake = FakeLibrary(["flatcsv_convert", "flatcsv_convertW"], result, message)
                with mock.patch.object(flatcsv, "_library", fake):
                    if error is None:
                        with self.assertWarns(flatcsv.ConversionWarning):
                            self.assertEqual(flatcsv.convert("d", "o", ";", "l", header=True),
                                             message)
                    else:
                        with self.assertRaises(error) as caught:
                            flatcsv.convert("d", "o", ";", "l", header=True)
                        self.assertEqual(caught.exception.message, message)
                self.assertEqual(fake.calls[0][1][4], "header")
                self.assertEqual(fake.calls[0][2], flatcsv._MESSAGE_SIZE)

    def test_an_unencodable_str_beside_bytes_raises_before_any_call(self):
        fake = FakeLibrary(self.NAMES + [n + "W" for n in self.NAMES])
        with mock.patch.object(flatcsv, "_library", fake):
            with self.assertRaises(UnicodeEncodeError):
                flatcsv.convert(b"d", "\u0905", ";", "l")
        self.assertEqual(fake.calls, [])


LIBRARY_NAME = "flatcsv.dll" if sys.platform == "win32" else "libflatcsv.so.1"
# The library to copy into the cases' folders: the one that FLATCSV_LIBRARY names, or the one
# inside the installed package.
LIBRARY = os.environ.get("FLATCSV_LIBRARY")
if INSTALLED and not LIBRARY:
    LIBRARY = os.path.join(os.path.dirname(flatcsv.__file__), LIBRARY_NAME)


def run_module(module_folder, folder, environment):
    """Imports flatcsv in a fresh interpreter, with module_folder first on its path (None: as
    installed), converts folder's data file, and gives the library's name or the error."""
    script = textwrap.dedent("""
        import sys
        if sys.argv[1]:
            sys.path.insert(0, sys.argv[1])
        import flatcsv
        try:
            flatcsv.flatsep(sys.argv[2] + "/data.dat", sys.argv[2] + "/out.txt", ";",
                            sys.argv[2] + "/data.layout")
        except OSError as error:
            print("error:", type(error).__name__, error)
        else:
            print("loaded:", flatcsv.library()._name)
    """)
    base = {key: value for key, value in os.environ.items()
            if key not in ("FLATCSV_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    base.update(environment)
    done = subprocess.run([sys.executable, "-c", script, str(module_folder or ""), str(folder)],
                          env=base, capture_output=True, text=True, check=True)
    return done.stdout.strip()


class Imports(unittest.TestCase):
    """The package needs nothing beyond the standard library; flatcsv.dask needs Dask."""

    def run_python(self, script):
        """The script's output in a fresh interpreter that finds the package under test."""
        environment = dict(os.environ)
        if not INSTALLED:
            environment["PYTHONPATH"] = str(BINDING)
        done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], env=environment,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def test_flatcsv_alone_imports_no_dask(self):
        self.assertEqual(self.run_python("""
            import sys
            import flatcsv
            print(sorted(name for name in ("dask", "distributed", "fsspec", "pandas", "numpy")
                         if name in sys.modules))
        """), "[]")

    def test_flatcsv_dask_without_dask_says_what_it_needs(self):
        self.assertEqual(self.run_python("""
            import sys
            sys.modules["dask"] = None  # as where Dask is not installed
            try:
                import flatcsv.dask
            except ImportError as error:
                print("flatcsv.dask needs Dask and fsspec" in str(error))
        """), "True")


@unittest.skipUnless(LIBRARY, "FLATCSV_LIBRARY does not name the library to test")
class Lookup(unittest.TestCase):
    """Where the module finds the library, each case in a fresh interpreter."""

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="flatcsv-lookup-"))
        self.addCleanup(shutil.rmtree, self.folder)
        self.module_folder = self.folder / "module"
        self.module_folder.mkdir()
        # The package's __init__.py alone, copied as the module flatcsv.py.
        shutil.copy(PACKAGE / "__init__.py", self.module_folder / "flatcsv.py")
        self.library_name = LIBRARY_NAME
        self.data = self.folder / "data.dat"
        self.data.write_bytes(b"001SMITH\n")
        (self.folder / "data.layout").write_bytes(b"CODE;0;3\n")

    def run_module(self, environment):
        """Imports the copied module, converts, and prints the library's name or the error."""
        return run_module(self.module_folder, self.folder, environment)

    def test_a_package_finds_its_own_library_first(self):
        """The module as a package's __init__.py, as a wheel installs it: the library inside the
        package comes before FLATCSV_LIBRARY; without one, the usual order follows."""
        missing = str(self.folder / "missing" / self.library_name)
        cases = [
            # (a library inside the package, FLATCSV_LIBRARY, what loads or the error's words)
            ("with its library", True, None, "inside"),
            ("with its library, another one named", True, missing, "inside"),
            ("without its library, one named", False, LIBRARY, "named"),
            ("without its library, a missing one named", False, missing,
             missing + " (FLATCSV_LIBRARY)"),
        ]
        for label, inside, named, expected in cases:
            with self.subTest(label):
                packages = pathlib.Path(tempfile.mkdtemp(prefix="package-", dir=self.folder))
                package = packages / "flatcsv"
                shutil.copytree(PACKAGE, package,
                                ignore=shutil.ignore_patterns("__pycache__"))
                if inside:
                    shutil.copy(LIBRARY, package / self.library_name)
                output = self.folder / "out.txt"
                if output.exists():
                    output.unlink()
                result = run_module(packages, self.folder,
                                    {"FLATCSV_LIBRARY": named} if named else {})
                if expected == "inside":
                    self.assertEqual(result, "loaded: " + str(package / self.library_name))
                elif expected == "named":
                    self.assertEqual(result, "loaded: " + LIBRARY)
                else:
                    self.assertTrue(result.startswith("error: OSError cannot load the flatcsv "
                                                      "library: "), result)
                    self.assertIn(expected, result)
                self.assertEqual(output.exists(), not result.startswith("error:"))

    def test_library_named_by_the_environment(self):
        self.assertEqual(self.run_module({"FLATCSV_LIBRARY": LIBRARY}), "loaded: " + LIBRARY)
        self.assertEqual((self.folder / "out.txt").read_bytes(), b"001" + LINE_END)

    def test_library_beside_the_module(self):
        beside = self.module_folder / self.library_name
        shutil.copy(LIBRARY, beside)
        self.assertEqual(self.run_module({}), "loaded: " + str(beside))

    def test_environment_comes_first_and_is_not_replaced(self):
        shutil.copy(LIBRARY, self.module_folder / self.library_name)
        missing = str(self.folder / "missing" / self.library_name)
        result = self.run_module({"FLATCSV_LIBRARY": missing})
        self.assertTrue(result.startswith("error: OSError cannot load the flatcsv library: "),
                        result)
        self.assertIn(missing + " (FLATCSV_LIBRARY)", result)
        self.assertFalse((self.folder / "out.txt").exists())

    @unittest.skipIf(sys.platform == "win32", "the loader's search path is set differently")
    def test_library_from_the_system_search(self):
        search = self.folder / "lib"
        search.mkdir()
        shutil.copy(LIBRARY, search / self.library_name)
        self.assertEqual(self.run_module({"LD_LIBRARY_PATH": str(search)}),
                         "loaded: " + self.library_name)

    def test_no_library_is_a_clear_error_on_the_first_call(self):
        if ctypes.util.find_library("flatcsv"):
            self.skipTest("a flatcsv library is installed on this system")
        result = self.run_module({})
        self.assertTrue(result.startswith("error: OSError cannot load the flatcsv library: "),
                        result)
        self.assertIn(self.library_name, result)


@unittest.skipUnless(INSTALLED, "FLATCSV_TEST_INSTALLED is not 1: the module in bindings/python runs")
class Installed(unittest.TestCase):
    """The package as the running Python installed it, with its library inside."""

    def test_the_package_is_the_binding_with_its_library(self):
        package = pathlib.Path(flatcsv.__file__).resolve().parent
        self.assertEqual(pathlib.Path(flatcsv.__file__).name, "__init__.py")
        self.assertNotEqual(package, PACKAGE)
        for module in sorted(PACKAGE.glob("*.py")):
            self.assertEqual((package / module.name).read_bytes(), module.read_bytes(),
                             module.name)
        self.assertEqual(flatcsv.library()._name, str(package / LIBRARY_NAME))

    def test_its_library_comes_before_one_named_by_the_environment(self):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="flatcsv-installed-"))
        self.addCleanup(shutil.rmtree, folder)
        (folder / "data.dat").write_bytes(b"001SMITH\n")
        (folder / "data.layout").write_bytes(b"CODE;0;3\n")
        package = pathlib.Path(flatcsv.__file__).resolve().parent
        result = run_module(None, folder, {"FLATCSV_LIBRARY": str(folder / "missing.so")})
        self.assertEqual(result, "loaded: " + str(package / LIBRARY_NAME))
        self.assertEqual((folder / "out.txt").read_bytes(), b"001" + LINE_END)


if __name__ == "__main__":
    unittest.main()
