"""Tests of the Python binding's conversion object and pieces against a built library.

Run as test_flatcsv.py is run (FLATCSV_LIBRARY names the library):
    FLATCSV_LIBRARY=build/release/libflatcsv.so.1 python3 -m unittest discover -s bindings/python/tests
"""

import ctypes
import io
import pickle
import random
import threading
import unittest
import warnings
from unittest import mock

import test_flatcsv as base  # which puts the module under test on the path

flatcsv = base.flatcsv
LINE_END = base.LINE_END

LAYOUTS = [
    b"CODE;0;3\nNAME;3;10\nCITY;13;8\n",
    b"A;2;5\nREST;0;-1\nB;20;3\n",
    b"ONLY;1;4\n",
]


def random_data(rng, encoding, lines):
    """Lines of the bytes that matter: line ends (CR LF too, and lone CRs), quotes, separators,
    blanks, bytes above ASCII; a byte order mark before UTF-8 now and then, a Ctrl-Z now and then,
    a last line without its line end now and then, a line longer than the rest."""
    ebcdic = encoding == "cp037"
    alphabet = b"\xc1\xc2\x40\xf0\xf1\x6b\x7f\x0d\x4a\x5a" if ebcdic else \
        b"abcXYZ 019\t\",;\r\xe9\xc3\xa9"
    out = bytearray()
    if encoding == "utf-8" and rng.random() < 0.3:
        out += b"\xef\xbb\xbf"
    for index in range(lines):
        length = 300 if index == lines // 2 else rng.randrange(30)
        out += bytes(rng.choice(alphabet) for _ in range(length))
        if ebcdic:
            out += rng.choice([b"\x25", b"\x0d\x15"])
        else:
            out += rng.choice([b"\n", b"\r\n", b"\n"])
    if rng.random() < 0.3:
        out = out[:-1]
    if not ebcdic and out and rng.random() < 0.1:
        out[rng.randrange(len(out))] = 0x1A
    return bytes(out)


def feed_in_parts(converter, data, rng, most):
    """Feeds data in parts of 1 to `most` bytes, each of another bytes-like type in turn, and
    finishes: the output, or (the output, the error) where a call failed."""
    output = b""
    forms = [bytes, bytearray, lambda part: memoryview(part),
             lambda part: memoryview(bytearray(part))]
    at = 0
    try:
        while at < len(data):
            size = min(len(data) - at, rng.randint(1, most))
            output += converter.feed(forms[at % len(forms)](data[at:at + size]))
            at += size
        return output + converter.finish(), None
    except flatcsv.ConversionError as error:
        return output + error.output, error


class Stream(base.Folder):
    """A Converter fed in parts of any size writes what convert() writes for a file of the same
    bytes, with the same options; and fails as it fails."""

    CASES = [
        # (options, the encoding of the data)
        ({}, None),
        ({"header": True, "trim": True}, None),
        ({"quote": True, "crlf": True, "number": True}, None),
        ({"header": True, "number": True, "first_line": 41}, None),
        ({"encoding": "utf-8", "chars": True, "header": True}, "utf-8"),
        ({"encoding": "utf-8", "invalid": "replace", "quote": True}, "utf-8"),
        ({"encoding": "cp1252", "trim": True}, "cp1252"),
        ({"encoding": "cp037", "number": True}, "cp037"),
        ({"record_length": 7, "number": True}, None),
        ({"threads": 2, "header": True, "quote": True}, None),
        ({"threads": 0, "encoding": "cp1252", "number": True}, "cp1252"),
    ]

    def convert_file(self, data, layout, separator, options):
        """convert() on a file of data: (its output, its error or None, the U+FFFDs that its
        warning counts, or None for no warning)."""
        self.data.write_bytes(data)
        self.layout.write_bytes(layout)
        output = self.folder / "out.csv"
        if output.exists():
            output.unlink()
        try:
            with warnings.catch_warnings(record=True) as issued:
                warnings.simplefilter("always")
                warning = flatcsv.convert(self.data, output, separator, self.layout, **options)
            self.assertEqual([str(item.message) for item in issued], [warning] if warning else [])
            error, replaced = None, issued[0].message.cause.replaced if issued else None
        except flatcsv.ConversionError as caught:
            error, replaced = caught, None
        return output.read_bytes() if output.exists() else b"", error, replaced

    def test_fed_in_parts_writes_what_convert_writes(self):
        rng = random.Random(20270102)
        for number, (options, encoding) in enumerate(self.CASES):
            for round_ in range(12):
                layout = LAYOUTS[round_ % len(LAYOUTS)]
                separator = "||" if round_ % 4 == 3 else ","
                data = random_data(rng, encoding, rng.randint(1, 40))
                most = (1, 7, 5000)[round_ % 3]
                with self.subTest(options=options, round=round_, most=most):
                    expected, failure, replaced = self.convert_file(data, layout, separator,
                                                                    options)
                    by_text = round_ % 2 == 0
                    with warnings.catch_warnings(record=True) as issued:
                        warnings.simplefilter("always")
                        converter = flatcsv.Converter(
                            None if by_text else self.layout, separator,
                            layout_text=layout if by_text else None, **options)
                        with converter:
                            output, error = feed_in_parts(converter, data, rng, most)
                    self.assertEqual(output, expected)
                    self.assertEqual(error is None, failure is None, error or failure)
                    if error is not None:
                        self.assertEqual((error.cause.code, error.cause.line, error.cause.column,
                                          error.cause.offset),
                                         (failure.cause.code, failure.cause.line,
                                          failure.cause.column, failure.cause.offset))
                        self.assertIn(error.function,
                                      ("flatcsv_stream_feed", "flatcsv_stream_finish"))
                    else:
                        # The same warning, which names the data in its own words.
                        self.assertEqual([item.message.cause.replaced for item in issued],
                                         [] if replaced is None else [replaced])

    def test_converters_on_threads_at_once(self):
        data = b"".join(b"%03dSMITH     PARIS   \n" % (i % 1000) for i in range(20000))
        self.data.write_bytes(data)
        self.layout.write_bytes(LAYOUTS[0])
        flatcsv.convert(self.data, self.folder / "out.csv", ";", self.layout, number=True)
        expected = (self.folder / "out.csv").read_bytes()
        results = [None] * 6

        def run(index):
            with flatcsv.Converter(self.layout, ";", number=True,
                                   threads=index % 3) as converter:
                parts = [converter.feed(data[at:at + 4099]) for at in range(0, len(data), 4099)]
                results[index] = b"".join(parts) + converter.finish()

        threads = [threading.Thread(target=run, args=(index,)) for index in range(len(results))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for index, output in enumerate(results):
            self.assertTrue(output == expected, "converter %d wrote another output" % index)

    def test_convert_is_feed_and_finish(self):
        with flatcsv.Converter(self.layout, ";", header=True) as converter:
            self.assertEqual(converter.convert(b"001SMITH\r\n002JONES"),
                             b"CODE;NAME" + LINE_END + b"001;SMITH" + LINE_END + b"002;JONES" +
                             LINE_END)
            self.assertEqual(converter.finish(), b"", "finishing again gives nothing")
        with flatcsv.Converter(self.layout, ";", header=True) as converter:
            self.assertEqual(converter.finish(), b"CODE;NAME" + LINE_END,
                             "the header of an empty data")
        # A line waits for its line end; the CR of a CR LF cut in two belongs to it.
        with flatcsv.Converter(self.layout, ";") as converter:
            self.assertEqual(converter.feed(b"001SMI"), b"")
            self.assertEqual(converter.feed(b"TH\r"), b"")
            self.assertEqual(converter.feed(b"\n0"), b"001;SMITH" + LINE_END)
            self.assertEqual(converter.finish(), b"0;" + LINE_END)


class StreamFailures(base.Folder):
    """A Converter that cannot be made raises as convert() raises; one that fails stays failed,
    with its cause; a Python exception in the write function never reaches the library."""

    def test_a_converter_that_cannot_be_made_raises(self):
        missing = self.folder / "missing.layout"
        too_many = b"".join(b"C%d;%d;1\n" % (i, i) for i in range(300))
        cases = [
            # (case, the arguments, the keywords, the error, its code, its file)
            ("a missing layout file", (missing, ","), {}, FileNotFoundError,
             flatcsv.Code.OPEN_FAILED, flatcsv.File.LAYOUT),
            ("300 column lines", (None, ","), {"layout_text": too_many},
             flatcsv.ConversionError, flatcsv.Code.TOO_MANY_COLUMNS, flatcsv.File.LAYOUT),
            ("quote with an empty separator", (self.layout, ""), {"quote": True},
             flatcsv.OptionsError, flatcsv.Code.BAD_OPTIONS, flatcsv.File.NONE),
            ("threads out of range", (None, ","), {"layout_text": b"A;0;1\n", "threads": 10 ** 9},
             flatcsv.OptionsError, flatcsv.Code.BAD_OPTIONS, flatcsv.File.NONE),
            ("first_line 0", (self.layout, ","), {"first_line": 0}, flatcsv.OptionsError,
             flatcsv.Code.BAD_OPTIONS, flatcsv.File.NONE),
        ]
        for case, arguments, options, kind, code, file in cases:
            with self.subTest(case):
                with self.assertRaises(kind) as caught:
                    flatcsv.Converter(*arguments, **options)
                error = caught.exception
                self.assertEqual((error.cause.code, error.cause.file), (code, file))
                self.assertTrue(error.message, "the library's message")
                self.assertTrue(error.function.startswith("flatcsv_stream_new"), error.function)
                self.assertIn(error.message, str(error))
        with self.assertRaises(FileNotFoundError) as caught:
            flatcsv.Converter(missing, ",")
        self.assertEqual(caught.exception.filename, str(missing))
        self.assertIsInstance(caught.exception, flatcsv.ConversionError)
        # A layout's text is named by its size, not copied into the message.
        with self.assertRaises(flatcsv.ConversionError) as caught:
            flatcsv.Converter(layout_text=too_many, separator=",")
        self.assertIn("layout text of %d bytes" % len(too_many), str(caught.exception))

    def test_a_failure_stays_with_its_cause_and_the_lines_before_it(self):
        converter = flatcsv.Converter(self.layout, ",", encoding="cp1252", first_line=41)
        self.addCleanup(converter.close)
        with self.assertRaises(flatcsv.ConversionError) as caught:
            converter.feed(b"001SMITH\n002J\x81NES\n003X\n")
        error = caught.exception
        self.assertEqual((error.cause.code, error.cause.file, error.cause.line, error.cause.column,
                          error.cause.offset),
                         (flatcsv.Code.UNDECODABLE, flatcsv.File.DATA, 42, 2, 4))
        self.assertEqual(error.output, b"001,SMITH" + LINE_END)
        self.assertEqual((error.errno, error.filename), (None, None))
        copy = pickle.loads(pickle.dumps(error))
        self.assertEqual((type(copy), copy.cause, copy.output, str(copy)),
                         (type(error), error.cause, error.output, str(error)))
        # Failed for good: every call answers the same.
        for call in (lambda: converter.feed(b"004Y\n"), converter.finish):
            with self.assertRaises(flatcsv.ConversionError) as again:
                call()
            self.assertEqual((again.exception.cause, again.exception.message,
                              again.exception.output), (error.cause, error.message, b""))
        self.assertEqual(converter.cause, error.cause)
        self.assertEqual((converter.message, converter.warning), (error.message, ""))
        with self.assertRaises(flatcsv.ConversionError):
            converter.count(b"001\n")

    def test_a_feed_after_finish_fails(self):
        with flatcsv.Converter(self.layout, ",") as converter:
            converter.convert(b"001SMITH\n")
            with self.assertRaises(flatcsv.ConversionError) as caught:
                converter.feed(b"002JONES\n")
        self.assertEqual(caught.exception.cause.code, flatcsv.Code.STREAM_FINISHED)

    def test_an_exception_in_the_write_function_is_raised_after_the_call(self):
        cases = [MemoryError("no room for the output"), KeyboardInterrupt()]
        for raised in cases:
            with self.subTest(type(raised).__name__):
                converter = flatcsv.Converter(self.layout, ",")
                self.addCleanup(converter.close)
                self.assertEqual(converter.feed(b"001SMITH\n"), b"001,SMITH" + LINE_END)
                with mock.patch.object(ctypes, "string_at", side_effect=raised):
                    with self.assertRaises(type(raised)) as caught:
                        converter.feed(b"002JONES\n")
                self.assertIs(caught.exception, raised)
                # The write function answered 1: the library stopped the conversion there.
                cause = converter.cause
                self.assertEqual((cause.code, cause.system_error),
                                 (flatcsv.Code.WRITE_REFUSED, 1))
                with self.assertRaises(flatcsv.ConversionError):
                    converter.feed(b"003X\n")

    def test_replaced_bytes_are_a_warning(self):
        converter = flatcsv.Converter(self.layout, ";", encoding="utf-8", invalid="replace")
        with converter:
            self.assertEqual(converter.feed(b"001\xffMITH\n"), "001;\ufffdMITH".encode() +
                             LINE_END)
            self.assertEqual(converter.cause.replaced, 1)
            with self.assertWarns(flatcsv.ConversionWarning) as caught:
                converter.finish()
            self.assertIn("wrote 1 replacement character", str(caught.warning))
            self.assertEqual(caught.warning.cause.replaced, 1)
            self.assertEqual(converter.warning, str(caught.warning))
            self.assertEqual(caught.filename, __file__, "the warning names the caller")

    def test_a_closed_converter_refuses_every_call(self):
        converter = flatcsv.Converter(self.layout, ",")
        converter.close()
        converter.close()
        self.assertTrue(converter.closed)
        calls = [lambda: converter.feed(b"x"), converter.finish, lambda: converter.convert(b""),
                 lambda: converter.count(b""), lambda: converter.piece_start(0),
                 lambda: converter.cause, lambda: converter.__enter__()]
        for call in calls:
            with self.assertRaisesRegex(ValueError, "closed"):
                call()


class StreamHelpers(base.Folder):
    """Converter.copy() and convert_stream(): file-like objects in and out."""

    def setUp(self):
        super().setUp()
        self.bytes = b"".join(b"%03dNAME%d\r\n" % (i, i % 7) for i in range(3000)) + b"END"
        self.data.write_bytes(self.bytes)
        flatcsv.convert(self.data, self.folder / "out.csv", "|", self.layout, header=True)
        self.expected = (self.folder / "out.csv").read_bytes()

    def test_copies_a_reader_into_a_writer(self):
        for chunk_size in (1, 1000, 1 << 20):
            with self.subTest(chunk_size=chunk_size):
                out = io.BytesIO()
                self.assertEqual(flatcsv.convert_stream(io.BytesIO(self.bytes), out, self.layout,
                                                        "|", header=True, chunk_size=chunk_size),
                                 "")
                self.assertEqual(out.getvalue(), self.expected)
        with open(self.data, "rb") as reader, open(self.folder / "copy.csv", "wb") as writer, \
                flatcsv.Converter(layout_text=self.layout.read_bytes(), separator="|",
                                  header=True) as converter:
            self.assertEqual(converter.copy(reader, writer), "")
        self.assertEqual((self.folder / "copy.csv").read_bytes(), self.expected)

    def test_a_writer_that_takes_a_part_at_a_time(self):
        class Raw(io.RawIOBase):
            def __init__(self):
                self.taken = bytearray()

            def writable(self):
                return True

            def write(self, data):
                part = bytes(data[:5])
                self.taken += part
                return len(part)

        out = Raw()
        flatcsv.convert_stream(io.BytesIO(self.bytes), out, self.layout, "|", header=True,
                               chunk_size=777)
        self.assertEqual(bytes(out.taken), self.expected)

    def test_a_failure_leaves_the_lines_before_it_in_the_writer(self):
        out = io.BytesIO()
        with self.assertRaises(flatcsv.ConversionError) as caught:
            flatcsv.convert_stream(io.BytesIO(b"001SMITH\n002J\xffNES\n"), out, self.layout,
                                   ";", encoding="utf-8", chunk_size=3)
        self.assertEqual(caught.exception.cause.code, flatcsv.Code.UNDECODABLE)
        self.assertEqual(out.getvalue(), b"001;SMITH" + LINE_END)

    def test_returns_the_warning(self):
        out = io.BytesIO()
        with self.assertWarns(flatcsv.ConversionWarning) as caught:
            warning = flatcsv.convert_stream(io.BytesIO(b"001\xffMITH\n"), out, self.layout, ";",
                                             encoding="utf-8", invalid="replace")
        self.assertEqual(warning, str(caught.warning))
        self.assertIn("replacement character", warning)
        self.assertEqual(caught.filename, __file__, "the warning names the caller")

    def test_a_reader_of_text_or_nothing_is_refused(self):
        for reader, words in ((io.StringIO("001SMITH\n"), "binary mode"),
                              (mock.Mock(read=lambda size: None), "not NoneType")):
            with self.subTest(words):
                with self.assertRaisesRegex(TypeError, words):
                    flatcsv.convert_stream(reader, io.BytesIO(), self.layout, ";")


def whole_and_pieces_case(rng, round_):
    """A data file, its options and a size for pieces: text with every kind of line end and a
    layout, EBCDIC and records now and then."""
    encoding = (None, "utf-8", "cp037", "cp1252")[round_ % 4]
    options = {"header": True}
    if encoding:
        options["encoding"] = encoding
    if round_ % 2 == 0:
        options["number"] = True
    if round_ % 5 == 0:
        options["record_length"] = rng.randint(1, 30)
    if round_ % 3 == 0:
        options["quote"] = True
    data = random_data(rng, encoding, rng.randint(0, 50))
    size = rng.randint(1, max(1, len(data) // 3))
    return data, options, size


class Pieces(base.Folder):
    """pieces(): the pieces of a file, converted apart and put together in order, are the whole
    file's output; and the line count and the start over bytes read elsewhere agree with them."""

    def test_pieces_put_together_are_the_whole_file(self):
        rng = random.Random(99)
        for round_ in range(80):
            data, options, size = whole_and_pieces_case(rng, round_)
            layout = LAYOUTS[round_ % len(LAYOUTS)]
            self.data.write_bytes(data)
            self.layout.write_bytes(layout)
            whole = self.folder / "whole.csv"
            try:
                flatcsv.convert(self.data, whole, ",", self.layout, **options)
            except flatcsv.ConversionError:
                continue  # a line that cannot be converted: not a matter of pieces
            with self.subTest(round=round_, options=options, size=size, data=data):
                found = list(flatcsv.pieces(self.data, size, **options))
                self.assertEqual(found[0].start, 0)
                for before, after in zip(found, found[1:]):
                    self.assertLessEqual(before.end, after.start)
                    self.assertEqual(after.first_line, before.first_line + before.lines)
                if not found[-1].ctrl_z:
                    self.assertEqual(found[-1].end, len(data))
                by_range, by_stream = b"", b""
                piece_words = dict(options)
                piece_words.pop("header")
                # The pieces are those that begin at the offsets 0, size, 2 * size, ..., as a
                # reader of blocks finds them over memory, the empty ones left out.
                with flatcsv.Converter(layout_text=layout, separator=",",
                                       **piece_words) as finder:
                    grid = []
                    for offset in range(0, len(data) + 1, size):
                        start, end = (self.start_over_bytes(finder, data, at, rng)
                                      for at in (offset, offset + size))
                        if offset == 0 or end > start:
                            grid.append((start, end))
                self.assertEqual([(piece.start, piece.end) for piece in found],
                                 grid[:len(found)])
                for index, piece in enumerate(found):
                    words = dict(options if index == 0 else piece_words,
                                 first_line=piece.first_line)
                    flatcsv.convert(self.data, self.folder / "piece.csv", ",", self.layout,
                                    range=piece.range, **words)
                    by_range += (self.folder / "piece.csv").read_bytes()
                    with flatcsv.Converter(layout_text=layout, separator=",",
                                           **words) as converter:
                        by_stream += converter.convert(data[piece.start:piece.end])
                        self.assertEqual(converter.count(data[piece.start:piece.end],
                                                         begins_data=piece.start == 0,
                                                         ends_data=piece.end == len(data)),
                                         (piece.lines, piece.ctrl_z))
                self.assertEqual(by_range, whole.read_bytes())
                self.assertEqual(by_stream, whole.read_bytes())

    def start_over_bytes(self, converter, data, offset, rng):
        """The start of the piece at offset, as a reader of blocks finds it: piece_start() over
        the bytes from offset - 1 on, a block of random size at a time."""
        at = offset
        while True:
            block = data[max(at - 1, 0):max(at - 1, 0) + rng.randint(1, 40)] if at > 0 else b""
            start = converter.piece_start(at, block)
            if start is not None:
                return min(start, len(data))
            if not block:
                return len(data)
            at += len(block)

    def test_an_empty_file_a_long_line_and_a_ctrl_z(self):
        cases = [
            # (case, the data, the size, the pieces as (start, end, lines, ctrl_z, first_line))
            ("an empty file has one piece", b"", 10, [(0, 0, 0, False, 1)]),
            ("a line longer than the size leaves no empty piece", b"1" * 95 + b"\n22\n333", 10,
             [(0, 96, 1, False, 1), (96, 102, 2, False, 2)]),
            ("the piece of a Ctrl-Z is the last", b"11\n22\n3\x1a3\n44\n55\n66\n", 6,
             [(0, 6, 2, False, 1), (6, 13, 1, True, 3)]),
            ("first_line numbers the first piece", b"11\n22\n", 3,
             [(0, 3, 1, False, 7), (3, 6, 1, False, 8)]),
        ]
        for case, data, size, expected in cases:
            with self.subTest(case):
                self.data.write_bytes(data)
                options = {"first_line": 7} if "first_line" in case else {}
                self.assertEqual([tuple(piece) for piece in
                                  flatcsv.pieces(str(self.data), size, **options)], expected)

    def test_failures_and_bad_arguments(self):
        pieces = flatcsv.pieces(self.folder / "missing.dat", 100)
        with self.assertRaises(FileNotFoundError) as caught:
            next(pieces)
        self.assertIsInstance(caught.exception, flatcsv.ConversionError)
        self.assertTrue(caught.exception.message.startswith("cannot open data file"),
                        caught.exception.message)
        self.assertEqual(caught.exception.cause.code, flatcsv.Code.OPEN_FAILED)
        self.assertEqual(caught.exception.filename, str(self.folder / "missing.dat"))
        with self.assertRaises(flatcsv.OptionsError):
            next(flatcsv.pieces(self.data, 100, encoding="no-such-encoding"))
        cases = [
            # (the arguments, the keywords, the error, its words)
            ((self.data, 0), {}, ValueError, "size must be 1 or more"),
            ((self.data, "10"), {}, TypeError, "size must be an int"),
            ((None, 10), {}, TypeError, "data must be str, bytes or os.PathLike"),
            ((self.data, 10), {"range": (0, 10)}, TypeError, "pieces() takes no range"),
            ((self.data, 10), {"header": "yes"}, TypeError, "header must be True or False"),
        ]
        for arguments, options, error, words in cases:
            with self.subTest(words):
                # Raised at the call, before the file is read.
                with self.assertRaises(error) as caught:
                    flatcsv.pieces(*arguments, **options)
                self.assertIn(words, str(caught.exception))


class StreamArguments(base.Folder):
    """Bad arguments raise before the library is called, naming what is wrong."""

    def test_bad_arguments_raise(self):
        layout = b"CODE;0;3\n"
        cases = [
            # (case, the call, the error, its words)
            ("no layout", lambda: flatcsv.Converter(separator=","), TypeError, "needs a layout"),
            ("a layout and its text", lambda: flatcsv.Converter(self.layout, ",",
                                                                layout_text=layout),
             TypeError, "not both"),
            ("a layout text of str", lambda: flatcsv.Converter(layout_text="CODE;0;3",
                                                               separator=","),
             TypeError, "layout_text must be bytes"),
            ("a layout text of int", lambda: flatcsv.Converter(layout_text=3, separator=","),
             TypeError, "layout_text must be bytes"),
            ("no separator", lambda: flatcsv.Converter(self.layout), TypeError, "separator"),
            ("a NUL in the layout path", lambda: flatcsv.Converter(str(self.layout) + "\0", ","),
             ValueError, "NUL"),
            ("schema", lambda: flatcsv.Converter(self.layout, ",", schema=True), TypeError,
             "takes no schema"),
            ("range", lambda: flatcsv.Converter(self.layout, ",", range=(0, 10)), TypeError,
             "takes no range"),
            ("an unknown keyword", lambda: flatcsv.Converter(self.layout, ",", headers=True),
             TypeError, "unexpected keyword argument 'headers'"),
            ("a switch of str", lambda: flatcsv.Converter(self.layout, ",", trim="yes"),
             TypeError, "trim must be True or False"),
            ("threads of str", lambda: flatcsv.Converter(self.layout, ",", threads="2"),
             TypeError, "threads must be an int"),
            ("first_line of bool", lambda: flatcsv.Converter(self.layout, ",", first_line=True),
             TypeError, "first_line must be an int"),
            ("chunk_size 0", lambda: flatcsv.convert_stream(io.BytesIO(), io.BytesIO(),
                                                            self.layout, ",", chunk_size=0),
             ValueError, "chunk_size must be 1 or more"),
        ]
        for case, call, error, words in cases:
            with self.subTest(case):
                fake = base.FakeLibrary([])
                with mock.patch.object(flatcsv, "_library", fake):
                    with self.assertRaises(error) as caught:
                        call()
                self.assertIn(words, str(caught.exception))
                self.assertEqual(fake.calls, [])
        # schema=False and range=None ask for nothing, as convert()'s defaults do.
        with flatcsv.Converter(self.layout, ",", schema=False, range=None) as converter:
            self.assertEqual(converter.convert(b"001\n"), b"001," + LINE_END)

    def test_bad_data_and_offsets_raise(self):
        with flatcsv.Converter(self.layout, ",") as converter:
            cases = [
                (lambda: converter.feed("001SMITH\n"), TypeError, "not str"),
                (lambda: converter.feed(None), TypeError, "bytes-like"),
                (lambda: converter.feed(12), TypeError, "bytes-like"),
                (lambda: converter.count(b"", begins_data=1), TypeError, "begins_data"),
                (lambda: converter.piece_start(-1, b""), ValueError, "offset must be from 0"),
                (lambda: converter.piece_start(1 << 64, b""), ValueError, "offset must be from 0"),
                (lambda: converter.piece_start("1", b""), TypeError, "offset must be an int"),
                (lambda: converter.copy(io.BytesIO(), io.BytesIO(), chunk_size=1.5), TypeError,
                 "chunk_size must be an int"),
                (lambda: pickle.dumps(converter), TypeError, "cannot be pickled"),
            ]
            for call, error, words in cases:
                with self.subTest(words):
                    with self.assertRaises(error) as caught:
                        call()
                    self.assertIn(words, str(caught.exception))
            # Nothing reached the object: it converts on.
            self.assertEqual(converter.convert(b"001SMITH\n"), b"001,SMITH" + LINE_END)


class StreamFake:
    """Stands in for the conversion object's functions of the library: records each call's entry
    point and its string arguments; the object converts nothing and answers 0."""

    def __init__(self, names):
        self.calls = []
        for name in names:
            setattr(self, name, self._entry(name))

    def _entry(self, name):
        def entry(*arguments):
            if name.startswith(("flatcsv_stream_new", "flatcsv_piece_of")):
                self.calls.append((name, tuple(argument for argument in arguments
                                               if isinstance(argument, (str, bytes)))))
            if name.startswith("flatcsv_stream_message"):
                self.calls.append((name,))
                arguments[1].value = "" if name.endswith("W") else b""
            if name.startswith("flatcsv_stream_new"):
                return 1
            if name.startswith("flatcsv_piece_of"):
                piece = arguments[5]._obj
                piece.start = piece.end = 0
            return 0
        return entry


class WindowsStreamEntryPoints(base.AsOnWindows):
    """Which entry points the conversion object and the pieces take on Windows: the UTF-16 twins
    when the strings are str, the 8-bit functions (each str in the ANSI code page) otherwise."""

    COMMON = ["flatcsv_stream_new", "flatcsv_stream_new_layout", "flatcsv_stream_feed",
              "flatcsv_stream_finish", "flatcsv_stream_message", "flatcsv_stream_cause",
              "flatcsv_stream_free", "flatcsv_piece_of"]
    TWINS = ["flatcsv_stream_newW", "flatcsv_stream_new_layoutW", "flatcsv_stream_messageW",
             "flatcsv_piece_ofW"]

    def test_str_takes_the_utf16_twins(self):
        name = "\u0905-\u00e9.layout"
        cases = [
            # (case, the library's names, the call, what the library is called with)
            ("a str layout", self.COMMON + self.TWINS,
             lambda: flatcsv.Converter(name, ";", header=True),
             [("flatcsv_stream_newW", (name, ";", "header")), ("flatcsv_stream_messageW",)]),
            ("a bytes separator", self.COMMON + self.TWINS,
             lambda: flatcsv.Converter("\u00e9.layout", b";", header=True),
             [("flatcsv_stream_new", (b"\xe9.layout", b";", b"header")),
              ("flatcsv_stream_messageW",)]),
            ("a layout text", self.COMMON + self.TWINS,
             lambda: flatcsv.Converter(layout_text=b"A;0;1", separator="\u00a7"),
             [("flatcsv_stream_new_layoutW", (b"A;0;1", "\u00a7", "")),
              ("flatcsv_stream_messageW",)]),
            ("a library without the twins", self.COMMON,
             lambda: flatcsv.Converter(layout_text=b"A;0;1", separator="\u00a7", trim=True),
             [("flatcsv_stream_new_layout", (b"A;0;1", b"\xa7", b"trim")),
              ("flatcsv_stream_message",)]),
            ("pieces of a str path", self.COMMON + self.TWINS,
             lambda: next(flatcsv.pieces(name, 10, encoding="cp037")),
             [("flatcsv_piece_ofW", (name, "encoding=cp037"))]),
            ("pieces of a bytes path", self.COMMON + self.TWINS,
             lambda: next(flatcsv.pieces(b"d.dat", 10)), [("flatcsv_piece_of", (b"d.dat", b""))]),
        ]
        for case, names, call, expected in cases:
            with self.subTest(case):
                fake = StreamFake(names)
                with mock.patch.object(flatcsv, "_library", fake):
                    made = call()
                    if isinstance(made, flatcsv.Converter):
                        made.close()
                self.assertEqual(fake.calls, expected)

    def test_an_unencodable_str_raises_before_any_call(self):
        fake = StreamFake(self.COMMON + self.TWINS)
        with mock.patch.object(flatcsv, "_library", fake):
            with self.assertRaisesRegex(UnicodeEncodeError, "the layout cannot be given"):
                flatcsv.Converter("\u0905.layout", b";")
        self.assertEqual(fake.calls, [])


if __name__ == "__main__":
    unittest.main()
