#!/usr/bin/env python3
"""Times Kryzel's wipe against shred on the same files.

For every size (1, 64 and 256 MiB) and pass count (1, 2, 3) each tool wipes a fresh
copy of one random source file in the same folder; the copy is flushed to the disk
before the clock starts. Tools:
  ours      wipe_bench N FILE        (overwrite N times, flush each pass, unlink)
  shred-u   shred -n N -u FILE
  shred-x   shred -n N -x -f --remove=unlink FILE
Each case runs --repeat times (three times as often for sizes up to 8 MiB, whose
times are short and noisy) in rotating order and the medians are reported:
  process  wall time of the whole process, start-up included
  wipe     the same less the tool's own start-up time, measured by a run on a missing
           file just before each timed run (the program itself starts no process
           to wipe)
  in       the time wipe_bench measured around its call of the wipe
The ratios are ours/shred: below 1 means ours is faster. The target (ours no slower
than shred) is judged on the wipe times.

Run it in the build folder (or pass --bench).
usage: wipe_vs_shred.py [--bench PATH] [--dir FOLDER] [--repeat N]
                        [--sizes 1,64,256] [--passes 1,2,3]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20


def find_bench():
    # The build folder we run in, else the one the build script uses.
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    build = os.environ.get("KRYZEL_BUILD_DIR", "build")
    for folder in (os.getcwd(), os.path.join(root, build)):
        candidate = os.path.join(folder, "bin", "wipe_bench")
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def make_source(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = min(left, 4 * MiB)
            f.write(os.urandom(chunk))
            left -= chunk
        f.flush()
        os.fsync(f.fileno())


def fresh_copy(source, target):
    shutil.copyfile(source, target)
    fd = os.open(target, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
    dfd = os.open(os.path.dirname(target), os.O_RDONLY)
    try:
        os.fsync(dfd)
    finally:
        os.close(dfd)


def run(command, victim):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    took = time.perf_counter() - start
    if done.returncode != 0 or os.path.lexists(victim):
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
    return took, done.stdout


def startup(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=None, help="path of wipe_bench")
    parser.add_argument("--dir", default=None, help="folder for the files (default: a new one here)")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--sizes", default="1,64,256", help="MiB")
    parser.add_argument("--passes", default="1,2,3")
    args = parser.parse_args()

    bench = args.bench or find_bench()
    if not bench or not os.access(bench, os.X_OK):
        sys.exit("wipe_bench not found; build it or pass --bench")
    shred = shutil.which("shred")
    if not shred:
        sys.exit("shred not found")

    folder = tempfile.mkdtemp(prefix="wipe-bench-", dir=args.dir or os.getcwd())
    sizes = [int(s) for s in args.sizes.split(",")]
    pass_counts = [int(p) for p in args.passes.split(",")]
    tools = ["ours", "shred-u", "shred-x"]

    missing = os.path.join(folder, "missing")
    print("wipe_bench: %s" % bench)
    print("folder: %s" % folder)
    print("%-14s %27s | %27s | %6s | %15s | %15s" % (
        "", "process ms", "wipe ms", "in ms", "process ratio", "wipe ratio"))
    print("%8s %5s %8s %8s %8s | %8s %8s %8s | %6s | %7s %7s | %7s %7s" % (
        "size", "pass", "ours", "shred-u", "shred-x", "ours", "shred-u", "shred-x", "ours",
        "/s-u", "/s-x", "/s-u", "/s-x"))
    worst = 0.0
    worst_process = 0.0
    try:
        for size in sizes:
            source = os.path.join(folder, "source.bin")
            make_source(source, size * MiB)
            for passes in pass_counts:
                times = {tool: [] for tool in tools}
                net_times = {tool: [] for tool in tools}
                inside = []
                for rep in range(args.repeat * (3 if size <= 8 else 1)):
                    order = tools[rep % len(tools):] + tools[:rep % len(tools)]
                    for tool in order:
                        victim = os.path.join(folder, "victim-%s.bin" % tool)
                        fresh_copy(source, victim)
                        if tool == "ours":
                            command = [bench, str(passes), victim]
                        elif tool == "shred-u":
                            command = [shred, "-n", str(passes), "-u", victim]
                        else:
                            command = [shred, "-n", str(passes), "-x", "-f", "--remove=unlink", victim]
                        probe = startup(command[:-1] + [missing])
                        took, out = run(command, victim)
                        times[tool].append(took)
                        net_times[tool].append(max(took - probe, 1e-6))
                        if tool == "ours":
                            inside.append(float(out.strip()))
                med = {tool: statistics.median(times[tool]) for tool in tools}
                net = {tool: statistics.median(net_times[tool]) for tool in tools}
                process_ratio = (med["ours"] / med["shred-u"], med["ours"] / med["shred-x"])
                wipe_ratio = (net["ours"] / net["shred-u"], net["ours"] / net["shred-x"])
                worst = max(worst, *wipe_ratio)
                worst_process = max(worst_process, *process_ratio)
                print("%4d MiB %5d %8.1f %8.1f %8.1f | %8.1f %8.1f %8.1f | %6.1f | %7.2f %7.2f | %7.2f %7.2f" % (
                    size, passes, med["ours"] * 1e3, med["shred-u"] * 1e3, med["shred-x"] * 1e3,
                    net["ours"] * 1e3, net["shred-u"] * 1e3, net["shred-x"] * 1e3,
                    statistics.median(inside) * 1e3, *process_ratio, *wipe_ratio))
                sys.stdout.flush()
            os.unlink(source)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("worst ratio ours/shred: wipe %.2f (%s), process %.2f" % (
        worst, "target met" if worst <= 1.0 else "target missed", worst_process))
    return 0 if worst <= 1.0 else 1


if __name__ == "__main__":
    sys.exit(main())
