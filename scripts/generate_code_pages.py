#!/usr/bin/env python3
"""Writes src/convert/code_pages.inc: the encodings that data may come in, their names, and for
each single-byte code page the UTF-8 of every byte.

  generate_code_pages.py [OUTPUT]
      writes the file (by default src/convert/code_pages.inc beside this script's folder)
  generate_code_pages.py --check FILE
      makes the file in memory and compares: exits 1 when FILE differs, naming for each code page
      the first byte whose entry differs, 0 when FILE is what this script writes

The references: each byte's character is what Python's codec of the same name decodes it to
(bytes([b]).decode(codec), strict), and a byte that the codec refuses has no character; cp1047,
which Python lacks, comes from glibc's iconv (iconv -f IBM1047 -t UTF-8). Every name and alias
is checked against the same reference: Python must find the same codec by it, iconv must decode
all 256 bytes alike under it.

An entry is one 32-bit word: the character's UTF-8 bytes in its low bytes, the first byte lowest,
and the number of those bytes in the top byte; 0 for a byte that has no character.
"""
import argparse
import codecs
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(HERE, "..", "src", "convert", "code_pages.inc")
COMMAND = "python3 scripts/generate_code_pages.py"


class Encoding:
    """An encoding as the library lists it: its canonical name, its aliases (lower case, '-' for
    '_'), where its characters come from, and whether lines end as in EBCDIC."""

    def __init__(self, name, aliases, python=None, iconv=None, ebcdic=False, utf8=False):
        self.name = name
        self.aliases = aliases
        self.python = python
        self.iconv = iconv
        self.ebcdic = ebcdic
        self.utf8 = utf8

    @property
    def identifier(self):
        """The C++ name stem: utf-8 -> Utf8, iso-8859-15 -> Iso885915."""
        return "".join(part.capitalize() for part in re.split(r"[^a-z0-9]+", self.name))


ENCODINGS = [
    Encoding("utf-8", ["utf8", "u8", "utf", "cp65001", "utf8-ucs2", "utf8-ucs4"],
             python="utf_8", utf8=True),
    Encoding("latin1", ["latin-1", "iso-8859-1", "iso8859-1", "iso-8859-1-1987", "iso-ir-100",
                        "iso8859", "8859", "l1", "latin", "cp819", "ibm819", "csisolatin1"],
             python="latin_1"),
    Encoding("iso-8859-15", ["iso8859-15", "latin9", "l9"], python="iso8859_15"),
    Encoding("cp1252", ["windows-1252", "1252"], python="cp1252"),
    Encoding("cp1250", ["windows-1250", "1250"], python="cp1250"),
    Encoding("cp1251", ["windows-1251", "1251"], python="cp1251"),
    Encoding("cp850", ["ibm850", "850", "cspc850multilingual"], python="cp850"),
    Encoding("cp437", ["ibm437", "437", "cspc8codepage437"], python="cp437"),
    Encoding("cp037", ["ibm037", "ibm039", "037", "csibm037", "ebcdic-cp-us", "ebcdic-cp-ca",
                       "ebcdic-cp-wt", "ebcdic-cp-nl"], python="cp037", ebcdic=True),
    Encoding("cp500", ["ibm500", "500", "csibm500", "ebcdic-cp-be", "ebcdic-cp-ch"],
             python="cp500", ebcdic=True),
    Encoding("cp1140", ["ibm1140", "1140"], python="cp1140", ebcdic=True),
    Encoding("cp1047", ["ibm1047", "ibm-1047", "1047"], iconv="IBM1047", ebcdic=True),
]


def fold(name):
    """A name as the library compares names: ASCII lower case, '_' read as '-'."""
    return name.lower().replace("_", "-")


def iconv_decode(charset, data):
    """What iconv makes of `data` in `charset`, as text, or None when it refuses it."""
    result = subprocess.run(["iconv", "-f", charset, "-t", "UTF-8"], input=data,
                            capture_output=True, env=dict(os.environ, LC_ALL="C"))
    return result.stdout.decode("utf-8") if result.returncode == 0 else None


def characters(encoding, iconv_charset=None):
    """The character of each of the 256 bytes (None where the reference has none)."""
    if encoding.python is not None:
        decoded = []
        for byte in range(256):
            try:
                decoded.append(bytes([byte]).decode(encoding.python))
            except UnicodeDecodeError:
                decoded.append(None)
        return decoded
    charset = iconv_charset or encoding.iconv
    whole = iconv_decode(charset, bytes(range(256)))
    if whole is not None and len(whole) == 256:
        return list(whole)
    # Some byte is refused (or decodes to more than one character): ask byte by byte.
    return [iconv_decode(charset, bytes([byte])) for byte in range(256)]


def fail(message):
    raise SystemExit(f"generate_code_pages.py: {message}")


def check_names():
    """Every name is well formed, found once, and names the same encoding in the reference."""
    seen = {}
    for encoding in ENCODINGS:
        for name in [encoding.name] + encoding.aliases:
            if fold(name) != name or not re.fullmatch(r"[a-z0-9]+(-[a-z0-9]+)*", name):
                fail(f"{name!r}: names are kept folded (lower case, '-' for '_')")
            if name in seen:
                fail(f"{name!r} names both {seen[name]} and {encoding.name}")
            seen[name] = encoding.name
        if encoding.python is not None:
            reference = codecs.lookup(encoding.python).name
            for name in [encoding.name] + encoding.aliases:
                try:
                    found = codecs.lookup(name).name
                except LookupError:
                    fail(f"Python knows no encoding {name!r} (listed for {encoding.name})")
                if found != reference:
                    fail(f"Python reads {name!r} as {found}, not {reference}")
        else:
            reference = characters(encoding)
            for name in [encoding.name] + encoding.aliases:
                if characters(encoding, name) != reference:
                    fail(f"iconv does not read {name!r} as {encoding.iconv}")


def table(encoding):
    """The 256 entries of a single-byte code page, after checking what the library relies on."""
    decoded = characters(encoding)
    entries = []
    for byte, character in enumerate(decoded):
        if character is None:
            entries.append(0)
            continue
        if len(character) != 1:
            fail(f"{encoding.name}: byte 0x{byte:02X} decodes to {len(character)} characters")
        utf8 = character.encode("utf-8")
        if len(utf8) > 3:
            fail(f"{encoding.name}: byte 0x{byte:02X} needs {len(utf8)} UTF-8 bytes, at most 3")
        entries.append(len(utf8) << 24 | int.from_bytes(utf8, "little"))
    if encoding.ebcdic:
        expected = {0x25: "\n", 0x0D: "\r", 0x15: "\x85"}
    else:
        expected = {byte: chr(byte) for byte in range(0x80)}
    for byte, character in expected.items():
        if decoded[byte] != character:
            fail(f"{encoding.name}: byte 0x{byte:02X} is {decoded[byte]!r}, "
                 f"where the line ends rely on {character!r}")
    return entries


def describe(entry):
    """An entry as a reader checks it: U+XXXX, or 'no character'."""
    if entry == 0:
        return "no character"
    utf8 = (entry & 0xFFFFFF).to_bytes(3, "little")[: entry >> 24]
    return f"U+{ord(utf8.decode('utf-8')):04X}"


def wrapped(opening, items, closing):
    """`opening`, the comma-separated items and `closing` on one line, or on lines of at most 100
    characters, the items indented by four."""
    line = opening + ", ".join(items) + closing
    if len(line) <= 100:
        return [line]
    lines, current = [opening], "   "
    for item in items:
        if len(current) + len(item) + 2 > 100:
            lines.append(current)
            current = "   "
        current += f" {item},"
    return lines + [current, closing]


def render():
    """The text of code_pages.inc, and the entries of each page by its table's C++ name."""
    check_names()
    lines = [
        f"// Generated by {COMMAND} from Python's codecs (cp1047:",
        "// glibc iconv's IBM1047). Do not edit: change the script, run it and commit both;",
        f"// {COMMAND} --check src/convert/code_pages.inc says whether",
        "// this file is what the script writes.",
        "//",
        "// Each table has an entry for every byte: its character's UTF-8 bytes in the low bytes,",
        "// the first byte lowest, and their count in the top byte; 0 for a byte that has no",
        "// character in the code page.",
    ]
    pages = {}
    for encoding in ENCODINGS:
        if encoding.utf8:
            continue
        entries = table(encoding)
        source = (f"Python's codec {encoding.python}" if encoding.python
                  else f"glibc iconv's {encoding.iconv}")
        undefined = [f"0x{byte:02X}" for byte, entry in enumerate(entries) if entry == 0]
        lines += ["", f"// {encoding.name}, from {source}; bytes without a character: "
                  f"{' '.join(undefined) if undefined else 'none'}."]
        table_name = f"k{encoding.identifier}Table"
        pages[table_name] = (encoding.name, entries)
        lines.append(f"constexpr CodePageTable {table_name} = {{{{")
        for row in range(0, 256, 8):
            if row % 32 == 0:
                lines.append(f"    // 0x{row:02X} to 0x{row + 31:02X}")
            lines.append("    " + " ".join(f"0x{entry:08X}," for entry in entries[row:row + 8]))
        lines.append("}};")
    lines.append("")
    for encoding in ENCODINGS:
        lines += wrapped(f"constexpr std::string_view k{encoding.identifier}Aliases[] = {{",
                         [f'"{alias}"' for alias in encoding.aliases], "};")
    lines += ["", "constexpr Encoding kEncodingList[] = {"]
    for encoding in ENCODINGS:
        page = "nullptr" if encoding.utf8 else f"&k{encoding.identifier}Table"
        ebcdic = "true" if encoding.ebcdic else "false"
        lines.append(f'    {{"{encoding.name}", k{encoding.identifier}Aliases, {page}, {ebcdic}}},')
    lines.append("};")
    return "\n".join(lines) + "\n", pages


def parse_pages(text):
    """The entries of each table in a code_pages.inc, by the table's C++ name."""
    pages = {}
    for match in re.finditer(r"constexpr CodePageTable (\w+) = \{\{(.*?)\}\};", text, re.S):
        body = re.sub(r"//[^\n]*", "", match.group(2))
        pages[match.group(1)] = [int(word, 16) for word in re.findall(r"0x[0-9A-Fa-f]+", body)]
    return pages


def check(path):
    """0 when the file at `path` is what render() writes; else 1, after saying where it differs."""
    expected_text, expected_pages = render()
    try:
        with open(path, encoding="utf-8", newline="") as file:
            text = file.read()
    except OSError as error:
        print(f"{path}: cannot read: {error.strerror}", file=sys.stderr)
        return 1
    if text == expected_text:
        return 0
    found_pages = parse_pages(text)
    problems = []
    for table_name, (name, entries) in expected_pages.items():
        found = found_pages.get(table_name)
        if found is None:
            problems.append(f"{name}: no table {table_name}")
            continue
        if len(found) != 256:
            problems.append(f"{name}: {table_name} has {len(found)} entries, not 256")
        for byte, entry in enumerate(entries):
            if byte >= len(found):
                problems.append(f"{name}: byte 0x{byte:02X} has no entry, "
                                f"should be 0x{entry:08X} ({describe(entry)})")
                break
            if found[byte] != entry:
                problems.append(f"{name}: byte 0x{byte:02X} is 0x{found[byte]:08X} "
                                f"({describe(found[byte])}), should be 0x{entry:08X} "
                                f"({describe(entry)})")
                break
    for table_name in found_pages.keys() - expected_pages.keys():
        problems.append(f"unknown table {table_name}")
    if not problems:
        # The tables agree: the difference is in the names, the comments or the layout.
        found_lines, expected_lines = text.split("\n"), expected_text.split("\n")
        for number, (found_line, expected_line) in enumerate(zip(found_lines, expected_lines), 1):
            if found_line != expected_line:
                problems.append(f"line {number} is {found_line!r}, should be {expected_line!r}")
                break
        else:
            problems.append(f"has {len(found_lines)} lines, should have {len(expected_lines)}")
    for problem in problems:
        print(f"{path}: {problem}", file=sys.stderr)
    print(f"{path} is not what {COMMAND} writes: run it and commit the result", file=sys.stderr)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output", nargs="?", default=DEFAULT_OUTPUT,
                        help="the file to write (default: src/convert/code_pages.inc)")
    parser.add_argument("--check", metavar="FILE",
                        help="compare FILE with what would be written; write nothing")
    arguments = parser.parse_args()
    if arguments.check:
        return check(arguments.check)
    text, _ = render()
    with open(arguments.output, "w", encoding="utf-8", newline="") as file:
        file.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
