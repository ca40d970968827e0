#!/usr/bin/env bash
# Runs what each Linux wheel ships on the machine it is made for, as far as this x86-64 Debian
# machine can: the aarch64 binaries under qemu-aarch64 (Debian's qemu-user; the glibc ones with
# Debian's aarch64 glibc, libc6-arm64-cross, the musl ones with Debian's musl:arm64 loader), the
# musl binaries with Debian's musl loader (package musl). Each wheel's tool runs a table of
# conversions (the examples in each encoding, the tool's options, a check, standard input and
# output, a usage error, and a file large enough for the tool's threads) and must give the bytes,
# the standard output and error and the exit status that the x86-64 manylinux wheel's tool gives
# here natively, which in turn gives the expected files of the customers example; each wheel's
# library runs the C host tests/dll/c_host.c, built by Zig for the wheel's machine against it.
# Usage: bash tests/release/check_linux_wheels.sh ZIG_BIN WORK WHEEL...
#   ZIG_BIN  the folder of the Zig compiler wrappers (scripts/install-zig.sh prints it)
set -euo pipefail
cd "$(dirname "$0")/../.."
(($# >= 2)) || { echo "usage: check_linux_wheels.sh ZIG_BIN WORK WHEEL..." >&2; exit 2; }
zig_bin=$(realpath "$1") work=$(realpath -m "$2")
shift 2
(($#)) || { echo "check_linux_wheels.sh: no Linux wheel to run"; exit 0; }
source_dir="$PWD"

wrong=()
fail() { wrong+=("$*"); }

rm -rf "$work"
mkdir -p "$work/data"
# The large file: 80000 records of 150 bytes (12 MB, above the 8 MiB from which the tool converts
# on threads), with separators and quotes in the fields that --quote must quote.
python3 - "$work/data/large.dat" <<'EOF'
import sys
with open(sys.argv[1], "w", newline="\n") as out:
    for i in range(80000):
        name = ("O'BRIEN, \"KATE\"" if i % 7 == 0 else "MARTIN ELISE").ljust(40)
        out.write(f"{i:010d}{name}{'LYON;' + str(i % 97):<30}{i * 37 % 100000:>10}".ljust(150) + "\n")
EOF
printf 'ID;0;10\nNAME;10;40\nCITY;50;30\nAMOUNT;80;10\nREST;90;60\n' >"$work/data/large.layout"
examples="$source_dir/examples"

# The conversions: a name, then the tool's arguments; OUT is the case's own output folder. Each
# case's standard output, standard error, exit status and every file it writes are compared.
cases=(
  "csv|csv $examples/customers.dat CUSTOMERS.CSV OUT $examples/customers.layout"
  "sep-options|sep --header --trim --quote --crlf --number $examples/customers.dat OUT/out.csv , $examples/customers.layout"
  "cp850|sep --encoding cp850 --header --trim $examples/clients_cp850.dat OUT/out.csv ; $examples/clients_cp850.layout"
  "cp037-records|sep --encoding cp037 --record-length 50 --trim $examples/accounts_cp037.dat - ; $examples/accounts_cp037.layout"
  "check|check $examples/customers_trap.layout $examples/customers.dat"
  "usage|sep --no-such-option"
  "missing-data|csv $examples/missing.dat OUT.CSV OUT $examples/customers.layout"
  "large|sep --trim --quote $work/data/large.dat OUT/out.csv , $work/data/large.layout"
  "large-plain|sep $work/data/large.dat OUT/out.txt | $work/data/large.layout"
  "stdin|sep - - | $work/data/large.layout"
)

# The command that runs a binary of the wheel's machine here.
runner() {
  case "$1" in
    *manylinux*aarch64*) echo "qemu-aarch64 -L /usr/aarch64-linux-gnu" ;;
    *aarch64*) echo "qemu-aarch64" ;;
    *) echo "" ;;
  esac
}
# Zig's name of the wheel's target.
zig_target() {
  case "$1" in
    *manylinux_2_17_x86_64*) echo x86_64-linux-gnu.2.17 ;;
    *manylinux_2_17_aarch64*) echo aarch64-linux-gnu.2.17 ;;
    *musllinux_1_2_x86_64*) echo x86_64-linux-musl ;;
    *musllinux_1_2_aarch64*) echo aarch64-linux-musl ;;
  esac
}

# Runs the cases with the tool of the wheel unpacked in FOLDER into FOLDER/cases/.
run_cases() {
  local folder="$1" run="$2" entry name arguments out status
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    arguments=${entry#*|}
    out="$folder/cases/$name"
    mkdir -p "$out/OUT"
    status=0
    # shellcheck disable=SC2086  # the runner and the arguments are words
    (cd "$out" && if [ "$name" = stdin ]; then
                    $run "$folder/flatcsv/bin/flatcsv" $arguments <"$work/data/large.dat"
                  else
                    $run "$folder/flatcsv/bin/flatcsv" $arguments
                  fi >stdout 2>stderr) || status=$?
    echo "$status" >"$out/status"
  done
}

reference=""
for wheel in "$@"; do
  name=$(basename "$wheel")
  name="${name%%.whl*}.whl"
  folder="$work/${name%.whl}"
  mkdir -p "$folder"
  python3 -m zipfile -e "$wheel" "$folder"
  chmod 0755 "$folder/flatcsv/bin/flatcsv"
  run=$(runner "$name")
  target=$(zig_target "$name")
  [ -n "$target" ] || { fail "$name: no machine is known for its tag"; continue; }
  run_cases "$folder" "$run"
  [ -n "$reference" ] || [[ "$name" != *manylinux_2_17_x86_64* ]] || reference="$folder"

  # The library, from a C host of the wheel's machine linked against it.
  mkdir -p "$folder/host/run"
  # (Zig's own C start files warn as it builds them for a target the first time: the build's
  # output is shown only when it fails.)
  if ! "$zig_bin/zig-cc" -target "$target" -O2 -I "$source_dir/include" \
         "$source_dir/tests/dll/c_host.c" "$folder/flatcsv/libflatcsv.so.1" -o "$folder/host/c_host" \
         >"$folder/host/build.txt" 2>&1; then
    fail "$name: the C host does not build against the wheel's library: $(cat "$folder/host/build.txt")"
    continue
  fi
  # shellcheck disable=SC2086  # the runner is words
  if ! LD_LIBRARY_PATH="$folder/flatcsv" $run "$folder/host/c_host" "$folder/host/run" lf \
         >"$folder/host/out.txt" 2>&1; then
    fail "$name: the C host failed against the wheel's library: $(cat "$folder/host/out.txt")"
  fi
done

if [ -z "$reference" ]; then
  fail "the x86-64 manylinux wheel, whose tool gives the reference bytes, is not among the wheels"
else
  for file in CUSTOMERS.CSV schema.ini; do
    cmp -s "$reference/cases/csv/OUT/$file" "tests/bindings/expected/$file" ||
      fail "$(basename "$reference"): the csv case's $file differs from tests/bindings/expected"
  done
  grep -qx 1 "$reference/cases/check/status" || fail "the check of the trap layout did not exit with 1"
  grep -qx 2 "$reference/cases/usage/status" || fail "the usage error did not exit with 2"
  # A missing file is a failure to open it, with the system's cause (a stat that fails without
  # its errno would take it for a file of the same identity as the output).
  grep -qx 1 "$reference/cases/missing-data/status" &&
    grep -q "cannot open data file '.*missing.dat': No such file or directory" \
         "$reference/cases/missing-data/stderr" ||
    fail "a missing data file gave: $(cat "$reference/cases/missing-data/stderr")"
  for wheel in "$@"; do
    name=$(basename "$wheel")
    folder="$work/${name%%.whl*}"
    [ "$folder" != "$reference" ] || continue
    if ! diff -r "$reference/cases" "$folder/cases" >"$folder/cases.diff"; then
      fail "$(basename "$folder"): the tool's results differ from the x86-64 manylinux tool's:" \
           "$(head -c 2000 "$folder/cases.diff")"
    fi
  done
fi

if ((${#wrong[@]})); then
  printf 'check_linux_wheels.sh: %s\n' "${wrong[@]}" >&2
  exit 1
fi
echo "== Linux wheels: $(for wheel in "$@"; do basename "${wheel%%.whl*}"; done | tr '\n' ' ')-" \
     "each tool gives the x86-64 bytes on ${#cases[@]} conversions, and each library runs the C host"
