#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds every tree and runs every test suite: the
# native library, and flatcsv.dll for 32-bit and 64-bit Windows with its tests under Wine.
# Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages that the build and the tests need: the Windows trees need mingw-w64 and Wine
# (with i386 packages), the fuzz targets clang and its runtime, the tool's end-to-end tests
# Python and sqlite3 (which reads back its CSV output).
packages=(cmake ninja-build g++ libgtest-dev binutils pkgconf clang libclang-rt-14-dev
          g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 python3 sqlite3)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Each Windows tree runs its tests in a Wine prefix of its own; stop that prefix's server, and
# with it every Wine process, when the tree's tests are done or the script stops early.
wine_trees=()
stop_wine() {
  local tree
  for tree in "${wine_trees[@]}"; do
    [ -d "$tree/wineprefix" ] || continue
    WINEPREFIX="$PWD/$tree/wineprefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$PWD/$tree/wineprefix" wineserver -w 2>/dev/null || true
  done
}
trap stop_wine EXIT

# The sanitizers of GCC 12 and clang 14 cannot place their shadow memory when the kernel
# randomises more than 28 bits of addresses (the default of Linux 6.5 and later); such runs then
# go without address randomisation.
sanitized=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
  sanitized=(setarch "$(uname -m)" -R)
fi

# dev and release: the whole suite; windows-x86 and windows-x64: flatcsv.dll and the suite under
# Wine; asan: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer; tsan: the
# concurrency tests under ThreadSanitizer; fuzz: each fuzz target for a bounded time
# (FLATCSV_FUZZ_SECONDS, 30 by default), all at once.
for preset in dev release windows-x86 windows-x64 asan tsan fuzz; do
  echo "== $preset: configure, build, test"
  if [[ $preset == windows-* ]]; then wine_trees+=("build/$preset"); fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  case "$preset" in
    asan | tsan | fuzz) "${sanitized[@]}" ctest --preset "$preset" ;;
    *) ctest --preset "$preset" ;;
  esac
  stop_wine
done
echo "== all tests passed"
