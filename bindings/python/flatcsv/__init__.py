"""flatcsv for Python: the library's functions through ctypes, with the standard library only.

    import flatcsv
    flatcsv.flatcsv("in/CLIENTS.DAT", "CLIENTS.CSV", "out", "in/clients.layout")
    flatcsv.convert("in/CLIENTS.DAT", "out/CLIENTS.CSV", ",", "in/clients.layout",
                    header=True, trim=True, quote=True)

flatsep, flatcsv and flatcsvcpt take their four arguments as str, bytes or os.PathLike, in the
order and with the meaning that flatcsv.h gives them, return None when the conversion ran and
raise ConversionError (an OSError) when the library answers 1. convert() is flatcsv_convert: the
same four arguments and the options as keywords; it returns the library's warning ("" after a
clean run; a warning is also issued as ConversionWarning), raises ConversionError with the
library's message when the conversion did not run, and OptionsError (a ValueError) when the
library refuses the options.

Converter is the conversion object (flatcsv_stream_*): the data from memory, fed in parts of any
size, the output returned as it comes; convert_stream() runs one over file-like objects, and
pieces() cuts a file into pieces that convert apart (flatcsv_piece_of):

    with flatcsv.Converter("in/clients.layout", ",", header=True) as converter:
        csv = converter.convert(data)                   # or feed(part) ... finish()
    for piece in flatcsv.pieces("in/CLIENTS.DAT", 64 << 20):
        ...                                             # convert(..., range=piece.range,
                                                        #   first_line=piece.first_line)

A ConversionError carries the library's cause in words (error.message) and as data (error.cause,
from flatcsv_convert_cause). Where the system refused a file (a missing file or folder, a denied
file, a folder given as a file), the error is also of the OSError subclass that Python's own
open() raises for it (FileNotFoundError, PermissionError, IsADirectoryError, NotADirectoryError,
...), with errno, strerror and filename set: "except FileNotFoundError" catches a missing data
file, and "except ConversionError" still catches every failure.

On POSIX systems a str is encoded with the file-system encoding (os.fsencode). On Windows, where
the library has UTF-16 twins of its functions, a call whose arguments are all str (or PathLike
giving str) goes through them, so that any file name reaches the file system; a call with a bytes
argument goes through the 8-bit functions, with each str encoded strictly in the ANSI code page.
A str that cannot be encoded so (a character that the code page lacks, a lone surrogate) raises
UnicodeEncodeError, a ValueError, naming the argument. Every argument and keyword is checked and
encoded before the library is called, so a bad one touches no file.

The library is looked for, on the first call, in this order: the file that the environment
variable FLATCSV_LIBRARY names; the library beside this module; the system's own search
(libflatcsv.so.1 on Linux, flatcsv.dll on Windows). Where this module is the package flatcsv (its
__init__.py, as a wheel installs it), the library inside the package comes before all of these.
"""

import collections
import ctypes
import ctypes.util
import enum
import operator
import os
import sys
import threading
import warnings

__all__ = ["Cause", "Code", "ConversionError", "ConversionWarning", "Converter", "File",
           "LineCount", "OptionsError", "Piece", "convert", "convert_stream", "flatsep",
           "flatcsv", "flatcsvcpt", "library", "pieces"]
__version__ = "1.2.0"

_WINDOWS = sys.platform == "win32"

# The encoding of flatcsv_convert's message: UTF-8, on Windows the ANSI code page. The library
# escapes the bytes of a path that are not UTF-8.
_MESSAGE_ENCODING = "mbcs" if _WINDOWS else "utf-8"

# The size of the buffer for flatcsv_convert's message, in bytes (in UTF-16 units for the W
# function): room for a line that names two paths of the longest length Windows allows, each with
# its control characters escaped.
_MESSAGE_SIZE = 1 << 16

if _WINDOWS:
    # The DLL of the same bitness as this Python: the cdecl flatcsv.dll, 32-bit or x64.
    _LIBRARY_NAMES = ("flatcsv.dll",)
elif sys.platform == "darwin":
    _LIBRARY_NAMES = ("libflatcsv.1.dylib", "libflatcsv.dylib")
else:
    _LIBRARY_NAMES = ("libflatcsv.so.1", "libflatcsv.so")


def _encode_str(text):
    """Encodes a str as the library's 8-bit string on this platform."""
    if _WINDOWS:
        # The DLL opens files with the ANSI functions: 'mbcs' is the ANSI code page, and strict
        # refuses a character that the code page would replace by a look-alike or '?'.
        return text.encode("mbcs", "strict")
    return os.fsencode(text)


def _encoded(text, name):
    """_encode_str(text), or a UnicodeEncodeError that names the argument `name` where the
    library cannot be given the text (a character that the ANSI code page lacks, a lone
    surrogate that the file-system encoding cannot hold)."""
    try:
        return _encode_str(text)
    except UnicodeEncodeError as error:
        raise UnicodeEncodeError(
            error.encoding, error.object, error.start, error.end,
            "flatcsv: the %s cannot be given to the library (%s)" % (name, error.reason)) \
            from None


class Code(enum.IntEnum):
    """What a call came to, with flatcsv.h's numbers (FLATCSV_OK, FLATCSV_OPEN_FAILED, ...)."""
    OK = 0
    NULL_ARGUMENT = 1
    BAD_OPTIONS = 2
    OPEN_FAILED = 3
    READ_FAILED = 4
    WRITE_FAILED = 5
    SAME_FILE = 6
    TOO_MANY_COLUMNS = 7
    BAD_SECTION = 8
    UNDECODABLE = 9
    CUT_CHARACTER = 10
    OUT_OF_MEMORY = 11
    INTERNAL_ERROR = 12
    NAME_NOT_UTF8 = 13
    WRITE_REFUSED = 14
    STREAM_FINISHED = 15
    BAD_LAYOUT = 16
    BAD_NUMBER = 17
    BAD_RECORD_WORD = 18


class File(enum.IntEnum):
    """The files of a call, with flatcsv.h's numbers (FLATCSV_FILE_NONE, ...)."""
    NONE = 0
    LAYOUT = 1
    DATA = 2
    OUTPUT = 3
    SCHEMA = 4


# The cause of a call as flatcsv_convert_cause gives it (flatcsv.h, THE CAUSE AS DATA): the codes
# as Code and the files as File (a number that a newer library adds stays an int), the rest ints.
Cause = collections.namedtuple("Cause", [
    "code", "file", "system_error", "other_file", "column", "warning", "warning_file",
    "warning_system_error", "line", "offset", "replaced"])

# The fields of Cause that hold a code or a file.
_CAUSE_KINDS = {"code": Code, "file": File, "other_file": File, "warning": Code,
                "warning_file": File}


class _CauseStruct(ctypes.Structure):
    """flatcsv_cause: eight ints, then three 64-bit counts (one layout on every ABI)."""
    _fields_ = [(name, ctypes.c_int) for name in Cause._fields[:8]] + \
               [(name, ctypes.c_ulonglong) for name in Cause._fields[8:]]

    def cause(self):
        values = {}
        for name in Cause._fields:
            value = getattr(self, name)
            kind = _CAUSE_KINDS.get(name)
            if kind is not None and value in kind._value2member_map_:
                value = kind(value)
            values[name] = value
        return Cause(**values)


def _shown(name, value):
    """An argument as an error's text names it: its value, but a layout's text only by size."""
    if name == "layout text":
        return "layout text of %d bytes" % len(value)
    return "%s %r" % (name, os.fspath(value))


class _Refusal:
    """What the library's answer other than 0 carries: the function, its arguments, the result,
    the library's message and its cause as data."""

    def __init__(self, function, names, arguments, result, message=None, cause=None):
        self.function = function
        self._names = tuple(names)
        self.arguments = tuple(arguments)
        self.result = result
        self.message = message
        self.cause = cause
        described = ", ".join(_shown(name, value) for name, value in zip(names, arguments))
        if message:
            text = "%s returned %d: %s (%s)" % (function, result, message, described)
        else:
            text = "%s returned %d: %s" % (function, result, described)
        super().__init__(text)

    def __str__(self):
        # The text above, also where errno and filename are set (OSError would show those alone).
        return self.args[0]

    def __reduce__(self):
        return (type(self), (self.function, self._names, self.arguments, self.result,
                             self.message, self.cause), self._state())

    def _state(self):
        """What pickling keeps beyond the arguments: a conversion object's output before its
        failure."""
        return {"output": self.output} if hasattr(self, "output") else None


class ConversionError(_Refusal, OSError):
    """The library answered 1: the conversion did not run (flatcsv.h, RESULT 1, says when).

    function is the C function's name (flatsep, flatcsv, flatcsvcpt or flatcsv_convert, also when
    its UTF-16 twin ran), arguments the arguments as they were given (for flatcsv_convert the
    option words last), result the library's answer, message the library's cause in words and
    cause the same as data (a Cause; both None from a library older than 1.2.0, which gives no
    cause for flatsep, flatcsv and flatcsvcpt and none as data for convert(); cause None for
    pieces(), whose function gives none). An error of a Converter's feed or finish also has
    output: the bytes that the failing call wrote before it failed.

    Where the system refused a file (cause.system_error), errno, strerror and filename (the path
    of that file, as given) are set as Python's open() sets them, on Windows winerror too, and the
    error is also of the OSError subclass of that errno: FileNotFoundError, PermissionError,
    IsADirectoryError, NotADirectoryError, ... (a subclass of ConversionError and of it, named
    ConversionError.FileNotFoundError and so on)."""

    def __reduce__(self):
        return (_conversion_error, (self.function, self._names, self.arguments, self.result,
                                    self.message, self.cause, self.filename), self._state())


class OptionsError(_Refusal, ValueError):
    """flatcsv_convert answered 2: the options are malformed, or ask for what the separator cannot
    give (quoting with an empty separator, a schema with a separator of several characters).
    Nothing was created, emptied or written. The attributes are those of ConversionError; message
    says what is wrong."""


# The subclasses of ConversionError that are also a subclass of OSError: {that subclass: class}.
_ERROR_CLASSES = {}
_ERROR_CLASSES_LOCK = threading.Lock()


def _error_class(base):
    """ConversionError itself for OSError, else its subclass that is also `base`."""
    if base is OSError:
        return ConversionError
    with _ERROR_CLASSES_LOCK:
        made = _ERROR_CLASSES.get(base)
        if made is None:
            made = type(base.__name__, (ConversionError, base), {
                "__module__": __name__,
                "__qualname__": "ConversionError." + base.__name__,
                "__doc__": "A ConversionError that is also a %s." % base.__name__})
            _ERROR_CLASSES[base] = made
        return made


def _conversion_error(function, names, arguments, result, message, cause, filename):
    """The ConversionError of the library's answer. Where the system refused a file, it is of the
    OSError subclass of the system's error number, with errno, strerror and filename set."""
    system = None
    if cause is not None and cause.system_error and cause.code in (
            Code.OPEN_FAILED, Code.READ_FAILED, Code.WRITE_FAILED):
        if _WINDOWS:
            # OSError maps a Windows error to its errno and subclass, as os.stat() raises it.
            system = OSError(None, ctypes.FormatError(cause.system_error).strip(), filename,
                             cause.system_error)
        else:
            system = OSError(cause.system_error, os.strerror(cause.system_error), filename)
    error = _error_class(type(system) if system is not None else OSError)(
        function, names, arguments, result, message, cause)
    if system is not None:
        error.errno, error.strerror, error.filename = system.errno, system.strerror, filename
        if _WINDOWS:
            error.winerror = system.winerror
    return error


class ConversionWarning(UserWarning):
    """The conversion ran, with a warning from the library: schema.ini was not written, bytes
    that no character of the data's encoding stands for were written as U+FFFD, or a copybook's
    malformed numbers were written empty (invalid="replace"). cause is the call's Cause (None from a library older than 1.2.0)."""

    def __init__(self, message, cause=None):
        super().__init__(message)
        self.cause = cause


_library = None
_library_lock = threading.Lock()

# Whether this module is a package's __init__.py: a wheel installs it so, with its library inside.
_IS_PACKAGE = getattr(globals().get("__spec__"), "submodule_search_locations", None) is not None


def _candidates():
    """The places to load the library from, in order, as (path or name, where) pairs."""
    here = os.path.dirname(os.path.abspath(__file__))
    # Only a copy that is there: beside the module is where a copied library is looked for first.
    beside = [os.path.join(here, name) for name in _LIBRARY_NAMES
              if os.path.exists(os.path.join(here, name))]
    places = []
    if _IS_PACKAGE:
        # The package's own library, of the platform that it was installed for, comes first.
        places += [(path, "inside the package") for path in beside]
    named = os.environ.get("FLATCSV_LIBRARY")
    if named:
        # A library named on purpose is the only other one tried: none is taken in its place.
        return places + [(named, "FLATCSV_LIBRARY")]
    if not _IS_PACKAGE:
        places += [(path, "beside the module") for path in beside]
    places += [(name, "the system's search") for name in _LIBRARY_NAMES]
    found = ctypes.util.find_library("flatcsv")
    if found:
        places.append((found, "the system's search"))
    return places


class _PieceStruct(ctypes.Structure):
    """flatcsv_piece: three 64-bit counts, then two ints."""
    _fields_ = [("start", ctypes.c_ulonglong), ("end", ctypes.c_ulonglong),
                ("lines", ctypes.c_ulonglong), ("ctrl_z", ctypes.c_int),
                ("counted", ctypes.c_int)]


# flatcsv_write_function, in the C calling convention of the DLL (flatcsv.dll) and the .so that
# this module loads. The data is a pointer (c_char_p would stop at a NUL byte).
_WRITE_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p,
                                   ctypes.c_size_t)

# The functions and their argument types. The optional ones may be missing from an older library:
# a call that needs one says so, and a call that can do without it takes an older function (a str
# call on Windows the 8-bit one, a call without flatcsv_convert_cause the function without the
# cause).
_CONVERT = (ctypes.c_char_p,) * 6 + (ctypes.c_int,)
_CONVERT_W = (ctypes.c_wchar_p,) * 6 + (ctypes.c_int,)
_REQUIRED = {name: (ctypes.c_char_p,) * 4 for name in ("flatsep", "flatcsv", "flatcsvcpt")}
_OPTIONAL = {"flatcsv_convert": _CONVERT,
             "flatcsv_convert_cause": _CONVERT + (ctypes.POINTER(_CauseStruct),)}
# The conversion object (a handle: a pointer) and the pieces, newer than 1.2.0.
_STREAM = ctypes.c_void_p
_PIECE_OF = (ctypes.c_ulonglong, ctypes.c_ulonglong, ctypes.c_int, ctypes.POINTER(_PieceStruct))
_OPTIONAL.update({
    "flatcsv_stream_new": (ctypes.c_char_p,) * 3 + (_WRITE_FUNCTION, ctypes.c_void_p),
    "flatcsv_stream_new_layout": (ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                  ctypes.c_char_p, _WRITE_FUNCTION, ctypes.c_void_p),
    "flatcsv_stream_feed": (_STREAM, ctypes.c_void_p, ctypes.c_size_t),
    "flatcsv_stream_finish": (_STREAM,),
    "flatcsv_stream_message": (_STREAM, ctypes.c_char_p, ctypes.c_int),
    "flatcsv_stream_cause": (_STREAM, ctypes.POINTER(_CauseStruct)),
    "flatcsv_stream_count": (_STREAM, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int,
                             ctypes.POINTER(_PieceStruct)),
    "flatcsv_stream_piece_start": (_STREAM, ctypes.c_ulonglong, ctypes.c_void_p,
                                   ctypes.c_size_t, ctypes.POINTER(ctypes.c_ulonglong)),
    "flatcsv_stream_free": (_STREAM,),
    "flatcsv_piece_of": (ctypes.c_char_p, ctypes.c_char_p) + _PIECE_OF +
                        (ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_CauseStruct)),
})
if _WINDOWS:
    _OPTIONAL.update({name + "W": (ctypes.c_wchar_p,) * 4 for name in _REQUIRED})
    _OPTIONAL["flatcsv_convertW"] = _CONVERT_W
    _OPTIONAL["flatcsv_convert_causeW"] = _CONVERT_W + (ctypes.POINTER(_CauseStruct),)
    _OPTIONAL.update({
        "flatcsv_stream_newW": (ctypes.c_wchar_p,) * 3 + (_WRITE_FUNCTION, ctypes.c_void_p),
        "flatcsv_stream_new_layoutW": (ctypes.c_char_p, ctypes.c_size_t, ctypes.c_wchar_p,
                                       ctypes.c_wchar_p, _WRITE_FUNCTION, ctypes.c_void_p),
        "flatcsv_stream_messageW": (_STREAM, ctypes.c_wchar_p, ctypes.c_int),
        "flatcsv_piece_ofW": (ctypes.c_wchar_p, ctypes.c_wchar_p) + _PIECE_OF +
                             (ctypes.c_wchar_p, ctypes.c_int, ctypes.POINTER(_CauseStruct)),
    })
# The results that are not an int: the object's handle (None for NULL), and none.
_RESULTS = {"flatcsv_stream_new": _STREAM, "flatcsv_stream_new_layout": _STREAM,
            "flatcsv_stream_newW": _STREAM, "flatcsv_stream_new_layoutW": _STREAM,
            "flatcsv_stream_free": None}


def _declare(function, argtypes, restype=ctypes.c_int):
    function.argtypes = argtypes
    function.restype = restype


def _load():
    failures = []
    for place, where in _candidates():
        try:
            loaded = ctypes.CDLL(place)
        except OSError as error:
            failures.append("%s (%s): %s" % (place, where, error))
            continue
        try:
            for name, argtypes in _REQUIRED.items():
                _declare(getattr(loaded, name), argtypes)
        except AttributeError as error:
            failures.append("%s (%s): %s" % (place, where, error))
            continue
        for name, argtypes in _OPTIONAL.items():
            function = getattr(loaded, name, None)
            if function is not None:
                _declare(function, argtypes, _RESULTS.get(name, ctypes.c_int))
        return loaded
    raise OSError("cannot load the flatcsv library: " + ("; ".join(failures) or
                  "no %s beside %s nor in the system's search" %
                  (" or ".join(_LIBRARY_NAMES), os.path.abspath(__file__))))


def library():
    """The loaded library (a ctypes.CDLL), loaded on the first call; OSError if none is found."""
    global _library
    with _library_lock:
        if _library is None:
            _library = _load()
        return _library


def _checked(value, name):
    """One argument as str or bytes, refused if the library could not read it as given."""
    if value is None:
        raise TypeError("flatcsv: %s must be str, bytes or os.PathLike, not None" % name)
    try:
        value = os.fspath(value)
    except TypeError:
        raise TypeError("flatcsv: %s must be str, bytes or os.PathLike, not %s" %
                        (name, type(value).__name__)) from None
    if ("\0" if isinstance(value, str) else b"\0") in value:
        # The library would read the string only up to the NUL: another path than the one given.
        raise ValueError("flatcsv: %s contains a NUL character: %r" % (name, value))
    return value


def _takes_wide(library, function, values):
    """Whether a call of `function` with these values takes its UTF-16 twin: on Windows, when
    every value is a str and the library has the twin."""
    return _WINDOWS and all(isinstance(value, str) for value in values) and \
        getattr(library, function + "W", None) is not None


def _prepare(library, function, values, names):
    """The entry point to call for the checked values, the arguments as it reads them, and
    whether it is the UTF-16 twin (see _takes_wide); for the 8-bit function each str is encoded
    (names name them)."""
    if _takes_wide(library, function, values):
        return getattr(library, function + "W"), values, True
    encoded = [_encoded(value, name) if isinstance(value, str) else value
               for value, name in zip(values, names)]
    return getattr(library, function), encoded, False


def _convert_call(loaded, values, names, words):
    """Calls flatcsv_convert_cause (or, in a library without it, flatcsv_convert) with the checked
    values and the option words: (result, message, Cause or None)."""
    with_cause = getattr(loaded, "flatcsv_convert_cause", None) is not None
    function = "flatcsv_convert_cause" if with_cause else "flatcsv_convert"
    entry, given, wide = _prepare(loaded, function, values, names)
    cause = (_CauseStruct(),) if with_cause else ()
    if wide:
        buffer = ctypes.create_unicode_buffer(_MESSAGE_SIZE)
        result = entry(*given, words, buffer, _MESSAGE_SIZE, *cause)
        message = buffer.value
    else:
        buffer = ctypes.create_string_buffer(_MESSAGE_SIZE)
        result = entry(*given, words.encode("utf-8"), buffer, _MESSAGE_SIZE, *cause)
        message = buffer.value.decode(_MESSAGE_ENCODING, "replace")
    return result, message, cause[0].cause() if cause else None


def _failure(function, names, arguments, result, message, cause, paths):
    """The error of an answer other than 0; paths are the paths as given, by their File."""
    if result == 2:
        return OptionsError(function, names, arguments, result, message, cause)
    filename = paths.get(cause.file) if cause is not None else None
    return _conversion_error(function, names, arguments, result, message, cause, filename)


_SEP_NAMES = ("data", "output", "separator", "layout")
_CSV_NAMES = ("data", "file name", "folder", "layout")


def _joined(folder, name):
    """The output path of flatcsv and flatcsvcpt as the library joins the folder and the file
    name (both str or both bytes): with a backslash on Windows, as "%s\\%s" joins them, elsewhere
    with a slash, where an empty folder is the current folder."""
    if not _WINDOWS and not folder:
        return name
    slash = "\\" if _WINDOWS else "/"
    return folder + (slash if isinstance(folder, str) else slash.encode("ascii")) + name


# The option words that make flatsep, flatcsv and flatcsvcpt of flatcsv_convert (flatcsv.h).
_FUNCTION_WORDS = {"flatsep": "", "flatcsv": "schema", "flatcsvcpt": "schema,number"}


def _call(function, names, arguments):
    checked = [_checked(value, name) for value, name in zip(arguments, names)]
    loaded = library()
    file_name = checked[1]
    # The path separators of the platform, where the library splits a path into its folder and
    # its name.
    separators = ("\\", "/") if _WINDOWS else ("/",)
    holds_separator = function != "flatsep" and any(
        (separator if isinstance(file_name, str) else separator.encode("ascii")) in file_name
        for separator in separators)
    if getattr(loaded, "flatcsv_convert_cause", None) is None or holds_separator:
        # A library older than flatcsv_convert_cause, or a file name that holds a path separator,
        # which flatcsv and flatcsvcpt take as they always have: their schema.ini is in the
        # folder, flatcsv_convert's beside the output, whose name alone names the section.
        entry, values, _ = _prepare(loaded, function, checked, names)
        result = entry(*values)
        if result != 0:
            raise ConversionError(function, names, arguments, result)
        return
    # flatcsv_convert_cause with the words that make the function, so that a failure comes with
    # its cause. Every str is encoded first where the 8-bit function runs, so that an error names
    # the argument that cannot be given to the library.
    given = checked
    if not _takes_wide(loaded, "flatcsv_convert_cause", checked):
        given = [_encoded(value, name) if isinstance(value, str) else value
                 for value, name in zip(checked, names)]
    if function == "flatsep":
        values = given
    else:
        separator = ";" if isinstance(given[0], str) else b";"
        values = [given[0], _joined(given[2], given[1]), separator, given[3]]
    result, message, cause = _convert_call(loaded, values, _SEP_NAMES,
                                           _FUNCTION_WORDS[function])
    if result == 0:
        return
    output = checked[1] if function == "flatsep" else (
        _joined(checked[2], checked[1]) if type(checked[1]) is type(checked[2]) else values[1])
    paths = {File.DATA: checked[0], File.OUTPUT: output, File.LAYOUT: checked[3]}
    # Result 2 can come only from the separator (flatsepW's, that the ANSI code page cannot
    # hold), which the function itself refuses with 1.
    raise _conversion_error(function, names, arguments, 1, message, cause,
                            paths.get(cause.file) if cause is not None else None)


def flatsep(data, output, separator, layout):
    """Converts the file data into the file output with separator between the fields, as the
    layout file layout cuts each line; writes no schema.ini."""
    _call("flatsep", _SEP_NAMES, (data, output, separator, layout))


def flatcsv(data, file_name, folder, layout):
    """Converts the file data into the semicolon file file_name in folder, and rewrites
    schema.ini in folder to describe it."""
    _call("flatcsv", _CSV_NAMES, (data, file_name, folder, layout))


def flatcsvcpt(data, file_name, folder, layout):
    """As flatcsv, with the record number 1, 2, 3, ... as a first column CPTENR."""
    _call("flatcsvcpt", _CSV_NAMES, (data, file_name, folder, layout))


def _flag(value, name):
    """A keyword that switches an option word on or off: True or False, nothing else."""
    if not isinstance(value, bool):
        raise TypeError("flatcsv: %s must be True or False, not %s %r" %
                        (name, type(value).__name__, value))
    return value


def _integer(value, name):
    """A keyword that takes a whole number: an int (or what operator.index takes), not a bool."""
    if isinstance(value, bool):
        raise TypeError("flatcsv: %s must be an int, not bool" % name)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("flatcsv: %s must be an int, not %s" %
                        (name, type(value).__name__)) from None


def _word_value(value, name):
    """The text of an option's value, refused if it would change the option words around it or
    cannot reach the library."""
    if not isinstance(value, str):
        raise TypeError("flatcsv: %s must be str, not %s" % (name, type(value).__name__))
    for character, what in ((",", "a comma"), ("\0", "a NUL character")):
        if character in value:
            # A comma would end the word and start another: the value must stay one word.
            raise ValueError("flatcsv: %s contains %s: %r" % (name, what, value))
    try:
        value.encode("utf-8")
    except UnicodeEncodeError as error:
        # A lone surrogate, which no option word holds.
        raise UnicodeEncodeError(
            error.encoding, error.object, error.start, error.end,
            "flatcsv: %s cannot be given to the library (%s)" % (name, error.reason)) from None
    return value


# The kinds of keyword: each makes the option word `word` of a keyword's value, or None for a
# value that asks for nothing (False, None). The library checks the numbers' ranges.
def _switch(word):
    return lambda value, name: word if _flag(value, name) else None


def _text(word):
    return lambda value, name: None if value is None else \
        "%s=%s" % (word, _word_value(value, name))


def _number(word):
    return lambda value, name: None if value is None else "%s=%d" % (word, _integer(value, name))


def _invalid(value, name):
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError("flatcsv: invalid must be None or 'replace', not %s" %
                        type(value).__name__)
    if value != "replace":
        raise ValueError("flatcsv: invalid must be None or 'replace', not %r" % (value,))
    return "invalid=replace"


def _range(value, name):
    """range=(offset, length): the option word range=OFFSET+LENGTH."""
    if value is None:
        return None
    pair = None
    if not isinstance(value, (str, bytes, bytearray)):
        try:
            pair = tuple(value)
        except TypeError:
            pass
    if pair is None or len(pair) != 2:
        raise TypeError("flatcsv: range must be a pair (offset, length) of ints, not %r "
                        "(a Piece gives its own as piece.range)" % (value,))
    return "range=%d+%d" % (_integer(pair[0], "range's offset"),
                            _integer(pair[1], "range's length"))


# The keywords of the conversions, in the order of their option words (flatcsv.h, OPTION WORDS),
# and how each makes its word.
_KEYWORDS = collections.OrderedDict([
    ("header", _switch("header")),
    ("trim", _switch("trim")),
    ("quote", _switch("quote")),
    ("crlf", _switch("crlf")),
    ("number", _switch("number")),
    ("schema", _switch("schema")),
    ("encoding", _text("encoding")),
    ("chars", _switch("chars")),
    ("record_length", _number("record-length")),
    ("invalid", _invalid),
    ("range", _range),
    ("first_line", _number("first-line")),
    ("threads", _number("threads")),
    ("copybook", _switch("copybook")),
    ("record", _text("record")),
    ("rdw", _switch("rdw")),
    ("bdw", _switch("bdw")),
])

# The keywords that a conversion object refuses, and why.
_STREAM_REFUSES = {
    "schema": "a stream writes no file for schema.ini to describe (convert() writes one)",
    "range": "a stream is fed its piece's bytes (pieces() or piece_start() find them)",
}


def _option_words(function, options, refused=None):
    """The option words of flatcsv_convert for the keywords `options` of `function`: a keyword
    that it does not know, or one in `refused` that asks for its word, raises TypeError; a value of
    the wrong type TypeError, one that cannot be an option word ValueError."""
    for name in options:
        if name not in _KEYWORDS:
            raise TypeError("%s() got an unexpected keyword argument %r" % (function, name))
    words = []
    for name, make in _KEYWORDS.items():
        if name not in options:
            continue
        word = make(options[name], name)
        if word is None:
            continue
        if refused and name in refused:
            raise TypeError("flatcsv: %s() takes no %s: %s" % (function, name, refused[name]))
        words.append(word)
    return ",".join(words)


def _words_for(wide, words):
    """The option words as the entry point takes them: str for a UTF-16 function, else UTF-8."""
    return words if wide else words.encode("utf-8")


def _message_buffer(wide):
    return ctypes.create_unicode_buffer(_MESSAGE_SIZE) if wide else \
        ctypes.create_string_buffer(_MESSAGE_SIZE)


def _message_text(buffer, wide):
    """The message that the library wrote into a buffer of _message_buffer()."""
    return buffer.value if wide else buffer.value.decode(_MESSAGE_ENCODING, "replace")


def _needs(loaded, function):
    """Refuses a library that lacks `function`, which this module needs for the call."""
    if getattr(loaded, function, None) is None:
        raise OSError("flatcsv: the library %s has no %s: it is older than this module" %
                      (getattr(loaded, "_name", loaded), function))


_CONVERT_NAMES = _SEP_NAMES + ("options",)


def convert(data, output, separator, layout, **options):
    """Converts the file data into the file output with separator between the fields, as the
    layout file layout cuts each line, shaped by the options (flatcsv_convert in flatcsv.h),
    each a keyword:

      header         first a line with the columns' names
      trim           no leading and trailing blanks in the fields
      quote          RFC 4180 quoting of the fields that need it
      crlf           CR LF line ends on every platform
      number         the record number first on every line
      schema         schema.ini beside output, with a section named after output's file name
      encoding       the option word encoding=NAME (a str, without a comma)
      chars          the option word chars
      record_length  the option word record-length=N (an int)
      invalid        None, or "replace" for the option word invalid=replace
      range          (offset, length): range=OFFSET+LENGTH, one piece of data (see pieces())
      first_line     the option word first-line=N (an int): the data's first line is line N
      threads        the option word threads=N (an int; 0: as many as help)
      copybook       layout is a COBOL copybook: its record's fields, decoded by their types
      record         the option word record=NAME (a str): the copybook's 01 record NAME
      rdw            variable-length records, each after its record descriptor word
      bdw            the same in blocks, each after its block descriptor word

    The switches (header ... schema, chars, copybook, rdw, bdw) take True or False only. flatcsv.h
    says what each option does; a library that does not know a word answers 2 (OptionsError). Without options it
    is flatsep; with schema=True it is flatcsv (and with number=True too, flatcsvcpt) for the
    folder and file name of output.

    Returns "" after a clean run, or the library's warning (schema.ini not written, bytes written
    as U+FFFD, a copybook's malformed numbers written empty), which is also issued as a
    ConversionWarning. Raises ConversionError, with the
    library's message and cause, when the conversion did not run, and OptionsError when the
    library refuses the options (nothing is then written). A keyword of the wrong type (or one
    that convert() does not know) raises TypeError, and a value that cannot be an option word
    ValueError, both naming the keyword and before the library is called."""
    words = _option_words("convert", options)
    arguments = (data, output, separator, layout)
    checked = [_checked(value, name) for value, name in zip(arguments, _SEP_NAMES)]
    loaded = library()
    _needs(loaded, "flatcsv_convert")
    result, message, cause = _convert_call(loaded, checked, _SEP_NAMES, words)
    if result == 0:
        if message:
            warnings.warn(ConversionWarning(message, cause), stacklevel=2)
        return message
    paths = {File.DATA: checked[0], File.OUTPUT: checked[1], File.LAYOUT: checked[3]}
    raise _failure("flatcsv_convert", _CONVERT_NAMES, arguments + (words,), result, message,
                   cause, paths)


# THE CONVERSION AS A STREAM (flatcsv.h): a conversion object fed from memory.

# The parts that Converter.copy() and convert_stream() read at a time, unless told otherwise.
_CHUNK_SIZE = 1 << 20

# The largest value of a C unsigned long long, for the offsets given to the library.
_MOST_OFFSET = (1 << 64) - 1

# The bits of flatcsv_stream_count's `where` (FLATCSV_DATA_START, FLATCSV_DATA_END).
_DATA_START = 1
_DATA_END = 2

# What flatcsv_stream_count says of a piece's lines.
LineCount = collections.namedtuple("LineCount", ["lines", "ctrl_z"])


class Piece(collections.namedtuple("Piece", ["start", "end", "lines", "ctrl_z", "first_line"])):
    """A piece of a data file (flatcsv.h, PIECES), as pieces() yields it: its bytes start..end
    (end excluded: where the next piece starts), its lines, whether a Ctrl-Z ends the data inside
    it (the last piece then), and the number in the whole file of its first line, which its
    conversion takes as first_line."""
    __slots__ = ()

    @property
    def range(self):
        """(offset, length) of the piece, for convert(range=...)."""
        return (self.start, self.end - self.start)


def _buffer_argument(data, name):
    """Bytes for the library, without a copy where it can: (what ctypes passes as the pointer,
    the size). bytes pass as they are, a writable contiguous buffer (a bytearray, a memoryview of
    one, an array) through ctypes.from_buffer, any other bytes-like object as a copy."""
    if isinstance(data, bytes):
        return data, len(data)
    if isinstance(data, str):
        raise TypeError("flatcsv: %s must be bytes-like, not str: encode it as the data's "
                        "encoding has it" % name)
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("flatcsv: %s must be bytes-like (bytes, bytearray, memoryview), not %s" %
                        (name, type(data).__name__)) from None
    with view:
        size = view.nbytes
        if size == 0:
            return None, 0
        if view.readonly or not view.c_contiguous:
            copy = view.tobytes()
            return copy, len(copy)
        return (ctypes.c_char * size).from_buffer(view.cast("B")), size


def _offset(value, name):
    """A byte offset or length for the library: an int from 0 to 2^64 - 1."""
    value = _integer(value, name)
    if not 0 <= value <= _MOST_OFFSET:
        raise ValueError("flatcsv: %s must be from 0 to 2**64 - 1, not %d" % (name, value))
    return value


def _positive(value, name):
    value = _integer(value, name)
    if value < 1:
        raise ValueError("flatcsv: %s must be 1 or more, not %d" % (name, value))
    return value


def _write_all(writer, data):
    """Writes all of data to writer, also where a raw writer takes a part at a time."""
    view = memoryview(data)
    while view:
        written = writer.write(view)
        if written is None:
            # A writer that answers nothing (as many file-like objects do) took it all.
            return
        view = view[written:]


class Converter:
    """A conversion object (flatcsv.h, THE CONVERSION AS A STREAM): the data from memory.

        with flatcsv.Converter("in/clients.layout", ",", header=True, trim=True) as converter:
            for block in blocks:
                out.write(converter.feed(block))
            out.write(converter.finish())

    layout is the layout file's path (str, bytes or os.PathLike), or leave it out and give the
    layout file's text as bytes with layout_text= (what a cluster ships to its workers);
    separator is as convert()'s. The options are convert()'s keywords but schema and range (a
    stream writes no file, and is fed its piece's bytes: they raise TypeError), among them
    first_line (the data's first line is line N of the whole: a piece's) and threads.

    A layout that cannot be read, or options that the library refuses, raise here, as convert()
    raises (ConversionError, OptionsError). feed(data) takes the next bytes, cut anywhere, and
    returns the output of every line they complete (with threads, what the threads have finished:
    the rest comes in later calls); finish() ends the data and returns the rest;
    convert(data) is both. A line that cannot be converted raises ConversionError with its cause,
    and leaves the converter failed: each later call raises the same. The error's output holds
    what the failing call wrote before it failed (the lines before the failure).

    One converter is used by one thread at a time (calls from others wait); any number of
    converters may run on as many threads. The library works without the interpreter lock. close()
    (or the end of a with block) frees it."""

    def __init__(self, layout=None, separator=None, *, layout_text=None, **options):
        self._stream = None
        words = _option_words("Converter", options, _STREAM_REFUSES)
        separator = _checked(separator, "separator")
        if layout_text is None:
            if layout is None:
                raise TypeError("flatcsv: Converter needs a layout: the layout file's path, or "
                                "its text as layout_text=")
            layout = _checked(layout, "layout")
            names, given = ("layout", "separator", "options"), (layout, separator, words)
        else:
            if layout is not None:
                raise TypeError("flatcsv: Converter takes the layout file's path or its text "
                                "(layout_text=), not both")
            layout_text = _layout_text(layout_text)
            names, given = ("layout text", "separator", "options"), (layout_text, separator,
                                                                     words)
        loaded = library()
        function = "flatcsv_stream_new" if layout_text is None else "flatcsv_stream_new_layout"
        _needs(loaded, function)
        self._library = loaded
        self._names, self._arguments = names, given
        self._paths = {File.LAYOUT: layout} if layout_text is None else {}
        self._lock = threading.Lock()
        self._warned = False
        # What the write function hands over, and a Python exception raised inside it, which
        # must not reach the library: the function answers 1 instead, and the call that ran it
        # raises the exception once the library has returned.
        chunks, failures = [], []
        self._chunks, self._failures = chunks, failures

        def write(context, data, size):
            try:
                chunks.append(ctypes.string_at(data, size))
                return 0
            except BaseException as error:  # also KeyboardInterrupt, MemoryError
                failures.append(error)
                return 1

        # Kept for as long as the library may call it: until the object is freed.
        self._write = _WRITE_FUNCTION(write)
        if layout_text is None:
            entry, strings, wide = _prepare(loaded, function, [layout, separator],
                                            ("layout", "separator"))
            handle = entry(*strings, _words_for(wide, words), self._write, None)
        else:
            entry, strings, wide = _prepare(loaded, function, [separator], ("separator",))
            handle = entry(layout_text, len(layout_text), *strings, _words_for(wide, words),
                           self._write, None)
        if handle is None:
            raise MemoryError("flatcsv: %s: out of memory" % function)
        self._stream = handle
        state, message, cause = self._state()
        if state != 0:
            self.close()
            raise _failure(function, names, given, state, message, cause, self._paths)

    def __reduce__(self):
        raise TypeError("flatcsv: a Converter cannot be pickled: give its layout text "
                        "(layout_text=), separator and options where it is to run")

    def __enter__(self):
        self._open()
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    @property
    def closed(self):
        return self._stream is None

    def close(self):
        """Frees the conversion object; the converter takes nothing more. Closing again does
        nothing."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            if self._stream is not None:
                self._library.flatcsv_stream_free(self._stream)
                self._stream = None

    def _open(self):
        if self._stream is None:
            raise ValueError("flatcsv: the Converter is closed")

    def _state(self):
        """(the object's state: 0, 1 failed, 2 malformed options; its message; its Cause)."""
        loaded = self._library
        wide = _WINDOWS and getattr(loaded, "flatcsv_stream_messageW", None) is not None
        buffer = _message_buffer(wide)
        entry = loaded.flatcsv_stream_messageW if wide else loaded.flatcsv_stream_message
        state = entry(self._stream, buffer, _MESSAGE_SIZE)
        cause = _CauseStruct()
        loaded.flatcsv_stream_cause(self._stream, ctypes.byref(cause))
        return state, _message_text(buffer, wide), cause.cause()

    def _error(self, function, result):
        """The error of the object's answer `result` to `function`."""
        _, message, cause = self._state()
        return _failure(function, self._names, self._arguments, result, message, cause,
                        self._paths)

    def _run(self, function, *arguments):
        """Calls the library's `function` on the object: the output that it wrote, or its error
        (with the output written before it, as error.output), or the exception raised in the
        write function."""
        with self._lock:
            self._open()
            result = getattr(self._library, function)(self._stream, *arguments)
            output = b"".join(self._chunks)
            del self._chunks[:]
            if self._failures:
                failure = self._failures[0]
                del self._failures[:]
                raise failure
            if result != 0:
                error = self._error(function, result)
                error.output = output
                raise error
            return output

    def feed(self, data):
        """Takes the next bytes of the data (bytes-like, cut anywhere) and returns the output of
        the lines that they complete."""
        pointer, size = _buffer_argument(data, "data")
        return self._run("flatcsv_stream_feed", pointer, size)

    def finish(self):
        """Ends the data and returns the rest of the output: a last line without a line end, the
        header of an empty data. A run with a warning (bytes written as U+FFFD) issues it as a
        ConversionWarning (see warning). A feed after it raises ConversionError (STREAM_FINISHED);
        finishing again returns b""."""
        return self._finish(3)

    def _finish(self, stacklevel):
        output = self._run("flatcsv_stream_finish")
        with self._lock:
            if self._warned or self._stream is None:
                return output
            self._warned = True
            _, message, cause = self._state()
        if message:
            warnings.warn(ConversionWarning(message, cause), stacklevel=stacklevel)
        return output

    def convert(self, data):
        """The whole data at once: feed(data) and finish(), their outputs joined."""
        output = self.feed(data)
        return output + self._finish(3)

    def copy(self, reader, writer, chunk_size=_CHUNK_SIZE):
        """Converts what reader (a binary file-like object: its read(n) gives bytes, b"" at the
        end) holds into writer (its write(bytes)), reading chunk_size bytes at a time and writing
        the output as it comes, then finishes. Returns the warning, or "" (as convert() does).
        On a failure writer has the output of the lines before it."""
        return self._copy(reader, writer, chunk_size, 3)

    def _copy(self, reader, writer, chunk_size, stacklevel):
        chunk_size = _positive(chunk_size, "chunk_size")
        while True:
            data = reader.read(chunk_size)
            if not isinstance(data, (bytes, bytearray, memoryview)):
                raise TypeError("flatcsv: the reader's read() must give bytes, not %s%s" % (
                    type(data).__name__,
                    ": open the data in binary mode" if isinstance(data, str) else ""))
            if not data:
                break
            try:
                output = self.feed(data)
            except ConversionError as error:
                _write_all(writer, error.output)
                raise
            _write_all(writer, output)
        try:
            output = self._finish(stacklevel + 1)
        except ConversionError as error:
            _write_all(writer, error.output)
            raise
        _write_all(writer, output)
        return self.warning

    @property
    def message(self):
        """What the object says: the cause of its failure, its warning, or ""."""
        with self._lock:
            self._open()
            return self._state()[1]

    @property
    def warning(self):
        """The warning of a run that went on (bytes written as U+FFFD so far), or ""."""
        with self._lock:
            self._open()
            state, message, _ = self._state()
        return message if state == 0 else ""

    @property
    def cause(self):
        """The object's Cause (flatcsv_stream_cause): code OK while it converts, else why not;
        replaced counts the U+FFFDs written so far."""
        with self._lock:
            self._open()
            return self._state()[2]

    def count(self, data, *, begins_data=False, ends_data=False):
        """The lines of data (bytes-like: a piece read elsewhere) as this converter's options
        frame them, counted without converting (flatcsv_stream_count): a LineCount(lines,
        ctrl_z), ctrl_z True where a Ctrl-Z ends the data inside them. begins_data: the bytes begin
        the data (a byte order mark there starts no line); ends_data: they end it (a last line
        without a line end counts)."""
        where = (_DATA_START if _flag(begins_data, "begins_data") else 0) | \
            (_DATA_END if _flag(ends_data, "ends_data") else 0)
        pointer, size = _buffer_argument(data, "data")
        piece = _PieceStruct()
        with self._lock:
            self._open()
            if self._library.flatcsv_stream_count(self._stream, pointer, size, where,
                                                  ctypes.byref(piece)) != 0:
                raise self._error("flatcsv_stream_count", 1)
        return LineCount(piece.lines, bool(piece.ctrl_z))

    def piece_start(self, offset, data=b""):
        """Where the piece of the data that begins at byte offset starts (flatcsv.h, PIECES), for
        data read elsewhere: data holds the data's bytes from offset - 1 on (none are needed for
        offset 0 or with record_length). Returns the start, or None where data holds no line end:
        then ask again for the piece that begins at offset + len(data), with the bytes after
        them; where the data ends first, the piece starts at its end."""
        offset = _offset(offset, "offset")
        pointer, size = _buffer_argument(data, "data")
        start = ctypes.c_ulonglong()
        with self._lock:
            self._open()
            found = self._library.flatcsv_stream_piece_start(self._stream, offset, pointer, size,
                                                             ctypes.byref(start))
            if found < 0:
                raise self._error("flatcsv_stream_piece_start", 1)
        return start.value if found == 1 else None


def _layout_text(text):
    """The layout file's text, as bytes."""
    if isinstance(text, str):
        raise TypeError("flatcsv: layout_text must be bytes (the layout file's bytes), not str: "
                        "encode it as the file is saved (UTF-8 for names with encoding=)")
    try:
        with memoryview(text) as view:
            return view.tobytes()
    except TypeError:
        raise TypeError("flatcsv: layout_text must be bytes, not %s" %
                        type(text).__name__) from None


def convert_stream(reader, writer, layout=None, separator=None, *, layout_text=None,
                   chunk_size=_CHUNK_SIZE, **options):
    """Converts what the binary file-like object reader holds into writer, as Converter(layout,
    separator, layout_text=layout_text, **options).copy(reader, writer, chunk_size) does: the
    output written as it comes, the warning (or "") returned."""
    _positive(chunk_size, "chunk_size")
    with Converter(layout, separator, layout_text=layout_text, **options) as converter:
        return converter._copy(reader, writer, chunk_size, 3)


# The keyword that pieces() refuses: it cuts the file itself.
_PIECES_REFUSES = {"range": "pieces() cuts the file into its ranges itself"}


def pieces(path, size, **options):
    """The pieces of the data file at path (flatcsv.h, PIECES), cut about every size bytes, as
    Piece(start, end, lines, ctrl_z, first_line), in order, found and counted by flatcsv_piece_of
    without converting. Converted apart, each with first_line=piece.first_line (and range=
    piece.range for convert(), or fed its bytes), and header for the first piece only, their
    outputs put together in order are the whole file's. options are convert()'s keywords (but
    range): the ones that frame lines (encoding, record_length) count, the others are checked;
    first_line numbers the first piece's first line (1 without it).

    The first piece is always yielded (an empty file has one, empty); later pieces that hold no
    byte (all of a line longer than size) are left out, and the piece where a Ctrl-Z ends the
    data is the last. Arguments are checked at the call; the file is read as the pieces are
    asked for. A file that cannot be read raises ConversionError (its cause None: the library
    gives none for pieces), options that the library refuses OptionsError."""
    words = _option_words("pieces", options, _PIECES_REFUSES)
    size = _positive(size, "size")
    path = _checked(path, "data")
    first_line = options.get("first_line")
    first_line = 1 if first_line is None else _integer(first_line, "first_line")
    loaded = library()
    _needs(loaded, "flatcsv_piece_of")
    return _pieces(loaded, path, size, words, first_line)


def _piece_finder(loaded, path, words):
    """A function of (offset, length) that finds and counts the piece of the data file at path
    that begins at offset (flatcsv_piece_of): a _PieceStruct, or the error of the library's
    answer."""
    entry, (given,), wide = _prepare(loaded, "flatcsv_piece_of", [path], ("data",))
    options = _words_for(wide, words)
    buffer = _message_buffer(wide)

    def find(offset, length):
        found = _PieceStruct()
        cause = _CauseStruct()
        result = entry(given, options, offset, length, 1, ctypes.byref(found), buffer,
                       _MESSAGE_SIZE, ctypes.byref(cause))
        if result != 0:
            raise _failure("flatcsv_piece_of", ("data", "options"), (path, words), result,
                           _message_text(buffer, wide), cause.cause(), {File.DATA: path})
        return found
    return find


def _pieces(loaded, path, size, words, line):
    find = _piece_finder(loaded, path, words)
    offset = 0
    while True:
        found = find(offset, min(size, _MOST_OFFSET - offset))
        if offset == 0 or found.end > found.start:
            yield Piece(found.start, found.end, found.lines, bool(found.ctrl_z), line)
        line += found.lines
        if found.ctrl_z or found.end < offset + size:
            return
        # The pieces that begin at the offsets up to the end of this one hold no byte: on from
        # the last of them (the grid of offsets stays that of size).
        offset = max(offset + size, found.end - found.end % size)
