#!/usr/bin/env bash
# Builds, tests and packs a release into dist/:
#   flatcsv-VERSION-windows-x86.zip, flatcsv-VERSION-windows-x64.zip  (from the windows-x86 and
#       windows-x64 presets)
#   flatcsv-VERSION-linux-x86_64.tar.gz  (the release preset's `cmake --install` tree)
#   flatcsv-VERSION-py3-none-win32.whl, ...-win_amd64.whl  (the Python wheels of the Windows
#       trees) and flatcsv-VERSION-py3-none-manylinux_2_36_x86_64.whl (of the wheel preset, whose
#       library and tool carry the C++ runtime)
#   libflatcsv1_VERSION_amd64.deb, libflatcsv-dev_VERSION_amd64.deb, flatcsv_VERSION_amd64.deb
#       (the deb preset's install tree, under /usr)
#   SHA256SUMS  over all of them
# The same commit gives the same bytes: every entry carries the commit's time (or
# SOURCE_DATE_EPOCH), entries are sorted, and the builds write no time or build folder into what
# they make. The files are checked before they take their final names: the archives' and wheels'
# listings, a host built with the MSVC toolchain (clang and lld-link, no C runtime) against each
# zip's import libraries, run under Wine, the Linux wheel installed into a fresh venv and used
# there, and the .debs checked by lintian and unpacked for a C program to build against and run.
# A step that fails stops the release with its name, and no file is left under its final name.
#
# Usage: bash scripts/release.sh [--build-root DIR] [--dist DIR] [--no-test]
#   --build-root DIR  the trees go to DIR/<preset> (default: build, the presets' own trees, so
#                     that what scripts/test.sh built is reused)
#   --dist DIR        where the archives go (default: dist)
#   --no-test         build only the shipped files and run no test suite, no host and no
#                     install: for a second build that shows the files are reproducible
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
# The trees of the wheel's and the .debs' binaries: only the shipped files are built there; the
# packages made of them are tested as they are installed.
packaged=(wheel deb)
# The platform that the Linux wheel claims: its binaries need glibc 2.36 at most (the C++ runtime
# is linked in, so nothing of libstdc++); check_release.py holds the claim to the binaries.
linux_wheel_platform=manylinux_2_36_x86_64

step=""
finished=0
# Stops the Wine servers of the trees' prefixes, which the tests and the hosts started, and, when
# the release did not finish, says which step failed and removes the unfinished archives.
finish() {
  local status=$? preset arch
  for preset in windows-x86 windows-x64; do
    [ -d "$build_root/$preset/wineprefix" ] || continue
    arch=win64
    [ "$preset" = windows-x86 ] && arch=win32
    bash tests/wine/prefix.sh stop "$PWD/$build_root/$preset/wineprefix" "$arch" >/dev/null || true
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
rm -f "$dist"/flatcsv-*.zip "$dist"/flatcsv-*.tar.gz "$dist"/flatcsv-*.whl "$dist"/libflatcsv*.deb \
      "$dist"/flatcsv_*.deb "$dist"/SHA256SUMS "$dist"/*.partial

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
for preset in "${packaged[@]}"; do
  tree="$build_root/$preset"
  begin "$preset: configure"
  cmake --preset "$preset" -B "$tree" >/dev/null
  begin "$preset: build the shipped files"
  cmake --build "$tree" --target flatcsv_release_files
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

for preset in windows-x86 windows-x64 wheel; do
  platform=$linux_wheel_platform
  case "$preset" in
    windows-x86) platform=win32 ;;
    windows-x64) platform=win_amd64 ;;
  esac
  begin "pack the $platform wheel"
  archives+=("$(python3 scripts/pack.py wheel "$build_root/$preset/release-manifest.txt" "$dist" \
                --platform "$platform" --source . --epoch "$SOURCE_DATE_EPOCH" --suffix .partial)")
done

begin "pack the .debs"
debs=$(bash scripts/pack-deb.sh "$build_root/deb" "$dist" --epoch "$SOURCE_DATE_EPOCH" --suffix .partial)
mapfile -t -O "${#archives[@]}" archives <<<"$debs"

begin "check the archives and wheels"
hosts=()
if ((run_tests)); then
  hosts=(--msvc-hosts "$build_root/release-check" --wine-prefix "$PWD/$build_root/windows-x64/wineprefix")
fi
python3 tests/release/check_release.py --dist "$dist" --suffix .partial --version "$version" \
        --source . "${hosts[@]}"

if ((run_tests)); then
  begin "install the Linux wheel into a fresh venv"
  bash tests/release/check_wheel.sh "$dist/flatcsv-$version-py3-none-$linux_wheel_platform.whl.partial" \
       "$version" "$build_root/wheel-check"
  begin "check and unpack the .debs"
  bash tests/release/check_deb.sh "$dist" "$version" "$build_root/deb-check" .partial
fi

begin "name the files"
for name in "${archives[@]}"; do
  mv "$dist/$name.partial" "$dist/$name"
done
(cd "$dist" && sha256sum "${archives[@]}") >"$dist/SHA256SUMS.partial"
mv "$dist/SHA256SUMS.partial" "$dist/SHA256SUMS"
finished=1
echo "== release: $dist/: ${archives[*]} SHA256SUMS"
