#!/usr/bin/env python3
"""Profiles a fast run of a command beside a slow one, to tell why some runs take longer.

    python3 bench/profile.py [--runs 20] [--warmup 1] [--keep DIR] -- COMMAND [ARG ...]

Runs COMMAND --warmup times unrecorded (to bring its input into the page cache), then --runs
times, each under Linux perf recording the whole machine (perf record -a: CPU samples with call
chains, and the scheduler's switches and wake-ups; it needs root or kernel.perf_event_paranoid at
-1), with any argument that ends in ".out" removed before and after each run. Then, for the
fastest, the median and the slowest run by the time from the command's first thread's start to
its last one's end, it prints what the machine's CPUs did meanwhile (ran the command's threads,
other processes, or nothing), and for each of the command's threads how long it ran (its CPU
samples), how long it was ready but waited for a CPU (from a wake-up or a preemption to its next
start), how long it slept otherwise (waiting for another thread, a lock or the disk), and the
functions that most of its samples fell in. Perf's own cost makes every run slower; the runs are
measured alike.
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

RATE = 1000  # CPU samples a second: one a millisecond
EVENT = re.compile(r"\s*(.+?)\s+(\d+)/(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+(?:\d+\s+)?(\S+?):?\s+(.*)")
FIELD = re.compile(r"(\w+)=(\S+)")


def record(argv, data):
    """One run under perf, recorded into `data`."""
    outputs = [a for a in argv if a.endswith(".out")]
    for path in outputs:
        if os.path.exists(path):
            os.unlink(path)
    done = subprocess.run(["perf", "record", "-q", "-a", "-g", "-m", "1024", "-F", str(RATE),
                           "-e", "cpu-clock",
                           "-e", "sched:sched_switch", "-e", "sched:sched_waking", "-o", data,
                           "--"] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    for path in outputs:
        if os.path.exists(path):
            os.unlink(path)
    if done.returncode != 0:
        raise SystemExit(f"perf record failed: {done.stderr.strip()}")


def short(symbol):
    """A function's name without its namespaces, template arguments and parameters."""
    return symbol.split("(")[0].split("<")[0].split("::")[-1] or symbol


def analyse(data):
    """The machine's and the program's threads' time over the program's span."""
    text = subprocess.run(["perf", "script", "-i", data, "-F",
                           "comm,pid,tid,cpu,time,event,trace,ip,sym"],
                          capture_output=True, text=True).stdout
    events = []
    for line in text.splitlines():
        if line.startswith("\t") and events:
            parts = line.split(None, 1)
            events[-1][-1].append(short(parts[1].rsplit(" (", 1)[0].split("+0x")[0])
                                  if len(parts) > 1 else "?")
            continue
        match = EVENT.match(line)
        if match:
            comm, pid, tid, cpu, at, event, rest = match.groups()
            events.append([comm, int(pid), int(tid), int(cpu), float(at), event, rest, []])
    # The command is the process that perf started: named perf-exec until its exec.
    started = set()
    for e in events:
        fields = dict(FIELD.findall(e[6]))
        if fields.get("next_comm") == "perf-exec":
            started.add(int(fields["next_pid"]))
        elif fields.get("comm") == "perf-exec":
            started.add(int(fields["pid"]))
        elif e[0] == "perf-exec":
            started.add(e[1])
    ours = {e[2] for e in events if e[1] in started}
    events = [e[:1] + e[2:] for e in events]
    # From the command's first start on a CPU (or its first sample) to its last sample or switch.
    seen = [e[3] for e in events if e[1] in ours or (
        e[4] == "sched:sched_switch" and int(dict(FIELD.findall(e[5])).get("next_pid", -1)) in ours)]
    if not seen:
        return None
    t0, t1 = min(seen), max(seen)

    def clip(a, b):
        return max(0.0, min(b, t1) - max(a, t0))

    running = {}
    cpu_time = collections.Counter()
    state = {}
    threads = collections.defaultdict(collections.Counter)
    samples = collections.defaultdict(collections.Counter)
    for comm, tid, cpu, at, event, rest, stack in events:
        if event == "cpu-clock":
            if tid in ours and stack:
                samples[tid][stack[0]] += 1
            continue
        fields = dict(FIELD.findall(rest))
        if event == "sched:sched_switch":
            before, after = int(fields["prev_pid"]), int(fields["next_pid"])
            if cpu in running:
                who, since = running[cpu]
                kind = "program" if who in ours else "idle" if who == 0 else "others"
                cpu_time[kind] += clip(since, at)
            running[cpu] = (after, at)
            if before in ours:
                if before in state:
                    threads[before][state[before][0]] += clip(state[before][1], at)
                ready = fields["prev_state"].startswith("R")
                state[before] = ("waits for a CPU" if ready else "asleep", at)
            if after in ours:
                if after in state:
                    threads[after][state[after][0]] += clip(state[after][1], at)
                state[after] = ("runs", at)
        elif event == "sched:sched_waking":
            woken = int(fields["pid"])
            if woken in ours and state.get(woken, ("",))[0] == "asleep":
                threads[woken]["asleep"] += clip(state[woken][1], at)
                state[woken] = ("waits for a CPU", at)
    # What each CPU still ran at the end, and where each thread still stood.
    for who, since in running.values():
        cpu_time["program" if who in ours else "idle" if who == 0 else "others"] += clip(since, t1)
    for tid, (what, since) in state.items():
        threads[tid][what] += clip(since, t1)
    return t1 - t0, cpu_time, threads, samples


def show(label, result):
    span, cpu_time, threads, samples = result
    cpus = os.cpu_count()
    print(f"\n{label} run: {span * 1e3:.0f} ms from its first thread's start to its last one's "
          f"end; meanwhile the {cpus} CPUs ran the program {cpu_time['program'] * 1e3:.0f} ms, other processes "
          f"{cpu_time['others'] * 1e3:.0f} ms, and were idle {cpu_time['idle'] * 1e3:.0f} ms")
    print("| thread | runs ms | waits for a CPU ms | sleeps ms | most samples in (ms) |")
    print("|---|---|---|---|---|")
    for tid in sorted(set(threads) | set(samples)):
        ran = sum(samples[tid].values()) * 1e3 / RATE
        waited = threads[tid]["waits for a CPU"] * 1e3
        if ran + waited < 1:
            continue
        top = ", ".join(f"{name} {count * 1e3 / RATE:.0f}"
                        for name, count in samples[tid].most_common(3))
        print(f"| {tid} | {ran:.0f} | {waited:.1f} | {max(0.0, span * 1e3 - ran - waited):.0f} | "
              f"{top} |")


def profile(command, args, folder):
    """The runs, recorded into `folder`, and the three shown; the others' records removed."""
    for _ in range(args.warmup):
        outputs = [a for a in command if a.endswith(".out")]
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        for path in outputs:
            if os.path.exists(path):
                os.unlink(path)
    runs, unseen = [], 0
    for run in range(args.runs):
        path = os.path.join(folder, f"run{run}.data")
        record(command, path)
        result = analyse(path)
        if result is None:
            # The record lost the command's start (perf drops events when its buffers fill).
            unseen += 1
            os.unlink(path)
            continue
        runs.append((result[0], run, result))
    if not runs:
        raise SystemExit("no run's record shows the command")
    runs.sort(key=lambda r: r[0])
    print(f"{len(runs)} runs of {' '.join(command)}: " +
          " ".join(f"{span * 1e3:.0f}" for span, _, _ in runs) + " ms" +
          (f" ({unseen} more whose record lost the command's start)" if unseen else ""))
    shown = {"fastest": runs[0], "median": runs[len(runs) // 2], "slowest": runs[-1]}
    for label, (_, _, result) in shown.items():
        show(label, result)
    kept = {run for _, run, _ in shown.values()}
    for _, run, _ in runs:
        if run not in kept:
            os.unlink(os.path.join(folder, f"run{run}.data"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--warmup", type=int, default=1,
                        help="runs before the recorded ones, not recorded (they bring the input "
                             "into the page cache)")
    parser.add_argument("--keep", help="a folder to keep the three runs' perf.data files in")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    folder = args.keep or tempfile.mkdtemp(prefix="flatcsv-profile-")
    os.makedirs(folder, exist_ok=True)
    try:
        profile(command, args, folder)
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
