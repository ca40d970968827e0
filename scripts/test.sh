#!/usr/bin/env bash
# Installs what is missing on a Debian machine (scripts/bootstrap-debian.sh), builds every tree and
# runs every test suite: the native library, and flatcsv.dll (and the 32-bit flatcsv_stdcall.dll)
# for 32-bit and 64-bit Windows with their tests under Wine; then the release: its source release,
# archives, wheels and .debs in dist/, their listings, the Linux binaries against their tags, the
# MSVC-ABI hosts, the Linux wheels run under qemu and musl's loader, the x86-64 Linux wheel in a
# fresh venv, the .debs under lintian and built against, a second build from the source release
# that must give the same bytes, a release that fails and one without the Zig compiler.
# Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The Debian packages that the builds and the tests need, where they are missing.
bash scripts/bootstrap-debian.sh

# The sanitizers of GCC 12 and clang 14 cannot place their shadow memory when the kernel
# randomises more than 28 bits of addresses (the default of Linux 6.5 and later); such runs then
# go without address randomisation.
sanitized=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
  sanitized=(setarch "$(uname -m)" -R)
fi

# dev: the whole suite; asan: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer;
# tsan: the concurrency tests under ThreadSanitizer; fuzz: each fuzz target for a bounded time
# (FLATCSV_FUZZ_SECONDS, 30 by default), all at once.
run_preset() {
  local preset="$1"
  echo "== $preset: configure, build, test"
  cmake --preset "$preset" "${@:2}" >/dev/null
  cmake --build --preset "$preset"
  case "$preset" in
    asan | tsan | fuzz) "${sanitized[@]}" ctest --preset "$preset" ;;
    *) ctest --preset "$preset" ;;
  esac
}

# The native trees test every binding: a toolchain that is missing there is an error, not a skip.
run_preset dev -DFLATCSV_REQUIRE_BINDING_TOOLCHAINS=ON
# release, windows-x86 and windows-x64 (flatcsv.dll and the suite under Wine): the release
# script builds and tests them, builds the tarball's, the .debs' and the Linux wheels' trees
# (every wheel: a missing Zig compiler fails the run here), packs dist/ and checks what it
# packed; then the release is built again from its source release, elsewhere and without git,
# and must give the same bytes; a release that fails must say where and leave no file, and one
# without the Zig compiler must name the wheels that it skips. Each Windows tree runs its tests
# in a Wine prefix of its own, whose server a CTest fixture starts and stops, and the release
# script stops them again however it ends.
cmake --preset release -DFLATCSV_REQUIRE_BINDING_TOOLCHAINS=ON >/dev/null
bash scripts/release.sh --all-wheels
bash tests/release/check_reproducible.sh
bash tests/release/check_failure.sh
for preset in asan tsan fuzz; do
  run_preset "$preset"
done
echo "== all tests passed"
