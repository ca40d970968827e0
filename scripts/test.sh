#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds every tree and runs every test suite: the
# native library, and flatcsv.dll for 32-bit and 64-bit Windows with its tests under Wine.
# Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages that the build and the tests need; the Windows trees need i386 packages too.
packages=(cmake ninja-build g++ libgtest-dev binutils pkgconf
          g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64)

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

for preset in dev release windows-x86 windows-x64; do
  echo "== $preset: configure, build, test"
  if [[ $preset == windows-* ]]; then wine_trees+=("build/$preset"); fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
  stop_wine
done
echo "== all tests passed"
