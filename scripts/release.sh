#!/usr/bin/env bash
# Builds, tests and packs a release into dist/:
#   flatcsv-VERSION.tar.gz  (the source release: every source file, and source-files.txt, which
#       lists them; scripts/release.sh builds the rest of the release from it, byte for byte,
#       without git when SOURCE_DATE_EPOCH is set)
#   flatcsv-VERSION-windows-x86.zip, flatcsv-VERSION-windows-x64.zip  (from the windows-x86 and
#       windows-x64 presets)
#   flatcsv-VERSION-linux-x86_64.tar.gz  (the tarball preset's `cmake --install` tree)
#   the Python wheels flatcsv-VERSION-py3-none-TAG.whl: win32 and win_amd64 (of the Windows
#       trees), and manylinux_2_17_x86_64.manylinux2014_x86_64,
#       manylinux_2_17_aarch64.manylinux2014_aarch64, musllinux_1_2_x86_64 and
#       musllinux_1_2_aarch64 (of the manylinux2014-* and musllinux-* presets, built by Zig's
#       clang, which scripts/install-zig.sh installs from the npm registry into the tools folder)
#   libflatcsv1_VERSION_amd64.deb, libflatcsv-dev_VERSION_amd64.deb, flatcsv_VERSION_amd64.deb
#       (the deb preset's install tree, under /usr)
#   SHA256SUMS  over all of them
# Without the Zig compiler (the registry cannot be reached, or what it gives is not the pinned
# compiler) the release says so, names the Linux wheels that it skips and makes the rest.
# The same commit gives the same bytes: every entry carries the commit's time (or
# SOURCE_DATE_EPOCH), entries are sorted, and the builds write no time or build folder into what
# they make. The files are checked before they take their final names: the archives' and wheels'
# listings, each Linux binary against the policy of its wheel's tag, a host built with the MSVC
# toolchain (clang and lld-link, no C runtime) against each zip's import libraries, run under
# Wine, the Linux wheels' tools and libraries run on the test data (aarch64 under qemu, musl with
# Debian's musl loader), the manylinux2014 x86-64 wheel installed into a fresh venv and used
# there, and the .debs checked by lintian and unpacked for a C program to build against and run.
# A step that fails stops the release with its name, and no file is left under its final name.
#
# Usage: bash scripts/release.sh [--build-root DIR] [--dist DIR] [--tools DIR] [--no-test]
#                                [--all-wheels]
#   --build-root DIR  the trees go to DIR/<preset> (default: build, the presets' own trees, so
#                     that what scripts/test.sh built is reused)
#   --dist DIR        where the archives go (default: dist)
#   --tools DIR       where the Zig compiler is installed and keeps its caches (default:
#                     build/tools)
#   --no-test         build only the shipped files and run no test suite, no host and no
#                     install: for a second build that shows the files are reproducible
#   --all-wheels      a release without the Zig compiler fails instead of skipping its wheels
set -euo pipefail
cd "$(dirname "$0")/.."

build_root=build
dist=dist
tools=build/tools
run_tests=1
all_wheels=0
while (($#)); do
  case "$1" in
    --build-root) build_root="$2"; shift 2 ;;
    --dist) dist="$2"; shift 2 ;;
    --tools) tools="$2"; shift 2 ;;
    --no-test) run_tests=0; shift ;;
    --all-wheels) all_wheels=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "release.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
# The trees that are built and tested: the Windows trees' files are shipped as they are tested.
presets=(windows-x86 windows-x64 release)
# The trees of the Linux tarball's and the .debs' binaries (Debian's GCC), and of the Linux
# wheels' (Zig): only the shipped files are built there; what is made of them is tested as it is
# shipped. Each Linux wheel's platform tag is its preset's FLATCSV_WHEEL_PLATFORM.
packaged=(tarball deb)
zig_presets=(manylinux2014-x86_64 manylinux2014-aarch64 musllinux-x86_64 musllinux-aarch64)
# The wheel that is installed into a fresh venv of this machine's Python and tested there.
venv_wheel_preset=manylinux2014-x86_64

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

# The platform tag of a preset's wheel, as CMakePresets.json gives it.
preset_wheel() {
  python3 -c 'import json, sys
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["configurePresets"]}
print(presets[sys.argv[1]]["cacheVariables"]["FLATCSV_WHEEL_PLATFORM"])' "$1"
}

# Archives of an earlier run go first, so that none of them passes for this run's.
mkdir -p "$dist"
rm -f "$dist"/flatcsv-*.zip "$dist"/flatcsv-*.tar.gz "$dist"/flatcsv-*.whl "$dist"/libflatcsv*.deb \
      "$dist"/flatcsv_*.deb "$dist"/SHA256SUMS "$dist"/*.partial

begin "source date"
if [ -f source-files.txt ]; then
  # A source release has no git history: its date is given.
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "release.sh: a source release needs SOURCE_DATE_EPOCH, the time that its files carry" >&2
    exit 1
  fi
else
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  fi
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release.sh: warning: the work tree has uncommitted changes; the archives hold them," \
         "dated as the last commit" >&2
  fi
fi

begin "install the Zig compiler of the Linux wheels"
skipped=()
if zig_bin=$(bash scripts/install-zig.sh "$tools"); then
  packaged+=("${zig_presets[@]}")
else
  for preset in "${zig_presets[@]}"; do
    skipped+=("$(preset_wheel "$preset")")
  done
  if ((all_wheels)); then
    echo "release.sh: without the Zig compiler no Linux wheel can be built (--all-wheels)" >&2
    exit 1
  fi
  echo "release.sh: warning: without the Zig compiler these wheels are skipped:" \
       "${skipped[*]}; the rest of the release is built" >&2
fi

for preset in "${presets[@]}"; do
  tree="$build_root/$preset"
  # The release tree ships nothing: it is there for its tests.
  [ "$preset" != release ] || ((run_tests)) || continue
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
  zig=()
  [[ " ${zig_presets[*]} " != *" $preset "* ]] || zig=(-DFLATCSV_ZIG_BIN="$zig_bin")
  cmake --preset "$preset" -B "$tree" "${zig[@]}" >/dev/null
  begin "$preset: build the shipped files"
  cmake --build "$tree" --target flatcsv_release_files
done

# The name of a tree's archive, from its manifest: flatcsv-VERSION-PLATFORM.
manifest_value() { awk -F '\t' -v key="$2" '$1 == key { print $2 }' "$build_root/$1/release-manifest.txt"; }
version=$(manifest_value tarball version)
archives=()

begin "pack flatcsv-$version.tar.gz"
python3 scripts/pack.py source "$dist/flatcsv-$version.tar.gz.partial" --source . \
        --epoch "$SOURCE_DATE_EPOCH"
archives+=("flatcsv-$version.tar.gz")

for preset in windows-x86 windows-x64; do
  name="flatcsv-$version-$(manifest_value "$preset" platform).zip"
  begin "pack $name"
  python3 scripts/pack.py zip "$build_root/$preset/release-manifest.txt" "$dist/$name.partial" \
          --source . --epoch "$SOURCE_DATE_EPOCH"
  archives+=("$name")
done

stem="flatcsv-$version-$(manifest_value tarball platform)"
begin "pack $stem.tar.gz"
stage="$build_root/tarball-stage"
rm -rf "$stage"
cmake --install "$build_root/tarball" --prefix "$stage/$stem" --strip >/dev/null
python3 scripts/pack.py tar "$stage/$stem" "$dist/$stem.tar.gz.partial" --epoch "$SOURCE_DATE_EPOCH"
rm -rf "$stage"
archives+=("$stem.tar.gz")

wheels=()
for preset in windows-x86 windows-x64 "${packaged[@]}"; do
  platform=$(manifest_value "$preset" wheel)
  [ -n "$platform" ] || continue
  begin "pack the $platform wheel"
  wheels+=("$(python3 scripts/pack.py wheel "$build_root/$preset/release-manifest.txt" "$dist" \
              --source . --epoch "$SOURCE_DATE_EPOCH" --suffix .partial)")
done
archives+=("${wheels[@]}")

begin "pack the .debs"
debs=$(bash scripts/pack-deb.sh "$build_root/deb" "$dist" --epoch "$SOURCE_DATE_EPOCH" --suffix .partial)
mapfile -t -O "${#archives[@]}" archives <<<"$debs"

begin "check the archives and wheels"
hosts=()
if ((run_tests)); then
  hosts=(--msvc-hosts "$build_root/release-check" --wine-prefix "$PWD/$build_root/windows-x64/wineprefix")
fi
skips=()
for platform in "${skipped[@]}"; do
  skips+=(--skipped "$platform")
done
python3 tests/release/check_release.py --dist "$dist" --suffix .partial --version "$version" \
        --source . "${skips[@]}" "${hosts[@]}"

if ((run_tests)); then
  begin "run the Linux wheels' tools and libraries"
  linux_wheels=()
  for name in "${wheels[@]}"; do
    [[ "$name" == *-win32.whl || "$name" == *-win_amd64.whl ]] || linux_wheels+=("$dist/$name.partial")
  done
  bash tests/release/check_linux_wheels.sh "$zig_bin" "$build_root/linux-wheels-check" \
       "${linux_wheels[@]}"
fi
if ((run_tests)) && ((${#skipped[@]} == 0)); then
  begin "install the $(preset_wheel "$venv_wheel_preset") wheel into a fresh venv"
  bash tests/release/check_wheel.sh \
       "$dist/flatcsv-$version-py3-none-$(preset_wheel "$venv_wheel_preset").whl.partial" \
       "$version" "$build_root/wheel-check"
fi
if ((run_tests)); then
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
if ((${#skipped[@]})); then
  echo "release.sh: warning: skipped for want of the Zig compiler: ${skipped[*]}" >&2
fi
