#!/usr/bin/env python3
"""Writes the examples whose data is not UTF-8, beside this script:

  clients_cp850.dat, clients_cp850.layout
      a DOS-era customer extract in code page 850: French names and cities with their accents,
      fields padded with blanks, CR LF line ends, and a last record that stops after the city
  accounts_cp037.dat, accounts_cp037.layout
      a mainframe file in EBCDIC (code page 037, as in Canada and the US) sent in binary: 50-byte
      records one after the other with no line ends, Quebec names and cities with their accents,
      and a last record that stops after the city (36 bytes)

Usage: make_encoded_examples.py  (writes the four files again, byte for byte the same)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

CLIENTS_COLUMNS = [("CUSTNO", 6), ("NAME", 20), ("CITY", 15), ("ZIP", 5), ("BALANCE", 10)]
CLIENTS = [
    ("100301", "LEFÈVRE HÉLÈNE", "SAINT-ÉTIENNE", "42000", "1250.00"),
    ("100302", "GARÇON FRANÇOIS", "ORLÉANS", "45000", "-42.50"),
    ("100303", "CÔTÉ JÉRÔME", "NÎMES", "30000", "0.00"),
    ("100304", "D'ALEMBERT ANAÏS", "BÉZIERS", "34500", "8400.10"),
    ("100305", "MÜLLER BJÖRN", "SÉLESTAT", "67600", "315.00"),
    ("100306", "BENOÎT ÉMILE", "ÉVRY"),
]

ACCOUNTS_COLUMNS = [("ACCOUNT", 8), ("HOLDER", 20), ("CITY", 14), ("AMOUNT", 8)]
ACCOUNTS = [
    ("00417230", "TREMBLAY GAÉTAN", "MONTRÉAL", "1250.00"),
    ("00417231", "GAGNON RÉJEAN", "QUÉBEC", "-1042.75"),
    ("00417245", "CÔTÉ MÉLANIE", "TROIS-RIVIÈRES", "0.00"),
    ("00417250", "BÉLANGER FRANÇOIS", "LÉVIS", "12000.00"),
    ("00417251", "O'NEIL SARAH", "GATINEAU", "310.75"),
    ("00417260", "LAVOIE JOSÉE", "SAGUENAY"),
]


def record(fields, columns, encoding):
    """The fields in their columns, text left-aligned and numbers right-aligned, both padded with
    blanks; a record with fewer fields than columns stops right after its last one."""
    text = ""
    for value, (name, width) in zip(fields, columns):
        if len(value) > width:
            raise SystemExit(f"{name} {value!r} is wider than {width}")
        text += value.rjust(width) if name in ("BALANCE", "AMOUNT") else value.ljust(width)
    if len(fields) < len(columns):
        text = text.rstrip(" ")
    return text.encode(encoding)


def layout(columns):
    """The layout file: NAME;START;WIDTH on each line, CR LF, as examples/customers.layout."""
    lines, start = [], 0
    for name, width in columns:
        lines.append(f"{name};{start};{width}\r\n")
        start += width
    return "".join(lines).encode("ascii")


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as file:
        file.write(data)


def main():
    write("clients_cp850.layout", layout(CLIENTS_COLUMNS))
    write("clients_cp850.dat",
          b"".join(record(fields, CLIENTS_COLUMNS, "cp850") + b"\r\n" for fields in CLIENTS))

    length = sum(width for _, width in ACCOUNTS_COLUMNS)
    records = [record(fields, ACCOUNTS_COLUMNS, "cp037") for fields in ACCOUNTS]
    for number, data in enumerate(records[:-1], 1):
        if len(data) != length:
            raise SystemExit(f"account record {number} has {len(data)} bytes, not {length}")
    write("accounts_cp037.layout", layout(ACCOUNTS_COLUMNS))
    write("accounts_cp037.dat", b"".join(records))
    return 0


if __name__ == "__main__":
    sys.exit(main())
