#!/usr/bin/env python3
"""Times flatsep against copying the same files, and `flatcsv sep` against the usual tools.

Called by bench/run.sh, which installs the peers and builds what it needs first. For every data
set: generate the data and its layout, run every tool once and check that its output is byte for
byte the output of flatcsv (and that the line count counts the records), then run them in
interleaved rounds (each round in a different order): cat, dd bs=1M, flatcsv sep (plain and with
every option), the same conversion through flatcsv_convert with threads=0 in the benchmark's host
program and `flatcsv check --count` --fast-runs times, the other converters --runs times; and
print the medians, and how far each row's slowest run lies from its median with how busy the rest
of the machine was meanwhile. For the wide and narrow sets, the host program then times the
conversion object fed the data from memory against flatsep of the file, and the 32-bit
flatcsv.dll under Wine against a ReadFile/WriteFile copy of the same file in the same process, in
blocks of 2 MiB. A table shows flatcsv's peak memory for several file sizes and for a file whose
first line is 100 MB long; then one call on a 2-line file on a memory file system is timed against
the same process doing that call's file work itself, natively and under Wine. The encoding rows
time `flatcsv sep --encoding cp1252` and `--encoding utf-8 --chars` against the same conversion
without them, on wide records with accents. The copybook row times `flatcsv sep --copybook` on
100-byte EBCDIC records of 12 fields (5 packed decimal, 2 binary) against the same bytes with a
layout file of the same columns, and its peak memory at two sizes. The last table holds every
ratio that the goals are set for, side by side.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SEPARATOR = ","
# flatcsv sep with every option that shapes its output, timed beside the plain conversion.
OPTIONS = "flatcsv sep --header --trim --quote --number"
LIBRARY = "flatcsv_convert threads=0 (host)"
COUNT = "flatcsv check --count"
MB = 1_000_000
MIB = 1 << 20

# name -> (generator kind, CR LF line ends)
DATA_SETS = {
    "wide": ("wide", False),
    "narrow": ("narrow", False),
    "wide-crlf": ("wide", True),
    "narrow-crlf": ("narrow", True),
}


def positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text} is not a count of at least 1")
    return value


def parse_size(text):
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    suffix = text[-1:].upper()
    if suffix in scale:
        return int(text[:-1]) * scale[suffix]
    return int(text)


def read_layout(path):
    """The benchmark's own layouts: NAME;START;WIDTH per line, ascending, no overlaps."""
    columns = []
    with open(path, encoding="ascii") as layout:
        for line in layout:
            name, start, width = line.rstrip("\r\n").split(";")
            columns.append((name, int(start), int(width)))
    for (_, start, width), (_, next_start, _) in zip(columns, columns[1:]):
        assert start + width <= next_start, "peers need ascending, non-overlapping columns"
    return columns


class Peer:
    """One tool: how to run it on a data set, writing to `out`.

    kind: "copy" for the floors, which copy the data unchanged (their output is not compared);
    "self" for flatcsv; "peer" for the tools that convert as flatcsv does; "options" for flatcsv
    with every option of sep, whose output differs (not compared); "library" for the same
    conversion through flatcsv_convert on the library's threads, in the benchmark's host program
    (compared); "count" for the tool's line count (its count is checked).
    """

    def __init__(self, name, kind, command, stdout_to_file):
        self.name = name
        self.kind = kind
        self.command = command  # function(data, layout, columns, out) -> argv
        self.stdout_to_file = stdout_to_file


def peers(tool, host):
    def cut_ranges(columns):
        return ",".join(f"{start + 1}-{start + width}" for _, start, width in columns)

    def mawk_program(columns):
        fields = f' "{SEPARATOR}" '.join(f"substr($0,{start + 1},{width})"
                                         for _, start, width in columns)
        return "{print " + fields + "}"

    def gawk_program(columns):
        widths, at = [], 0
        for _, start, width in columns:
            widths.append(f"{start - at}:{width}" if start > at else str(width))
            at = start + width
        fields = ",".join(f"${i + 1}" for i in range(len(columns)))
        return (f'BEGIN {{ FIELDWIDTHS = "{" ".join(widths)}"; OFS = "{SEPARATOR}" }} '
                f"{{ print {fields} }}")

    return [
        # The floor: GNU cat copies inside the kernel (copy_file_range) where it can.
        Peer("cat", "copy", lambda d, l, c, o: ["cat", d], True),
        # The goals' floor: the same bytes read into user memory and written back, in blocks of
        # 1 MiB; what any converter that reads and writes must at least pay.
        Peer("dd bs=1M", "copy",
             lambda d, l, c, o: ["dd", f"if={d}", f"of={o}", "bs=1M", "status=none"], False),
        Peer("flatcsv sep", "self", lambda d, l, c, o: [tool, "sep", d, o, SEPARATOR, l], False),
        Peer(OPTIONS, "options",
             lambda d, l, c, o: [tool, "sep", *OPTIONS.split()[2:], d, o, SEPARATOR, l], False),
        # The library's threads as a host gets them: one flatcsv_convert call with threads=0,
        # the host program started as the tool is.
        Peer(LIBRARY, "library",
             lambda d, l, c, o: [host, "convert", d, o, SEPARATOR, l, "threads=0"], False),
        # The lines counted without converting them (the count that gives a piece's first-line).
        Peer(COUNT, "count", lambda d, l, c, o: [tool, "check", "--count", l, d], True),
        Peer("cut", "peer", lambda d, l, c, o: ["cut", "-b", cut_ranges(c),
                                                f"--output-delimiter={SEPARATOR}", d], True),
        Peer("mawk", "peer", lambda d, l, c, o: ["mawk", mawk_program(c), d], True),
        Peer("gawk", "peer", lambda d, l, c, o: ["gawk", gawk_program(c), d], True),
    ]


def missing_reason(peer, tool):
    """Why a peer cannot run here, or None."""
    program = peer.command("", "", [], "")[0]
    if peer.name.startswith("flatcsv sep") or peer.kind in ("library", "count"):
        return None if os.access(program, os.X_OK) else f"{program} not found"
    if shutil.which(program) is None:
        return "not installed"
    if peer.name == "cut":
        version = subprocess.run(["cut", "--version"], capture_output=True, text=True).stdout
        if "GNU" not in version:
            return "not GNU cut (no --output-delimiter)"
    return None


TIME = "/usr/bin/time"  # GNU time, for peak memory
CLOCK_TICKS = os.sysconf("SC_CLK_TCK") if hasattr(os, "sysconf") else 100


def machine_busy_seconds():
    """The CPU seconds that the whole machine has been busy since it started (Linux's /proc/stat:
    user, nice, system, irq, softirq and steal of all CPUs), or None elsewhere."""
    try:
        with open("/proc/stat", encoding="ascii") as stat:
            fields = [int(v) for v in stat.readline().split()[1:9]]
    except (OSError, ValueError):
        return None
    user, nice, system, _, _, irq, softirq, steal = fields
    return (user + nice + system + irq + softirq + steal) / CLOCK_TICKS


class Timing:
    """One run: its seconds, its peak KiB (or None), and how many CPUs the rest of the machine
    kept busy meanwhile on average (the machine's busy time less the run's own CPU time, over its
    wall time; None where the system does not tell), which says whether a slow run met a busy
    machine."""

    def __init__(self, seconds, peak, others):
        self.seconds, self.peak, self.others = seconds, peak, others


def run_once(argv, out, stdout_to_file, measure_memory=False):
    """Runs argv with out removed beforehand (outside the timing); returns a Timing.

    Peak memory is measured through GNU time: a child started straight from this process would
    count this process's pages too, since Linux keeps the peak of the memory that a process had
    before exec.
    """
    if os.path.exists(out):
        os.unlink(out)
    env = dict(os.environ, LC_ALL="C")
    actions = [(os.POSIX_SPAWN_OPEN, 1, out if stdout_to_file else os.devnull,
                os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    report = out + ".rss"
    if measure_memory and os.access(TIME, os.X_OK):
        argv = [TIME, "-f", "%M", "-o", report] + argv
    else:
        measure_memory = False
    program = shutil.which(argv[0]) or argv[0]
    busy_before = machine_busy_seconds()
    start = time.perf_counter()
    pid = os.posix_spawn(program, argv, env, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    busy_after = machine_busy_seconds()
    others = None
    if busy_before is not None and busy_after is not None and seconds > 0:
        others = max(0.0, busy_after - busy_before - usage.ru_utime - usage.ru_stime) / seconds
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{' '.join(argv)} exited with {code}")
    peak = None
    if measure_memory:
        with open(report, encoding="ascii") as file:
            peak = int(file.read().split()[-1])
        os.unlink(report)
    return Timing(seconds, peak, others)


def digest(path):
    hasher = hashlib.sha256()
    with open(path, "rb") as file:
        while chunk := file.read(1 << 20):
            hasher.update(chunk)
    return hasher.hexdigest()


def generate(generator, folder, kind, size, crlf, name, long_line=None, accents=None):
    data = os.path.join(folder, name + ".dat")
    layout = os.path.join(folder, name + ".layout")
    argv = [generator, "--kind", kind, "--size", str(size), "--data", data, "--layout", layout]
    if crlf:
        argv.append("--crlf")
    if long_line is not None:
        argv += ["--long-line", str(long_line)]
    if accents is not None:
        argv += ["--accents", accents]
    subprocess.run(argv, check=True)
    return data, layout


def remove_generated(folder):
    """Removes what this runner writes into the data folder, then the folder if it is empty."""
    for name in os.listdir(folder):
        if name.endswith((".dat", ".layout", ".cpy", ".out", ".rss")):
            os.unlink(os.path.join(folder, name))
    try:
        os.rmdir(folder)
    except OSError:
        pass


def format_table(header, rows):
    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]
    lines = ["| " + " | ".join(str(h).ljust(w) for h, w in zip(header, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    for row in rows:
        cells = [str(c).ljust(w) if i == 0 else str(c).rjust(w)
                 for i, (c, w) in enumerate(zip(row, widths))]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def benchmark_set(args, set_name, available, reference_outputs):
    kind, crlf = DATA_SETS[set_name]
    data, layout = generate(args.generator, args.data_dir, kind, args.size, crlf, set_name)
    columns = read_layout(layout)
    size = os.path.getsize(data)
    records = size // ((150 if kind == "wide" else 20) + (2 if crlf else 1))
    print(f"\n## {set_name}: {size / MB:.0f} MB, {records} records of "
          f"{150 if kind == 'wide' else 20} bytes, {len(columns)} columns, "
          f"{'CR LF' if crlf else 'LF'} line ends", flush=True)

    outputs = {p.name: os.path.join(args.data_dir, f"{set_name}.{p.name.split()[0]}{p.kind}.out")
               for p in available}

    def argv_of(peer):
        return peer.command(data, layout, columns, outputs[peer.name])

    # First runs: every peer must produce exactly what flatcsv produces (the floors copy their
    # input and are not compared). These runs also bring the data into the page cache and give
    # each tool's peak memory.
    flat = next(p for p in available if p.name == "flatcsv sep")
    peaks = {}
    peaks[flat.name] = run_once(argv_of(flat), outputs[flat.name], flat.stdout_to_file,
                                True).peak
    expected = digest(outputs[flat.name])
    # The CR LF file holds the records of the LF file of the same size: same output.
    twin = set_name.removesuffix("-crlf")
    if twin != set_name and twin in reference_outputs:
        same = reference_outputs[twin] == expected
        print(f"flatcsv output equals its output for {twin}: {'yes' if same else 'NO'}")
        if not same:
            raise SystemExit("flatcsv converts the CR LF file differently from the LF file")
    reference_outputs[set_name] = expected
    timed = [flat]
    for peer in available:
        if peer is flat:
            continue
        peaks[peer.name] = run_once(argv_of(peer), outputs[peer.name], peer.stdout_to_file,
                                    True).peak
        if peer.kind == "count":
            with open(outputs[peer.name], encoding="ascii") as report:
                said = dict(line.split(" ", 1) for line in report.read().splitlines())
            right = said.get("lines", "").strip() == str(records)
            print(f"{peer.name} counts the {records} records: {'yes' if right else 'NO'}")
            if not right:
                raise SystemExit(f"{peer.name} printed {said}")
        if peer.kind in ("peer", "library"):
            same = digest(outputs[peer.name]) == expected
            print(f"{peer.name} output is byte for byte flatcsv's: {'yes' if same else 'NO'}")
            if not same:
                print(f"  left out of the timing; compare {outputs[peer.name]} with "
                      f"{outputs[flat.name]}")
                continue
        timed.append(peer)

    # The floors and flatcsv (plain and with every option) take a fraction of a second and give
    # the goals' ratios, which a median of a few runs leaves at the mercy of the machine's noise:
    # they run in every round, the peers in the first --runs of them only.
    times = {p.name: [] for p in timed}
    others = {p.name: [] for p in timed}
    for round_number in range(max(args.runs, args.fast_runs)):
        in_round = [p for p in timed if p.kind != "peer" or round_number < args.runs]
        shift = round_number % len(in_round)
        for peer in in_round[shift:] + in_round[:shift]:
            timing = run_once(argv_of(peer), outputs[peer.name], peer.stdout_to_file)
            times[peer.name].append(timing.seconds)
            others[peer.name].append(timing.others)
            # Removed at once: a deleted file's dirty pages are dropped, where outputs left
            # behind would add up to gigabytes that the system starts writing back to disk
            # in the middle of later runs.
            os.unlink(outputs[peer.name])
    for path in outputs.values():
        if os.path.exists(path):
            os.unlink(path)
    wine = None
    if args.wine and not crlf:
        wine = args.wine.time(["copy", str(args.wine_runs), args.wine.path(data),
                               args.wine.path(layout),
                               args.wine.path(os.path.join(args.data_dir, set_name + ".wine")),
                               SEPARATOR])
    stream = None
    if not crlf and os.access(args.host, os.X_OK):
        stream = parse_host_output(subprocess.run(
            [args.host, "stream", str(args.fast_runs), data, layout,
             os.path.join(args.data_dir, set_name + ".host"), SEPARATOR],
            check=True, capture_output=True, text=True).stdout)
    if not args.keep_data:
        os.unlink(data)

    median = {name: statistics.median(t) for name, t in times.items()}
    # Against the peers, every tool is measured in the rounds that the peers ran in, which the
    # later rounds, quieter without them, might otherwise favour.
    alongside = {name: statistics.median(t[:args.runs]) for name, t in times.items()}
    peer_names = [p.name for p in timed if p.kind == "peer"]
    fastest_peer = min(peer_names, key=median.get) if peer_names else None
    rows = []
    for peer in sorted(timed, key=available.index):
        m = median[peer.name]
        rows.append([
            peer.name,
            f"{m:.3f}",
            f"{min(times[peer.name]):.3f}-{max(times[peer.name]):.3f}",
            f"{size / MB / m:.0f}",
            f"{m / median['dd bs=1M']:.2f}" if "dd bs=1M" in median else "-",
            f"{alongside[peer.name] / median[fastest_peer]:.2f}" if fastest_peer else "-",
            f"{peaks[peer.name] / 1024:.1f}" if peaks[peer.name] is not None else "-",
        ])
    print(format_table(["tool", "median s", "min-max s", "MB/s", "x dd",
                        f"x {fastest_peer or 'peer'}", "peak MiB"], rows), flush=True)
    print_spread(sorted(timed, key=available.index), times, others)
    if stream:
        print(f"\nconversion object, one host process, {args.fast_runs} rounds (the data read "
              "into memory first; fed in pieces of 64 KiB, the output dropped) against flatsep "
              "of the file: " + format_times(stream))
    if wine:
        print(f"\nflatcsv.dll under Wine, one host process, {args.wine_runs} rounds: "
              + format_times(wine))
    return {
        "wine": wine,
        "set": set_name,
        "flat": median["flatcsv sep"],
        "cat": median.get("cat"),
        "dd": median.get("dd bs=1M"),
        "peer": median[fastest_peer] if fastest_peer else None,
        "flat_alongside_peer": alongside["flatcsv sep"],
        "peer_name": fastest_peer,
        "peak": peaks["flatcsv sep"],
        "options": median.get(OPTIONS),
        "library": median.get(LIBRARY),
        "count": median.get(COUNT),
        "stream": stream,
        "flat_slowest": max(times["flatcsv sep"]),
        "spread": {name: max(t) / median[name] for name, t in times.items()},
    }


def print_spread(timed, times, others):
    """How far each fast row's slowest run lies from its median, and how busy the rest of the
    machine was (the CPUs that other processes kept busy, on average) during that run and in the
    median of all the row's runs: a slow run that met a busy machine says so here."""
    rows = []
    for peer in timed:
        if peer.kind == "peer":
            continue
        t = times[peer.name]
        slowest = max(range(len(t)), key=t.__getitem__)
        load = [o for o in others[peer.name] if o is not None]
        rows.append([peer.name, f"{t[slowest] / statistics.median(t):.2f}",
                     f"{others[peer.name][slowest]:.1f}" if load else "-",
                     f"{statistics.median(load):.1f}" if load else "-"])
    print(f"\nspread of the {len(times[timed[0].name])} runs, and the CPUs (of "
          f"{os.cpu_count()}) that other processes kept busy meanwhile:")
    print(format_table(["tool", "slowest / median", "others' CPUs, slowest run",
                        "others' CPUs, median"], rows))


def parse_host_output(text):
    """The host program's lines, "name seconds seconds ...", as {name: [seconds]}."""
    times = {}
    for line in text.splitlines():
        name, *values = line.split()
        times[name] = [float(v) for v in values]
    return times


def format_times(times):
    return ", ".join(f"{name} median {statistics.median(t) * 1e3:.3f} ms "
                     f"(min {min(t) * 1e3:.3f})" for name, t in times.items())


class WineHost:
    """The benchmark's host program built for 32-bit Windows, run under Wine in a prefix of the
    benchmark's own in the windows-x86 tree (the tests' prefix beside it may be in use). The
    prefix's server is kept running between runs, so that no run pays for starting it, and
    stopped by stop()."""

    # Windows programs start through the tests' launcher (tests/wine/run.sh says why).
    LAUNCHER = ["sh", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                   "wine", "run.sh")]

    def __init__(self, host, tree):
        self.host = host
        prefix = os.path.abspath(os.path.join(tree, "bench-wineprefix"))
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.started = False

    @staticmethod
    def path(path):
        """The Windows path of a file: Wine's drive Z: is the root of the file system."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def start(self):
        # A persistent server, and one call of the host that starts the prefix's own services,
        # whose first seconds would otherwise run beside the first timings.
        # (It fails when a server of this prefix already runs, left by a run that was stopped;
        # that one serves, and is stopped at the end all the same.)
        subprocess.run(["wineserver", "-p"], env=self.env, stderr=subprocess.DEVNULL)
        self.started = True
        subprocess.run(self.LAUNCHER + [self.host], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        time.sleep(2)

    def time(self, arguments):
        done = subprocess.run(self.LAUNCHER + [self.host] + arguments, env=self.env, check=True,
                              capture_output=True, text=True)
        return parse_host_output(done.stdout)

    def stop(self):
        if self.started:
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)
            self.started = False


def small_files(args):
    """One flatsep call on a 2-line file on a memory file system against the same process doing
    the call's file work directly: natively, and under Wine when it is there."""
    folder = tempfile.mkdtemp(prefix="flatcsv-bench-", dir=args.small_dir)
    try:
        data, layout = generate(args.generator, folder, "narrow", 42, False, "small")
        output = os.path.join(folder, "small.out")
        results = {}
        if os.access(args.host, os.X_OK):
            done = subprocess.run([args.host, "small", str(args.small_runs), data, layout, output,
                                   SEPARATOR], check=True, capture_output=True, text=True)
            results["linux"] = parse_host_output(done.stdout)
        if args.wine:
            results["wine"] = args.wine.time(["small", str(args.small_runs // 10),
                                              args.wine.path(data), args.wine.path(layout),
                                              args.wine.path(output), SEPARATOR])
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"\n## one call on a 2-line file in {args.small_dir}, interleaved with the same process "
          "doing its file work directly")
    for where, times in results.items():
        print(f"{where}: {format_times(times)}")
    return results


def memory_check(args, flat_peer):
    """flatcsv's peak memory as the file grows, and for one very long line."""
    rows, peaks = [], {}
    cases = [(f"wide {s}", "wide", parse_size(s), None) for s in args.memory_sizes.split(",")]
    cases.append(("100 MB line, then narrow", "longline", 120 * MIB, 100 * MIB))
    for label, kind, size, long_line in cases:
        data, layout = generate(args.generator, args.data_dir, kind, size, False, "memory",
                                long_line)
        out = os.path.join(args.data_dir, "memory.out")
        argv = flat_peer.command(data, layout, [], out)
        seconds = run_once(argv, out, False).seconds
        peak = run_once(argv, out, False, True).peak
        if peak is None:
            print(f"skipped: the memory table ({TIME} not installed)")
            return {}
        data_size = os.path.getsize(data)
        os.unlink(out)
        os.unlink(data)
        peaks[label] = peak
        rows.append([label, f"{data_size / MB:.0f}", f"{seconds:.3f}", f"{peak / 1024:.1f}"])
    print("\n## flatcsv sep: peak memory")
    print(format_table(["data", "MB", "s", "peak MiB"], rows))
    return peaks


# The encoding rows: (name, the generator's accents, the options that decode), each timed
# against flatcsv sep without them on the same file.
ENCODINGS = [
    ("cp1252", "cp1252", ["--encoding", "cp1252"]),
    ("utf-8 --chars", "utf-8", ["--encoding", "utf-8", "--chars"]),
]


def alternated(plain, decoded, out, rounds):
    """The times of `plain` and `decoded`, each writing `out`, in `rounds` rounds that take them
    in turn, each round in the other order: {"plain": [seconds], "decoded": [seconds]}."""
    times = {"plain": [], "decoded": []}
    for round_number in range(rounds):
        order = ["plain", "decoded"] if round_number % 2 == 0 else ["decoded", "plain"]
        for which in order:
            timing = run_once(plain if which == "plain" else decoded, out, False)
            times[which].append(timing.seconds)
            os.unlink(out)
    return times


def encoding_rows(args):
    """flatcsv sep --encoding against flatcsv sep on wide records with accents, in interleaved
    rounds; the two decoded outputs must be the same UTF-8."""
    print("\n## encodings: wide records, every third with accents, to UTF-8", flush=True)
    results, digests, rows = {}, {}, []
    for name, accents, options in ENCODINGS:
        set_name = "accents-" + accents
        data, layout = generate(args.generator, args.data_dir, "wide", args.size, False,
                                set_name, accents=accents)
        out = os.path.join(args.data_dir, set_name + ".out")
        plain = [args.tool, "sep", data, out, SEPARATOR, layout]
        decoded = [args.tool, "sep", *options, data, out, SEPARATOR, layout]
        peak = run_once(decoded, out, False, True).peak
        digests[name] = digest(out)
        os.unlink(out)
        times = alternated(plain, decoded, out, args.fast_runs)
        size = os.path.getsize(data)
        if not args.keep_data:
            os.unlink(data)
        median = {k: statistics.median(v) for k, v in times.items()}
        results[name] = median
        rows.append([f"flatcsv sep {' '.join(options)}", f"{median['decoded']:.3f}",
                     f"{median['plain']:.3f}", f"{median['decoded'] / median['plain']:.2f}",
                     f"{size / MB / median['decoded']:.0f}",
                     f"{peak / 1024:.1f}" if peak is not None else "-"])
    print(format_table(["tool", "median s", "without s", "ratio", "MB/s", "peak MiB"], rows))
    same = len(set(digests.values())) == 1
    print(f"the cp1252 and the UTF-8 file decode to the same output: {'yes' if same else 'NO'}")
    if not same:
        raise SystemExit("the decoded outputs differ")
    return results


def copybook_rows(args):
    """flatcsv sep --copybook against flatcsv sep with a layout file of the same columns, on
    100-byte EBCDIC records of 12 fields, 5 of them packed decimal and 2 binary, in interleaved
    rounds: the numbers decoded as numbers against every field decoded as cp037 text. The
    copybook's peak memory at 50 MB and at --size (past the blocks that the threads hold, which
    every conversion with threads holds) shows that it stays flat."""
    print("\n## copybook: 100-byte EBCDIC records, 12 fields (5 packed, 2 binary), to UTF-8",
          flush=True)
    data = os.path.join(args.data_dir, "mainframe.dat")
    layout = os.path.join(args.data_dir, "mainframe.layout")
    copybook = os.path.join(args.data_dir, "mainframe.cpy")
    out = os.path.join(args.data_dir, "mainframe.out")

    def generate_mainframe(size):
        subprocess.run([args.generator, "--kind", "mainframe", "--size", str(size), "--data", data,
                        "--layout", layout, "--copybook", copybook], check=True)

    plain = [args.tool, "sep", "--encoding", "cp037", "--record-length", "100", data, out,
             SEPARATOR, layout]
    decoded = [args.tool, "sep", "--copybook", copybook, "--encoding", "cp037", data, out,
               SEPARATOR]
    peaks = {}
    generate_mainframe(50 * MB)
    peaks["50 MB"] = run_once(decoded, out, False, True).peak
    os.unlink(out)
    generate_mainframe(args.size)
    size = os.path.getsize(data)
    peaks[f"{size / MB:.0f} MB"] = run_once(decoded, out, False, True).peak
    # Every record gives one line.
    with open(out, "rb") as converted:
        lines = sum(chunk.count(b"\n") for chunk in iter(lambda: converted.read(MIB), b""))
    os.unlink(out)
    if lines != size // 100:
        raise SystemExit(f"the copybook's conversion wrote {lines} lines for {size // 100} records")
    plain_peak = run_once(plain, out, False, True).peak
    os.unlink(out)
    times = alternated(plain, decoded, out, args.fast_runs)
    if not args.keep_data:
        for path in (data, layout, copybook):
            os.unlink(path)
    median = {k: statistics.median(v) for k, v in times.items()}
    rows = [["flatcsv sep --copybook (5 packed, 2 binary)", f"{median['decoded']:.3f}",
             f"{min(times['decoded']):.3f}-{max(times['decoded']):.3f}",
             f"{size / MB / median['decoded']:.0f}",
             "-" if peaks[f"{size / MB:.0f} MB"] is None else
             f"{peaks[f'{size / MB:.0f} MB'] / 1024:.1f}"],
            ["flatcsv sep, a layout file of the same columns", f"{median['plain']:.3f}",
             f"{min(times['plain']):.3f}-{max(times['plain']):.3f}",
             f"{size / MB / median['plain']:.0f}",
             "-" if plain_peak is None else f"{plain_peak / 1024:.1f}"]]
    print(format_table(["tool", "median s", "min-max s", "MB/s", "peak MiB"], rows))
    print(f"ratio {median['decoded'] / median['plain']:.2f}")
    if all(peak is not None for peak in peaks.values()):
        print("--copybook peak memory: " +
              ", ".join(f"{label} {peak / 1024:.1f} MiB" for label, peak in peaks.items()))
    return {"median": median, "peaks": peaks}


# The goals, as ratios of median times: (case, goal).
GOALS = {
    "linux wide": ("Linux, wide (150 B, 10 columns): flatcsv sep / dd bs=1M", 1.0),
    "linux narrow": ("Linux, narrow (20 B, 4 columns): flatcsv sep / dd bs=1M", 1.25),
    "options wide": ("wide: " + OPTIONS.removeprefix("flatcsv sep ") + " / flatcsv sep", 1.15),
    "options narrow": ("narrow: " + OPTIONS.removeprefix("flatcsv sep ") + " / flatcsv sep",
                       1.15),
    "wine wide": ("32-bit DLL under Wine, wide: flatsep / 2 MiB block copy", 1.5),
    "wine narrow": ("32-bit DLL under Wine, narrow: flatsep / 2 MiB block copy", 2.0),
    "encoding cp1252": ("wide, accented: --encoding cp1252 / flatcsv sep", 1.5),
    "encoding utf-8 --chars": ("wide, accented UTF-8: --encoding utf-8 --chars / flatcsv sep",
                               1.5),
    "copybook": ("EBCDIC records, 5 packed and 2 binary of 12 fields: --copybook / a layout "
                 "file of the same columns", 1.5),
    "linux small": ("Linux, a 2-line file in tmpfs: flatsep / its file work", 1.3),
    "wine small": ("32-bit DLL under Wine, the same: flatsep / its file work", 2.0),
    "steady wide": ("wide: the slowest of flatcsv sep's runs / their median", 1.5),
    "steady narrow": ("narrow: the slowest of flatcsv sep's runs / their median", 1.5),
    "stream wide": ("wide: conversion object fed 64 KiB from memory / flatsep of the file", 1.0),
    "stream narrow": ("narrow: conversion object fed 64 KiB from memory / flatsep of the file",
                      1.0),
    "library wide": ("wide: flatcsv_convert threads=0 (host) / flatcsv sep", 1.1),
    "library narrow": ("narrow: flatcsv_convert threads=0 (host) / flatcsv sep", 1.1),
    "count wide": ("wide: flatcsv check --count / flatcsv sep", 0.2),
    "count narrow": ("narrow: flatcsv check --count / flatcsv sep", 0.2),
}


def print_goals(args, results, small, peaks, encodings, copybook=None):
    """One table of every ratio with its raw times, then the peers and memory."""
    rows = []

    def add(key, flat, base, unit):
        case, goal = GOALS[key]
        scale = 1e3 if unit == "ms" else 1e6
        ratio = flat / base
        rows.append([case, f"{flat * scale:.1f} {unit}", f"{base * scale:.1f} {unit}",
                     f"{ratio:.2f}", f"<= {goal}", "met" if ratio <= goal else "MISSED"])

    for r in results:
        if r["set"] in ("wide", "narrow") and r["dd"]:
            add("linux " + r["set"], r["flat"], r["dd"], "ms")
    for r in results:
        if r["set"] in ("wide", "narrow"):
            add("steady " + r["set"], r["flat_slowest"], r["flat"], "ms")
    for r in results:
        if r["set"] in ("wide", "narrow") and r["options"]:
            add("options " + r["set"], r["options"], r["flat"], "ms")
    for r in results:
        if r["set"] in ("wide", "narrow") and r["stream"]:
            add("stream " + r["set"], statistics.median(r["stream"]["stream"]),
                statistics.median(r["stream"]["flatsep"]), "ms")
    for key in ("library", "count"):
        for r in results:
            if r["set"] in ("wide", "narrow") and r[key]:
                add(key + " " + r["set"], r[key], r["flat"], "ms")
    for name, median in encodings.items():
        add("encoding " + name, median["decoded"], median["plain"], "ms")
    if copybook:
        add("copybook", copybook["median"]["decoded"], copybook["median"]["plain"], "ms")
    for r in results:
        if r["wine"]:
            add("wine " + r["set"], statistics.median(r["wine"]["flatsep"]),
                statistics.median(r["wine"]["copy"]), "ms")
    for where in ("linux", "wine"):
        if where in small:
            add(where + " small", statistics.median(small[where]["flatsep"]),
                statistics.median(small[where]["direct"]), "us")
    print("\n## goals (medians)")
    if args.size < 100 * MB:
        print(f"(at {args.size / MB:.0f} MB, starting the programs weighs as much as converting; "
              "the goals are meant for the default 300M)")
    print(format_table(["case", "flatcsv", "baseline", "ratio", "goal", ""], rows))
    for r in results:
        if r["peer"]:
            speedup = r["peer"] / r["flat_alongside_peer"]
            print(f"{r['set']}: {speedup:.1f} x faster than {r['peer_name']}, the fastest peer")
    for r in results:
        if r["options"] and r["set"] not in ("wide", "narrow"):
            print(f"{r['set']}: {OPTIONS} {r['options'] / r['flat']:.2f} x flatcsv sep")
    if copybook and all(peak is not None for peak in copybook["peaks"].values()):
        held = list(copybook["peaks"].values())
        flat = max(held) - min(held) <= 1024
        print(f"--copybook peak memory {min(held) / 1024:.1f}-{max(held) / 1024:.1f} MiB over "
              f"{', '.join(copybook['peaks'])}: {'flat' if flat else 'NOT FLAT'}")
    for r in results:
        if "dd bs=1M" in r["spread"]:
            print(f"{r['set']}: the slowest run / the median: flatcsv sep "
                  f"{r['spread']['flatcsv sep']:.2f}, dd bs=1M {r['spread']['dd bs=1M']:.2f}")
    if peaks:
        wide = [v for k, v in peaks.items() if k.startswith("wide")]
        flat = max(wide) - min(wide) <= 1024 and max(wide) < 16 * 1024
        print(f"peak memory {min(wide) / 1024:.1f}-{max(wide) / 1024:.1f} MiB over "
              f"{args.memory_sizes}: {'flat' if flat else 'NOT FLAT'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", default="300M", help="size of each data file (K, M, G)")
    parser.add_argument("--runs", type=positive, default=5,
                        help="timed runs of each converter other than flatcsv per set")
    parser.add_argument("--fast-runs", type=positive, default=15,
                        help="timed runs of cat, dd and flatcsv per set (at least --runs)")
    parser.add_argument("--sets", default="wide,narrow,wide-crlf",
                        help="comma-separated, from: " + ", ".join(DATA_SETS))
    parser.add_argument("--tool", default="build/release/cli/flatcsv",
                        help="the flatcsv command-line tool")
    parser.add_argument("--memory-sizes", default="10M,1G",
                        help="wide file sizes for the memory table; empty to skip it")
    parser.add_argument("--generator", default="build/release/bench/flatcsv_bench_data")
    parser.add_argument("--host", default="build/release/bench/flatcsv_bench_host",
                        help="the host program, for the small-file rows")
    parser.add_argument("--wine-tree", default="build/windows-x86",
                        help="the windows-x86 tree, with bin/flatcsv_bench_host.exe and "
                             "bin/flatcsv.dll; the Wine rows are skipped without it")
    parser.add_argument("--wine-runs", type=positive, default=15,
                        help="rounds of the Wine host on each large file")
    parser.add_argument("--small-runs", type=int, default=3000,
                        help="rounds of the native small-file host (a tenth of them under Wine)")
    parser.add_argument("--small-dir", default="/dev/shm",
                        help="a memory file system for the small-file rows")
    parser.add_argument("--no-encodings", dest="encodings", action="store_false",
                        help="leave out the rows that decode cp1252 and UTF-8")
    parser.add_argument("--no-copybook", dest="copybook", action="store_false",
                        help="leave out the row of EBCDIC records with a COBOL copybook")
    parser.add_argument("--data-dir", default="build/bench-data")
    parser.add_argument("--keep-data", action="store_true", help="keep the generated data")
    args = parser.parse_args()
    args.size = parse_size(args.size)
    sets = [s for s in args.sets.split(",") if s]
    for s in sets:
        if s not in DATA_SETS:
            parser.error(f"unknown data set {s}")

    all_peers = peers(args.tool, args.host)
    available = []
    for peer in all_peers:
        reason = missing_reason(peer, args.tool)
        if reason:
            print(f"skipped: {peer.name} ({reason})")
        else:
            available.append(peer)
    print("skipped: csvkit in2csv, pandas read_fwf (PyPI packages; not used here)")
    if not any(p.name == "flatcsv sep" for p in available):
        raise SystemExit(f"the tool {args.tool} is missing: build it (cmake --build --preset "
                         "release) or pass --tool PATH")

    args.wine = None
    wine_host = os.path.join(args.wine_tree, "bin", "flatcsv_bench_host.exe")
    if not os.path.exists(wine_host):
        print(f"skipped: the Wine rows ({wine_host} not built: cmake --preset windows-x86 && "
              "cmake --build --preset windows-x86)")
    elif shutil.which("wine") is None or shutil.which("wineserver") is None:
        print("skipped: the Wine rows (wine not installed)")
    else:
        args.wine = WineHost(wine_host, args.wine_tree)
    if not os.access(args.host, os.X_OK):
        print(f"skipped: the native small-file row ({args.host} not built)")
    if not os.path.isdir(args.small_dir):
        print(f"skipped: the small-file rows (no {args.small_dir})")

    os.makedirs(args.data_dir, exist_ok=True)
    try:
        if args.wine:
            args.wine.start()
        results, reference_outputs = [], {}
        for s in sets:
            results.append(benchmark_set(args, s, available, reference_outputs))
        encodings = encoding_rows(args) if args.encodings else {}
        copybook = copybook_rows(args) if args.copybook else {}
        peaks = memory_check(args, next(p for p in available if p.name == "flatcsv sep")) \
            if args.memory_sizes else {}
        small = small_files(args) if os.path.isdir(args.small_dir) else {}
    finally:
        if args.wine:
            args.wine.stop()
        if not args.keep_data:
            remove_generated(args.data_dir)

    print_goals(args, results, small, peaks, encodings, copybook)
    return 0


if __name__ == "__main__":
    sys.exit(main())
