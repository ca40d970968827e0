"""Checks bindings/vba/flatcsv.bas against include/flatcsv.h, since no VBA runs here.

For each host that compiles the module (VB6 and VBA6, 32-bit Office, 64-bit Office) it evaluates
the conditional compilation and checks the Declare statements that host sees: every function of
the header, and the UTF-16 twins that the Windows DLLs export beside them, with their entry points,
their parameters named as in the header (or, for a name that VBA reserves, as VBA_NAMES renames
it) and of the VBA type that each C type needs on that host, the result (a Long for an int, a
pointer-sized integer for a pointer, a Sub for void), the Lib of that host's DLL, and PtrSafe where
VBA7 compiles it (and nowhere else). It also checks what makes the editor import the module whole
(CR LF line ends, a module name of its own) and that each wrapper passes its arguments to its
function in order, through StrPtr.

The UTF-16 twins are declared in the header of a tree that has them; for a header without them
they are derived from their 8-bit functions (each char pointer a wchar_t pointer), so the check
holds for the header with or without them. The header's structs flatcsv_cause and flatcsv_piece
are the module's Types FlatCsvCause and FlatCsvPiece: a member of the VBA type of the same size
for each of their fields, in order (a 64-bit count is a Currency, which 32-bit VBA has for eight
bytes), passed ByRef. A 64-bit integer by value (an offset) is a Currency ByVal, one by pointer a
Currency ByRef; bytes (a char pointer that a size_t follows) go by address, as do the conversion
object, the write function (AddressOf) and its context.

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
# The functions that have a UTF-16 twin (the name with a W) in flatcsv.dll and flatcsv_stdcall.dll.
WIDE_TWINS = ("flatsep", "flatcsv", "flatcsvcpt", "flatcsv_convert", "flatcsv_convert_cause")
# The header's structs and the module's Type for each.
STRUCTS = {"flatcsv_cause": "FlatCsvCause", "flatcsv_piece": "FlatCsvPiece"}
# The VBA type of each C type of a struct's fields: the same size, on every host.
FIELD_TYPES = {"int": "Long", "unsigned long long": "Currency"}
FIELD_SIZES = {"int": 4, "unsigned long long": 8}
# The header's parameter names that VBA reserves (Write is a statement), and the module's.
VBA_NAMES = {"write": "write_function"}
# The C types that a host passes as an address, by value: a pointer-sized integer (LongPtr on
# VBA7, Long in VB6). size_t has the size of a pointer on every Windows.
ADDRESSES = ("wchar_t*", "void*", "size_t", "flatcsv_stream*", "flatcsv_write_function")
# The wrappers and the function each calls: the UTF-16 twins, with the strings by StrPtr.
WRAPPERS = {"ConvertSep": "flatsepW", "ConvertCsv": "flatcsvW", "ConvertCsvNumbered": "flatcsvcptW",
            "ConvertFile": "flatcsv_convertW"}

DECLARE = re.compile(
    r'^(?:(Public|Private)\s+)?Declare\s+(PtrSafe\s+)?(Function|Sub)\s+(\w+)\s+Lib\s+"([^"]*)"'
    r'(?:\s+Alias\s+"([^"]*)")?\s*\(([^)]*)\)\s*(?:As\s+(\w+))?\s*$', re.IGNORECASE)
PARAMETER = re.compile(r"^(?:Optional\s+)?(ByVal|ByRef)?\s*(\w+)\s+As\s+(\w+)(?:\s*=.*)?$",
                       re.IGNORECASE)

# The lines that a tree with the UTF-16 functions adds to the header, for the case of a header
# that has them.
WIDE_DECLARATIONS = """
#if defined(_WIN32)
FLATCSV_API int FLATCSV_CALL flatcsvW(const wchar_t* input_path, const wchar_t* file_name,
                                      const wchar_t* directory, const wchar_t* layout_path);
FLATCSV_API int FLATCSV_CALL flatsepW(const wchar_t* input_path, const wchar_t* output_path,
                                      const wchar_t* separator, const wchar_t* layout_path);
FLATCSV_API int FLATCSV_CALL flatcsvcptW(const wchar_t* input_path, const wchar_t* file_name,
                                         const wchar_t* directory, const wchar_t* layout_path);
FLATCSV_API int FLATCSV_CALL flatcsv_convertW(const wchar_t* input_path,
                                              const wchar_t* output_path,
                                              const wchar_t* separator,
                                              const wchar_t* layout_path,
                                              const wchar_t* options, wchar_t* message,
                                              int message_size);
#endif
"""


def header_declarations(text):
    """{name: (C result type, [(C type, parameter name)])} of the header's exported functions."""
    found = {}
    for result, name, parameters in re.findall(
            r"FLATCSV_API\s+([\w ]+?\s*\**)\s*FLATCSV_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        declared = []
        for part in parameters.split(","):
            match = re.match(r"^(.*?)\s*(\w+)$", " ".join(part.split()))
            declared.append((match.group(1).replace(" *", "*"), match.group(2)))
        found[name] = (" ".join(result.split()).replace(" *", "*"), declared)
    return found


def header_functions(text):
    """{name: [(C type, parameter name)]} of the header's exported functions."""
    return {name: parameters for name, (_, parameters) in header_declarations(text).items()}


def header_results(text):
    """{name: C result type} of the header's exported functions; "int" for the derived twins."""
    return {name: result for name, (result, _) in header_declarations(text).items()}


def wide_twin(parameters):
    """The parameters of a function's UTF-16 twin: each char pointer a wchar_t pointer."""
    return [(re.sub(r"\bchar\b", "wchar_t", kind), name) for kind, name in parameters]


def expected_functions(text):
    """The functions that the module must declare for this header: the header's, and the UTF-16
    twins of WIDE_TWINS, as the header declares them or as derived where it does not."""
    functions = header_functions(text)
    for name in WIDE_TWINS:
        if name in functions and name + "W" not in functions:
            functions[name + "W"] = wide_twin(functions[name])
    return functions


def passing(kind):
    """How a parameter of the C type `kind` is passed: a struct and a 64-bit count that the
    library fills by reference, the rest by value."""
    if kind.endswith("*") and kind[:-1] in STRUCTS or kind == "unsigned long long*":
        return "byref"
    return "byval"


def vba_type(kind, vba7, bytes_follow=False):
    """The VBA type that passes the C type `kind` (as passing() passes it) on a host with or
    without VBA7; bytes_follow: a size_t follows the parameter (a char pointer is then bytes, not
    a string)."""
    pointer = "LongPtr" if vba7 else "Long"
    kind = re.sub(r"^const ", "", kind)
    if kind.endswith("*") and kind[:-1] in STRUCTS:
        # The Type itself, ByRef: VBA hands the library a pointer to it.
        return STRUCTS[kind[:-1]]
    if kind in ("unsigned long long", "unsigned long long*"):
        # Eight bytes, which 32-bit VBA has only as a Currency (its value times 10000 is the
        # number): by value, or ByRef for one that the library fills.
        return "Currency"
    if kind == "char*" and bytes_follow:
        # Bytes of the given size (the data, a layout's text): their address, VarPtr(b(0)).
        return pointer
    if kind == "char*":
        # VBA hands the library an 8-bit copy in the ANSI code page (and copies it back after).
        return "String"
    if kind in ADDRESSES:
        # A pointer to the VBA string's own UTF-16 characters (StrPtr), the conversion object,
        # the write function (AddressOf), its context, a size.
        return pointer
    if kind == "int":
        return "Long"
    raise AssertionError("no VBA type for the C type " + kind)


def vba_result(kind, vba7):
    """The As clause of a Declare for the C result type `kind` (None: a Sub)."""
    if kind == "void":
        return None
    if kind == "int":
        return "Long"
    if kind.endswith("*"):
        return "LongPtr" if vba7 else "Long"
    raise AssertionError("no VBA result for the C type " + kind)


def vba_parameters(parameters, vba7):
    """[(passing, VBA name, VBA type)] of a function's C parameters."""
    return [(passing(kind), VBA_NAMES.get(name, name),
             vba_type(kind, vba7, index + 1 < len(parameters) and
                      parameters[index + 1][0] == "size_t"))
            for index, (kind, name) in enumerate(parameters)]


def header_structs(text):
    """{name: [C type of each field]} of the header's typedef structs."""
    found = {}
    for body, name in re.findall(r"typedef\s+struct\s+\w*\s*\{(.*?)\}\s*(\w+)\s*;", text,
                                 re.DOTALL):
        body = re.sub(r"/\*.*?\*/", "", body, flags=re.DOTALL)
        found[name] = [" ".join(field.split()[:-1]) for field in body.split(";") if field.strip()]
    return found


def module_types(lines):
    """{name: [VBA type of each member]} of the module's Type blocks."""
    found, current = {}, None
    for line in lines:
        stripped = line.strip()
        start = re.match(r"^(?:Public\s+|Private\s+)?Type\s+(\w+)$", stripped, re.IGNORECASE)
        if start:
            current = start.group(1)
            found[current] = []
        elif re.match(r"^End\s+Type$", stripped, re.IGNORECASE):
            current = None
        elif current and stripped and not stripped.startswith("'"):
            member = re.match(r"^(\w+)\s+As\s+(\w+)$", stripped, re.IGNORECASE)
            found[current].append(member.group(2) if member else stripped)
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


def declare_problems(lines, functions, constants, library, ptr_safe, results=None):
    """What is wrong with the Declare statements that a host compiles, as sentences; results are
    the functions' C result types (an int where none is given)."""
    results = results or {}
    problems = []
    seen = []
    for line in active_lines(lines, constants):
        if not re.search(r"\bDeclare\b", line, re.IGNORECASE) or line.startswith("'"):
            continue
        match = DECLARE.match(line)
        if match is None:
            problems.append("not a Declare of the expected form: " + line)
            continue
        scope, safe, kind, name, lib, alias, parameters, result = match.groups()
        seen.append(name)
        if name not in functions:
            problems.append("%s is not a function of the header: %s" % (name, line))
            continue
        if alias != name:
            problems.append("%s: the entry point is %r, not the header's name" % (name, alias))
        if lib != library:
            problems.append("%s: Lib %r, not %s" % (name, lib, library))
        if bool(safe) != ptr_safe:
            problems.append("%s: PtrSafe where VBA7 compiles it and only there" % name)
        wanted_result = vba_result(results.get(name, "int"), constants["VBA7"])
        if (kind.lower() == "sub") != (wanted_result is None) or (result or None) != wanted_result:
            problems.append("%s: the C %s is %s, not %s %s" % (
                name, results.get(name, "int"), "a Sub" if wanted_result is None else
                "a Function As " + wanted_result, kind, result or ""))
        if (scope or "").lower() == "private":
            problems.append("%s: Private" % name)
        parts = [PARAMETER.match(part.strip()) for part in parameters.split(",")]
        if not all(parts):
            problems.append("%s: parameters of the form ByVal x As T: %s" % (name, line))
            continue
        wanted = vba_parameters(functions[name], constants["VBA7"])
        given = [((part.group(1) or "").lower(), part.group(2), part.group(3))
                 for part in parts]
        if given != wanted:
            problems.append("%s: parameters %s, not %s" % (name, given, wanted))
    for name in sorted(set(functions) - set(seen)):
        problems.append("%s is not declared" % name)
    for name in sorted(set(name for name in seen if seen.count(name) > 1)):
        problems.append("%s is declared more than once" % name)
    return problems


class Declarations(unittest.TestCase):
    def setUp(self):
        self.header = HEADER.read_text()
        self.lines = module_lines(MODULE)

    def headers(self):
        """The header as it is, and with the UTF-16 functions declared where it lacks them."""
        yield "the header", self.header
        if "flatsepW" not in self.header:
            yield "the header with the UTF-16 functions", self.header + WIDE_DECLARATIONS

    def test_the_header_is_read(self):
        for case, text in self.headers():
            with self.subTest(case):
                functions = expected_functions(text)
                self.assertLessEqual({"flatsep", "flatcsv", "flatcsvcpt", "flatcsv_convert"},
                                     set(functions))
                self.assertEqual(functions["flatcsv_convert"][-2:],
                                 [("char*", "message"), ("int", "message_size")])
                self.assertEqual(functions["flatcsv_convertW"][-2:],
                                 [("wchar_t*", "message"), ("int", "message_size")])
                for name in WIDE_TWINS:
                    # The header's twins are the derived ones: nothing but the characters differ.
                    self.assertEqual(functions[name + "W"], wide_twin(functions[name]), name)

    def test_each_host_sees_the_headers_functions(self):
        for case, text in self.headers():
            functions = expected_functions(text)
            results = header_results(text)
            for host, (constants, library, ptr_safe) in HOSTS.items():
                with self.subTest(case, host=host):
                    self.assertEqual(
                        declare_problems(self.lines, functions, constants, library, ptr_safe,
                                         results), [])

    def test_a_wrong_declare_is_reported(self):
        # The check itself: each fault in a Declare of the 64-bit branch gives a problem.
        constants, library, ptr_safe = HOSTS["64-bit Office"]
        functions = expected_functions(self.header)
        results = header_results(self.header)
        faults = [
            ("a String for a wchar_t pointer", "ByVal separator As LongPtr",
             "ByVal separator As String", "flatsepW: parameters"),
            ("a Long for a pointer on 64-bit Office", "ByVal options As LongPtr",
             "ByVal options As Long", "flatcsv_convertW: parameters"),
            ("the wrong entry point", 'Alias "flatcsvcptW"', 'Alias "flatcsvcpt"',
             "flatcsvcptW: the entry point"),
            ("a missing twin", "Public Declare PtrSafe Function flatcsvW", "' flatcsvW",
             "flatcsvW is not declared"),
            ("a String for the data's bytes", "(ByVal stream As LongPtr, ByVal data As LongPtr",
             "(ByVal stream As LongPtr, ByVal data As String", "flatcsv_stream_feed: parameters"),
            ("a Long for a 64-bit offset", "ByVal offset As Currency", "ByVal offset As Long",
             "flatcsv_stream_piece_start: parameters"),
            ("a 64-bit count by value that the library fills", "ByRef start As Currency",
             "ByVal start As Currency", "flatcsv_stream_piece_start: parameters"),
            ("a Long for the object on 64-bit Office",
             "ByVal write_function As LongPtr, ByVal context As LongPtr) As LongPtr",
             "ByVal write_function As LongPtr, ByVal context As LongPtr) As Long",
             "flatcsv_stream_new: the C flatcsv_stream*"),
            ("a Function for a void", "Declare PtrSafe Sub flatcsv_stream_free",
             "Declare PtrSafe Function flatcsv_stream_free", "flatcsv_stream_free: the C void"),
            ("the header's name Write", "ByVal write_function As", "ByVal write As",
             "flatcsv_stream_new: parameters"),
        ]
        for case, old, new, problem in faults:
            with self.subTest(case):
                lines = list(self.lines)
                index = next(i for i, line in enumerate(lines)
                             if old in line and 'Lib "flatcsv.dll"' in line)
                lines[index] = lines[index].replace(old, new, 1)
                problems = declare_problems(lines, functions, constants, library, ptr_safe,
                                            results)
                self.assertTrue(any(text.startswith(problem) for text in problems), problems)

    def test_the_types_are_the_headers_structs(self):
        structs = header_structs(self.header)
        self.assertIn("flatcsv_cause", structs)
        types = module_types(self.lines)
        for struct, name in STRUCTS.items():
            with self.subTest(struct):
                self.assertIn(name, types)
                self.assertEqual(types[name], [FIELD_TYPES[kind] for kind in structs[struct]])
                # The layout that the header promises: no padding on any host, whether it aligns
                # a 64-bit field on 4 bytes (32-bit VBA) or 8 (C, 64-bit VBA): each field at an
                # offset that its size divides, and the size a multiple of 8.
                offset = 0
                for kind in structs[struct]:
                    self.assertEqual(offset % FIELD_SIZES[kind], 0, (struct, kind, offset))
                    offset += FIELD_SIZES[kind]
                self.assertEqual(offset % 8, 0, struct)

    def test_64_bit_office_needs_ptr_safe_everywhere(self):
        # 64-bit Office refuses the whole module if any Declare it compiles lacks PtrSafe.
        active = active_lines(self.lines, HOSTS["64-bit Office"][0])
        for line in active:
            if re.search(r"\bDeclare\b", line, re.IGNORECASE) and not line.startswith("'"):
                self.assertRegex(line, r"\bPtrSafe\b")

    def test_wrappers_pass_their_arguments_in_order(self):
        found = procedures(self.lines)
        functions = expected_functions(self.header)
        for wrapper, function in WRAPPERS.items():
            with self.subTest(wrapper):
                self.assertIn(wrapper, found)
                parameters, body = found[wrapper]
                names = [PARAMETER.match(part.strip()).group(2) for part in parameters.split(",")]
                strings = [kind for kind, _ in functions[function] if "wchar_t" in kind]
                # Each string of the wrapper by StrPtr, in the C function's order; for
                # flatcsv_convertW then the message buffer, by StrPtr, and its length.
                self.assertEqual(len(names), len(strings) - (function == "flatcsv_convertW"))
                call = "%s(%s" % (function, ", ".join("StrPtr(%s)" % name for name in names))
                calls = [index for index, line in enumerate(body) if call in line]
                self.assertTrue(calls, "%s calls %s...)" % (wrapper, call))
                if function == "flatcsv_convertW":
                    buffer = re.search(re.escape(call) + r", StrPtr\((\w+)\), Len\(\1\)\)",
                                       body[calls[0]])
                    self.assertIsNotNone(buffer, "the message buffer and its length: " +
                                         body[calls[0]])
                    filled = "%s = String$(" % buffer.group(1)
                    self.assertTrue(any(line.startswith(filled) for line in body[:calls[0]]),
                                    "the buffer is filled before the call")
                    self.assertTrue(any(re.search(r"\bResult = 2\b", line) for line in body),
                                    "result 2 is told apart")
                else:
                    self.assertTrue(any(line.startswith("Finish ") and call in line
                                        for line in body), "the result is checked")
                # Every argument is checked before the call.
                checks = [index for index, line in enumerate(body)
                          if line.startswith("CheckArguments ")]
                self.assertTrue(checks and checks[0] < calls[0])


class ModuleFile(unittest.TestCase):
    """What the editor needs to import the files as modules."""

    def test_line_ends_and_module_names(self):
        declared = set(name.lower() for name in expected_functions(HEADER.read_text()))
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
