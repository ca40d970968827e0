"""Checks bindings/vba/flatcsv.bas against include/flatcsv.h, since no VBA runs here.

For each host that compiles the module (VB6 and VBA6, 32-bit Office, 64-bit Office) it evaluates
the conditional compilation and checks the Declare statements that host sees: the header's
function names and entry points, four ByVal String parameters named as in the header, a Long
result, the Lib of that host's DLL, and PtrSafe where VBA7 compiles it (and nowhere else). It also
checks what makes the editor import the module whole (CR LF line ends, a module name of its own)
and that each wrapper passes its arguments to its function in order.

    python3 bindings/vba/tests/test_declarations.py [-v] [HEADER.h]
"""

import pathlib
import re
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
MODULE = HERE.parent / "flatcsv.bas"
EXAMPLE = HERE.parent.parent.parent / "examples" / "host.bas"
# The header: the argument that names a .h file (the others go to unittest), else the project's.
HEADER = HERE.parent.parent.parent / "include" / "flatcsv.h"
for argument in sys.argv[1:]:
    if argument.endswith(".h"):
        HEADER = pathlib.Path(argument)
        sys.argv.remove(argument)

# The hosts and the compiler constants they define; each loads its own DLL.
HOSTS = {
    "VB6 / VBA6": ({"VBA7": False, "Win64": False, "Win32": True}, "flatcsv_stdcall.dll", False),
    "32-bit Office": ({"VBA7": True, "Win64": False, "Win32": True}, "flatcsv_stdcall.dll", True),
    "64-bit Office": ({"VBA7": True, "Win64": True, "Win32": True}, "flatcsv.dll", True),
}
WRAPPERS = {"ConvertSep": "flatsep", "ConvertCsv": "flatcsv", "ConvertCsvNumbered": "flatcsvcpt"}

DECLARE = re.compile(
    r'^(?:(Public|Private)\s+)?Declare\s+(PtrSafe\s+)?Function\s+(\w+)\s+Lib\s+"([^"]*)"'
    r'(?:\s+Alias\s+"([^"]*)")?\s*\(([^)]*)\)\s*As\s+(\w+)\s*$', re.IGNORECASE)
PARAMETER = re.compile(r"^(ByVal|ByRef)?\s*(\w+)\s+As\s+(\w+)$", re.IGNORECASE)


def header_functions():
    """{name: [parameter names]} of the header's exported 8-bit functions (const char*), which the
    module declares: a VBA String argument reaches a Declare'd function as an 8-bit string."""
    text = HEADER.read_text()
    found = {}
    for name, parameters in re.findall(
            r"FLATCSV_API\s+int\s+FLATCSV_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        if "wchar_t" in parameters:
            continue
        found[name] = [re.sub(r".*[\s*]", "", part.strip()) for part in parameters.split(",")]
    return found


def module_lines(path):
    """The module's logical lines: line continuations (" _") joined."""
    text = path.read_bytes().decode("ascii")
    logical, pending = [], ""
    for line in text.split("\r\n"):
        if line.endswith(" _"):
            pending += line[:-1]
            continue
        logical.append(pending + line)
        pending = ""
    return logical


def evaluate(condition, constants):
    """Evaluates a #If condition made of compiler constants, And, Or, Not and parentheses."""
    tokens = re.findall(r"\w+|[()]", condition)
    words = {"And": "and", "Or": "or", "Not": "not", "True": "True", "False": "False"}
    python = []
    for token in tokens:
        if token in "()":
            python.append(token)
        elif token.capitalize() in words:
            python.append(words[token.capitalize()])
        else:
            python.append(repr(constants.get(token, False)))
    return eval(" ".join(python), {"__builtins__": {}})


def active_lines(lines, constants):
    """The lines that a host with these compiler constants compiles."""
    stack = []  # per open #If: [this branch active, a branch already taken]
    active = []
    for line in lines:
        stripped = line.strip()
        directive = re.match(r"#(If|ElseIf)\s+(.*)\s+Then$", stripped, re.IGNORECASE)
        enclosing = all(level[0] for level in stack)
        if directive and directive.group(1).lower() == "if":
            taken = evaluate(directive.group(2), constants)
            stack.append([taken, taken])
        elif directive:
            level = stack[-1]
            level[0] = not level[1] and evaluate(directive.group(2), constants)
            level[1] = level[1] or level[0]
        elif re.match(r"#Else$", stripped, re.IGNORECASE):
            stack[-1][0] = not stack[-1][1]
            stack[-1][1] = True
        elif re.match(r"#End\s+If$", stripped, re.IGNORECASE):
            stack.pop()
        elif enclosing:
            active.append(stripped)
    if stack:
        raise AssertionError("an #If has no #End If")
    return active


def procedures(lines):
    """{name: (parameter text, body lines)} of the module's Sub and Function procedures."""
    found, current = {}, None
    for line in lines:
        start = re.match(r"^(?:Public\s+|Private\s+)?(?:Sub|Function)\s+(\w+)\s*\(([^)]*)\)",
                         line.strip(), re.IGNORECASE)
        if start:
            current = start.group(1)
            found[current] = (start.group(2), [])
        elif re.match(r"^End\s+(Sub|Function)$", line.strip(), re.IGNORECASE):
            current = None
        elif current:
            found[current][1].append(line.strip())
    return found


class Declarations(unittest.TestCase):
    def setUp(self):
        self.functions = header_functions()
        self.assertEqual(sorted(self.functions), ["flatcsv", "flatcsvcpt", "flatsep"],
                         "the header's three functions are found")
        self.lines = module_lines(MODULE)

    def test_each_host_sees_the_headers_functions(self):
        for host, (constants, library, ptr_safe) in HOSTS.items():
            with self.subTest(host):
                declares = [line for line in active_lines(self.lines, constants)
                            if re.search(r"\bDeclare\b", line, re.IGNORECASE)
                            and not line.startswith("'")]
                seen = []
                for line in declares:
                    match = DECLARE.match(line)
                    self.assertIsNotNone(match, "a Declare of the expected form: " + line)
                    scope, safe, name, lib, alias, parameters, result = match.groups()
                    seen.append(name)
                    self.assertIn(name, self.functions, line)
                    self.assertEqual(alias, name, "the entry point as the header names it")
                    self.assertEqual(lib, library, "%s loads %s" % (host, library))
                    self.assertEqual(bool(safe), ptr_safe,
                                     "PtrSafe where VBA7 compiles it and only there: " + line)
                    self.assertEqual(result, "Long", "the C int is a Long: " + line)
                    self.assertNotEqual((scope or "").lower(), "private", line)
                    parts = [PARAMETER.match(part.strip()) for part in parameters.split(",")]
                    self.assertTrue(all(parts), "parameters of the form ByVal x As T: " + line)
                    self.assertEqual([part.group(2) for part in parts], self.functions[name],
                                     "the header's parameters, in its order: " + line)
                    for part in parts:
                        self.assertEqual((part.group(1) or "").lower(), "byval", line)
                        self.assertEqual(part.group(3), "String", line)
                self.assertEqual(sorted(seen), sorted(self.functions),
                                 "%s declares each function once" % host)

    def test_64_bit_office_needs_ptr_safe_everywhere(self):
        # 64-bit Office refuses the whole module if any Declare it compiles lacks PtrSafe.
        active = active_lines(self.lines, HOSTS["64-bit Office"][0])
        for line in active:
            if re.search(r"\bDeclare\b", line, re.IGNORECASE) and not line.startswith("'"):
                self.assertRegex(line, r"\bPtrSafe\b")

    def test_wrappers_pass_their_arguments_in_order(self):
        found = procedures(self.lines)
        for wrapper, function in WRAPPERS.items():
            with self.subTest(wrapper):
                self.assertIn(wrapper, found)
                parameters, body = found[wrapper]
                names = [PARAMETER.match(part.strip()).group(2) for part in parameters.split(",")]
                self.assertEqual(len(names), 4)
                call = "%s(%s)" % (function, ", ".join(names))
                self.assertTrue(any(call in line for line in body),
                                "%s calls %s" % (wrapper, call))
                # The result is checked, and every argument is checked before the call.
                checks = [line for line in body if line.startswith("CheckArguments ")]
                self.assertTrue(checks and body.index(checks[0]) < next(
                    index for index, line in enumerate(body) if call in line))
                self.assertTrue(any(line.startswith("Finish ") and call in line
                                    for line in body))


class ModuleFile(unittest.TestCase):
    """What the editor needs to import the files as modules."""

    def test_line_ends_and_module_names(self):
        declared = set(name.lower() for name in header_functions())
        for path in (MODULE, EXAMPLE):
            with self.subTest(path.name):
                data = path.read_bytes()
                # The editor imports a file with bare LF line ends as one broken line.
                self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "CR LF line ends only")
                self.assertTrue(data.endswith(b"\r\n"))
                first = data.split(b"\r\n", 1)[0].decode("ascii")
                match = re.match(r'^Attribute VB_Name = "(\w+)"$', first)
                self.assertIsNotNone(match, "the first line names the module")
                # A module named like one of its procedures makes calls to it ambiguous.
                name = match.group(1).lower()
                self.assertNotIn(name, declared)
                self.assertNotIn(name, [procedure.lower() for procedure in
                                        procedures(module_lines(path))])

    def test_example_calls_a_wrapper_of_the_module(self):
        body = " ".join(procedures(module_lines(EXAMPLE))["ConvertCustomers"][1])
        self.assertRegex(body, r"\bConvertCsv\b")
        self.assertIn("ConvertCsv", procedures(module_lines(MODULE)))

if __name__ == "__main__":
    unittest.main()
