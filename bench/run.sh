#!/usr/bin/env bash
# Benchmark: times `flatcsv sep` and flatsep against copying the same bytes (dd bs=1M and cat; a
# ReadFile/WriteFile copy for the 32-bit DLL under Wine; a small call's own file work), the tool's
# every option and encodings against its plain conversion, the conversion object fed from memory
# against the file conversion, flatcsv_convert on the library's threads and the line count against
# the tool's conversion, and `flatcsv sep` against GNU cut, mawk and gawk, on generated files,
# after checking that every tool writes the same bytes:
#
#   bash bench/run.sh [--size 300M] [--runs 5] [--fast-runs 15] [--keep-data]   # --help for all
#
# On Debian it installs the peers that are missing (mawk, gawk, GNU time for peak memory) unless
# FLATCSV_BENCH_NO_INSTALL=1; a peer that is still missing is named as skipped. Data goes to
# build/bench-data and the small files to /dev/shm, both removed at the end; the Wine rows run in
# the windows-x86 tree's own prefix, whose server is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(python3 mawk gawk time)
if [ "${FLATCSV_BENCH_NO_INSTALL:-0}" != 1 ] && command -v dpkg-query >/dev/null &&
   command -v apt-get >/dev/null; then
  missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "== installing ${missing[*]}"
    if ! { $sudo apt-get update -qq &&
           DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
             "${missing[@]}"; }; then
      echo "== could not install ${missing[*]}; going on without them"
    fi
  fi
fi

# What the runner uses: the release tree's tool, data generator and host program, and the
# windows-x86 tree's flatcsv.dll and host program for the Wine rows (left out, with a note, where
# mingw-w64 or Wine is missing). Each tree is configured here if it is not yet, and only these
# targets are built.
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build build/release --target flatcsv_tool flatcsv_bench_data flatcsv_bench_host >/dev/null
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  [ -f build/windows-x86/build.ninja ] || cmake --preset windows-x86 >/dev/null
  cmake --build build/windows-x86 --target flatcsv flatcsv_bench_host >/dev/null
fi
exec python3 bench/run.py "$@"
