#!/usr/bin/env python3
"""Writes the release archives of scripts/release.sh, byte for byte the same from the same files.

  pack.py zip MANIFEST OUTPUT --source DIR --epoch SECONDS
      a Windows zip from a tree's release-manifest.txt: its files, README.txt (from
      scripts/windows-readme.txt, CR LF), LICENSE.txt (CR LF) and the git-tracked files under
      bindings/ when there are any, all in one folder named after the archive
  pack.py tar FOLDER OUTPUT --epoch SECONDS
      a .tar.gz of FOLDER (an installed tree) as FOLDER's name/..., links kept as links
  pack.py wheel MANIFEST DIST --platform TAG --source DIR --epoch SECONDS [--suffix SUFFIX]
      the Python wheel flatcsv-VERSION-py3-none-TAG.whl (its name is printed) in DIST, from a
      tree's release-manifest.txt: the package flatcsv (bindings/python/flatcsv.py as its
      __init__.py, the manifest's library and program inside it, and the entry point of the
      command flatcsv) and its .dist-info (METADATA, WHEEL, entry_points.txt, LICENSE, RECORD)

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
import stat
import subprocess
import sys
import tarfile
import time
import zipfile


class Manifest:
    """A tree's release-manifest.txt: version, summary, platform, library, program, and files,
    the (archive path, source path) pairs of a Windows zip."""

    def __init__(self, path):
        self.version = self.summary = self.platform = self.library = self.program = None
        self.files = []
        with open(path, encoding="utf-8") as manifest:
            for line in manifest.read().splitlines():
                kind, *fields = line.split("\t")
                if kind in ("version", "summary", "platform", "library", "program"):
                    setattr(self, kind, fields[0])
                elif kind == "file":
                    self.files.append((fields[0], fields[1]))
                else:
                    raise SystemExit(f"{path}: unknown line {line!r}")
        if not self.version or not self.platform:
            raise SystemExit(f"{path}: no version or platform")


def tracked_bindings(source):
    """The git-tracked files under bindings/, as paths relative to the source folder."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--", "bindings"],
                            check=True, capture_output=True).stdout
    return sorted(name.decode() for name in listed.split(b"\0") if name)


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
    bindings = tracked_bindings(source)
    for name in bindings:
        with open(os.path.join(source, name), "rb") as data:
            entries[name] = data.read()
    with open(os.path.join(source, "scripts", "windows-readme.txt"), encoding="utf-8") as readme:
        entries["README.txt"] = render_readme(readme.read(), version, platform, bool(bindings))
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as licence:
        entries["LICENSE.txt"] = crlf(licence.read())

    with zipfile.ZipFile(output, "w") as archive:
        for name in sorted(entries):
            info = zipfile.ZipInfo(root + name, date_time=dos_time(epoch))
            info.create_system = 0  # MS-DOS: no Unix owner or permissions
            info.external_attr = 0
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, entries[name], compresslevel=9)


def write_tar(folder, output, epoch):
    folder = os.path.abspath(folder)
    base = os.path.dirname(folder)
    paths = []
    for directory, subfolders, names in os.walk(folder):
        paths.append(directory)
        paths.extend(os.path.join(directory, name) for name in names)
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for path in sorted(paths, key=lambda p: os.path.relpath(p, base)):
            info = archive.gettarinfo(path, os.path.relpath(path, base))
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if info.isdir():
                info.mode = 0o755
            elif info.issym():
                info.mode = 0o777
            else:
                info.mode = 0o755 if info.mode & stat.S_IXUSR else 0o644
            if info.isfile():
                with open(path, "rb") as data:
                    archive.addfile(info, data)
            else:
                archive.addfile(info)
    with open(output, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as z:
            z.write(buffer.getvalue())


def read(path):
    with open(path, "rb") as data:
        return data.read()


def record_hash(data):
    """A file's hash as RECORD gives it: sha256=, the digest in URL-safe base64 without padding."""
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def wheel_files(manifest, platform, source):
    """The wheel's name and its files as (path, bytes, executable), RECORD last."""
    windows = platform.startswith("win")
    library = "flatcsv.dll" if windows else "libflatcsv.so.1"
    program = "flatcsv.exe" if windows else "flatcsv"
    if not manifest.library or not manifest.program:
        raise SystemExit("pack.py: the manifest names no library or program for the wheel")
    version = manifest.version
    tag = f"py3-none-{platform}"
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
             f"Tag: {tag}\n")
    entry_points = "[console_scripts]\nflatcsv = flatcsv._command:main\n"
    files = [
        ("flatcsv/__init__.py", read(os.path.join(source, "bindings", "python", "flatcsv.py")),
         False),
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


def write_wheel(manifest, dist, platform, source, epoch, suffix):
    name, files = wheel_files(Manifest(manifest), platform, source)
    with zipfile.ZipFile(os.path.join(dist, name + suffix), "w") as archive:
        for path, data, executable in files:
            info = zipfile.ZipInfo(path, date_time=dos_time(epoch))
            info.create_system = 3  # Unix: the permissions below are the entry's
            info.external_attr = (stat.S_IFREG | (0o755 if executable else 0o644)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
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
    wheel_command.add_argument("--platform", required=True)
    wheel_command.add_argument("--source", required=True)
    wheel_command.add_argument("--epoch", type=int, required=True)
    wheel_command.add_argument("--suffix", default="")
    args = parser.parse_args()
    if args.command == "zip":
        write_zip(args.manifest, args.output, args.source, args.epoch)
    elif args.command == "tar":
        write_tar(args.folder, args.output, args.epoch)
    else:
        print(write_wheel(args.manifest, args.dist, args.platform, args.source, args.epoch,
                          args.suffix))


if __name__ == "__main__":
    sys.exit(main())
