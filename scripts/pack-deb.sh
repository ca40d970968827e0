#!/usr/bin/env bash
# Writes the Debian packages of scripts/release.sh from a tree configured for /usr (the deb
# preset): libflatcsv1 (the shared library), libflatcsv-dev (header, libflatcsv.so, pkg-config and
# CMake files) and flatcsv (the tool), as DIST/NAME_VERSION_ARCH.deb, each name printed.
# The tree's `cmake --install` (stripped) is split by packaging/debian/PACKAGE.install; a file
# that no package takes stops the packing. dpkg-shlibdeps works out the libraries' dependencies
# and dpkg-gencontrol writes each control file from packaging/debian/control. Every file has
# the time SECONDS (the commit's), fixed permissions and root as its owner, and dpkg-deb compresses
# in one thread, so that the same files give the same bytes.
# Usage: bash scripts/pack-deb.sh TREE DIST --epoch SECONDS [--suffix SUFFIX]
set -euo pipefail

usage() { echo "usage: pack-deb.sh TREE DIST --epoch SECONDS [--suffix SUFFIX]" >&2; exit 2; }
(($# >= 4)) || usage
tree=$(realpath "$1")
dist=$(realpath "$2")
shift 2
epoch="" suffix=""
while (($#)); do
  case "$1" in
    --epoch) epoch="$2"; shift 2 ;;
    --suffix) suffix="$2"; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$epoch" ] || usage
source_dir=$(realpath "$(dirname "$0")/..")
debian="$source_dir/packaging/debian"
packages=(libflatcsv1 libflatcsv-dev flatcsv)

version=$(awk -F '\t' '$1 == "version" { print $2 }' "$tree/release-manifest.txt")
architecture=$(dpkg-architecture -qDEB_HOST_ARCH)
maintainer=$(sed -n 's/^Maintainer: //p' "$debian/control")
export SOURCE_DATE_EPOCH="$epoch"

work="$tree/deb-stage"
rm -rf "$work"
mkdir -p "$work/source/debian"
DESTDIR="$work/install" cmake --install "$tree" --strip >/dev/null
# The licence goes into each package's copyright file instead.
rm "$work/install/usr/share/doc/flatcsv/LICENSE"

# What dpkg-gencontrol and dpkg-shlibdeps read: the control file and a changelog whose first
# entry gives the version (flatcsv's own: the project makes these packages itself).
cp "$debian/control" "$work/source/debian/control"
sed -e "s/@VERSION@/$version/" -e "s/@MAINTAINER@/$maintainer/" \
    -e "s/@DATE@/$(date -u -R -d "@$epoch")/" "$debian/changelog.in" >"$work/source/debian/changelog"

# debian/copyright: the LICENSE's permission text in the machine-readable format.
copyright() {
  local holders
  holders=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: flatcsv\n\nFiles: *\nCopyright: %s\nLicense: Expat\n' "$holders"
  sed -e '1,/^Copyright (c) /d' "$source_dir/LICENSE" | sed -e '/./,$!d' \
    -e 's/^$/ ./' -e 's/^\([^ .]\)/ \1/'
}

for package in "${packages[@]}"; do
  root="$work/$package"
  mkdir -p "$root/DEBIAN"
  while read -r pattern; do
    [ -n "$pattern" ] || continue
    matched=0
    for path in "$work"/install/$pattern; do
      [ -e "$path" ] || [ -L "$path" ] || continue
      relative=${path#"$work/install/"}
      mkdir -p "$root/$(dirname "$relative")"
      mv "$path" "$root/$relative"
      matched=1
    done
    ((matched)) || { echo "pack-deb.sh: $package.install: nothing installed matches $pattern" >&2; exit 1; }
  done <"$debian/$package.install"
  doc="$root/usr/share/doc/$package"
  mkdir -p "$doc"
  copyright >"$doc/copyright"
  gzip -9n <"$work/source/debian/changelog" >"$doc/changelog.gz"
done

# A file that no package took is a file that the install gained and the packages would lose.
left=$(find "$work/install" -not -type d)
if [ -n "$left" ]; then
  echo "pack-deb.sh: no package takes these installed files: $(tr '\n' ' ' <<<"$left")" >&2
  exit 1
fi

# The tool's manual page, dated as the release.
mkdir -p "$work/flatcsv/usr/share/man/man1"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u -d "@$epoch" +%Y-%m-%d)/" "$debian/flatcsv.1" |
  gzip -9n >"$work/flatcsv/usr/share/man/man1/flatcsv.1.gz"

# The shared library's control files: the dependency that a program linked against it gets
# (shlibs, and symbols for each function), and the trigger that runs ldconfig.
library=$(cd "$work/libflatcsv1" && ls usr/lib/*/libflatcsv.so.[0-9]*.*)
soversion=${library##*.so.}
soversion=${soversion%%.*}
printf 'libflatcsv %s libflatcsv1 (>= %s)\n' "$soversion" "$version" >"$work/libflatcsv1/DEBIAN/shlibs"
{
  printf 'libflatcsv.so.%s libflatcsv1 #MINVER#\n' "$soversion"
  printf '* Build-Depends-Package: libflatcsv-dev\n'
  # Each function that the version script exports, with the version that brought it: the
  # functions of 1.0.0 and 1.1.0 as they came, and one added since then with this version (the
  # first that has it, when it is new).
  python3 "$source_dir/scripts/pack.py" exports --source "$source_dir" | while read -r function; do
    case "$function" in
      flatcsv | flatcsvcpt | flatsep) since=1.0.0 ;;
      flatcsv_convert) since=1.1.0 ;;
      flatcsv_convert_cause) since=1.2.0 ;;
      *) since=$version ;;
    esac
    printf ' %s@Base %s\n' "$function" "$since"
  done
} >"$work/libflatcsv1/DEBIAN/symbols"
printf 'activate-noawait ldconfig\n' >"$work/libflatcsv1/DEBIAN/triggers"

cd "$work/source"
for package in "${packages[@]}"; do
  root="$work/$package"
  elves=()
  while IFS= read -r -d '' path; do
    if head -c 4 "$path" | cmp -s - <(printf '\177ELF'); then elves+=("$path"); fi
  done < <(find "$root/usr" -type f -print0 | sort -z)
  substvars="debian/$package.substvars"
  : >"$substvars"
  if ((${#elves[@]})); then
    # As dh_strip leaves them: without the compilers' notes either.
    strip --remove-section=.comment --remove-section=.note "${elves[@]}"
    dpkg-shlibdeps -T"$substvars" "${elves[@]}"
  fi
  dpkg-gencontrol -p"$package" -P"$root" -T"$substvars" -fdebian/files
  # Permissions and times that do not depend on the umask or the clock of the build.
  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f -exec chmod 0644 {} +
  [ ! -d "$root/usr/bin" ] || chmod 0755 "$root"/usr/bin/*
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  find "$root" -exec touch -h -d "@$epoch" {} +
  full_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
  name="${package}_${full_version}_${architecture}.deb"
  dpkg-deb --root-owner-group --threads-max=1 -Zxz --build "$root" "$dist/$name$suffix" >/dev/null
  echo "$name"
done
