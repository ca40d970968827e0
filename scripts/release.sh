#!/usr/bin/env bash
# Builds, tests and packs a release into dist/:
#   flatcsv-VERSION-windows-x86.zip, flatcsv-VERSION-windows-x64.zip  (from the windows-x86 and
#       windows-x64 presets)
#   flatcsv-VERSION-linux-x86_64.tar.gz  (the release preset's `cmake --install` tree)
#   SHA256SUMS  over the archives
# The same commit gives the same bytes: every entry carries the commit's time (or
# SOURCE_DATE_EPOCH), entries are sorted, and the builds write no time or build folder into what
# they make. The archives are checked before they take their final names: their listings, and a
# host built with the MSVC toolchain (clang and lld-link, no C runtime) against each zip's import
# libraries, run under Wine. A step that fails stops the release with its name, and no archive is
# left under its final name.
#
# Usage: bash scripts/release.sh [--build-root DIR] [--dist DIR] [--no-test]
#   --build-root DIR  the trees go to DIR/<preset> (default: build, the presets' own trees, so
#                     that what scripts/test.sh built is reused)
#   --dist DIR        where the archives go (default: dist)
#   --no-test         build only the shipped files and run no test suite and no host: for a
#                     second build that shows the archives are reproducible
set -euo pipefail
cd "$(dirname "$0")/.."

build_root=build
dist=dist
run_tests=1
while (($#)); do
  case "$1" in
    --build-root) build_root="$2"; shift 2 ;;
    --dist) dist="$2"; shift 2 ;;
    --no-test) run_tests=0; shift ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "release.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
presets=(windows-x86 windows-x64 release)

step=""
finished=0
# Stops the Wine servers of the trees' prefixes, which the tests and the hosts started, and, when
# the release did not finish, says which step failed and removes the unfinished archives.
finish() {
  local status=$? preset
  for preset in windows-x86 windows-x64; do
    [ -d "$build_root/$preset/wineprefix" ] || continue
    WINEPREFIX="$PWD/$build_root/$preset/wineprefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$PWD/$build_root/$preset/wineprefix" wineserver -w 2>/dev/null || true
  done
  if ((!finished)); then
    rm -f "$dist"/*.partial
    echo "release.sh: the step '$step' failed (status $status); no archive was written" >&2
    exit 1
  fi
}
trap finish EXIT

begin() {
  step="$1"
  echo "== release: $step"
}

# Archives of an earlier run go first, so that none of them passes for this run's.
mkdir -p "$dist"
rm -f "$dist"/flatcsv-*.zip "$dist"/flatcsv-*.tar.gz "$dist"/SHA256SUMS "$dist"/*.partial

begin "source date"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: warning: the work tree has uncommitted changes; the archives hold them," \
       "dated as the last commit" >&2
fi

for preset in "${presets[@]}"; do
  tree="$build_root/$preset"
  begin "$preset: configure"
  cmake --preset "$preset" -B "$tree" >/dev/null
  if ((run_tests)); then
    begin "$preset: build"
    cmake --build "$tree"
    begin "$preset: test"
    ctest --test-dir "$tree" --output-on-failure --no-tests=error -j 4
  else
    begin "$preset: build the shipped files"
    cmake --build "$tree" --target flatcsv_release_files
  fi
done

# The name of a tree's archive, from its manifest: flatcsv-VERSION-PLATFORM.
manifest_value() { awk -F '\t' -v key="$2" '$1 == key { print $2 }' "$build_root/$1/release-manifest.txt"; }
version=$(manifest_value release version)
archives=()

for preset in windows-x86 windows-x64; do
  name="flatcsv-$version-$(manifest_value "$preset" platform).zip"
  begin "pack $name"
  python3 scripts/pack.py zip "$build_root/$preset/release-manifest.txt" "$dist/$name.partial" \
          --source . --epoch "$SOURCE_DATE_EPOCH"
  archives+=("$name")
done

stem="flatcsv-$version-$(manifest_value release platform)"
begin "pack $stem.tar.gz"
stage="$build_root/release-stage"
rm -rf "$stage"
cmake --install "$build_root/release" --prefix "$stage/$stem" --strip >/dev/null
python3 scripts/pack.py tar "$stage/$stem" "$dist/$stem.tar.gz.partial" --epoch "$SOURCE_DATE_EPOCH"
rm -rf "$stage"
archives+=("$stem.tar.gz")

begin "check the archives"
hosts=()
if ((run_tests)); then
  hosts=(--msvc-hosts "$build_root/release-check" --wine-prefix "$PWD/$build_root/windows-x64/wineprefix")
fi
python3 tests/release/check_release.py --dist "$dist" --suffix .partial --version "$version" \
        --source . "${hosts[@]}"

begin "name the archives"
for name in "${archives[@]}"; do
  mv "$dist/$name.partial" "$dist/$name"
done
(cd "$dist" && sha256sum "${archives[@]}") >"$dist/SHA256SUMS.partial"
mv "$dist/SHA256SUMS.partial" "$dist/SHA256SUMS"
finished=1
echo "== release: $dist/: ${archives[*]} SHA256SUMS"
