#!/usr/bin/env python3
"""The committed code-page tables against their references: src/convert/code_pages.inc must be
what scripts/generate_code_pages.py writes from Python's codecs and glibc's iconv, and the check
must fail, naming the byte, when a table differs.

Usage: code_pages_test.py --generator SCRIPT --table FILE --work FOLDER
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

GENERATOR = TABLE = WORK = ""


def run_check(path):
    """The exit status and the messages of the generator's check of `path`."""
    result = subprocess.run([sys.executable, GENERATOR, "--check", path], capture_output=True,
                            text=True)
    return result.returncode, result.stderr


def changed_copy(name, change):
    """A copy of the committed table, passed through `change`, in the work folder."""
    with open(TABLE, encoding="utf-8", newline="") as file:
        text = file.read()
    changed = change(text)
    if changed == text:
        raise AssertionError(f"{name}: the change changed nothing")
    path = os.path.join(WORK, name)
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write(changed)
    return path


def change_entry(text, table, byte, entry):
    """`text` with the entry for `byte` in the table named `table` replaced by `entry`."""
    start = text.index(f"constexpr CodePageTable {table} = {{{{")
    end = text.index("}};", start)
    words = [m for m in re.finditer(r"0x[0-9A-F]{8}", text[start:end])]
    word = words[byte]
    at = start + word.start()
    return text[:at] + f"0x{entry:08X}" + text[at + 10:]


class CodePagesTest(unittest.TestCase):
    def test_committed_table_is_what_the_generator_writes(self):
        status, messages = run_check(TABLE)
        self.assertEqual((status, messages), (0, ""))

    def test_check_names_the_first_changed_byte_of_each_page(self):
        def change(text):
            text = change_entry(text, "kCp850Table", 0x82, 0x0200A8C3)   # é read as è
            text = change_entry(text, "kCp850Table", 0x90, 0)            # and a later byte
            text = change_entry(text, "kCp1047Table", 0x25, 0x020085C2)  # LF read as NL
            return change_entry(text, "kCp1252Table", 0x81, 0x020081C2)  # undefined byte defined
        status, messages = run_check(changed_copy("entries.inc", change))
        self.assertEqual(status, 1)
        self.assertIn("cp850: byte 0x82 is 0x0200A8C3 (U+00E8), should be 0x0200A9C3 (U+00E9)",
                      messages)
        self.assertNotIn("byte 0x90", messages)
        self.assertIn("cp1047: byte 0x25", messages)
        self.assertIn("cp1252: byte 0x81 is 0x020081C2 (U+0081), should be 0x00000000 "
                      "(no character)", messages)
        self.assertNotIn("latin1", messages)

    def test_check_fails_on_a_table_cut_short_and_on_a_changed_name(self):
        def cut(text):
            at = text.index("constexpr CodePageTable kCp437Table")
            end = text.index("}};", at)
            return text[:end - 12] + text[end:]  # the last entry gone
        status, messages = run_check(changed_copy("short.inc", cut))
        self.assertEqual(status, 1)
        self.assertIn("cp437: kCp437Table has 255 entries, not 256", messages)

        status, messages = run_check(
            changed_copy("names.inc", lambda text: text.replace('"latin9"', '"latin7"')))
        self.assertEqual(status, 1)
        self.assertIn('"latin7"', messages)

    def test_check_fails_on_a_missing_file(self):
        status, messages = run_check(os.path.join(WORK, "none.inc"))
        self.assertEqual(status, 1)
        self.assertIn("cannot read", messages)


def main():
    global GENERATOR, TABLE, WORK
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--generator", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--work", required=True)
    args, rest = parser.parse_known_args()
    GENERATOR, TABLE, WORK = args.generator, args.table, args.work
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
