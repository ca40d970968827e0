#!/usr/bin/env python3
"""Checks the release archives that scripts/release.sh writes.

Listing: each archive holds exactly the files a release promises, in one folder named after the
archive (the bindings/ files are the git-tracked ones); the DLLs and programs are built for the
archive's machine; the header, the .def files and the bindings are the sources' own bytes;
README.txt and LICENSE.txt end their lines with CR LF.

MSVC hosts (--msvc-hosts WORK): msvc_host.c, compiled by clang for the MSVC ABI and linked by
lld-link with no C runtime against each zip's import libraries (lib/flatcsv.lib for x86 and x64,
stdcall/lib/flatcsv_stdcall.lib for x86), imports its DLL and KERNEL32.dll alone and converts a
file under Wine beside the archive's DLL.

Usage: check_release.py --dist DIR --version VERSION --source DIR [--suffix .partial]
                        [--msvc-hosts WORK --wine-prefix PREFIX]
"""
import argparse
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
    wine = tool("wine")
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
            environment = dict(os.environ, WINEPREFIX=wine_prefix, WINEARCH="win64",
                               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            done = subprocess.run([wine, host_exe], cwd=folder, env=environment,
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
        print("archives: every promised file is there and nothing else")
    if args.msvc_hosts and not findings.items:
        run_msvc_hosts(zips, os.path.abspath(args.msvc_hosts), args.wine_prefix, findings)
    for item in findings.items:
        print(item, file=sys.stderr)
    return 1 if findings.items else 0


if __name__ == "__main__":
    sys.exit(main())
