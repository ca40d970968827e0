#!/usr/bin/env python3
"""Writes the release archives of scripts/release.sh, byte for byte the same from the same files.

  pack.py zip MANIFEST OUTPUT --source DIR --epoch SECONDS
      a Windows zip from a tree's release-manifest.txt: its files, README.txt (from
      scripts/windows-readme.txt, CR LF), LICENSE.txt (CR LF) and the git-tracked files under
      bindings/ when there are any, all in one folder named after the archive
  pack.py tar FOLDER OUTPUT --epoch SECONDS
      a .tar.gz of FOLDER (an installed tree) as FOLDER's name/..., links kept as links

Every entry has the time SECONDS (the commit's), fixed permissions and no owner; entries are
sorted; the compressed streams carry no time or file name.
"""
import argparse
import gzip
import io
import os
import stat
import subprocess
import sys
import tarfile
import time
import zipfile


def read_manifest(path):
    """The version, the platform and the (archive path, source path) pairs of a manifest."""
    version = platform = None
    files = []
    with open(path, encoding="utf-8") as manifest:
        for line in manifest.read().splitlines():
            kind, *fields = line.split("\t")
            if kind == "version":
                version = fields[0]
            elif kind == "platform":
                platform = fields[0]
            elif kind == "file":
                files.append((fields[0], fields[1]))
            else:
                raise SystemExit(f"{path}: unknown line {line!r}")
    if not version or not platform:
        raise SystemExit(f"{path}: no version or platform")
    return version, platform, files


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
    version, platform, files = read_manifest(manifest)
    root = f"flatcsv-{version}-{platform}/"
    entries = {}
    for name, path in files:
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
    args = parser.parse_args()
    if args.command == "zip":
        write_zip(args.manifest, args.output, args.source, args.epoch)
    else:
        write_tar(args.folder, args.output, args.epoch)


if __name__ == "__main__":
    sys.exit(main())
