#!/usr/bin/env python3
"""Checks the release archives that scripts/release.sh writes.

Listing: each archive holds exactly the files a release promises, in one folder named after the
archive (the bindings/ files are the git-tracked ones); the DLLs and programs are built for the
archive's machine; the header, the .def files and the bindings are the sources' own bytes;
README.txt and LICENSE.txt end their lines with CR LF.

Wheels: the three wheels (win32, win_amd64 and one manylinux_X_Y_x86_64) hold exactly the package
flatcsv (the binding as its __init__.py, the entry point, the library and the program of their
platform) and their .dist-info; RECORD gives every other file's true hash and size; WHEEL's tag is
the file name's; METADATA and entry_points.txt say what the release promises. The Linux wheel's
binaries need nothing but glibc's own libraries, and no glibc symbol version newer than the
glibc X.Y that its tag claims: the C++ runtime is linked in, so no libstdc++ version is needed.

MSVC hosts (--msvc-hosts WORK): msvc_host.c, compiled by clang for the MSVC ABI and linked by
lld-link with no C runtime against each zip's import libraries (lib/flatcsv.lib for x86 and x64,
stdcall/lib/flatcsv_stdcall.lib for x86), imports its DLL and KERNEL32.dll alone and converts a
file under Wine beside the archive's DLL.

Usage: check_release.py --dist DIR --version VERSION --source DIR [--suffix .partial]
                        [--msvc-hosts WORK --wine-prefix PREFIX]
"""
import argparse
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
import struct
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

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


def tracked_bindings(source):
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--", "bindings"],
                            check=True, capture_output=True).stdout
    return [name.decode() for name in listed.split(b"\0") if name]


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
    expected += tracked_bindings(source)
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


def check_tar(path, name, version, findings):
    root = name[:-len(".tar.gz")]
    major = version.split(".")[0]
    files = {"bin/flatcsv", "include/flatcsv.h", f"lib/libflatcsv.so.{version}",
             "lib/cmake/flatcsv/flatcsvConfig.cmake", "lib/cmake/flatcsv/flatcsvConfigVersion.cmake",
             "lib/cmake/flatcsv/flatcsvTargets.cmake",
             "lib/cmake/flatcsv/flatcsvTargets-release.cmake", "lib/pkgconfig/flatcsv.pc",
             "share/doc/flatcsv/LICENSE"}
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
                if relative in ("bin/flatcsv", f"lib/libflatcsv.so.{version}") and \
                        data[:5] != b"\x7fELF\x02":
                    findings.add(name, f"{relative} is not a 64-bit ELF file")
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


# The libraries of glibc itself, the only ones that a manylinux tag lets a binary need here.
GLIBC_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
                   "ld-linux-x86-64.so.2"}
ELF_X86_64 = 62


def elf_needs(data):
    """A 64-bit little-endian ELF file's machine, SONAME, NEEDED libraries and the symbol
    versions it needs of each ({library: {version}}), from its section headers."""
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError("not a 64-bit little-endian ELF file")
    machine = struct.unpack_from("<H", data, 18)[0]
    shoff = struct.unpack_from("<Q", data, 0x28)[0]
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
                for i in range(shnum)]

    def string(section, offset):
        start = sections[section][4] + offset
        return data[start:data.index(b"\0", start)].decode("ascii")

    soname, needed, versions = None, [], {}
    for _, kind, _, _, offset, size, link, info, _, _ in sections:
        if kind == 6:  # SHT_DYNAMIC
            for position in range(offset, offset + size, 16):
                tag, value = struct.unpack_from("<qQ", data, position)
                if tag == 1:  # DT_NEEDED
                    needed.append(string(link, value))
                elif tag == 14:  # DT_SONAME
                    soname = string(link, value)
        elif kind == 0x6FFFFFFE:  # SHT_GNU_verneed
            position = offset
            for _ in range(info):
                _, count, file_name, aux, following = struct.unpack_from("<HHIII", data, position)
                library = versions.setdefault(string(link, file_name), set())
                entry = position + aux
                for _ in range(count):
                    _, _, _, name, aux_next = struct.unpack_from("<IHHII", data, entry)
                    library.add(string(link, name))
                    entry += aux_next
                position += following
    return machine, soname, needed, versions


def check_linux_binary(wheel, entry, data, claimed, findings):
    """What a binary of the Linux wheel needs, against the glibc version that its tag claims;
    returns the newest glibc version it needs."""
    try:
        machine, soname, needed, versions = elf_needs(data)
    except (ValueError, struct.error, IndexError) as error:
        findings.add(wheel, f"{entry}: {error}")
        return (0, 0)
    if machine != ELF_X86_64:
        findings.add(wheel, f"{entry} is not an x86-64 file (machine {machine})")
    if entry.endswith(".so.1") and soname != "libflatcsv.so.1":
        findings.add(wheel, f"{entry} has the SONAME {soname}, not libflatcsv.so.1")
    for library in sorted(set(needed) - GLIBC_LIBRARIES):
        findings.add(wheel, f"{entry} needs {library}, which is not glibc's")
    newest = (0, 0)
    for library, names in sorted(versions.items()):
        for name in sorted(names):
            match = re.fullmatch(r"GLIBC_(\d+)\.(\d+)(?:\.\d+)?", name)
            if not match:
                findings.add(wheel, f"{entry} needs {name} of {library}: the tag promises glibc "
                                    f"alone (link the C++ runtime in)")
                continue
            version = (int(match.group(1)), int(match.group(2)))
            newest = max(newest, version)
            if version > claimed:
                findings.add(wheel, f"{entry} needs {name}, newer than the glibc "
                                    f"{claimed[0]}.{claimed[1]} that the tag claims")
    return newest


def check_wheel(path, name, platform, version, source, zips, findings):
    """One wheel: its entries, their bytes, RECORD, WHEEL, METADATA and entry_points.txt."""
    windows = platform.startswith("win")
    library = "flatcsv.dll" if windows else "libflatcsv.so.1"
    program = "flatcsv.exe" if windows else "flatcsv"
    info = f"flatcsv-{version}.dist-info"
    package = ["flatcsv/__init__.py", "flatcsv/_command.py", f"flatcsv/{library}",
               f"flatcsv/bin/{program}"]
    metadata = [f"{info}/{entry}" for entry in
                ("LICENSE", "METADATA", "WHEEL", "entry_points.txt", "RECORD")]
    sources = {"flatcsv/__init__.py": "bindings/python/flatcsv.py",
               "flatcsv/_command.py": "packaging/wheel/command.py",
               f"{info}/LICENSE": "LICENSE"}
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
        mode = (archive.getinfo(f"flatcsv/bin/{program}").external_attr >> 16) & 0o777
        if not windows and mode != 0o755:
            findings.add(name, f"flatcsv/bin/{program} has the mode {mode:o}, not 755")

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
    for field, wanted in (("Wheel-Version", ["1.0"]), ("Root-Is-Purelib", ["false"]),
                          ("Tag", [f"py3-none-{platform}"])):
        if wheel.get_all(field) != wanted:
            findings.add(name, f"WHEEL: {field} is {wheel.get_all(field)}, not {wanted}")
    fields = headers(f"{info}/METADATA")
    for field, wanted in (("Metadata-Version", "2.1"), ("Name", "flatcsv"), ("Version", version),
                          ("License", "MIT"), ("Requires-Python", ">=3.6")):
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
    claimed = re.fullmatch(r"manylinux_(\d+)_(\d+)_x86_64", platform)
    claimed = (int(claimed.group(1)), int(claimed.group(2)))
    needs = {entry: check_linux_binary(name, entry, data, claimed, findings)
             for entry, data in ((f"flatcsv/{library}", library_data),
                                 (f"flatcsv/bin/{program}", program_data))}
    newest = max(needs.values())
    if len(findings.items) == before:
            print(f"{name}: claims glibc {claimed[0]}.{claimed[1]}; its binaries need glibc "
              f"{newest[0]}.{newest[1]} at most (" +
              ", ".join(f"{entry} {need[0]}.{need[1]}" for entry, need in needs.items()) +
              ") and no C++ runtime")


def check_wheels(dist, suffix, version, source, zips, findings):
    """The three wheels of the release, found by their names."""
    pattern = f"flatcsv-{version}-py3-none-*.whl{suffix}"
    found = sorted(os.path.basename(path)[:-len(suffix) or None]
                   for path in glob.glob(os.path.join(glob.escape(dist), pattern)))
    platforms = [name[len(f"flatcsv-{version}-py3-none-"):-len(".whl")] for name in found]
    kinds = sorted("linux" if re.fullmatch(r"manylinux_\d+_\d+_x86_64", platform) else platform
                   for platform in platforms)
    if kinds != ["linux", "win32", "win_amd64"]:
        findings.add(dist, f"the wheels are {found}, not one each for win32, win_amd64 and "
                           f"manylinux_X_Y_x86_64")
        return
    for name, platform in zip(found, platforms):
        check_wheel(os.path.join(dist, name + suffix), name, platform, version, source, zips,
                    findings)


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
    name = f"flatcsv-{args.version}-linux-x86_64.tar.gz"
    check_tar(os.path.join(args.dist, name + args.suffix), name, args.version, findings)
    if not findings.items:
        check_wheels(args.dist, args.suffix, args.version, args.source, zips, findings)
    if not findings.items:
        print("archives and wheels: every promised file is there and nothing else")
    if args.msvc_hosts and not findings.items:
        run_msvc_hosts(zips, os.path.abspath(args.msvc_hosts), args.wine_prefix, findings)
    for item in findings.items:
        print(item, file=sys.stderr)
    return 1 if findings.items else 0


if __name__ == "__main__":
    sys.exit(main())
