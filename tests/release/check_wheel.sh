#!/usr/bin/env bash
# Installs the release's Linux wheel into a fresh venv of Debian's own Python (python3-venv),
# from the file alone (pip install --no-index), and checks it there: the command flatcsv gives its
# version, converts the customers example, passes its arguments, standard streams and exit status
# through; the binding's suite passes against the installed package; pip uninstall leaves the
# venv as it was before the install, file for file.
# Usage: bash tests/release/check_wheel.sh WHEEL VERSION WORK
set -euo pipefail
cd "$(dirname "$0")/../.."
(($# == 3)) || { echo "usage: check_wheel.sh WHEEL VERSION WORK" >&2; exit 2; }
wheel=$(realpath "$1") version="$2" work=$(realpath -m "$3")
# Debian's python3, whatever else comes first on the PATH.
python=/usr/bin/python3
source_dir="$PWD"

wrong=()
fail() { wrong+=("$*"); }

rm -rf "$work"
mkdir -p "$work/run"
"$python" -m venv "$work/venv"
venv="$work/venv"
listing() { (cd "$venv" && find . -mindepth 1 | LC_ALL=C sort); }
listing >"$work/before.txt"

# pip takes a wheel by its own name alone: the release's unfinished file is copied to it.
name=$(basename "$wheel")
name="${name%%.whl*}.whl"
cp "$wheel" "$work/$name"
pip=("$venv/bin/python" -m pip --disable-pip-version-check --no-input --no-cache-dir)
"${pip[@]}" install --no-index "$work/$name" >"$work/install.txt"
command="$venv/bin/flatcsv"
[ -x "$command" ] || fail "the wheel installed no command flatcsv"

# The run is from a folder of its own, so that nothing of the sources is imported by accident.
cd "$work/run"
[ "$("$command" --version)" = "flatcsv $version" ] || fail "flatcsv --version says '$("$command" --version)'"
"$command" csv "$source_dir/examples/customers.dat" CUSTOMERS.CSV . \
           "$source_dir/examples/customers.layout"
for file in CUSTOMERS.CSV schema.ini; do
  cmp -s "$file" "$source_dir/tests/bindings/expected/$file" || fail "the command's $file differs"
done
# Standard input to standard output, through a pipe.
piped=$(printf '001SMITH\n002JONES\n' | "$command" sep - - '|' <(printf 'CODE;0;3\nNAME;3;5\n'))
[ "$piped" = $'001|SMITH\n002|JONES' ] || fail "the command through pipes gave '$piped'"
# A failed conversion: status 1 and the cause on standard error; a usage error: status 2.
status=0
"$command" csv missing.dat OUT.CSV . "$source_dir/examples/customers.layout" 2>"$work/err.txt" || status=$?
((status == 1)) || fail "a missing data file gave the status $status, not 1"
grep -q "cannot open data file 'missing.dat'" "$work/err.txt" ||
  fail "a missing data file gave the message '$(cat "$work/err.txt")'"
status=0
"$command" sep --no-such-option 2>/dev/null || status=$?
((status == 2)) || fail "an unknown option gave the status $status, not 2"

# The binding's suite, against the installed package and its library.
if ! FLATCSV_TEST_INSTALLED=1 PYTHONDONTWRITEBYTECODE=1 "$venv/bin/python" -m unittest discover \
       -s "$source_dir/bindings/python/tests" -v >"$work/suite.txt" 2>&1; then
  cat "$work/suite.txt" >&2
  fail "the binding's suite failed against the installed package"
fi
grep -q '^test_the_package_is_the_binding_with_its_library .* ok$' "$work/suite.txt" ||
  fail "the suite did not test the installed package"
echo "python suite against the installed package: $(grep -E '^(Ran|OK|FAILED)' "$work/suite.txt" | tr '\n' ' ')"

cd "$source_dir"
"${pip[@]}" uninstall --yes flatcsv >"$work/uninstall.txt"
listing >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" >"$work/left.txt"; then
  fail "pip uninstall left the venv other than it was: $(tr '\n' ' ' <"$work/left.txt")"
fi

if ((${#wrong[@]})); then
  printf 'check_wheel.sh: %s\n' "${wrong[@]}" >&2
  exit 1
fi
echo "== $name: installed into a fresh venv, its command and the binding's suite" \
     "pass there, and pip uninstall leaves nothing behind"
