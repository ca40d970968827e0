#!/usr/bin/env bash
# A release that fails stops with a non-zero status, names the step that failed, and leaves no
# archive under its final name, not even one of an earlier release: here the first configure
# fails (the build root is a file), with an earlier release's archives in the output folder.
# Usage: bash tests/release/check_failure.sh [WORK]   (default build/release-failure)
set -euo pipefail
cd "$(dirname "$0")/../.."
work="${1:-build/release-failure}"
rm -rf "$work"
mkdir -p "$work/dist"
touch "$work/not-a-folder" "$work/dist/flatcsv-0.9.0-windows-x86.zip" "$work/dist/SHA256SUMS" \
      "$work/dist/flatcsv-1.1.0-linux-x86_64.tar.gz.partial" \
      "$work/dist/flatcsv-0.9.0-py3-none-win32.whl" "$work/dist/libflatcsv1_0.9.0_amd64.deb" \
      "$work/dist/flatcsv_0.9.0_amd64.deb"

status=0
bash scripts/release.sh --build-root "$work/not-a-folder" --dist "$work/dist" --no-test \
     >"$work/out" 2>"$work/err" || status=$?
wrong=()
((status != 0)) || wrong+=("the release exited with 0")
grep -q "the step 'windows-x86: configure' failed" "$work/err" || wrong+=("no failed step named")
left=$(ls "$work/dist")
[ -z "$left" ] || wrong+=("files left in the output folder: $left")
if ((${#wrong[@]})); then
  printf 'check_failure.sh: %s\n' "${wrong[@]}" >&2
  cat "$work/err" >&2
  exit 1
fi
rm -rf "$work"
echo "== release failure: status $status, the step named, no archive left"
