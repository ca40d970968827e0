#!/usr/bin/env python3
"""Times flatcsv.dask against Dask's own fixed-width reader, and against the tool, on one
LocalCluster of worker processes (one thread each). Called by bench/dask/run.sh.

Rows, each pair checked to give the same output before anything is timed, then timed in
interleaved rounds (the order turned each round):
  convert   flatcsv.dask.convert(trim, quote) against dask.dataframe.read_fwf(dtype=str,
            na_filter=False).to_csv(): the same CSV, part by part, on all the workers;
  read_fwf  flatcsv.dask.read_fwf against dask.dataframe.read_fwf with the layout's column specs:
            the same frame (its length, types and a hash of every row), each computed as the
            length of every partition, on all the workers;
  scaling   flatcsv.dask.convert (no options) on 1, 2, 4 and 8 workers against one `flatcsv sep`
            (its own threads) of the same data;
and, for what it shows, flatcsv.dask.convert(trim, quote) with the data and the output named
through streamfile:// (fsspec's file objects, the way of s3:// and hdfs://: the conversion object
fed the bytes that the tasks read) beside its run on the local files (which the library reads and
writes itself).
Then what stands in the way where a goal is missed: the task stream of a run (time in tasks,
the workers' idle time, the start and the end of the run) and where one piece's time goes.
"""

import argparse
import cProfile
import io
import logging
import os
import pstats
import shutil
import statistics
import subprocess
import sys
import time

import dask
import dask.dataframe
import distributed
import pandas

import flatcsv
import flatcsv.dask
from flatcsv import dask as module

# The tests' file system streamfile://, the local disk read and written through fsspec's file
# objects as s3:// or hdfs:// are (the workers import it too, from the same path).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "bindings", "python", "tests", "cluster"))
import other_files  # noqa: E402,F401

MB = 1_000_000
# The data and the output named through fsspec's file objects.
STREAM = "streamfile://"


def parse_size(text):
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    suffix = text[-1:].upper()
    return int(text[:-1]) * scale[suffix] if suffix in scale else int(text)


def layout_specs(path):
    specs, names = [], []
    with open(path, encoding="ascii") as layout:
        for line in layout:
            name, start, width = line.rstrip("\r\n").split(";")
            specs.append((int(start), int(start) + int(width)))
            names.append(name)
    return specs, names


def part_files(folder):
    """The part files of a folder in their order (part-00000.csv or part-0.csv ...)."""
    names = [name for name in os.listdir(folder) if name.endswith(".csv")]
    return [os.path.join(folder, name) for name in
            sorted(names, key=lambda name: int("".join(ch for ch in name if ch.isdigit())))]


def joined(paths):
    output = bytearray()
    for path in paths:
        with open(path, "rb") as part:
            output += part.read()
    return bytes(output)


def frame_digest(frame):
    """What tells two frames apart however their partitions cut them: the rows, the types and
    the sum of a hash of every row."""
    hashes = frame.map_partitions(
        lambda part: pandas.Series([int(pandas.util.hash_pandas_object(part, index=False).sum())
                                    if len(part) else 0, len(part)]))
    sums = hashes.compute()
    values = sums.tolist()
    return (sum(values[1::2]), sum(values[0::2]) % (1 << 64), tuple(frame.dtypes.astype(str)),
            tuple(frame.columns))


class Bench:
    def __init__(self, args):
        self.args = args
        self.folder = os.path.abspath(args.data_dir)
        os.makedirs(self.folder, exist_ok=True)
        self.data = os.path.join(self.folder, "wide.dat")
        self.layout = os.path.join(self.folder, "wide.layout")
        self.specs, self.names = layout_specs(self.layout) if os.path.exists(self.layout) \
            else (None, None)
        self.times = {}

    def out(self, name):
        path = os.path.join(self.folder, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.unlink(path)
        return path

    # The rows: each runs once and gives what its output is, for the checks.

    def flatcsv_convert(self, client, scheme="", **options):
        done = flatcsv.dask.convert(scheme + self.data, scheme + self.out("flatcsv-parts"),
                                    self.layout, ",", blocksize=self.args.blocksize,
                                    client=client, progress=False, **options)
        return [path[len(scheme):] for path in done.paths]

    def dask_to_csv(self, client):
        frame = dask.dataframe.read_fwf(self.data, colspecs=self.specs, names=self.names,
                                        header=None, dtype=str, na_filter=False,
                                        blocksize=self.args.blocksize)
        folder = self.out("dask-parts")
        frame.to_csv(os.path.join(folder, "part-*.csv"), index=False, header=False,
                     compute_kwargs={"scheduler": client})
        return part_files(folder)

    def flatcsv_read_fwf(self):
        return flatcsv.dask.read_fwf(self.data, self.layout, blocksize=self.args.blocksize)

    def dask_read_fwf(self):
        return dask.dataframe.read_fwf(self.data, colspecs=self.specs, names=self.names,
                                       header=None, blocksize=self.args.blocksize)

    def tool(self):
        target = self.out("tool.csv")
        subprocess.run([self.args.tool, "sep", "--quiet", self.data, target, ",", self.layout],
                       check=True)
        return [target]

    def timed(self, row, function):
        start = time.perf_counter()
        result = function()
        self.times.setdefault(row, []).append(time.perf_counter() - start)
        return result


def scale(cluster, client, workers):
    """The cluster with this many workers, waited for (also when it shrinks)."""
    cluster.scale(workers)
    deadline = time.monotonic() + 120
    while len(client.scheduler_info()["workers"]) != workers:
        if time.monotonic() > deadline:
            raise SystemExit("the cluster did not come to %d workers" % workers)
        time.sleep(0.05)


def count_partitions(frame, client):
    return sum(client.compute(frame.map_partitions(len)).result())


def median(values):
    return statistics.median(values)


def task_profile(client, run):
    """The task stream of one run: its wall time, the time in tasks on each worker, and when the
    first task started and the last one ended, from the start."""
    start = time.time()
    with distributed.get_task_stream(client) as stream:
        run()
    wall = time.time() - start
    busy, first, last, tasks = {}, None, None, {}
    for task in stream.data:
        for span in task["startstops"]:
            if span["action"] != "compute":
                continue
            busy[task["worker"]] = busy.get(task["worker"], 0) + span["stop"] - span["start"]
            first = span["start"] if first is None else min(first, span["start"])
            last = span["stop"] if last is None else max(last, span["stop"])
            name = distributed.utils.key_split(task["key"])
            spent = tasks.setdefault(name, [0, 0.0])
            spent[0] += 1
            spent[1] += span["stop"] - span["start"]
    workers = len(client.scheduler_info()["workers"])
    return {"wall": wall, "busy": sum(busy.values()), "workers": workers,
            "idle": wall * workers - sum(busy.values()),
            "first": (first - start) if first else 0, "tail": (start + wall - last) if last else 0,
            "tasks": tasks}


def piece_profile(function, *arguments):
    """cProfile of a call in this process: its ten most costly functions by their own time."""
    profile = cProfile.Profile()
    profile.enable()
    function(*arguments)
    profile.disable()
    text = io.StringIO()
    pstats.Stats(profile, stream=text).sort_stats("tottime").print_stats(10)
    lines = [line for line in text.getvalue().splitlines() if line.strip()]
    start = next(index for index, line in enumerate(lines) if "ncalls" in line)
    return lines[start:start + 11]


def second_piece(bench, options):
    """The data's second piece as the tasks see it: (job, spec)."""
    import fsspec.core
    fs, _, (path,) = fsspec.core.get_fs_token_paths(bench.data)
    with open(bench.layout, "rb") as layout:
        text = layout.read()
    job = module._Job(fs, path, path, os.path.getsize(bench.data), 1, bench.args.blocksize,
                      2 * bench.args.blocksize, None, None)
    return job, module._Spec(text, ",", options)


def convert_piece(bench, options):
    """A conversion task of the second piece, in this process."""
    import fsspec.core
    job, spec = second_piece(bench, options)
    out_fs, target = fsspec.core.url_to_fs(bench.out("profile-parts"))
    out_fs.makedirs(target, exist_ok=True)
    return module._convert_task(job, spec, False, None, target + "/.profile", out_fs,
                                bench.layout)


# The options of read_fwf's conversions and pandas' reading (as read_fwf sets them).
READ_OPTIONS = {"encoding": "utf-8", "chars": True, "trim": True, "quote": True, "crlf": True}
READING = {"dtype": None, "skip_blank_lines": True}


def frame_piece(bench):
    """A partition task of read_fwf for the second piece, in this process."""
    job, spec = second_piece(bench, READ_OPTIONS)
    return module._frame_task(job, spec, module._count_task(job, spec), [None, (1, True)], 1,
                              len(bench.names), dict(READING, names=bench.names), {})


def frame_steps(bench):
    """Where the time of read_fwf's partition of the second piece goes, in this process (the
    fastest of three): each step, and pandas.read_fwf of the same bytes (the work of a partition
    of dask.dataframe.read_fwf)."""
    job, spec = second_piece(bench, READ_OPTIONS)
    best = {}
    for _ in range(3):
        times = []
        start = time.perf_counter()
        found = module._count_task(job, spec)
        times.append(("count the piece (the library, from the file)", time.perf_counter()))
        with module._converter(spec, False, 1) as converter, \
                module._piece_bytes(job, found.start, found.end) as data:
            text = converter.convert(data)
        times.append(("convert it in memory into CSV (the library)", time.perf_counter()))
        text = module._without_blank_lines(text, len(bench.names))
        times.append(("leave out blank lines", time.perf_counter()))
        module._read_text(text, dict(READING, names=bench.names))
        times.append(("pandas.read_csv of the CSV", time.perf_counter()))
        with open(bench.data, "rb") as handle:
            handle.seek(found.start)
            raw = handle.read(found.end - found.start)
        before = time.perf_counter()
        pandas.read_fwf(io.BytesIO(raw), colspecs=bench.specs, names=bench.names, header=None)
        times.append(("pandas.read_fwf of the same bytes (dask's partition)",
                      times[-1][1] + time.perf_counter() - before))
        last = start
        for name, stamp in times:
            best[name] = min(best.get(name, 1e9), stamp - last)
            last = stamp
    return found.end - found.start, best


def print_stream(profile):
    print("   wall %.3f s: the first task starts at %.3f s, the last ends %.3f s before the end" %
          (profile["wall"], profile["first"], profile["tail"]))
    print("   %d workers: %.3f s in tasks in all, %.3f s idle" %
          (profile["workers"], profile["busy"], profile["idle"]))
    for name, (count, spent) in sorted(profile["tasks"].items()):
        print("   %-28s %4d tasks, %.3f s, %.4f s each" % (name, count, spent, spent / count))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", type=parse_size, default=parse_size("256M"),
                        help="the data's size (wide records of 150 bytes; default 256M)")
    parser.add_argument("--runs", type=int, default=3, help="timed rounds (default 3)")
    parser.add_argument("--workers", type=int, default=8,
                        help="the most workers, each a process of one thread (default 8)")
    parser.add_argument("--blocksize", type=parse_size, default=None,
                        help="the pieces (default: the size / (2 x workers))")
    parser.add_argument("--tool", default="build/release/cli/flatcsv")
    parser.add_argument("--generator", default="build/release/bench/flatcsv_bench_data")
    parser.add_argument("--data-dir", default="build/bench-data/dask")
    parser.add_argument("--keep-data", action="store_true", help="keep the generated data")
    args = parser.parse_args()
    if args.blocksize is None:
        args.blocksize = max(1 << 20, args.size // (2 * args.workers))
    args.tool = os.path.abspath(args.tool)
    os.makedirs(args.data_dir, exist_ok=True)
    data = os.path.join(args.data_dir, "wide.dat")
    layout = os.path.join(args.data_dir, "wide.layout")
    subprocess.run([args.generator, "--kind", "wide", "--size", str(args.size), "--data", data,
                    "--layout", layout], check=True)
    bench = Bench(args)
    load_before = os.getloadavg()
    print("== flatcsv.dask: %s, %.0f MB of wide records (150 bytes, 10 columns), pieces of "
          "%.1f MB, LocalCluster of up to %d worker processes of 1 thread, on %d cores" %
          (data, args.size / MB, args.blocksize / MB, args.workers, os.cpu_count()))
    print("   load average before: %.2f %.2f %.2f (the machine is shared: other builds run on "
          "it)" % load_before)
    work = os.path.join(bench.folder, "workers")
    cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                       processes=True, dashboard_address=None,
                                       local_directory=work, silence_logs=logging.CRITICAL)
    client = distributed.Client(cluster, set_as_default=False)
    try:
        run(bench, cluster, client)
    finally:
        client.close()
        cluster.close()
        if not args.keep_data:
            shutil.rmtree(bench.folder, ignore_errors=True)
    print("   load average after: %.2f %.2f %.2f" % os.getloadavg())


def run(bench, cluster, client):
    args = bench.args
    most = args.workers
    counts = sorted({count for count in (1, 2, 4, 8, most) if count <= most})

    print("== checking that each pair gives the same output")
    ours = joined(bench.flatcsv_convert(client, trim=True, quote=True))
    theirs = joined(bench.dask_to_csv(client))
    if ours != theirs:
        raise SystemExit("flatcsv.dask.convert and read_fwf().to_csv() differ")
    if joined(bench.flatcsv_convert(client, STREAM, trim=True, quote=True)) != ours:
        raise SystemExit("flatcsv.dask.convert through %s differs" % STREAM)
    print("   convert: the same CSV, %d bytes (also through %s)" % (len(ours), STREAM))
    del ours, theirs
    with dask.config.set(scheduler=client):
        ours, theirs = frame_digest(bench.flatcsv_read_fwf()), frame_digest(bench.dask_read_fwf())
    if ours != theirs:
        raise SystemExit("flatcsv.dask.read_fwf and dask.dataframe.read_fwf differ: %r %r" %
                         (ours, theirs))
    print("   read_fwf: the same frame, %d rows, types %s" % (ours[0], ", ".join(ours[2])))
    tool = joined(bench.tool())
    for count in counts:
        scale(cluster, client, count)
        if joined(bench.flatcsv_convert(client)) != tool:
            raise SystemExit("flatcsv.dask.convert on %d workers differs from the tool" % count)
    print("   scaling: flatcsv.dask.convert on %s workers writes the tool's %d bytes" %
          (", ".join(map(str, counts)), len(tool)))
    del tool

    print("== timing %d rounds" % args.runs)
    for round_ in range(args.runs):
        scale(cluster, client, most)
        pairs = [
            ("convert: flatcsv.dask.convert", lambda: bench.flatcsv_convert(client, trim=True,
                                                                           quote=True)),
            ("convert: dask read_fwf().to_csv()", lambda: bench.dask_to_csv(client)),
            ("convert: flatcsv.dask.convert, " + STREAM, lambda: bench.flatcsv_convert(
                client, STREAM, trim=True, quote=True)),
            ("read_fwf: flatcsv.dask.read_fwf", lambda: count_partitions(
                bench.flatcsv_read_fwf(), client)),
            ("read_fwf: dask.dataframe.read_fwf", lambda: count_partitions(
                bench.dask_read_fwf(), client)),
            ("scaling: flatcsv sep (one process)", bench.tool),
        ]
        shift = round_ % len(pairs)
        for row, function in pairs[shift:] + pairs[:shift]:
            bench.timed(row, function)
        for count in (reversed(counts) if round_ % 2 else counts):
            scale(cluster, client, count)
            bench.timed("scaling: flatcsv.dask.convert, %d workers" % count,
                        lambda: bench.flatcsv_convert(client))
        print("   round %d done" % (round_ + 1))

    print("== medians of %d runs (s), the fastest and slowest" % args.runs)
    for row, values in bench.times.items():
        print("   %-50s %8.3f   (%.3f - %.3f)" % (row, median(values), min(values),
                                                   max(values)))
    times = {row: median(values) for row, values in bench.times.items()}
    goals = []
    ratio = times["convert: dask read_fwf().to_csv()"] / times["convert: flatcsv.dask.convert"]
    goals.append(("convert: dask read_fwf().to_csv() / flatcsv.dask.convert", ratio,
                  ">= 20", ratio >= 20))
    ratio = times["read_fwf: dask.dataframe.read_fwf"] / times["read_fwf: flatcsv.dask.read_fwf"]
    goals.append(("read_fwf: dask.dataframe.read_fwf / flatcsv.dask.read_fwf", ratio, ">= 5",
                  ratio >= 5))
    tool_time = times["scaling: flatcsv sep (one process)"]
    for count in counts:
        ratio = times["scaling: flatcsv.dask.convert, %d workers" % count] / tool_time
        goal = count == 8
        goals.append(("scaling: %d workers / flatcsv sep" % count, ratio,
                      "<= 1.5" if goal else "", ratio <= 1.5 if goal else None))
    print("== goals (medians)")
    for name, ratio, goal, met in goals:
        print("   %-58s %7.2fx  %-7s %s" % (name, ratio, goal,
                                           "" if met is None else ("met" if met else "MISSED")))

    # What stands in the way of a missed goal.
    missed = {name.split(":")[0] for name, _, _, met in goals if met is False}
    if missed:
        scale(cluster, client, most)
    if "convert" in missed:
        print("== profile: flatcsv.dask.convert(trim, quote) on %d workers" % most)
        print_stream(task_profile(client, lambda: bench.flatcsv_convert(client, trim=True,
                                                                        quote=True)))
        print("   one conversion task in this process (cProfile, by own time):")
        for line in piece_profile(convert_piece, bench, {"trim": True, "quote": True}):
            print("     " + line)
    if "read_fwf" in missed:
        print("== profile: flatcsv.dask.read_fwf on %d workers (its count tasks, plan and "
              "partitions)" % most)
        print_stream(task_profile(client, lambda: count_partitions(bench.flatcsv_read_fwf(),
                                                                   client)))
        print("   and dask.dataframe.read_fwf:")
        print_stream(task_profile(client, lambda: count_partitions(bench.dask_read_fwf(),
                                                                   client)))
        size, steps = frame_steps(bench)
        print("   one partition of %.1f MB in this process, step by step (s):" % (size / MB))
        for name, spent in steps.items():
            print("     %-56s %.4f" % (name, spent))
        print("   that partition in this process (cProfile, by own time):")
        for line in piece_profile(frame_piece, bench):
            print("     " + line)
    if "scaling" in missed:
        print("== profile: flatcsv.dask.convert on %d workers against flatcsv sep %.3f s" %
              (most, tool_time))
        print_stream(task_profile(client, lambda: bench.flatcsv_convert(client)))
        print("   one conversion task in this process (cProfile, by own time):")
        for line in piece_profile(convert_piece, bench, {}):
            print("     " + line)


if __name__ == "__main__":
    main()
