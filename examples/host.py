"""A host program in Python, as a business application calls the library: it converts a data file
into a semicolon file with schema.ini beside it and reports the result.

Usage: python3 host.py DATA FILE_NAME FOLDER LAYOUT [--number]
(with bindings/python on PYTHONPATH, or the folder bindings/python/flatcsv copied beside
this file)
"""

import sys

import flatcsv


def main(argv):
    if len(argv) not in (5, 6) or (len(argv) == 6 and argv[5] != "--number"):
        print("usage: host.py DATA FILE_NAME FOLDER LAYOUT [--number]", file=sys.stderr)
        return 2
    convert = flatcsv.flatcsvcpt if len(argv) == 6 else flatcsv.flatcsv
    try:
        convert(*argv[1:5])
    except OSError as error:  # ConversionError, or no library found
        print("conversion failed:", error, file=sys.stderr)
        return 1
    print(convert.__name__, "converted", argv[1], "into", argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
