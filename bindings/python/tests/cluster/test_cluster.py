"""Tests of flatcsv.dask on real Dask clusters that the tests start and stop themselves: a
distributed.LocalCluster of worker processes, and a scheduler and three workers started as
separate processes with Dask's commands (dask scheduler, dask worker), as a user starts a cluster
by hand, all on 127.0.0.1 with the data on the local file system that they share.

They need a Python with Dask, distributed, pandas and fsspec (Debian's /usr/bin/python3 with
python3-dask, python3-distributed, python3-pandas, python3-fsspec), the library that
FLATCSV_LIBRARY names and the tool that FLATCSV_TOOL names, whose output is the reference:
    FLATCSV_LIBRARY=build/dev/libflatcsv.so.1 FLATCSV_TOOL=build/dev/cli/flatcsv \\
        /usr/bin/python3 -m unittest discover -s bindings/python/tests/cluster -v
"""

import contextlib
import io
import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings
from unittest import mock

# Debian's distributed starts its event loops as tornado no longer wants them started.
warnings.filterwarnings("ignore", "make_current is deprecated", DeprecationWarning)

HERE = pathlib.Path(__file__).resolve().parent
BINDING = HERE.parent.parent
sys.path.insert(0, str(BINDING))
sys.path.insert(0, str(HERE))

import dask  # noqa: E402
import dask.dataframe  # noqa: E402
import distributed  # noqa: E402
import fsspec.implementations.local  # noqa: E402
import pandas  # noqa: E402
import psutil  # noqa: E402

import flatcsv  # noqa: E402
import flatcsv.dask  # noqa: E402
import other_files  # noqa: E402

TOOL = os.environ.get("FLATCSV_TOOL")
if not TOOL or not os.environ.get("FLATCSV_LIBRARY"):
    raise unittest.SkipTest("FLATCSV_LIBRARY and FLATCSV_TOOL must name the library and the tool")

# The ways to name the data and the output: as the machine's own files, which the library
# reads and writes itself, and through a file system of fsspec's other than the local one
# (other_files.py), whose bytes the conversion object is fed, as from s3:// or hdfs://.
SCHEMES = ("", "streamfile://")

# What the workers need to import flatcsv, the test's file systems and find the library.
WORKER_PATH = os.pathsep.join([str(BINDING), str(HERE)])

LAYOUTS = {
    "three": b"CODE;0;3\nNAME;3;10\nCITY;13;8\n",
    "rest": b"A;2;5\nREST;0;-1\nB;20;3\n",
    "one": b"ONLY;1;4\n",
}


# The data: lines of the bytes that matter to each encoding, with line ends of both kinds, a
# line longer than many pieces, a last line without its line end.
ALPHABETS = {
    None: b"abcXYZ 019\t\",;\r\xe9\x81",
    "utf-8": "abcXYZ 019\t\",;\r\u00e9\u20ac\u6f22".encode("utf-8"),
    "cp1252": b"abcXYZ 019\t\",;\xe9\xe0\x80",
    "cp037": b"\xc1\xc2\x40\xf0\xf1\x6b\x7f\x4b\x0d",
}


def random_data(rng, encoding, lines, long_line=600, bad=None):
    """Data of about `lines` lines in the encoding (None: bytes as they are; "records": bytes
    without line ends), a byte order mark before UTF-8 now and then."""
    if encoding == "records":
        return bytes(rng.choice(b"ab \n\r\x1a,\"\xe9") for _ in range(lines * 9 + rng.randrange(7)))
    alphabet = ALPHABETS[encoding]
    ebcdic = encoding == "cp037"
    out = bytearray()
    if encoding == "utf-8" and rng.random() < 0.5:
        out += b"\xef\xbb\xbf"
    for index in range(lines):
        length = long_line if index == lines // 3 else rng.randrange(28)
        if encoding == "utf-8":
            text = "".join(rng.choice(alphabet.decode("utf-8")) for _ in range(length))
            out += text.encode("utf-8")
        else:
            out += bytes(rng.choice(alphabet) for _ in range(length))
        if bad is not None and index == bad:
            out += b"\xff\xff"
        if ebcdic:
            out += rng.choice([b"\x25", b"\x0d\x15", b"\x15"])
        else:
            out += rng.choice([b"\n", b"\r\n", b"\n"])
    if rng.random() < 0.5:
        out = out[:-1]
    return bytes(out)


def with_ctrl_z(rng, data):
    """The data with a Ctrl-Z at the start of a line of its second half, before more lines."""
    starts = [at + 1 for at in range(len(data) // 2, len(data)) if data[at] == 0x0A]
    at = rng.choice(starts) if starts else len(data)
    return data[:at] + b"\x1a" + data[at:]


def tool_words(options, first):
    """The tool's options for convert()'s keywords; header for the first file only."""
    words = []
    for name, value in options.items():
        if name == "header":
            if value and first:
                words.append("--header")
        elif value is True:
            words.append("--" + name.replace("_", "-"))
        elif value not in (None, False):
            words += ["--" + name.replace("_", "-"), str(value)]
    return words


def tool_output(folder, paths, layout, separator, options):
    """The tool's output of each data file in turn (header on the first only), and the U+FFFDs
    that its warnings count."""
    output, replaced = b"", 0
    target = folder / "tool.out"
    for number, path in enumerate(paths):
        done = subprocess.run([TOOL, "sep", "--quiet"] + tool_words(options, number == 0) +
                              [str(path), str(target), separator, str(layout)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("the tool failed: %s" % done.stderr)
        output += target.read_bytes()
        replaced += sum(int(count) for count in re.findall(r"wrote (\d+) replacement",
                                                           done.stderr))
    return output, replaced


def tool_lines(paths, layout, options):
    """The lines of each data file as the tool counts them (check --count)."""
    framing = {name: options[name] for name in ("encoding", "record_length") if name in options}
    lines = 0
    for path in paths:
        done = subprocess.run([TOOL, "check", "--count"] + tool_words(framing, False) +
                              [str(layout), str(path)], capture_output=True, text=True,
                              check=True)
        lines += int(re.search(r"^lines (\d+)$", done.stdout, re.M).group(1))
    return lines


def tool_failure(path, layout, separator, options):
    """The tool's message for a data file that it cannot convert."""
    done = subprocess.run([TOOL, "sep", "--quiet"] + tool_words(options, True) +
                          [str(path), os.devnull, separator, str(layout)],
                          capture_output=True, text=True)
    assert done.returncode == 1, done
    return done.stderr.strip()


def layout_specs(layout):
    """The column specs and names of a test layout (names, starts and widths plain), as
    dask.dataframe.read_fwf takes them."""
    specs, names = [], []
    for line in layout.decode("ascii").splitlines():
        name, start, width = line.split(";")
        start, width = int(start), int(width)
        specs.append((start, None if width < 0 else start + width))
        names.append(name)
    return specs, names


# The layout of fwf_data().
FWF_LAYOUT = b"ID;0;4\nCOUNT;4;8\nVALUE;12;12\nTEXT;24;10\n"


def fwf_data(rng, lines, encoding="utf-8", crlf=False):
    """Lines of a code, a number, a float and a text that may hold quotes, commas and blanks
    (FWF_LAYOUT), and after the first lines, now and then a blank line, a line of spaces or a line
    that stops inside its text."""
    words = ["", "  ", "abc", "a,b", '"q"', "x y", "NA", "\u00e9t\u00e9", "caf\u00e9 ", "null",
             "ab\tc"]
    out = []
    for number in range(lines):
        roll = rng.random()
        if roll < 0.05 and number > 12:
            out.append("")
        elif roll < 0.08 and number > 12:
            out.append("      ")
        else:
            line = "%-4d%8d%12s%-10s" % (number, rng.randrange(-10 ** 6, 10 ** 6),
                                         repr(rng.uniform(-1e4, 1e4))[:11], rng.choice(words))
            if roll > 0.95:
                line = line[:rng.randrange(24, len(line))]
            out.append(line)
    end = "\r\n" if crlf else "\n"
    text = end.join(out) + (end if rng.random() < 0.5 else "")
    return text.encode(encoding)


def same_frames(test, ours, theirs):
    """The frames hold the same values, types and columns (the partitions may cut them apart
    elsewhere, so each index is counted from 0)."""
    pandas.testing.assert_frame_equal(ours.reset_index(drop=True), theirs.reset_index(drop=True),
                                      check_exact=True)


class Cluster(unittest.TestCase):
    """A folder for each test; the cluster's client is self.client."""

    client = None

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="flatcsv-dask-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def write(self, name, data):
        path = self.folder / name
        path.write_bytes(data)
        return path

    def files_left(self, folder):
        return sorted(path.name for path in folder.iterdir()) if folder.exists() else []

    def assert_converts_as_the_tool(self, paths, layout, separator, options, blocksize,
                                    single_file=False, client="cluster", scheme=""):
        """convert() writes, in order, the tool's output of the files, and nothing else (on the
        cluster, or on the client given: None for none; the files named with the scheme)."""
        expected, replaced = tool_output(self.folder, paths, layout, separator, options)
        output = self.folder / ("single.csv" if single_file else "parts")
        if output.exists():
            shutil.rmtree(output) if output.is_dir() else output.unlink()
        with warnings.catch_warnings(record=True) as issued:
            warnings.simplefilter("always")
            done = flatcsv.dask.convert([scheme + str(path) for path in paths],
                                        scheme + str(output), str(layout), separator,
                                        blocksize=blocksize,
                                        client=self.client if client == "cluster" else client,
                                        single_file=single_file, **options)
        got = b"".join(pathlib.Path(path[len(scheme):]).read_bytes() for path in done.paths)
        self.assertEqual(got, expected)
        self.assertLessEqual({part.data for part in done.parts},
                             {scheme + str(path) for path in paths})
        if single_file:
            self.assertEqual(done.paths, [scheme + str(output)])
            self.assertEqual([name for name in self.files_left(self.folder)
                              if name.startswith(".")], [])
        else:
            names = ["part-%05d.csv" % number for number in range(len(done.paths))]
            self.assertEqual(done.paths, [scheme + str(output / name) for name in names])
            # No temporary file is left, nor a part of a piece that gives nothing.
            self.assertEqual(self.files_left(output), names)
        self.assertEqual(done.lines, tool_lines(paths, layout, options))
        # The parts follow one another through each file.
        for before, after in zip(done.parts, done.parts[1:]):
            if before.data == after.data:
                self.assertEqual(after.start, before.end)
                self.assertEqual(after.first_line, before.first_line + before.lines)
            else:
                self.assertEqual(after.start, 0)
        self.assertEqual(sum(part.lines for part in done.parts), done.lines)
        if replaced:
            self.assertEqual(len(issued), 1)
            self.assertIsInstance(issued[0].message, flatcsv.ConversionWarning)
            self.assertEqual(str(issued[0].message), done.warning)
            self.assertEqual(sum(int(count) for count in
                                 re.findall(r"wrote (\d+) replacement", done.warning)), replaced)
        else:
            self.assertEqual((done.warning, issued), ("", []))
        return done


class OnALocalCluster(Cluster):
    """A distributed.LocalCluster of two worker processes with two threads each."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="flatcsv-localcluster-")
        cls.cluster = distributed.LocalCluster(
            n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
            dashboard_address=None, local_directory=cls.work, silence_logs=40)
        cls.client = distributed.Client(cls.cluster, set_as_default=False)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.work, ignore_errors=True)
        # The worker processes are gone with the cluster (multiprocessing's resource tracker
        # stays until this process ends).
        left = [process for process in psutil.Process().children(recursive=True)
                if "resource_tracker" not in " ".join(process.cmdline())]
        _, alive = psutil.wait_procs(left, timeout=20)
        if alive:
            for process in alive:
                process.kill()
            raise AssertionError("the LocalCluster left processes running: %s" % alive)

    # (options, the data's kind, the layout) of the conversions: every option, every encoding.
    CASES = [
        ({}, None, "three"),
        ({"header": True, "trim": True, "quote": True}, None, "rest"),
        ({"number": True, "crlf": True, "first_line": 41}, None, "three"),
        ({"encoding": "utf-8", "chars": True, "header": True, "number": True}, "utf-8", "three"),
        ({"encoding": "utf-8", "invalid": "replace", "quote": True}, "utf-8-bad", "rest"),
        ({"encoding": "cp1252", "trim": True, "number": True}, "cp1252", "three"),
        ({"encoding": "cp037", "quote": True, "number": True, "header": True}, "cp037", "three"),
        ({"record_length": 7, "number": True, "header": True}, "records", "one"),
        ({"record_length": 9, "quote": True}, "records", "three"),
        ({"threads": 2, "header": True, "quote": True}, None, "one"),
    ]

    def case_files(self, rng, kind, count):
        """Data files of the kind: the second with a Ctrl-Z where the encoding has one."""
        paths = []
        for number in range(count):
            if kind == "utf-8-bad":
                data = random_data(rng, "utf-8", 60, bad=30)
            else:
                data = random_data(rng, kind, 60)
            if number == 1 and kind not in ("cp037", "records"):
                data = with_ctrl_z(rng, data)
            paths.append(self.write("data-%d.dat" % number, data))
        return paths

    def test_the_parts_are_the_tools_output_for_every_option_and_encoding(self):
        rng = random.Random(20270301)
        for options, kind, layout_name in self.CASES:
            layout = self.write("data.layout", LAYOUTS[layout_name])
            paths = self.case_files(rng, kind, 3)
            for blocksize, single_file, scheme in ((97, False, ""), (97, False, "streamfile://"),
                                                   (31, True, ""), (31, True, "streamfile://"),
                                                   (10000, False, "")):
                with self.subTest(options=options, kind=kind, blocksize=blocksize,
                                  single_file=single_file, scheme=scheme):
                    separator = "||" if "quote" not in options else ","
                    done = self.assert_converts_as_the_tool(paths, layout, separator, options,
                                                            blocksize, single_file,
                                                            scheme=scheme)
                    if blocksize == 97:
                        # Each file is cut many times.
                        self.assertGreater(len(done.parts), 3 * 5)

    def test_an_empty_file_and_a_lone_long_line(self):
        layout = self.write("data.layout", LAYOUTS["rest"])
        paths = [self.write("empty.dat", b""), self.write("long.dat", b"x" * 5000),
                 self.write("empty-2.dat", b""), self.write("lines.dat", b"ab\ncd\r\n" * 40)]
        for options in ({}, {"header": True, "number": True}):
            for scheme in SCHEMES:
                with self.subTest(options=options, scheme=scheme):
                    done = self.assert_converts_as_the_tool(paths, layout, ";", options, 64,
                                                            scheme=scheme)
                    # Each file has its first part, the pieces inside the long line none.
                    self.assertEqual([part.data for part in done.parts][:3],
                                     [scheme + str(path) for path in paths[:3]])

    def test_without_a_client_dasks_own_scheduler_runs_the_tasks(self):
        rng = random.Random(7)
        layout = self.write("data.layout", LAYOUTS["three"])
        paths = self.case_files(rng, None, 2)
        self.assertRaises(ValueError, distributed.default_client)
        self.assert_converts_as_the_tool(paths, layout, ",", {"number": True, "header": True},
                                         50, client=None)

    def test_a_data_file_whose_size_changes_fails_the_run(self):
        """The files' sizes as the run began (here ten bytes more than they hold, as for a
        file cut short since) against what the tasks find: the run fails naming the file, and
        leaves nothing (the tasks run in this process, on Dask's own scheduler)."""
        layout = self.write("data.layout", LAYOUTS["three"])
        path = self.write("data.dat", b"abcdefghijklmnop\n" * 40)
        listed = fsspec.implementations.local.LocalFileSystem.info

        def grown(fs, name, **keywords):
            info = dict(listed(fs, name, **keywords))
            if info["type"] == "file":
                info["size"] += 10
            return info

        output = self.folder / "out"
        for scheme in SCHEMES:
            with self.subTest(scheme=scheme), mock.patch.object(
                    fsspec.implementations.local.LocalFileSystem, "info", grown):
                with self.assertRaisesRegex(OSError, "data file '%s' has 680 bytes, not the 690 "
                                            "that it had when the run began" %
                                            re.escape(scheme + str(path))):
                    flatcsv.dask.convert(scheme + str(path), scheme + str(output), str(layout),
                                         ",", blocksize=100, client=None)
                self.assertEqual(self.files_left(output), [])
                with self.assertRaisesRegex(OSError, "it changed while it was read"):
                    flatcsv.dask.read_fwf(scheme + str(path), str(layout),
                                          blocksize=100).compute(scheduler="sync")

    def test_a_progress_bar_where_asked_and_nothing_printed_otherwise(self):
        layout = self.write("data.layout", LAYOUTS["three"])
        path = self.write("data.dat", b"abcdefghijklmnop\n" * 50)
        for progress, shown in ((None, False), (False, False), (True, True)):
            with self.subTest(progress=progress):
                printed = io.StringIO()
                with contextlib.redirect_stdout(printed):
                    flatcsv.dask.convert(str(path), str(self.folder / "out"), str(layout), ",",
                                         blocksize=100, client=self.client, progress=progress)
                self.assertEqual("100% Completed" in printed.getvalue(), shown,
                                 printed.getvalue())
                if not shown:
                    self.assertEqual(printed.getvalue(), "")

    def test_a_line_that_cannot_be_converted_is_named_in_the_whole_file(self):
        rng = random.Random(11)
        layout = self.write("data.layout", LAYOUTS["three"])
        good = self.write("good.dat", random_data(rng, "cp1252", 30))
        lines = [b"%03dNAME%06dCITY\n" % (number % 1000, number) for number in range(200)]
        lines[157] = b"157NAME\x81\x81\x81\x81\x81\x81CITY\n"
        bad = self.write("bad.dat", b"".join(lines))
        expected = tool_failure(bad, layout, ",", {"encoding": "cp1252"})
        # The tool: "flatcsv: cannot convert data file 'bad.dat', line 158, column NAME (2): ..."
        self.assertIn("line 158, column NAME (2)", expected)
        for options, scheme in (({"encoding": "cp1252"}, ""),
                                ({"encoding": "cp1252"}, "streamfile://"),
                                ({"encoding": "cp1252", "number": True}, ""),
                                ({"encoding": "cp1252", "number": True}, "streamfile://"),
                                ({"encoding": "cp1252", "first_line": 1001}, ""),
                                ({"encoding": "cp1252", "first_line": 1001}, "streamfile://")):
            with self.subTest(options=options, scheme=scheme):
                output = self.folder / "out"
                with self.assertRaises(flatcsv.ConversionError) as raised:
                    flatcsv.dask.convert([scheme + str(good), scheme + str(bad)],
                                         scheme + str(output), str(layout), ",", blocksize=300,
                                         client=self.client, **options)
                error = raised.exception
                line = 158 + options.get("first_line", 1) - 1
                self.assertEqual((error.cause.code, error.cause.line, error.cause.column),
                                 (flatcsv.Code.UNDECODABLE, line, 2))
                self.assertIn(scheme + str(bad), str(error))
                self.assertIn("line %d, column NAME (2)" % line, str(error))
                # The tool's words, but for the option that the library names as its word.
                as_word = expected.replace("--invalid replace", "invalid=replace")
                self.assertEqual(error.message.split(", line ")[1].split(":", 1)[1],
                                 as_word.split(", line ")[1].split(":", 1)[1])
                self.assertIsNone(error.errno)
                # No part is left, nor a temporary file.
                self.assertEqual(self.files_left(output), [])

    def test_a_ctrl_z_ends_the_data_before_a_line_that_would_fail(self):
        layout = self.write("data.layout", LAYOUTS["three"])
        lines = [b"%03dNAME%06dCITY\n" % (number % 1000, number) for number in range(200)]
        lines[50] = b"\x1a" + lines[50]
        lines[157] = b"157NAME\x81\x81\x81\x81\x81\x81CITY\n"
        path = self.write("data.dat", b"".join(lines))
        for options in ({"encoding": "cp1252"}, {"encoding": "cp1252", "number": True}):
            for scheme in SCHEMES:
                with self.subTest(options=options, scheme=scheme):
                    done = self.assert_converts_as_the_tool([path], layout, ",", options, 300,
                                                            scheme=scheme)
                    self.assertEqual(done.lines, 50)

    def test_files_that_cannot_be_read_raise_naming_them(self):
        layout = self.write("data.layout", LAYOUTS["three"])
        data = self.write("data.dat", b"abc\n")
        output = self.folder / "out"
        cases = [
            # (urlpath, layout, the file named, the file kind)
            (str(self.folder / "missing.dat"), str(layout), self.folder / "missing.dat",
             flatcsv.File.DATA),
            (str(self.folder / "none-*.dat"), str(layout), self.folder / "none-*.dat",
             flatcsv.File.DATA),
            ([str(data), str(self.folder / "gone.dat")], str(layout), self.folder / "gone.dat",
             flatcsv.File.DATA),
            (str(data), str(self.folder / "missing.layout"), self.folder / "missing.layout",
             flatcsv.File.LAYOUT),
        ]
        for urlpath, layout_path, named, kind in cases:
            for function in (flatcsv.dask.convert, flatcsv.dask.read_fwf):
                with self.subTest(urlpath=urlpath, layout=layout_path, function=function):
                    with self.assertRaises(FileNotFoundError) as raised:
                        if function is flatcsv.dask.convert:
                            function(urlpath, str(output), layout_path, ",", client=self.client)
                        else:
                            function(urlpath, layout_path)
                    error = raised.exception
                    self.assertIsInstance(error, flatcsv.ConversionError)
                    self.assertEqual(error.filename, str(named))
                    self.assertEqual((error.cause.code, error.cause.file),
                                     (flatcsv.Code.OPEN_FAILED, kind))
                    self.assertIn("cannot open %s file '%s'" % (
                        "data" if kind == flatcsv.File.DATA else "layout", named), str(error))
                    self.assertFalse(output.exists())

    def test_bad_layouts_and_options_raise_before_any_task(self):
        data = self.write("data.dat", b"abc\n")
        wide = self.write("wide.layout", b"C;0;1\n" * 300)
        layout = self.write("data.layout", LAYOUTS["three"])
        output = self.folder / "out"
        with self.assertRaises(flatcsv.ConversionError) as raised:
            flatcsv.dask.convert(str(data), str(output), str(wide), ",", client=self.client)
        self.assertEqual(raised.exception.cause.code, flatcsv.Code.TOO_MANY_COLUMNS)
        with self.assertRaises(flatcsv.OptionsError):
            flatcsv.dask.convert(str(data), str(output), str(layout), "", quote=True,
                                 client=self.client)
        with self.assertRaises(flatcsv.OptionsError):
            flatcsv.dask.read_fwf(str(data), str(layout), encoding="no-such-encoding")
        for function, keywords in ((flatcsv.dask.convert, {"schema": True}),
                                   (flatcsv.dask.convert, {"range": (0, 1)}),
                                   (flatcsv.dask.convert, {"heading": True}),
                                   (flatcsv.dask.convert, {"header": "yes"}),
                                   (flatcsv.dask.read_fwf, {"header": True}),
                                   (flatcsv.dask.read_fwf, {"quote": True})):
            with self.subTest(function=function, keywords=keywords):
                with self.assertRaises(TypeError):
                    if function is flatcsv.dask.convert:
                        function(str(data), str(output), str(layout), ",", client=self.client,
                                 **keywords)
                    else:
                        function(str(data), str(layout), **keywords)
        for blocksize in (0, -5, "nothing", 1.5):
            with self.subTest(blocksize=blocksize):
                with self.assertRaises((TypeError, ValueError)):
                    flatcsv.dask.convert(str(data), str(output), str(layout), ",",
                                         blocksize=blocksize, client=self.client)
        self.assertFalse(output.exists())

    def test_an_output_that_is_a_file_read_is_refused(self):
        layout = self.write("data.layout", LAYOUTS["three"])
        data = self.write("data.dat", b"abcdefghijk\n" * 10)
        folder = self.folder / "parts"
        folder.mkdir()
        inside = folder / "part-00000.csv"
        inside.write_bytes(b"abcdefghijk\n" * 10)
        for urlpath, output, single, kind in (
                (str(data), str(data), True, flatcsv.File.DATA),
                (str(data), str(layout), True, flatcsv.File.LAYOUT),
                (str(inside), str(folder), False, flatcsv.File.DATA)):
            with self.subTest(output=output):
                with self.assertRaises(flatcsv.ConversionError) as raised:
                    flatcsv.dask.convert(urlpath, output, str(layout), ",", single_file=single,
                                         client=self.client)
                self.assertEqual((raised.exception.cause.code, raised.exception.cause.other_file),
                                 (flatcsv.Code.SAME_FILE, kind))
        self.assertEqual(data.read_bytes(), b"abcdefghijk\n" * 10)
        self.assertEqual(inside.read_bytes(), b"abcdefghijk\n" * 10)
        self.assertEqual(layout.read_bytes(), LAYOUTS["three"])

    def test_the_layout_as_text(self):
        path = self.write("data.dat", b"001SMITH     PARIS\n002JONES\n")
        done = flatcsv.dask.convert(str(path), str(self.folder / "out"), None, ";",
                                    layout_text=LAYOUTS["three"], trim=True, client=self.client)
        self.assertEqual(pathlib.Path(done.paths[0]).read_bytes(),
                         b"001;SMITH;PARIS\n002;JONES;\n")
        frame = flatcsv.dask.read_fwf(str(path), layout_text=LAYOUTS["three"])
        pandas.testing.assert_frame_equal(
            self.client.compute(frame).result(),
            pandas.DataFrame({"CODE": [1, 2], "NAME": ["SMITH", "JONES"],
                              "CITY": ["PARIS", float("nan")]}))

    # read_fwf: data that dask.dataframe.read_fwf reads as the layout means it.

    def assert_reads_as_dask(self, paths, blocksize, encoding=None, theirs_encoding=None,
                             ours_paths=None, scheme="", **keywords):
        specs, names = layout_specs(FWF_LAYOUT)
        layout = self.write("fwf.layout", FWF_LAYOUT)
        ours = flatcsv.dask.read_fwf([scheme + str(path) for path in (ours_paths or paths)],
                                     str(layout), blocksize=blocksize, encoding=encoding,
                                     **keywords)
        theirs = dask.dataframe.read_fwf([str(path) for path in paths], colspecs=specs,
                                         names=names, header=None, blocksize=blocksize,
                                         encoding=theirs_encoding or encoding, **keywords)
        self.assertEqual(list(ours.columns), names)
        self.assertEqual(ours.dtypes.to_dict(), theirs.dtypes.to_dict())
        self.assertGreater(ours.npartitions, 3)
        computed = self.client.compute(ours).result()
        same_frames(self, computed, theirs.compute(scheduler="sync"))
        return computed

    def test_read_fwf_gives_the_frame_that_dask_reads(self):
        rng = random.Random(44)
        cases = [
            # (encoding, CR LF line ends, keywords, the files' scheme)
            (None, False, {}, ""),
            (None, False, {}, "streamfile://"),
            (None, True, {}, ""),
            ("latin1", False, {}, ""),
            ("cp1252", True, {"assume_missing": True}, "streamfile://"),
            (None, False, {"dtype": {"COUNT": "float64", "ID": "object"}}, ""),
        ]
        for encoding, crlf, keywords, scheme in cases:
            with self.subTest(encoding=encoding, crlf=crlf, keywords=keywords, scheme=scheme):
                paths = [self.write("fwf-%d.dat" % number,
                                    fwf_data(rng, 300, encoding or "utf-8", crlf))
                         for number in range(2)]
                frame = self.assert_reads_as_dask(paths, 1500, encoding, scheme=scheme,
                                                  **keywords)
                self.assertGreater(len(frame), 500)

    def test_read_fwf_of_ebcdic_records_is_the_frame_of_the_same_text(self):
        """EBCDIC with its NL line ends, which dask cannot cut, reads as the same text in UTF-8
        with LF line ends reads through dask."""
        rng = random.Random(45)
        text = fwf_data(rng, 300).decode("utf-8").replace("\u00e9", "e")
        utf8 = self.write("fwf.dat", text.encode("utf-8"))
        ebcdic = self.write("fwf.ebc", text.encode("cp037").replace(b"\x25", b"\x15"))
        self.assert_reads_as_dask([utf8], 2000, "cp037", theirs_encoding="utf-8",
                                  ours_paths=[ebcdic])

    def test_read_fwf_counts_lines_across_pieces_and_stops_at_a_ctrl_z(self):
        rng = random.Random(46)
        lines = fwf_data(rng, 400).split(b"\n")
        lines = [line for line in lines if line.strip()]
        cut = len(lines) * 2 // 3
        before = self.write("before.dat", b"\n".join(lines[:cut]) + b"\n")
        after = b"\n".join(lines[cut:]).replace(b"a,b", b"\xff")
        data = self.write("data.dat", before.read_bytes() + b"\x1a" + after + b"\n")
        layout = self.write("fwf.layout", FWF_LAYOUT)
        frame = flatcsv.dask.read_fwf(str(data), str(layout), blocksize=700, number=True,
                                      first_line=11)
        self.assertEqual(list(frame.columns), ["CPTENR", "ID", "COUNT", "VALUE", "TEXT"])
        computed = self.client.compute(frame).result().reset_index(drop=True)
        self.assertEqual(computed["CPTENR"].tolist(), list(range(11, 11 + cut)))
        theirs = self.assert_reads_as_dask([before], 700, ours_paths=[data])
        same_frames(self, computed.drop(columns="CPTENR"), theirs)

    def test_read_fwf_raises_at_compute_naming_the_line(self):
        layout = self.write("fwf.layout", FWF_LAYOUT)
        lines = [b"%-4d%8d%12.3f%-10s" % (number, number, number / 3, b"x") for number in
                 range(300)]
        lines[222] = lines[222][:24] + b"\xff\xfe"
        path = self.write("data.dat", b"\n".join(lines) + b"\n")
        frame = flatcsv.dask.read_fwf(str(path), str(layout), blocksize=500)
        with self.assertRaises(flatcsv.ConversionError) as raised:
            self.client.compute(frame).result()
        self.assertEqual((raised.exception.cause.line, raised.exception.cause.column), (223, 4))
        self.assertIn(str(path), str(raised.exception))
        self.assertIn("line 223, column TEXT (4)", str(raised.exception))


def _free_of(process):
    """Ends the process group of a process that the tests started (the nanny's worker and
    multiprocessing's helpers are in it too): SIGTERM, then SIGKILL for what is left; whether
    the group is gone."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        pass
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            break
        with contextlib.suppress(subprocess.TimeoutExpired):
            process.wait(timeout=0.05)
    else:
        return False
    process.wait(timeout=15)
    return True


def _dask_command(name):
    """Dask's command (dask scheduler, dask worker) as the running Python has it: its dask
    script where there is one beside it, else the module that Debian's dask-scheduler and
    dask-worker run."""
    script = pathlib.Path(sys.executable).parent / "dask"
    if script.exists():
        return [sys.executable, str(script), name]
    return [sys.executable, "-m", "distributed.cli.dask_" + name]


class OnAClusterStartedByHand(Cluster):
    """A scheduler and three workers started as separate processes with Dask's commands, each
    in a process group of its own, as a user starts them by hand."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="flatcsv-handcluster-"))
        cls.processes = []
        try:
            environment = dict(os.environ, PYTHONPATH=WORKER_PATH, PYTHONDONTWRITEBYTECODE="1")
            scheduler_file = cls.work / "scheduler.json"
            cls.start(_dask_command("scheduler") +
                      ["--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                       "--scheduler-file", str(scheduler_file)], environment, "scheduler")
            deadline = time.monotonic() + 60
            while not scheduler_file.exists():
                if time.monotonic() > deadline or cls.processes[0].poll() is not None:
                    raise AssertionError("the scheduler did not start: %s" %
                                         (cls.work / "scheduler.log").read_text())
                time.sleep(0.1)
            for number in range(3):
                cls.start(_dask_command("worker") +
                          ["--scheduler-file", str(scheduler_file), "--host", "127.0.0.1",
                           "--nthreads", "1", "--no-dashboard",
                           "--local-directory", str(cls.work / ("worker-%d" % number))],
                          environment, "worker-%d" % number)
            cls.client = distributed.Client(scheduler_file=str(scheduler_file),
                                            set_as_default=False, timeout=60)
            cls.client.wait_for_workers(3, timeout=60)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start(cls, command, environment, name):
        log = open(cls.work / (name + ".log"), "wb")
        with log:
            cls.processes.append(subprocess.Popen(command, env=environment, stdout=log,
                                                  stderr=subprocess.STDOUT,
                                                  start_new_session=True))

    @classmethod
    def tearDownClass(cls):
        if cls.client is not None:
            cls.client.close()
        left = [process.pid for process in reversed(cls.processes) if not _free_of(process)]
        shutil.rmtree(cls.work, ignore_errors=True)
        if left:
            raise AssertionError("process groups left running: %s" % left)

    def test_convert_and_read_fwf(self):
        rng = random.Random(2027)
        layout = self.write("data.layout", LAYOUTS["three"])
        paths = [self.write("data-%d.dat" % number, random_data(rng, "utf-8", 80))
                 for number in range(2)]
        options = {"encoding": "utf-8", "chars": True, "number": True, "header": True,
                   "quote": True}
        self.assert_converts_as_the_tool(paths, layout, ",", options, 113)
        self.assert_converts_as_the_tool(paths, layout, ",", {"header": True}, 113,
                                         single_file=True)
        specs, names = layout_specs(FWF_LAYOUT)
        data = [self.write("fwf-%d.dat" % number, fwf_data(rng, 200))
                for number in range(2)]
        fwf_layout = self.write("fwf.layout", FWF_LAYOUT)
        ours = flatcsv.dask.read_fwf([str(path) for path in data], str(fwf_layout),
                                     blocksize=1000)
        theirs = dask.dataframe.read_fwf([str(path) for path in data], colspecs=specs,
                                         names=names, header=None, blocksize=1000)
        same_frames(self, self.client.compute(ours).result(), theirs.compute(scheduler="sync"))

    def test_a_worker_killed_in_the_middle_of_a_run(self):
        """A worker killed while it converts a piece (its reads and writes slowed down): Dask
        runs the task again on another worker, and the output is still the tool's, with no file
        of the killed attempt left."""
        rng = random.Random(99)
        layout = self.write("data.layout", LAYOUTS["three"])
        data = random_data(rng, None, 600, long_line=30)
        path = self.write("data.dat", data)
        expected, _ = tool_output(self.folder, [path], layout, ",", {"number": True})
        output = self.folder / "out"
        workers = self.client.run(os.getpid)
        self.assertGreaterEqual(len(workers), 2)
        outcome = {}

        def run():
            try:
                outcome["done"] = flatcsv.dask.convert(
                    "slowfile://" + str(path), "slowfile://" + str(output), str(layout), ",",
                    blocksize=len(data) // 12, number=True, client=self.client)
            except BaseException as error:
                outcome["error"] = error

        runner = threading.Thread(target=run)
        runner.start()
        try:
            victim = None
            deadline = time.monotonic() + 60
            while victim is None and time.monotonic() < deadline and runner.is_alive():
                # A worker that is converting (its temporary file is being written).
                for address, keys in self.client.processing().items():
                    if any("_convert_task" in str(key) for key in keys) and list(
                            output.glob(".flatcsv-*.tmp")):
                        victim = address
                        break
                time.sleep(0.02)
            self.assertIsNotNone(victim, "no worker was seen converting")
            time.sleep(other_files.PAUSE / 2)
            os.kill(workers[victim], signal.SIGKILL)
        finally:
            runner.join(timeout=120)
        self.assertNotIn("error", outcome)
        done = outcome["done"]
        self.assertNotIn(victim, self.client.scheduler_info()["workers"])
        self.assertEqual(b"".join(pathlib.Path(part.path[len("slowfile://"):]).read_bytes()
                                  for part in done.parts), expected)
        self.assertEqual(self.files_left(output),
                         ["part-%05d.csv" % number for number in range(len(done.paths))])


if __name__ == "__main__":
    unittest.main()
