#!/usr/bin/env bash
# Checks the release's Debian packages (libflatcsv1, libflatcsv-dev and flatcsv, VERSION, in DIST,
# each name ending in SUFFIX): lintian finds no error in any (its other tags are shown); their
# fields say what each holds and needs; unpacked into a scratch root with dpkg-deb -x, a C
# program builds against them through pkg-config (whose flatcsv.pc names the prefix /usr) and
# through find_package(flatcsv) and runs, the packaged tool converts the customers example as the
# release's own tests expect, and its bash completion completes the tool's commands and options.
# Usage: bash tests/release/check_deb.sh DIST VERSION WORK [SUFFIX]
set -euo pipefail
cd "$(dirname "$0")/../.."
(($# >= 3)) || { echo "usage: check_deb.sh DIST VERSION WORK [SUFFIX]" >&2; exit 2; }
dist="$1" version="$2" work=$(realpath -m "$3") suffix="${4:-}"
architecture=$(dpkg-architecture -qDEB_HOST_ARCH)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
packages=(libflatcsv1 libflatcsv-dev flatcsv)

wrong=()
fail() { wrong+=("$*"); }

rm -rf "$work"
mkdir -p "$work/debs" "$work/root"
for package in "${packages[@]}"; do
  deb="$work/debs/${package}_${version}_${architecture}.deb"
  cp "$dist/${package}_${version}_${architecture}.deb$suffix" "$deb"
  dpkg-deb -x "$deb" "$work/root"
done

# lintian as root warns that it runs as root; that line is not one of its findings.
if ! lintian --fail-on error --display-info "$work"/debs/*.deb \
       >"$work/lintian.txt" 2>&1; then
  fail "lintian found errors: $(grep -E '^E:' "$work/lintian.txt" | tr '\n' ' ')"
fi
grep -E '^[EWI]:' "$work/lintian.txt" | sed 's/^/lintian: /' || true

field() { dpkg-deb -f "$work/debs/${1}_${version}_${architecture}.deb" "$2"; }
[ "$(field libflatcsv-dev Depends)" = "libflatcsv1 (= $version)" ] ||
  fail "libflatcsv-dev depends on '$(field libflatcsv-dev Depends)', not libflatcsv1 (= $version)"
for package in libflatcsv1 flatcsv; do
  case "$(field "$package" Depends)" in
    *libc6*) ;;
    *) fail "$package does not depend on libc6: '$(field "$package" Depends)'" ;;
  esac
done
[ "$(field libflatcsv1 Multi-Arch)" = same ] || fail "libflatcsv1 is not Multi-Arch: same"
for package in "${packages[@]}"; do
  [ -f "$work/root/usr/share/doc/$package/copyright" ] || fail "$package has no copyright file"
done
[ "$(dpkg-deb --ctrl-tarfile "$work/debs/libflatcsv1_${version}_${architecture}.deb" |
     tar -xO ./shlibs)" = "libflatcsv 1 libflatcsv1 (>= $version)" ] ||
  fail "libflatcsv1's shlibs file does not give libflatcsv 1 libflatcsv1 (>= $version)"

lib="$work/root/usr/lib/$triplet"
[ "$(readlink "$lib/libflatcsv.so")" = libflatcsv.so.1 ] || fail "libflatcsv.so does not point to libflatcsv.so.1"
[ "$(readlink "$lib/libflatcsv.so.1")" = "libflatcsv.so.$version" ] ||
  fail "libflatcsv.so.1 does not point to libflatcsv.so.$version"

# A C program through pkg-config, which sees only the packaged flatcsv.pc. Installed, its folders
# are the system's own (prefix=/usr), which pkg-config leaves out of the flags; here it finds them
# under the scratch root as its system root.
pc() { PKG_CONFIG_LIBDIR="$lib/pkgconfig" pkg-config "$@" flatcsv; }
[ "$(pc --modversion)" = "$version" ] || fail "pkg-config gives the version '$(pc --modversion)'"
[ "$(pc --variable=prefix)" = /usr ] || fail "flatcsv.pc gives the prefix '$(pc --variable=prefix)', not /usr"
[ "$(pc --cflags --libs | xargs)" = -lflatcsv ] ||
  fail "pkg-config gives the flags '$(pc --cflags --libs)', not -lflatcsv alone"
# shellcheck disable=SC2046  # the flags are words
cc tests/dll/c_host.c $(PKG_CONFIG_SYSROOT_DIR="$work/root" pc --cflags --libs) -o "$work/pkg-config-host"
mkdir -p "$work/pkg-config-run"
LD_LIBRARY_PATH="$lib" "$work/pkg-config-host" "$work/pkg-config-run" lf ||
  fail "the C program built through pkg-config failed"

# The same program through find_package(flatcsv), which must find the packaged CMake files.
cmake -S tests/install -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$work/root/usr" \
      -DHOST_SOURCE="$PWD/tests/dll/c_host.c" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
found=$(sed -n 's/^flatcsv_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
[ "$found" = "$work/root/usr/lib/$triplet/cmake/flatcsv" ] || fail "find_package found flatcsv in '$found'"
cmake --build "$work/cmake" >/dev/null
mkdir -p "$work/cmake-run"
LD_LIBRARY_PATH="$lib" "$work/cmake/consumer" "$work/cmake-run" lf ||
  fail "the C program built through find_package failed"
readelf -d "$work/cmake/consumer" | grep -q 'NEEDED.*\[libflatcsv.so.1\]' ||
  fail "the program built through find_package does not need libflatcsv.so.1"

# The tool, on the customers example.
tool="$work/root/usr/bin/flatcsv"
[ "$("$tool" --version)" = "flatcsv $version" ] || fail "the packaged tool says '$("$tool" --version)'"
mkdir -p "$work/tool-run"
"$tool" csv examples/customers.dat CUSTOMERS.CSV "$work/tool-run" examples/customers.layout
for file in CUSTOMERS.CSV schema.ini; do
  cmp -s "$work/tool-run/$file" "tests/bindings/expected/$file" || fail "the tool's $file differs"
done

# The bash completion that the flatcsv package installs, with the packaged tool.
completion="$work/root/usr/share/bash-completion/completions/flatcsv"
completed() {
  # shellcheck disable=SC1090  # the packaged file
  PATH="$work/root/usr/bin:$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _flatcsv; echo "${COMPREPLY[*]}"' - "$completion" "$@"
}
if [ ! -f "$completion" ]; then
  fail "the flatcsv package has no bash completion"
else
  [ "$(completed flatcsv c)" = "csv check" ] || fail "completion of 'flatcsv c' gave '$(completed flatcsv c)'"
  [ "$(completed flatcsv sep --tr)" = "--trim" ] ||
    fail "completion of 'flatcsv sep --tr' gave '$(completed flatcsv sep --tr)'"
  [ "$(completed flatcsv csv --encoding cp85)" = "cp850" ] ||
    fail "completion of 'flatcsv csv --encoding cp85' gave '$(completed flatcsv csv --encoding cp85)'"
fi

if ((${#wrong[@]})); then
  printf 'check_deb.sh: %s\n' "${wrong[@]}" >&2
  exit 1
fi
echo "== .debs: lintian finds no error; a C program built through pkg-config and find_package" \
     "against the unpacked packages runs, and so do the tool and its bash completion"
