#!/usr/bin/env bash
# Builds the shipped files a second time, from nothing, in other build folders (under BUILD_ROOT,
# default build/repro), packs them, and compares the archives, wheels, .debs and SHA256SUMS byte
# for byte with those of the release in DIST (default dist), which scripts/release.sh wrote from
# the same commit.
# Usage: bash tests/release/check_reproducible.sh [DIST [BUILD_ROOT]]
set -euo pipefail
cd "$(dirname "$0")/../.."
dist="${1:-dist}"
build_root="${2:-build/repro}"

names=()
for path in "$dist"/flatcsv-*.zip "$dist"/flatcsv-*.tar.gz "$dist"/flatcsv-*.whl "$dist"/*flatcsv*.deb \
            "$dist"/SHA256SUMS; do
  [ -f "$path" ] || { echo "check_reproducible.sh: no release in $dist: $path" >&2; exit 1; }
  names+=("$(basename "$path")")
done

rm -rf "$build_root"
bash scripts/release.sh --build-root "$build_root" --dist "$build_root/dist" --no-test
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
  echo "check_reproducible.sh: two builds of the same commit gave different files" >&2
  exit 1
fi
echo "== reproducible: ${names[*]} are the same bytes from $build_root"
