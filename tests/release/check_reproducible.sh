#!/usr/bin/env bash
# Builds the release a second time from its source release, as a distribution would: DIST's
# flatcsv-VERSION.tar.gz unpacked under BUILD_ROOT (default build/repro), its scripts/release.sh
# run there with SOURCE_DATE_EPOCH set to the time its files carry, without git (a git first on
# the PATH fails any call), into build folders of its own; then compares every file (the
# archives, the wheels, the .debs, the source release itself and SHA256SUMS) byte for byte with
# those of the release in DIST (default dist), which scripts/release.sh wrote from the work tree.
# The Zig compiler is the one installed in TOOLS (default build/tools), whose caches are shared.
# Usage: bash tests/release/check_reproducible.sh [DIST [BUILD_ROOT [TOOLS]]]
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$(realpath "${1:-dist}")
build_root=$(realpath -m "${2:-build/repro}")
tools=$(realpath -m "${3:-build/tools}")

names=()
for path in "$dist"/flatcsv-*.zip "$dist"/flatcsv-*.tar.gz "$dist"/flatcsv-*.whl "$dist"/*flatcsv*.deb \
            "$dist"/SHA256SUMS; do
  [ -f "$path" ] || { echo "check_reproducible.sh: no release in $dist: $path" >&2; exit 1; }
  names+=("$(basename "$path")")
done
sources=$(cd "$dist" && ls flatcsv-[0-9]*.[0-9]*.[0-9]*.tar.gz | grep -v -- '-linux-')
root=${sources%.tar.gz}
epoch=$(python3 -c 'import sys, tarfile
print(tarfile.open(sys.argv[1]).getmember(sys.argv[2]).mtime)' "$dist/$sources" "$root")

rm -rf "$build_root"
mkdir -p "$build_root/source" "$build_root/no-git"
tar -xzf "$dist/$sources" -C "$build_root/source"
printf '#!/bin/sh\necho "git was called in a build from the source release: git $*" >&2\nexit 127\n' \
  >"$build_root/no-git/git"
chmod 0755 "$build_root/no-git/git"
(cd "$build_root/source/$root" &&
   PATH="$build_root/no-git:$PATH" SOURCE_DATE_EPOCH="$epoch" \
     bash scripts/release.sh --build-root "$build_root/trees" --dist "$build_root/dist" \
          --tools "$tools" --no-test)
different=0
for name in "${names[@]}"; do
  if ! cmp "$dist/$name" "$build_root/dist/$name"; then
    different=1
  fi
done
if [ "$(ls "$build_root/dist")" != "$(ls "$dist")" ]; then
  echo "check_reproducible.sh: the second release wrote other files:" $(ls "$build_root/dist") >&2
  different=1
fi
if ((different)); then
  echo "check_reproducible.sh: the release built from $sources differs from the first" >&2
  exit 1
fi
echo "== reproducible: ${names[*]} are the same bytes when built from $sources in" \
     "$build_root, without git"
