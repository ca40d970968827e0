#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds every tree and runs every test suite.
# Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages that the build and the tests need; clang and its runtime build the fuzz targets.
packages=(cmake ninja-build g++ libgtest-dev binutils clang libclang-rt-14-dev)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The sanitizers of GCC 12 and clang 14 cannot place their shadow memory when the kernel
# randomises more than 28 bits of addresses (the default of Linux 6.5 and later); such runs then
# go without address randomisation.
sanitized=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
  sanitized=(setarch "$(uname -m)" -R)
fi

# dev and release: the whole suite; asan: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer; tsan: the concurrency tests under ThreadSanitizer; fuzz: each fuzz
# target for a bounded time (FLATCSV_FUZZ_SECONDS, 30 by default), all three at once.
for preset in dev release asan tsan fuzz; do
  echo "== $preset: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  case "$preset" in
    dev | release) ctest --preset "$preset" ;;
    *) "${sanitized[@]}" ctest --preset "$preset" ;;
  esac
done
echo "== all tests passed"
