#!/usr/bin/env bash
# Benchmark: times `flatcsv sep` against cat, GNU cut, mawk and gawk on generated files, after
# checking that every tool writes the same bytes. Run it after the release build:
#
#   cmake --preset release && cmake --build --preset release
#   bash bench/run.sh [--size 300M] [--runs 5] [--tool build/release/cli/flatcsv] [--keep-data]
#
# On Debian it installs the peers that are missing (mawk, gawk, GNU time for peak memory) unless
# FLATCSV_BENCH_NO_INSTALL=1; a peer that is still missing is named as skipped. Data goes to
# build/bench-data, which is removed at the end. See bench/run.py --help for every option.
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

if [ ! -f build/release/build.ninja ]; then
  echo "build/release is not configured: run cmake --preset release && cmake --build --preset release" >&2
  exit 1
fi
cmake --build build/release --target flatcsv_bench_data >/dev/null
exec python3 bench/run.py "$@"
