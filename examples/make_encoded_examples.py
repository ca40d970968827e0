#!/usr/bin/env python3
"""Writes the examples whose data is not UTF-8, beside this script:

  clients_cp850.dat, clients_cp850.layout
      a DOS-era customer extract in code page 850: French names and cities with their accents,
      fields padded with blanks, CR LF line ends, and a last record that stops after the city
  accounts_cp037.dat, accounts_cp037.layout
      a mainframe file in EBCDIC (code page 037, as in Canada and the US) sent in binary: 50-byte
      records one after the other with no line ends, Quebec names and cities with their accents,
      and a last record that stops after the city (36 bytes)
  orders_cp037.cpy, orders_cp037.dat, orders_cp037_vb.dat
      a COBOL copybook and the mainframe file that it describes, in EBCDIC code page 037:
      100-byte order records with zoned, packed and binary numbers, a table of three items
      (OCCURS) and a payment field that a card number redefines (REDEFINES); in the .dat file one
      after the other, in the _vb.dat file each after its record descriptor word (RECFM=V), the
      last record of which stops after its first item

Usage: make_encoded_examples.py  (writes the files again, byte for byte the same)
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


# The copybook in fixed form: sequence numbers in columns 1 to 6, the indicator in column 7.
ORDERS_COPYBOOK = [
    "*  ORDER RECORD OF THE SHOP'S MAINFRAME, LRECL=100",
    " 01  ORDER-RECORD.",
    "     05  ORDER-ID            PIC 9(6).",
    "     05  STORE-NO            PIC 9(4)       COMP.",
    "     05  CUSTOMER-NAME       PIC X(20).",
    "     05  ORDER-DATE          PIC 9(8).",
    "     05  ORDER-TOTAL         PIC S9(7)V99   COMP-3.",
    "     05  ITEM-COUNT          PIC S9(4)      COMP.",
    "     05  ITEM OCCURS 3 TIMES.",
    "         10  ITEM-CODE       PIC X(4).",
    "         10  ITEM-QTY        PIC S9(3)      COMP-3.",
    "         10  ITEM-PRICE      PIC S9(5)V99.",
    "     05  PAYMENT             PIC X(10).",
    "     05  CARD REDEFINES PAYMENT.",
    "         10  CARD-LAST4      PIC 9(4).",
    "         10  FILLER          PIC X(6).",
    "     05  DISCOUNT-RATE       PIC SV9(3)     COMP-3.",
    "         88  NO-DISCOUNT     VALUE ZERO.",
    "     05  FILLER              PIC X(6).",
]

# (order, store, customer, date, total in cents, [(item code, quantity, price in cents)],
# payment, discount in thousandths)
ORDERS = [
    (104711, 12, "TREMBLAY GAÉTAN", 20240315, 25990,
     [("A100", 2, 4995), ("B220", 1, 16000)], "CASH", 0),
    (104712, 12, "CÔTÉ MÉLANIE", 20240315, -4250,
     [("R900", -1, 4250)], "CARD 4417", 0),
    (104713, 7, "O'NEIL SARAH", 20240316, 1234567,
     [("C010", 100, 1000), ("C011", 12, 99999), ("D500", 3, 34589)], "TRANSFER", 125),
    (104714, 7, "BÉLANGER FRANÇOIS", 20240317, 0, [("A100", 0, 4995)], "VOID", 0),
]


def packed(value, digits):
    """A packed decimal of `digits` digits: two digits a byte, the sign (C or D) last."""
    text = "%0*d" % (digits + (digits + 1) % 2, abs(value)) + ("D" if value < 0 else "C")
    return bytes.fromhex(text)


def zoned(value, digits):
    """An EBCDIC zoned decimal: a digit a byte (F0-F9), the sign in the last one's zone."""
    text = ("%0*d" % (digits, abs(value))).encode("cp037")
    return text[:-1] + bytes([(0xD0 if value < 0 else 0xC0) | (text[-1] & 0x0F)])


def binary(value, size):
    return value.to_bytes(size, "big", signed=True)


def order_record(order):
    number, store, customer, date, total, items, payment, discount = order
    data = ("%06d" % number).encode("cp037") + binary(store, 2)
    data += customer.ljust(20).encode("cp037") + ("%08d" % date).encode("cp037")
    data += packed(total, 9) + binary(len(items), 2)
    for code, quantity, price in items + [("", 0, 0)] * (3 - len(items)):
        data += code.ljust(4).encode("cp037") + packed(quantity, 3) + zoned(price, 7)
    data += payment.ljust(10).encode("cp037") + packed(discount, 3) + b"\x40" * 6
    if len(data) != 100:
        raise SystemExit(f"order {number} has {len(data)} bytes, not 100")
    return data


def with_rdw(record):
    """The record after its record descriptor word: its length with the word's 4 bytes, 0 0."""
    return (len(record) + 4).to_bytes(2, "big") + b"\0\0" + record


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

    write("orders_cp037.cpy", "".join("%06d%s\n" % (100 * (n + 1), line)
                                      for n, line in enumerate(ORDERS_COPYBOOK)).encode("ascii"))
    orders = [order_record(order) for order in ORDERS]
    write("orders_cp037.dat", b"".join(orders))
    # Variable-length: the last record stops after its first item (ITEM-PRICE_1 ends at 56).
    write("orders_cp037_vb.dat", b"".join(with_rdw(data) for data in orders[:-1]) +
          with_rdw(orders[-1][:56]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
