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

__all__ = ["Cause", "Code", "ConversionError", "ConversionWarning", "File", "OptionsError",
           "convert", "flatsep", "flatcsv", "flatcsvcpt", "library"]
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
        described = ", ".join(
            "%s %r" % (name, os.fspath(value)) for name, value in zip(names, arguments))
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
                             self.message, self.cause))


class ConversionError(_Refusal, OSError):
    """The library answered 1: the conversion did not run (flatcsv.h, RESULT 1, says when).

    function is the C function's name (flatsep, flatcsv, flatcsvcpt or flatcsv_convert, also when
    its UTF-16 twin ran), arguments the arguments as they were given (for flatcsv_convert the
    option words last), result the library's answer, message the library's cause in words and
    cause the same as data (a Cause; both None from a library older than 1.2.0, which gives no
    cause for flatsep, flatcsv and flatcsvcpt and none as data for convert()).

    Where the system refused a file (cause.system_error), errno, strerror and filename (the path
    of that file, as given) are set as Python's open() sets them, on Windows winerror too, and the
    error is also of the OSError subclass of that errno: FileNotFoundError, PermissionError,
    IsADirectoryError, NotADirectoryError, ... (a subclass of ConversionError and of it, named
    ConversionError.FileNotFoundError and so on)."""

    def __reduce__(self):
        return (_conversion_error, (self.function, self._names, self.arguments, self.result,
                                    self.message, self.cause, self.filename))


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


# The functions and their argument types. The optional ones may be missing from an older library:
# a call that needs one says so, and a call that can do without it takes an older function (a str
# call on Windows the 8-bit one, a call without flatcsv_convert_cause the function without the
# cause).
_CONVERT = (ctypes.c_char_p,) * 6 + (ctypes.c_int,)
_CONVERT_W = (ctypes.c_wchar_p,) * 6 + (ctypes.c_int,)
_REQUIRED = {name: (ctypes.c_char_p,) * 4 for name in ("flatsep", "flatcsv", "flatcsvcpt")}
_OPTIONAL = {"flatcsv_convert": _CONVERT,
             "flatcsv_convert_cause": _CONVERT + (ctypes.POINTER(_CauseStruct),)}
if _WINDOWS:
    _OPTIONAL.update({name + "W": (ctypes.c_wchar_p,) * 4 for name in _REQUIRED})
    _OPTIONAL["flatcsv_convertW"] = _CONVERT_W
    _OPTIONAL["flatcsv_convert_causeW"] = _CONVERT_W + (ctypes.POINTER(_CauseStruct),)


def _declare(function, argtypes):
    function.argtypes = argtypes
    function.restype = ctypes.c_int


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
                _declare(function, argtypes)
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


def _option_words(header, trim, quote, crlf, number, schema, encoding, chars, record_length,
                  invalid, copybook=False, record=None, rdw=False, bdw=False):
    """The option words of flatcsv_convert for convert()'s keywords."""
    flags = (("header", header), ("trim", trim), ("quote", quote), ("crlf", crlf),
             ("number", number), ("schema", schema))
    words = [word for word, wanted in flags if _flag(wanted, word)]
    if encoding is not None:
        words.append("encoding=" + _word_value(encoding, "encoding"))
    if _flag(chars, "chars"):
        words.append("chars")
    if record_length is not None:
        if isinstance(record_length, bool):
            raise TypeError("flatcsv: record_length must be an int, not bool")
        try:
            length = operator.index(record_length)
        except TypeError:
            raise TypeError("flatcsv: record_length must be an int, not %s" %
                            type(record_length).__name__) from None
        words.append("record-length=%d" % length)
    if invalid is not None:
        if not isinstance(invalid, str):
            raise TypeError("flatcsv: invalid must be None or 'replace', not %s" %
                            type(invalid).__name__)
        if invalid != "replace":
            raise ValueError("flatcsv: invalid must be None or 'replace', not %r" % (invalid,))
        words.append("invalid=replace")
    if _flag(copybook, "copybook"):
        words.append("copybook")
    if record is not None:
        words.append("record=" + _word_value(record, "record"))
    words += [word for word, wanted in (("rdw", rdw), ("bdw", bdw)) if _flag(wanted, word)]
    return ",".join(words)


_CONVERT_NAMES = _SEP_NAMES + ("options",)


def convert(data, output, separator, layout, *, header=False, trim=False, quote=False,
            crlf=False, number=False, schema=False, encoding=None, chars=False,
            record_length=None, invalid=None, copybook=False, record=None, rdw=False,
            bdw=False):
    """Converts the file data into the file output with separator between the fields, as the
    layout file layout cuts each line, shaped by the options (flatcsv_convert in flatcsv.h):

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
      copybook       layout is a COBOL copybook: its record's fields, decoded by their types
      record         the option word record=NAME (a str): the copybook's 01 record NAME
      rdw            variable-length records, each after its record descriptor word
      bdw            the same in blocks, each after its block descriptor word

    The switches (header ... schema, chars, copybook, rdw, bdw) take True or False only. flatcsv.h says what each
    option does; a library that does not know a word answers 2 (OptionsError). Without options it
    is flatsep; with schema=True it is flatcsv (and with number=True too, flatcsvcpt) for the
    folder and file name of output.

    Returns "" after a clean run, or the library's warning (schema.ini not written, bytes written
    as U+FFFD, a copybook's malformed numbers written empty), which is also issued as a
    ConversionWarning. Raises ConversionError, with the
    library's message and cause, when the conversion did not run, and OptionsError when the
    library refuses the options (nothing is then written). A keyword of the wrong type raises
    TypeError, and a value that cannot be an option word ValueError, both naming the keyword and
    before the library is called."""
    words = _option_words(header, trim, quote, crlf, number, schema, encoding, chars,
                          record_length, invalid, copybook, record, rdw, bdw)
    arguments = (data, output, separator, layout)
    checked = [_checked(value, name) for value, name in zip(arguments, _SEP_NAMES)]
    loaded = library()
    if getattr(loaded, "flatcsv_convert", None) is None:
        raise OSError("flatcsv: the library %s has no flatcsv_convert: it is older than this "
                      "module" % getattr(loaded, "_name", loaded))
    result, message, cause = _convert_call(loaded, checked, _SEP_NAMES, words)
    if result == 0:
        if message:
            warnings.warn(ConversionWarning(message, cause), stacklevel=2)
        return message
    paths = {File.DATA: checked[0], File.OUTPUT: checked[1], File.LAYOUT: checked[3]}
    raise _failure("flatcsv_convert", _CONVERT_NAMES, arguments + (words,), result, message,
                   cause, paths)
