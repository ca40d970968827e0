#!/usr/bin/env python3
"""Checks the release archives that scripts/release.sh writes.

Listing: each archive holds exactly the files a release promises, in one folder named after the
archive (the bindings/ files are the sources' own: git's, or a source release's list); the DLLs
and programs are built for the archive's machine; the header, the .def files and the bindings are
the sources' own bytes; README.txt and LICENSE.txt end their lines with CR LF; a zip's entries
carry the Unix modes 0755 (programs and DLLs) and 0644. The source release holds every source
file, byte for byte, and source-files.txt, which lists them.

Wheels: one for each of WHEEL_PLATFORMS (less those given with --skipped: the release had no
compiler for them), and no other; each holds exactly the package flatcsv (the binding's modules,
the entry point, the library and the program of its platform) and its .dist-info; RECORD gives
every other file's true hash and size; WHEEL's tags are the file name's; METADATA and
entry_points.txt say what the release promises, and the modules parse as the Python that
Requires-Python names. Each Linux binary is checked against each platform tag of its wheel's
name, by the tag's own definition (POLICIES): its machine, its interpreter, the libraries it
needs and the newest symbol version it needs of each; the library exports exactly the names of
cmake/flatcsv.map.

Hardening: every Linux ELF file of the tarball, the wheels and the .debs has RELRO, BIND_NOW, the
stack protector and (with glibc) the checked functions of _FORTIFY_SOURCE, and every program is
position-independent.

MSVC hosts (--msvc-hosts WORK): msvc_host.c, compiled by clang for the MSVC ABI and linked by
lld-link with no C runtime against each zip's import libraries (lib/flatcsv.lib for x86 and x64,
stdcall/lib/flatcsv_stdcall.lib for x86), imports its DLL and KERNEL32.dll alone and converts a
file under Wine beside the archive's DLL.

Usage: check_release.py --dist DIR --version VERSION --source DIR [--suffix .partial]
                        [--skipped PLATFORM ...] [--msvc-hosts WORK --wine-prefix PREFIX]
"""
import argparse
import ast
import base64
import configparser
import csv
import email.parser
import glob
import hashlib
import io
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The packer's own rules of what the sources are, which of them a wheel's package takes and what
# the library exports; imported without leaving its bytecode among the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import pack  # noqa: E402

WINDOWS_FILES = ["bin/flatcsv.dll", "bin/flatcsv.exe", "lib/flatcsv.lib", "lib/libflatcsv.dll.a",
                 "lib/flatcsv.def", "include/flatcsv.h", "README.txt", "LICENSE.txt"]
STDCALL_FILES = ["stdcall/bin/flatcsv_stdcall.dll", "stdcall/lib/flatcsv_stdcall.lib",
                 "stdcall/lib/libflatcsv_stdcall.dll.a", "stdcall/lib/flatcsv_stdcall.def"]
# The files that come from the sources unchanged: archive path -> source path.
SOURCE_FILES = {"include/flatcsv.h": "include/flatcsv.h", "lib/flatcsv.def": "cmake/flatcsv.def",
                "stdcall/lib/flatcsv_stdcall.def": "cmake/flatcsv_stdcall.def"}
PE_MACHINES = {"windows-x86": 0x14C, "windows-x64": 0x8664}


class Findings:
    def __init__(self):
        self.items = []

    def add(self, archive, what):
        self.items.append(f"{archive}: {what}")


def read_source(source, name):
    with open(os.path.join(source, name), "rb") as data:
        return data.read()


def pe_machine(data):
    if data[:2] != b"MZ" or len(data) < 0x40:
        return None
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[offset:offset + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, offset + 4)[0]


def only_crlf(data):
    return b"\r\n" in data and data.count(b"\n") == data.count(b"\r\n") and \
        data.count(b"\r") == data.count(b"\r\n")


def check_zip(path, name, platform, source, findings):
    root = name[:-len(".zip")] + "/"
    expected = WINDOWS_FILES + (STDCALL_FILES if platform == "windows-x86" else [])
    expected += pack.source_bindings(source)
    with zipfile.ZipFile(path) as archive:
        listed = archive.namelist()
        outside = [entry for entry in listed if not entry.startswith(root)]
        for entry in outside:
            findings.add(name, f"entry outside {root}: {entry}")
        present = {entry[len(root):] for entry in listed if entry.startswith(root)}
        for missing in sorted(set(expected) - present):
            findings.add(name, f"missing: {missing}")
        for unexpected in sorted(present - set(expected)):
            findings.add(name, f"unexpected: {unexpected}")
        if len(listed) != len(set(listed)):
            findings.add(name, "an entry is listed twice")
        for item in archive.infolist():
            wanted = stat.S_IFREG | (0o755 if item.filename.endswith((".exe", ".dll")) else 0o644)
            if item.create_system != 3 or item.external_attr >> 16 != wanted:
                findings.add(name, f"{item.filename} has the mode {item.external_attr >> 16:o} "
                                   f"(system {item.create_system}), not the Unix {wanted:o}")
        for entry in sorted(present & set(expected)):
            data = archive.read(root + entry)
            if entry.endswith((".dll", ".exe")) and pe_machine(data) != PE_MACHINES[platform]:
                findings.add(name, f"{entry} is not a {platform} file")
            source_name = SOURCE_FILES.get(entry, entry if entry.startswith("bindings/") else None)
            if source_name and data != read_source(source, source_name):
                findings.add(name, f"{entry} differs from {source_name}")
            if entry in ("README.txt", "LICENSE.txt") and not only_crlf(data):
                findings.add(name, f"{entry} has a line end that is not CR LF")
        licence = archive.read(root + "LICENSE.txt") if "LICENSE.txt" in present else b""
        if b"Copyright (c) 2026 the flatcsv authors" not in licence:
            findings.add(name, "LICENSE.txt does not name the copyright holders")
        readme = archive.read(root + "README.txt") if "README.txt" in present else b""
        if platform == "windows-x86" and b"stdcall\\bin\\flatcsv_stdcall.dll" not in readme:
            findings.add(name, "README.txt does not name the stdcall DLL")


def check_tar(path, name, version, source, findings):
    root = name[:-len(".tar.gz")]
    major = version.split(".")[0]
    files = {"bin/flatcsv", "include/flatcsv.h", f"lib/libflatcsv.so.{version}",
             "lib/cmake/flatcsv/flatcsvConfig.cmake", "lib/cmake/flatcsv/flatcsvConfigVersion.cmake",
             "lib/cmake/flatcsv/flatcsvTargets.cmake",
             "lib/cmake/flatcsv/flatcsvTargets-release.cmake", "lib/pkgconfig/flatcsv.pc",
             "share/doc/flatcsv/LICENSE", "share/bash-completion/completions/flatcsv"}
    links = {"lib/libflatcsv.so": f"libflatcsv.so.{major}",
             f"lib/libflatcsv.so.{major}": f"libflatcsv.so.{version}"}
    folders = {""}
    for entry in files | set(links):
        parts = entry.split("/")[:-1]
        folders.update("/".join(parts[:i + 1]) for i in range(len(parts)))
    with tarfile.open(path) as archive:
        members = archive.getmembers()
        seen_files, seen_links, seen_folders = set(), {}, set()
        for member in members:
            if member.name != root and not member.name.startswith(root + "/"):
                findings.add(name, f"entry outside {root}/: {member.name}")
                continue
            relative = member.name[len(root) + 1:]
            if member.isdir():
                seen_folders.add(relative)
            elif member.issym():
                seen_links[relative] = member.linkname
            elif member.isfile():
                seen_files.add(relative)
                data = archive.extractfile(member).read()
                if relative in ("bin/flatcsv", f"lib/libflatcsv.so.{version}"):
                    check_linux_build(name, relative, data, source, findings)
            else:
                findings.add(name, f"neither file, folder nor link: {relative}")
            if member.uid or member.gid or member.uname or member.gname:
                findings.add(name, f"{relative} has an owner")
    for kind, seen, wanted in (("file", seen_files, files), ("folder", seen_folders, folders),
                               ("link", set(seen_links), set(links))):
        for missing in sorted(wanted - seen):
            findings.add(name, f"missing {kind}: {missing}")
        for unexpected in sorted(seen - wanted):
            findings.add(name, f"unexpected {kind}: {unexpected}")
    for link, target in links.items():
        if link in seen_links and seen_links[link] != target:
            findings.add(name, f"{link} points to {seen_links[link]}, not {target}")


def check_linux_build(archive, entry, data, source, findings):
    """A program or library of the tarball or the .debs (Debian's GCC, glibc): an x86-64 ELF
    file, hardened; the library exports what the map names."""
    try:
        elf = Elf(data)
    except (ValueError, struct.error, IndexError) as error:
        findings.add(archive, f"{entry}: {error}")
        return
    if elf.machine != ARCHITECTURES["x86_64"][0]:
        findings.add(archive, f"{entry} is not an x86-64 file (machine {elf.machine})")
    if ".so." in entry:
        check_shared_library(archive, entry, elf, source, findings)
    for fault in hardening_faults(elf, glibc=True):
        findings.add(archive, f"{entry}: {fault}")


def check_source_release(path, name, source, findings):
    """The source release: its folder, every source file with the sources' bytes and mode, the
    folders that hold them, and source-files.txt listing the files; nothing else."""
    root = name[:-len(".tar.gz")]
    names = pack.source_files(source)
    listing = "".join(entry + "\n" for entry in names).encode("utf-8")
    wanted = {entry: read_source(source, entry) for entry in names}
    wanted[pack.SOURCE_LIST] = listing
    folders = {""}
    for entry in wanted:
        parts = entry.split("/")[:-1]
        folders.update("/".join(parts[:i + 1]) for i in range(len(parts)))
    seen_files, seen_folders = set(), set()
    with tarfile.open(path) as archive:
        for member in archive.getmembers():
            if member.name != root and not member.name.startswith(root + "/"):
                findings.add(name, f"entry outside {root}/: {member.name}")
                continue
            relative = member.name[len(root) + 1:]
            if member.uid or member.gid or member.uname or member.gname:
                findings.add(name, f"{relative} has an owner")
            if member.isdir():
                seen_folders.add(relative)
            elif member.isfile() and relative in wanted:
                seen_files.add(relative)
                if archive.extractfile(member).read() != wanted[relative]:
                    findings.add(name, f"{relative} differs from the sources'")
                on_disk = os.stat(os.path.join(source, relative)).st_mode \
                    if relative != pack.SOURCE_LIST else 0
                mode = 0o755 if on_disk & stat.S_IXUSR else 0o644
                if member.mode != mode:
                    findings.add(name, f"{relative} has the mode {member.mode:o}, not {mode:o}")
            else:
                findings.add(name, f"unexpected: {relative}")
    for missing in sorted(set(wanted) - seen_files):
        findings.add(name, f"missing: {missing}")
    for missing in sorted(folders - seen_folders):
        findings.add(name, f"missing folder: {missing}")


def check_debs(dist, suffix, source, findings):
    """The programs and libraries of the .debs, hardened."""
    for path in sorted(glob.glob(os.path.join(glob.escape(dist), f"*.deb{suffix}"))):
        name = os.path.basename(path)[:-len(suffix) or None]
        content = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], check=True,
                                 capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(content)) as archive:
            for member in archive.getmembers():
                if member.isfile():
                    data = archive.extractfile(member).read()
                    if data[:4] == b"\x7fELF":
                        check_linux_build(name, member.name, data, source, findings)


class Elf:
    """What the checks read of a 64-bit little-endian ELF file (x86-64 and aarch64): its machine,
    whether it is a program, its interpreter, the RELRO segment, the dynamic section's NEEDED,
    SONAME and flags, the symbol versions it needs of each library ({library: {version}}), and
    the dynamic symbols it defines and those it takes from elsewhere."""

    def __init__(self, data):
        if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
            raise ValueError("not a 64-bit little-endian ELF file")
        kind, self.machine = struct.unpack_from("<HH", data, 16)
        phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
        phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 0x36)
        self.interpreter = None
        self.relro = False
        for i in range(phnum):
            segment, _, offset, _, _, size, _, _ = struct.unpack_from("<IIQQQQQQ", data,
                                                                      phoff + i * phentsize)
            if segment == 3:  # PT_INTERP
                self.interpreter = data[offset:offset + size].rstrip(b"\0").decode("ascii")
            elif segment == 0x6474E552:  # PT_GNU_RELRO
                self.relro = True
        sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
                    for i in range(shnum)]

        def string(section, offset):
            start = sections[section][4] + offset
            return data[start:data.index(b"\0", start)].decode("ascii")

        self.soname, self.needed, self.versions = None, [], {}
        self.defined, self.imported = set(), set()
        flags = flags_1 = 0
        for _, section, _, _, offset, size, link, info, _, _ in sections:
            if section == 6:  # SHT_DYNAMIC
                for position in range(offset, offset + size, 16):
                    tag, value = struct.unpack_from("<qQ", data, position)
                    if tag == 1:  # DT_NEEDED
                        self.needed.append(string(link, value))
                    elif tag == 14:  # DT_SONAME
                        self.soname = string(link, value)
                    elif tag == 30:  # DT_FLAGS
                        flags = value
                    elif tag == 0x6FFFFFFB:  # DT_FLAGS_1
                        flags_1 = value
            elif section == 11:  # SHT_DYNSYM
                for position in range(offset + 24, offset + size, 24):
                    name, info_byte, _, index = struct.unpack_from("<IBBH", data, position)
                    if info_byte >> 4 not in (1, 2) or not name:  # global or weak, named
                        continue
                    (self.imported if index == 0 else self.defined).add(string(link, name))
            elif section == 0x6FFFFFFE:  # SHT_GNU_verneed
                position = offset
                for _ in range(info):
                    _, count, file_name, aux, following = struct.unpack_from("<HHIII", data,
                                                                             position)
                    library = self.versions.setdefault(string(link, file_name), set())
                    entry = position + aux
                    for _ in range(count):
                        _, _, _, version, aux_next = struct.unpack_from("<IHHII", data, entry)
                        library.add(string(link, version))
                        entry += aux_next
                    position += following
        self.bind_now = bool(flags & 0x8) or bool(flags_1 & 0x1)  # DF_BIND_NOW, DF_1_NOW
        self.pie = kind == 3 and bool(flags_1 & 0x08000000)  # ET_DYN with DF_1_PIE
        self.program = kind == 2 or self.pie  # ET_EXEC, or a position-independent program
        # A program with no interpreter carries its C library (static).
        self.static = self.program and self.interpreter is None


def hardening_faults(elf, glibc):
    """What a shipped Linux binary lacks of the hardening that the .debs have: RELRO, BIND_NOW,
    a position-independent program, the stack protector, and (glibc has them, musl has none) the
    C library's checked functions of _FORTIFY_SOURCE. A static program's stack protector and
    checked functions are inside it, where its imports do not show them."""
    faults = []
    if not elf.relro:
        faults.append("no RELRO segment")
    if not elf.bind_now:
        faults.append("no BIND_NOW")
    if elf.program and not elf.pie:
        faults.append("not a position-independent program")
    if not elf.static:
        if "__stack_chk_fail" not in elf.imported:
            faults.append("no stack protector (__stack_chk_fail is not imported)")
        if glibc and not any(re.fullmatch(r"__\w+_chk", name) for name in elf.imported):
            faults.append("no checked function of _FORTIFY_SOURCE (no __*_chk is imported)")
    return faults


def check_shared_library(archive, entry, elf, source, findings):
    """A Linux libflatcsv: its SONAME, and exactly the map's names exported."""
    if elf.soname != "libflatcsv.so.1":
        findings.add(archive, f"{entry} has the SONAME {elf.soname}, not libflatcsv.so.1")
    exports = set(pack.map_exports(source))
    if elf.defined != exports:
        findings.add(archive, f"{entry} exports {sorted(elf.defined)}, not the map's "
                              f"{sorted(exports)}")


# The ELF machine and the loaders of each architecture that the Linux wheels are made for: the
# glibc loader's SONAME and path, and musl's loader path.
ARCHITECTURES = {
    "x86_64": (62, "ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.2", "/lib/ld-musl-x86_64.so.1"),
    "aarch64": (183, "ld-linux-aarch64.so.1", "/lib/ld-linux-aarch64.so.1",
                "/lib/ld-musl-aarch64.so.1"),
}

# What each platform tag lets a wheel's binaries need, from the tag's definition.
# manylinux2014 (PEP 599; manylinux_2_17 in PEP 600's spelling, the same platform): the
# libraries that CentOS 7 has everywhere, and the newest symbol version of each versioned part
# of glibc and the GCC runtime there. The dynamic loader (glibc's own, which every program on
# the system has) is allowed besides them.
MANYLINUX_2_17 = {
    "libc": "glibc",
    "libraries": {"libgcc_s.so.1", "libstdc++.so.6", "libm.so.6", "libdl.so.2", "librt.so.1",
                  "libc.so.6", "libnsl.so.1", "libutil.so.1", "libpthread.so.0",
                  "libresolv.so.2", "libX11.so.6", "libXext.so.6", "libXrender.so.1",
                  "libICE.so.6", "libSM.so.6", "libGL.so.1", "libgobject-2.0.so.0",
                  "libgthread-2.0.so.0", "libglib-2.0.so.0"},
    "versions": {"GLIBC": (2, 17), "CXXABI": (1, 3, 7), "GLIBCXX": (3, 4, 19), "GCC": (4, 8, 0)},
}
# musllinux_1_2 (PEP 656): musl libc 1.2 and nothing else; musl has no symbol versions. The C
# library is named libc.so by a link against musl's own, libc.musl-ARCH.so.1 on Alpine; its
# loader is itself.
MUSLLINUX_1_2 = {"libc": "musl", "libraries": {"libc.so", "libc.musl-{arch}.so.1"}, "versions": {}}
POLICIES = {("manylinux", 2, 17): MANYLINUX_2_17, ("musllinux", 1, 2): MUSLLINUX_1_2}
# The legacy names of PEP 600's tags.
ALIASES = {"manylinux2014": ("manylinux", 2, 17), "manylinux2010": ("manylinux", 2, 12),
           "manylinux1": ("manylinux", 2, 5)}


def parse_tag(tag):
    """A Linux platform tag as ((family, major, minor), architecture), or None."""
    match = re.fullmatch(r"(manylinux|musllinux)_(\d+)_(\d+)_(\w+)", tag)
    if match:
        return (match.group(1), int(match.group(2)), int(match.group(3))), match.group(4)
    match = re.fullmatch(r"(manylinux\d+)_(\w+)", tag)
    if match and match.group(1) in ALIASES:
        return ALIASES[match.group(1)], match.group(2)
    return None


def version_tuple(text):
    return tuple(int(part) for part in text.split("."))


def check_against_policy(wheel, entry, elf, tag, findings):
    """One binary of a Linux wheel against the policy of one of its platform tags; returns the
    newest version it needs of each versioned part ({"GLIBC": (2, 17), ...})."""
    parsed = parse_tag(tag)
    if parsed is None or parsed[0] not in POLICIES or parsed[1] not in ARCHITECTURES:
        findings.add(wheel, f"no policy is known for the platform tag {tag}: it cannot be checked")
        return {}
    (family, _, _), arch = parsed
    policy = POLICIES[parsed[0]]
    machine, glibc_loader, glibc_interpreter, musl_interpreter = ARCHITECTURES[arch]
    if elf.machine != machine:
        findings.add(wheel, f"{entry} is not an {arch} file (machine {elf.machine})")
    libraries = {library.format(arch=arch) for library in policy["libraries"]}
    interpreters = {None}
    if policy["libc"] == "glibc":
        libraries.add(glibc_loader)
        interpreters = {glibc_interpreter} if elf.program else {None}
    else:
        interpreters = {None, musl_interpreter} if elf.program else {None}
    if elf.interpreter not in interpreters:
        findings.add(wheel, f"{entry} asks for the interpreter {elf.interpreter}, which {tag} "
                            f"does not have")
    for library in sorted(set(elf.needed) - libraries):
        findings.add(wheel, f"{entry} needs {library}, which {tag} does not promise")
    newest = {}
    for library, names in sorted(elf.versions.items()):
        for name in sorted(names):
            match = re.fullmatch(r"([A-Z]+)_(\d+(?:\.\d+)*)", name)
            part = match.group(1) if match else None
            if part not in policy["versions"]:
                findings.add(wheel, f"{entry} needs {name} of {library}, which {tag} does not "
                                    f"promise")
                continue
            version = version_tuple(match.group(2))
            newest[part] = max(newest.get(part, version), version)
            if version > policy["versions"][part]:
                ceiling = ".".join(map(str, policy["versions"][part]))
                findings.add(wheel, f"{entry} needs {name}, newer than the {part}_{ceiling} of "
                                    f"{tag}")
    return newest


# The release's wheels: one for each Windows bitness and one for each Linux platform, with its
# legacy alias where the platform has one.
WHEEL_PLATFORMS = ["win32", "win_amd64", "manylinux_2_17_x86_64.manylinux2014_x86_64",
                   "manylinux_2_17_aarch64.manylinux2014_aarch64", "musllinux_1_2_x86_64",
                   "musllinux_1_2_aarch64"]
# The oldest Python that the wheels' METADATA says they run on: their modules are parsed with
# its grammar.
REQUIRES_PYTHON = (3, 6)


def check_wheel(path, name, platform, version, source, zips, findings):
    """One wheel: its entries, their bytes, RECORD, WHEEL, METADATA and entry_points.txt."""
    windows = platform.startswith("win")
    library = "flatcsv.dll" if windows else "libflatcsv.so.1"
    program = "flatcsv.exe" if windows else "flatcsv"
    info = f"flatcsv-{version}.dist-info"
    sources = dict(pack.binding_modules(source))
    sources.update({"flatcsv/_command.py": "packaging/wheel/command.py",
                    f"{info}/LICENSE": "LICENSE"})
    package = sorted(set(sources) - {f"{info}/LICENSE"}) + [f"flatcsv/{library}",
                                                           f"flatcsv/bin/{program}"]
    metadata = [f"{info}/{entry}" for entry in
                ("LICENSE", "METADATA", "WHEEL", "entry_points.txt", "RECORD")]
    before = len(findings.items)
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        listed = [item.filename for item in infos]
        for missing in sorted(set(package + metadata) - set(listed)):
            findings.add(name, f"missing: {missing}")
        for unexpected in sorted(set(listed) - set(package + metadata)):
            findings.add(name, f"unexpected: {unexpected}")
        if len(listed) != len(set(listed)):
            findings.add(name, "an entry is listed twice")
        if listed and (listed[-1] != f"{info}/RECORD" or
                       any(not entry.startswith(info + "/") for entry in
                           listed[len(listed) - len(metadata):])):
            findings.add(name, "the .dist-info is not at the archive's end, RECORD last")
        if len(findings.items) > before:
            return
        entries = {item.filename: archive.read(item) for item in infos}
        for entry, source_name in sources.items():
            if entries[entry] != read_source(source, source_name):
                findings.add(name, f"{entry} differs from {source_name}")
        for item in infos:
            wanted = 0o755 if item.filename == f"flatcsv/bin/{program}" else 0o644
            if item.external_attr >> 16 != stat.S_IFREG | wanted:
                findings.add(name, f"{item.filename} has the mode "
                                   f"{item.external_attr >> 16:o}, not {stat.S_IFREG | wanted:o}")
        for entry in sorted(entry for entry in entries if entry.endswith(".py")):
            try:
                ast.parse(entries[entry], entry, feature_version=REQUIRES_PYTHON)
            except SyntaxError as error:
                findings.add(name, f"{entry} is not Python {REQUIRES_PYTHON[0]}."
                                   f"{REQUIRES_PYTHON[1]}, as Requires-Python promises: {error}")

    # RECORD: every other entry once, with its hash and size; RECORD itself without them.
    rows = list(csv.reader(io.StringIO(entries[f"{info}/RECORD"].decode("utf-8"))))
    recorded = {}
    for row in rows:
        if len(row) != 3 or row[0] in recorded:
            findings.add(name, f"RECORD: a wrong or repeated row: {row}")
            continue
        recorded[row[0]] = (row[1], row[2])
    for entry, data in entries.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        wanted = ("", "") if entry == f"{info}/RECORD" else (f"sha256={digest}", str(len(data)))
        if recorded.get(entry) != wanted:
            findings.add(name, f"RECORD gives {entry} as {recorded.get(entry)}, not {wanted}")
    for entry in sorted(set(recorded) - set(entries)):
        findings.add(name, f"RECORD lists {entry}, which is not in the wheel")

    def headers(entry):
        return email.parser.Parser().parsestr(entries[entry].decode("utf-8"))

    wheel = headers(f"{info}/WHEEL")
    tags = [f"py3-none-{each}" for each in platform.split(".")]
    for field, wanted in (("Wheel-Version", ["1.0"]), ("Root-Is-Purelib", ["false"]),
                          ("Tag", tags)):
        if wheel.get_all(field) != wanted:
            findings.add(name, f"WHEEL: {field} is {wheel.get_all(field)}, not {wanted}")
    fields = headers(f"{info}/METADATA")
    requires = ">=" + ".".join(map(str, REQUIRES_PYTHON))
    for field, wanted in (("Metadata-Version", "2.1"), ("Name", "flatcsv"), ("Version", version),
                          ("License", "MIT"), ("Requires-Python", requires)):
        if fields.get(field) != wanted:
            findings.add(name, f"METADATA: {field} is {fields.get(field)!r}, not {wanted!r}")
    if not fields.get("Summary"):
        findings.add(name, "METADATA: no Summary")
    points = configparser.ConfigParser()
    points.read_string(entries[f"{info}/entry_points.txt"].decode("utf-8"))
    if points.sections() != ["console_scripts"] or \
            dict(points["console_scripts"]) != {"flatcsv": "flatcsv._command:main"}:
        findings.add(name, "entry_points.txt does not give the command flatcsv = "
                           "flatcsv._command:main alone")

    library_data = entries[f"flatcsv/{library}"]
    program_data = entries[f"flatcsv/bin/{program}"]
    if windows:
        zip_platform = "windows-x86" if platform == "win32" else "windows-x64"
        zip_name, zip_path = zips[zip_platform]
        root = zip_name[:-len(".zip")] + "/"
        with zipfile.ZipFile(zip_path) as archive:
            for entry, data, shipped in ((library, library_data, "bin/flatcsv.dll"),
                                         (program, program_data, "bin/flatcsv.exe")):
                if pe_machine(data) != PE_MACHINES[zip_platform]:
                    findings.add(name, f"{entry} is not a {zip_platform} file")
                if data != archive.read(root + shipped):
                    findings.add(name, f"{entry} differs from {shipped} of {zip_name}")
        return
    before = len(findings.items)
    needs = {}
    for entry, data in ((f"flatcsv/{library}", library_data),
                        (f"flatcsv/bin/{program}", program_data)):
        try:
            elf = Elf(data)
        except (ValueError, struct.error, IndexError) as error:
            findings.add(name, f"{entry}: {error}")
            continue
        if entry.endswith(".so.1"):
            check_shared_library(name, entry, elf, source, findings)
        elif not elf.program:
            findings.add(name, f"{entry} is not a program")
        glibc = platform.startswith("manylinux")
        for fault in hardening_faults(elf, glibc):
            findings.add(name, f"{entry}: {fault}")
        for tag in platform.split("."):
            needs[entry] = check_against_policy(name, entry, elf, tag, findings)
        needs[entry]["static"] = elf.static
    if len(findings.items) == before:
        described = []
        for entry, need in needs.items():
            parts = [f"{part}_{'.'.join(map(str, need[part]))}" for part in sorted(need)
                     if part != "static"]
            described.append(f"{entry}: " + (", ".join(parts) or
                                             ("static" if need["static"] else "no version")))
        print(f"{name}: within {', '.join(platform.split('.'))}; newest needs: " +
              "; ".join(described))


def check_wheels(dist, suffix, version, source, zips, skipped, findings):
    """The release's wheels, found by their names: one for each of WHEEL_PLATFORMS but those
    skipped, and no other."""
    pattern = f"flatcsv-{version}-py3-none-*.whl{suffix}"
    found = sorted(os.path.basename(path)[:-len(suffix) or None]
                   for path in glob.glob(os.path.join(glob.escape(dist), pattern)))
    platforms = {name[len(f"flatcsv-{version}-py3-none-"):-len(".whl")]: name for name in found}
    wanted = [platform for platform in WHEEL_PLATFORMS if platform not in skipped]
    for platform in sorted(set(wanted) - set(platforms)):
        findings.add(dist, f"no wheel for {platform}")
    for platform in sorted(set(platforms) - set(wanted)):
        findings.add(dist, f"a wheel that the release does not make: {platforms[platform]}")
    for platform in wanted:
        if platform in platforms:
            check_wheel(os.path.join(dist, platforms[platform] + suffix), platforms[platform],
                        platform, version, source, zips, findings)


def tool(*names):
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise SystemExit(f"check_release.py: none of {', '.join(names)} is installed")


# What each MSVC host is built against: the zip, the compiler's target, the import library and
# the folder of its DLL in the zip, and whether the host defines FLATCSV_STDCALL.
MSVC_HOSTS = [
    ("windows-x86", "i686-pc-windows-msvc", "lib/flatcsv.lib", "bin", "flatcsv.dll", False),
    ("windows-x86", "i686-pc-windows-msvc", "stdcall/lib/flatcsv_stdcall.lib", "stdcall/bin",
     "flatcsv_stdcall.dll", True),
    ("windows-x64", "x86_64-pc-windows-msvc", "lib/flatcsv.lib", "bin", "flatcsv.dll", False),
]


def run_msvc_hosts(zips, work, wine_prefix, findings):
    clang = tool("clang", "clang-14")
    lld_link = tool("lld-link", "lld-link-14")
    dlltool = tool("llvm-dlltool", "llvm-dlltool-14")
    readobj = tool("llvm-readobj", "llvm-readobj-14")
    tool("wine")
    # Windows programs start through the tests' launcher (tests/wine/run.sh says why).
    wine = ["sh", os.path.join(HERE, "..", "wine", "run.sh")]
    shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(HERE, "kernel32.def"), encoding="utf-8") as definition:
        kernel32 = definition.read()
    for platform, target, library, dll_folder, dll, stdcall in MSVC_HOSTS:
        name, zip_path = zips[platform]
        case = os.path.join(work, f"{platform}-{dll[:-4]}")
        label = f"{name}: MSVC host of {dll}"
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(case)
        root = os.path.join(case, name[:-len(".zip")])
        machine = "i386" if platform == "windows-x86" else "i386:x86-64"
        definition = os.path.join(case, "kernel32.def")
        with open(definition, "w", encoding="utf-8") as out:
            out.write(kernel32 if machine == "i386" else re.sub(r"@\d+", "", kernel32))
        host_obj = os.path.join(case, "msvc_host.obj")
        host_exe = os.path.join(root, dll_folder, "msvc_host.exe")
        steps = [
            [dlltool, "-m", machine, "-k", "-d", definition, "-l",
             os.path.join(case, "kernel32.lib")],
            [clang, f"--target={target}", "-O2", "-ffreestanding", "-fno-stack-protector",
             "-Wall", "-Werror", "-I", os.path.join(root, "include")] +
            (["-DFLATCSV_STDCALL"] if stdcall else []) +
            ["-c", os.path.join(HERE, "msvc_host.c"), "-o", host_obj],
            [lld_link, "/nologo", "/entry:host_main", "/subsystem:console", "/nodefaultlib",
             "/brepro", f"/out:{host_exe}", host_obj, os.path.join(root, library),
             os.path.join(case, "kernel32.lib")],
        ]
        for command in steps:
            done = subprocess.run(command, capture_output=True, text=True)
            if done.returncode != 0:
                findings.add(label, f"{os.path.basename(command[0])} failed:\n{done.stdout}"
                                    f"{done.stderr}")
                break
        else:
            imports = subprocess.run([readobj, "--coff-imports", host_exe], check=True,
                                     capture_output=True, text=True).stdout
            dlls = sorted(set(re.findall(r"^\s*Name: (\S+)$", imports, re.M)))
            if dlls != sorted(["KERNEL32.dll", dll]):
                findings.add(label, f"the host imports {dlls}, not only KERNEL32.dll and {dll}")
            folder = os.path.join(case, "run")
            os.makedirs(folder)
            # The UTF-8 locale, in which Wine lets names outside ASCII through (the host writes a
            # file named in Cyrillic).
            environment = dict(os.environ, WINEPREFIX=wine_prefix, WINEARCH="win64",
                               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                               LC_ALL="C.UTF-8")
            done = subprocess.run(wine + [host_exe], cwd=folder, env=environment,
                                  capture_output=True, text=True)
            if done.returncode != 0:
                findings.add(label, f"the host failed check {done.returncode}:\n{done.stdout}"
                                    f"{done.stderr}")
            else:
                print(f"{label}: {done.stdout.strip()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--suffix", default="")
    parser.add_argument("--skipped", action="append", default=[])
    parser.add_argument("--msvc-hosts")
    parser.add_argument("--wine-prefix")
    args = parser.parse_args()

    findings = Findings()
    zips = {}
    for platform in ("windows-x86", "windows-x64"):
        name = f"flatcsv-{args.version}-{platform}.zip"
        path = os.path.join(args.dist, name + args.suffix)
        zips[platform] = (name, path)
        check_zip(path, name, platform, args.source, findings)
    name = f"flatcsv-{args.version}.tar.gz"
    check_source_release(os.path.join(args.dist, name + args.suffix), name, args.source, findings)
    name = f"flatcsv-{args.version}-linux-x86_64.tar.gz"
    check_tar(os.path.join(args.dist, name + args.suffix), name, args.version, args.source,
              findings)
    check_debs(args.dist, args.suffix, args.source, findings)
    if not findings.items:
        check_wheels(args.dist, args.suffix, args.version, args.source, zips, set(args.skipped),
                     findings)
    if not findings.items:
        print("archives and wheels: every promised file is there and nothing else; the Linux "
              "binaries are within their tags and hardened")
    if args.msvc_hosts and not findings.items:
        run_msvc_hosts(zips, os.path.abspath(args.msvc_hosts), args.wine_prefix, findings)
    for item in findings.items:
        print(item, file=sys.stderr)
    return 1 if findings.items else 0


if __name__ == "__main__":
    sys.exit(main())
