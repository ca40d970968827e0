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

On POSIX systems a str is encoded with the file-system encoding (os.fsencode). On Windows, where
the library has UTF-16 twins of its functions, a call whose arguments are all str (or PathLike
giving str) goes through them, so that any file name reaches the file system; a call with a bytes
argument goes through the 8-bit functions, with each str encoded strictly in the ANSI code page
(a character that the code page cannot hold raises UnicodeEncodeError). Every argument is checked
and encoded before the library is called, so a bad one touches no file.

The library is looked for, on the first call, in this order: the file that the environment
variable FLATCSV_LIBRARY names; the library beside this module; the system's own search
(libflatcsv.so.1 on Linux, flatcsv.dll on Windows). Where this module is the package flatcsv (its
__init__.py, as a wheel installs it), the library inside the package comes before all of these.
"""

import ctypes
import ctypes.util
import operator
import os
import sys
import threading
import warnings

__all__ = ["ConversionError", "ConversionWarning", "OptionsError", "convert", "flatsep",
           "flatcsv", "flatcsvcpt", "library"]
__version__ = "1.1.0"

_WINDOWS = sys.platform == "win32"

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


class _Refusal:
    """What the library's answer other than 0 carries: the function, its arguments, the result and
    the library's message."""

    def __init__(self, function, names, arguments, result, message=None):
        self.function = function
        self._names = tuple(names)
        self.arguments = tuple(arguments)
        self.result = result
        self.message = message
        described = ", ".join(
            "%s %r" % (name, os.fspath(value)) for name, value in zip(names, arguments))
        if message:
            text = "%s returned %d: %s (%s)" % (function, result, message, described)
        else:
            text = "%s returned %d: %s" % (function, result, described)
        super().__init__(text)

    def __reduce__(self):
        return (type(self), (self.function, self._names, self.arguments, self.result,
                             self.message))


class ConversionError(_Refusal, OSError):
    """The library answered 1: the conversion did not run (flatcsv.h, RESULT 1, says when).

    function is the C function's name (flatsep, flatcsv, flatcsvcpt or flatcsv_convert, also when
    its UTF-16 twin ran), arguments the arguments as they were given (for flatcsv_convert the
    option words last), result the library's answer, and message the cause that flatcsv_convert
    gives (None for the other three, which give none)."""


class OptionsError(_Refusal, ValueError):
    """flatcsv_convert answered 2: the options are malformed, or ask for what the separator cannot
    give (quoting with an empty separator, a schema with a separator of several characters).
    Nothing was created, emptied or written. The attributes are those of ConversionError; message
    says what is wrong."""


class ConversionWarning(UserWarning):
    """The conversion ran, with a warning from the library (schema.ini could not be written)."""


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
# a call that needs one says so, and a str call on Windows falls back to the 8-bit function.
_REQUIRED = {name: (ctypes.c_char_p,) * 4 for name in ("flatsep", "flatcsv", "flatcsvcpt")}
_OPTIONAL = {"flatcsv_convert": (ctypes.c_char_p,) * 6 + (ctypes.c_int,)}
if _WINDOWS:
    _OPTIONAL.update({name + "W": (ctypes.c_wchar_p,) * 4 for name in _REQUIRED})
    _OPTIONAL["flatcsv_convertW"] = (ctypes.c_wchar_p,) * 6 + (ctypes.c_int,)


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


def _prepare(library, function, values):
    """The entry point to call for the checked values, the arguments as it reads them, and
    whether it is the UTF-16 twin: that twin on Windows when every argument is a str and the
    library has it, else the 8-bit function with each str encoded."""
    if _WINDOWS and all(isinstance(value, str) for value in values):
        wide = getattr(library, function + "W", None)
        if wide is not None:
            return wide, values, True
    encoded = [_encode_str(value) if isinstance(value, str) else value for value in values]
    return getattr(library, function), encoded, False


def _call(function, names, arguments):
    checked = [_checked(value, name) for value, name in zip(arguments, names)]
    entry, values, _ = _prepare(library(), function, checked)
    result = entry(*values)
    if result != 0:
        raise ConversionError(function, names, arguments, result)


_SEP_NAMES = ("data", "output", "separator", "layout")
_CSV_NAMES = ("data", "file name", "folder", "layout")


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


def _word_value(value, name):
    """The text of an option's value, refused if it would change the option words around it."""
    if not isinstance(value, str):
        raise TypeError("flatcsv: %s must be str, not %s" % (name, type(value).__name__))
    for character, what in ((",", "a comma"), ("\0", "a NUL character")):
        if character in value:
            # A comma would end the word and start another: the value must stay one word.
            raise ValueError("flatcsv: %s contains %s: %r" % (name, what, value))
    return value


def _option_words(header, trim, quote, crlf, number, schema, encoding, chars, record_length,
                  invalid):
    """The option words of flatcsv_convert for convert()'s keywords."""
    words = [word for word, wanted in (("header", header), ("trim", trim), ("quote", quote),
                                       ("crlf", crlf), ("number", number), ("schema", schema))
             if wanted]
    if encoding is not None:
        words.append("encoding=" + _word_value(encoding, "encoding"))
    if chars:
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
        if invalid != "replace":
            raise ValueError("flatcsv: invalid must be None or 'replace', not %r" % (invalid,))
        words.append("invalid=replace")
    return ",".join(words)


_CONVERT_NAMES = _SEP_NAMES + ("options",)


def convert(data, output, separator, layout, *, header=False, trim=False, quote=False,
            crlf=False, number=False, schema=False, encoding=None, chars=False,
            record_length=None, invalid=None):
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

    flatcsv.h says what each option does; a library that does not know a word answers 2
    (OptionsError). Without options it is flatsep; with schema=True it is flatcsv (and with number=True too,
    flatcsvcpt) for the folder and file name of output.

    Returns "" after a clean run, or the library's warning (schema.ini not written), which is also
    issued as a ConversionWarning. Raises ConversionError, with the library's message, when the
    conversion did not run, and OptionsError when the library refuses the options (nothing is then
    written)."""
    words = _option_words(header, trim, quote, crlf, number, schema, encoding, chars,
                          record_length, invalid)
    arguments = (data, output, separator, layout)
    checked = [_checked(value, name) for value, name in zip(arguments, _SEP_NAMES)]
    loaded = library()
    if getattr(loaded, "flatcsv_convert", None) is None:
        raise OSError("flatcsv: the library %s has no flatcsv_convert: it is older than this "
                      "module" % getattr(loaded, "_name", loaded))
    entry, values, wide = _prepare(loaded, "flatcsv_convert", checked)
    if wide:
        buffer = ctypes.create_unicode_buffer(_MESSAGE_SIZE)
        result = entry(*values, words, buffer, _MESSAGE_SIZE)
        message = buffer.value
    else:
        buffer = ctypes.create_string_buffer(_MESSAGE_SIZE)
        result = entry(*values, words.encode("utf-8"), buffer, _MESSAGE_SIZE)
        # The message is UTF-8; the library escapes the bytes of a path that are not.
        message = buffer.value.decode("utf-8", "replace")
    if result == 0:
        if message:
            warnings.warn(message, ConversionWarning, stacklevel=2)
        return message
    refusal = OptionsError if result == 2 else ConversionError
    raise refusal("flatcsv_convert", _CONVERT_NAMES, arguments + (words,), result, message)
