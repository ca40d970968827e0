#!/usr/bin/env python3
"""Writes the release archives of scripts/release.sh, byte for byte the same from the same files.

  pack.py zip MANIFEST OUTPUT --source DIR --epoch SECONDS
      a Windows zip from a tree's release-manifest.txt: its files, README.txt (from
      scripts/windows-readme.txt, CR LF), LICENSE.txt (CR LF) and the source files under
      bindings/ when there are any, all in one folder named after the archive
  pack.py tar FOLDER OUTPUT --epoch SECONDS
      a .tar.gz of FOLDER (an installed tree) as FOLDER's name/..., links kept as links
  pack.py wheel MANIFEST DIST --source DIR --epoch SECONDS [--suffix SUFFIX]
      the Python wheel flatcsv-VERSION-py3-none-TAG.whl (its name is printed) in DIST, from a
      tree's release-manifest.txt, whose line "wheel" gives the platform TAG: the package flatcsv
      (the binding's modules, the manifest's library and program inside it, and the entry point
      of the command flatcsv) and its .dist-info (METADATA, WHEEL, entry_points.txt, LICENSE,
      RECORD)
  pack.py source OUTPUT --source DIR --epoch SECONDS
      the source release flatcsv-VERSION.tar.gz: every source file in one folder named after the
      archive, and source-files.txt, which lists them (see source_files)
  pack.py sources --source DIR
      prints the source files, one a line
  pack.py exports --source DIR
      prints the names that cmake/flatcsv.map lets the shared library export, one a line

Every entry has the time SECONDS (the commit's), fixed permissions and no owner; entries are
sorted; the compressed streams carry no time or file name.
"""
import argparse
import base64
import csv
import gzip
import hashlib
import io
import os
import re
import stat
import subprocess
import sys
import tarfile
import time
import zipfile


class Manifest:
    """A tree's release-manifest.txt: version, summary, platform, library, program, wheel (the
    platform tag of the tree's wheel, None when it makes none), and files, the (archive path,
    source path) pairs of a Windows zip."""

    def __init__(self, path):
        self.version = self.summary = self.platform = self.library = self.program = None
        self.wheel = None
        self.files = []
        with open(path, encoding="utf-8") as manifest:
            for line in manifest.read().splitlines():
                kind, *fields = line.split("\t")
                if kind in ("version", "summary", "platform", "library", "program", "wheel"):
                    setattr(self, kind, fields[0])
                elif kind == "file":
                    self.files.append((fields[0], fields[1]))
                else:
                    raise SystemExit(f"{path}: unknown line {line!r}")
        if not self.version or not self.platform:
            raise SystemExit(f"{path}: no version or platform")


# The list of the source files that a source release carries at its top, in place of git.
SOURCE_LIST = "source-files.txt"


def source_files(source):
    """The source files, sorted, as paths relative to the source folder: in a source release
    those that its source-files.txt lists, elsewhere the files that git tracks (in the work
    tree's state: the release packs what is there)."""
    listed = os.path.join(source, SOURCE_LIST)
    if os.path.isfile(listed):
        with open(listed, encoding="utf-8") as names:
            return sorted(name for name in names.read().splitlines() if name)
    try:
        names = subprocess.run(["git", "-C", source, "ls-files", "-z"], check=True,
                               capture_output=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        raise SystemExit(f"pack.py: {source} is neither a git work tree nor a source release "
                         f"with its {SOURCE_LIST}: {error}")
    return sorted(name.decode("utf-8") for name in names.split(b"\0") if name)


def source_bindings(source):
    """The source files under bindings/."""
    return [name for name in source_files(source) if name.startswith("bindings/")]


def binding_modules(source):
    """The binding's modules in a wheel's package flatcsv, as (path in the wheel, source path):
    the files of the package folder bindings/python/flatcsv/ where there is one, else the module
    bindings/python/flatcsv.py as the package's __init__.py."""
    folder = "bindings/python/flatcsv/"
    inside = [name for name in source_files(source) if name.startswith(folder)]
    if inside:
        return [("flatcsv/" + name[len(folder):], name) for name in inside]
    return [("flatcsv/__init__.py", "bindings/python/flatcsv.py")]


def map_exports(source):
    """The names that the version script cmake/flatcsv.map lets the shared library export, in
    its order."""
    with open(os.path.join(source, "cmake", "flatcsv.map"), encoding="utf-8") as script:
        text = re.sub(r"/\*.*?\*/|#[^\n]*", "", script.read(), flags=re.S)
    listed = re.search(r"global:(.*?)local:", text, re.S)
    if not listed:
        raise SystemExit("pack.py: cmake/flatcsv.map has no global: and local: lists")
    return [name.strip() for name in listed.group(1).split(";") if name.strip()]


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def render_readme(template, version, platform, with_bindings):
    """The archive's README.txt: lines tagged [x86], [x64] or [bindings] are kept only for that
    archive, a line of "=" underlines the line above it."""
    arch = platform.split("-")[-1]
    keep = {arch, "bindings"} if with_bindings else {arch}
    lines = []
    for line in template.splitlines():
        if line.startswith("["):
            tag, _, rest = line[1:].partition("]")
            if tag not in keep:
                continue
            line = rest
        line = line.replace("@VERSION@", version).replace("@BITS@",
                                                           "32" if arch == "x86" else "64")
        if line and set(line) == {"="} and lines:
            line = "=" * len(lines[-1])
        lines.append(line)
    return crlf("\n".join(lines) + "\n")


def dos_time(epoch):
    # Zip times have no zone: the commit's time in UTC, so that every machine writes the same.
    return time.gmtime(max(epoch, 315532800))[:6]  # no earlier than 1980, the format's start


def write_zip(manifest, output, source, epoch):
    manifest = Manifest(manifest)
    version, platform = manifest.version, manifest.platform
    root = f"flatcsv-{version}-{platform}/"
    entries = {}
    for name, path in manifest.files:
        with open(path, "rb") as data:
            entries[name] = data.read()
    bindings = source_bindings(source)
    for name in bindings:
        with open(os.path.join(source, name), "rb") as data:
            entries[name] = data.read()
    with open(os.path.join(source, "scripts", "windows-readme.txt"), encoding="utf-8") as readme:
        entries["README.txt"] = render_readme(readme.read(), version, platform, bool(bindings))
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as licence:
        entries["LICENSE.txt"] = crlf(licence.read())

    with zipfile.ZipFile(output, "w") as archive:
        for name in sorted(entries):
            archive.writestr(zip_entry(root + name, epoch, name.endswith((".exe", ".dll"))),
                             entries[name], compresslevel=9)


def zip_entry(name, epoch, executable):
    """A zip entry of a file: the time SECONDS, and the Unix permissions 0755 for a program (and a
    Windows DLL, which Cygwin, MSYS2 and Wine's users load from a Unix file system) or 0644, that
    unzip and Python's zipfile give the file on Linux and macOS (with none, they give it 0600)."""
    info = zipfile.ZipInfo(name, date_time=dos_time(epoch))
    info.create_system = 3  # Unix: the permissions below are the entry's
    info.external_attr = (stat.S_IFREG | (0o755 if executable else 0o644)) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def write_tar(folder, output, epoch):
    folder = os.path.abspath(folder)
    base = os.path.dirname(folder)
    paths = []
    for directory, subfolders, names in os.walk(folder):
        paths.append(directory)
        paths.extend(os.path.join(directory, name) for name in names)
    write_tar_gz(output, epoch, [(os.path.relpath(path, base), path, None)
                                 for path in sorted(paths, key=lambda p: os.path.relpath(p, base))])


def write_tar_gz(output, epoch, members):
    """A .tar.gz of MEMBERS, (name in the archive, path, data) in their order: a folder, a file or
    a link at PATH, or a file of DATA where PATH is None. Folders are 0755, links 0777, files
    0755 where the owner may run them and 0644 otherwise."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, path, data in members:
            if path is None:
                info = tarfile.TarInfo(name)
                info.size = len(data)
                info.mode = 0o644
            else:
                info = archive.gettarinfo(path, name)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if info.isdir():
                info.mode = 0o755
            elif info.issym():
                info.mode = 0o777
            else:
                info.mode = 0o755 if info.mode & stat.S_IXUSR else 0o644
            if path is None:
                archive.addfile(info, io.BytesIO(data))
            elif info.isfile():
                with open(path, "rb") as content:
                    archive.addfile(info, content)
            else:
                archive.addfile(info)
    with open(output, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as z:
            z.write(buffer.getvalue())


def write_source(output, source, epoch):
    """The source release: the source files and their list under one folder, named after OUTPUT
    (flatcsv-VERSION.tar.gz), with each folder before what it holds."""
    root = os.path.basename(output)
    root = root[:root.index(".tar.gz")]
    names = source_files(source)
    listing = "".join(name + "\n" for name in names).encode("utf-8")
    files = {name: os.path.join(source, name) for name in names}
    files[SOURCE_LIST] = None
    folders = {os.path.dirname(name) for name in files} - {""}
    for folder in list(folders):
        while "/" in folder:
            folder = os.path.dirname(folder)
            folders.add(folder)
    members = [(root, source, None)]
    for name in sorted(folders | set(files)):
        if name in files:
            path = files[name]
            members.append((f"{root}/{name}", path, listing if path is None else None))
        else:
            members.append((f"{root}/{name}", os.path.join(source, name), None))
    write_tar_gz(output, epoch, members)


def read(path):
    with open(path, "rb") as data:
        return data.read()


def record_hash(data):
    """A file's hash as RECORD gives it: sha256=, the digest in URL-safe base64 without padding."""
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def wheel_files(manifest, source):
    """The wheel's name and its files as (path, bytes, executable), RECORD last."""
    platform = manifest.wheel
    if not platform:
        raise SystemExit("pack.py: the manifest names no wheel platform: this tree makes no wheel")
    windows = platform.startswith("win")
    library = "flatcsv.dll" if windows else "libflatcsv.so.1"
    program = "flatcsv.exe" if windows else "flatcsv"
    if not manifest.library or not manifest.program:
        raise SystemExit("pack.py: the manifest names no library or program for the wheel")
    version = manifest.version
    # A file name's platform may be a set of tags joined by "." (the PEP 600 name and its legacy
    # alias): WHEEL gives each on its own line.
    tag = f"py3-none-{platform}"
    tags = "".join(f"Tag: py3-none-{each}\n" for each in platform.split("."))
    info = f"flatcsv-{version}.dist-info"
    system = "Microsoft :: Windows" if windows else "POSIX :: Linux"
    with open(os.path.join(source, "packaging", "wheel", "description.md"),
              encoding="utf-8") as description:
        long_description = description.read()
    metadata = (f"Metadata-Version: 2.1\n"
                f"Name: flatcsv\n"
                f"Version: {version}\n"
                f"Summary: {manifest.summary}\n"
                f"Author: the flatcsv authors\n"
                f"License: MIT\n"
                f"Classifier: License :: OSI Approved :: MIT License\n"
                f"Classifier: Operating System :: {system}\n"
                f"Classifier: Programming Language :: Python :: 3\n"
                f"Requires-Python: >=3.6\n"
                f"Description-Content-Type: text/markdown\n"
                f"\n{long_description}")
    wheel = (f"Wheel-Version: 1.0\n"
             f"Generator: flatcsv scripts/pack.py\n"
             f"Root-Is-Purelib: false\n"
             f"{tags}")
    entry_points = "[console_scripts]\nflatcsv = flatcsv._command:main\n"
    files = [(path, read(os.path.join(source, name)), False)
             for path, name in binding_modules(source)]
    files += [
        ("flatcsv/_command.py", read(os.path.join(source, "packaging", "wheel", "command.py")),
         False),
        (f"flatcsv/{library}", read(manifest.library), False),
        (f"flatcsv/bin/{program}", read(manifest.program), True),
        (f"{info}/LICENSE", read(os.path.join(source, "LICENSE")), False),
        (f"{info}/METADATA", metadata.encode("utf-8"), False),
        (f"{info}/WHEEL", wheel.encode("utf-8"), False),
        (f"{info}/entry_points.txt", entry_points.encode("utf-8"), False),
    ]
    files.sort(key=lambda entry: (entry[0].startswith(info), entry[0]))
    record = io.StringIO()
    writer = csv.writer(record, lineterminator="\n")
    for path, data, _ in files:
        writer.writerow([path, record_hash(data), len(data)])
    writer.writerow([f"{info}/RECORD", "", ""])
    files.append((f"{info}/RECORD", record.getvalue().encode("utf-8"), False))
    return f"flatcsv-{version}-{tag}.whl", files


def write_wheel(manifest, dist, source, epoch, suffix):
    name, files = wheel_files(Manifest(manifest), source)
    with zipfile.ZipFile(os.path.join(dist, name + suffix), "w") as archive:
        for path, data, executable in files:
            archive.writestr(zip_entry(path, epoch, executable), data, compresslevel=9)
    return name


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    zip_command = commands.add_parser("zip")
    zip_command.add_argument("manifest")
    zip_command.add_argument("output")
    zip_command.add_argument("--source", required=True)
    zip_command.add_argument("--epoch", type=int, required=True)
    tar_command = commands.add_parser("tar")
    tar_command.add_argument("folder")
    tar_command.add_argument("output")
    tar_command.add_argument("--epoch", type=int, required=True)
    wheel_command = commands.add_parser("wheel")
    wheel_command.add_argument("manifest")
    wheel_command.add_argument("dist")
    wheel_command.add_argument("--source", required=True)
    wheel_command.add_argument("--epoch", type=int, required=True)
    wheel_command.add_argument("--suffix", default="")
    source_command = commands.add_parser("source")
    source_command.add_argument("output")
    source_command.add_argument("--source", required=True)
    source_command.add_argument("--epoch", type=int, required=True)
    sources_command = commands.add_parser("sources")
    sources_command.add_argument("--source", required=True)
    exports_command = commands.add_parser("exports")
    exports_command.add_argument("--source", required=True)
    args = parser.parse_args()
    if args.command == "zip":
        write_zip(args.manifest, args.output, args.source, args.epoch)
    elif args.command == "tar":
        write_tar(args.folder, args.output, args.epoch)
    elif args.command == "source":
        write_source(args.output, args.source, args.epoch)
    elif args.command == "sources":
        print("\n".join(source_files(args.source)))
    elif args.command == "exports":
        print("\n".join(map_exports(args.source)))
    else:
        print(write_wheel(args.manifest, args.dist, args.source, args.epoch, args.suffix))


if __name__ == "__main__":
    sys.exit(main())
