"""flatcsv for Python: the library's three functions through ctypes, with the standard library only.

    import flatcsv
    flatcsv.flatcsv("in/CLIENTS.DAT", "CLIENTS.CSV", "out", "in/clients.layout")

Each function takes its four arguments as str, bytes or os.PathLike, in the order and with the
meaning that flatcsv.h gives them, returns None when the conversion ran and raises ConversionError
(an OSError) when the library answers 1. A str is encoded as the library expects its 8-bit
strings: with the file-system encoding (os.fsencode) on POSIX systems, and with the ANSI code page,
strictly, on Windows, where a character that the code page cannot hold raises UnicodeEncodeError.
Every argument is checked and encoded before the library is called, so a bad one touches no file.

The library is looked for, on the first call, in this order: the file that the environment
variable FLATCSV_LIBRARY names; the library beside this module; the system's own search
(libflatcsv.so.1 on Linux, flatcsv.dll on Windows). Where this module is the package flatcsv (its
__init__.py, as a wheel installs it), the library inside the package comes before all of these.
"""

import ctypes
import ctypes.util
import os
import sys
import threading

__all__ = ["ConversionError", "flatsep", "flatcsv", "flatcsvcpt", "library"]
__version__ = "1.0.0"

if sys.platform == "win32":
    # The DLL of the same bitness as this Python: the cdecl flatcsv.dll, 32-bit or x64.
    _LIBRARY_NAMES = ("flatcsv.dll",)
elif sys.platform == "darwin":
    _LIBRARY_NAMES = ("libflatcsv.1.dylib", "libflatcsv.dylib")
else:
    _LIBRARY_NAMES = ("libflatcsv.so.1", "libflatcsv.so")


def _encode_str(text):
    """Encodes a str as the library's 8-bit string on this platform."""
    if sys.platform == "win32":
        # The DLL opens files with the ANSI functions: 'mbcs' is the ANSI code page, and strict
        # refuses a character that the code page would replace by a look-alike or '?'.
        return text.encode("mbcs", "strict")
    return os.fsencode(text)


class ConversionError(OSError):
    """The library answered 1: the conversion did not run (flatcsv.h, RESULT 1, says when).

    function is the C function's name, arguments the four arguments as they were given, and
    result the library's answer."""

    def __init__(self, function, names, arguments, result):
        self.function = function
        self._names = tuple(names)
        self.arguments = tuple(arguments)
        self.result = result
        described = ", ".join(
            "%s %r" % (name, os.fspath(value)) for name, value in zip(names, arguments))
        super().__init__("%s returned %d: %s" % (function, result, described))

    def __reduce__(self):
        return (type(self), (self.function, self._names, self.arguments, self.result))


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


def _load():
    failures = []
    for place, where in _candidates():
        try:
            loaded = ctypes.CDLL(place)
        except OSError as error:
            failures.append("%s (%s): %s" % (place, where, error))
            continue
        try:
            for name in ("flatsep", "flatcsv", "flatcsvcpt"):
                function = getattr(loaded, name)
                function.argtypes = (ctypes.c_char_p,) * 4
                function.restype = ctypes.c_int
        except AttributeError as error:
            failures.append("%s (%s): %s" % (place, where, error))
            continue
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


def _argument(value, name):
    """One argument as the NUL-terminated 8-bit string that the library reads."""
    if value is None:
        raise TypeError("flatcsv: %s must be str, bytes or os.PathLike, not None" % name)
    try:
        value = os.fspath(value)
    except TypeError:
        raise TypeError("flatcsv: %s must be str, bytes or os.PathLike, not %s" %
                        (name, type(value).__name__)) from None
    encoded = _encode_str(value) if isinstance(value, str) else value
    if b"\0" in encoded:
        # The library would read the string only up to the NUL: another path than the one given.
        raise ValueError("flatcsv: %s contains a NUL character: %r" % (name, value))
    return encoded


def _call(function, names, arguments):
    encoded = [_argument(value, name) for value, name in zip(arguments, names)]
    result = getattr(library(), function)(*encoded)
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
