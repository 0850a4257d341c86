#!/usr/bin/env python3
"""Times the container's encrypt and decrypt against cp + sync of the same file.

One random source file (256 MiB by default) is made and flushed first. Then, in
alternating order, each pair runs:
  encrypt   kryzel_container_tool encrypt SOURCE TARGET     vs  cp SOURCE COPY && sync COPY
  decrypt   kryzel_container_tool decrypt TARGET BACK       vs  cp TARGET COPY && sync COPY
Every target is removed (and the folder flushed) before each run, so every run writes
a new file and flushes it, as the container does. The ratio of each pair is ours/cp;
the medians of the wall times and of the pair ratios are printed. The machine may be
shared: the paired medians are what to quote.

Run it in the build folder (or pass --tool).
usage: container_vs_cp.py [--tool PATH] [--dir FOLDER] [--mib N] [--pairs N]
"""

import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
KEY = b"container bench key\n"


def find_tool():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    build = os.environ.get("KRYZEL_BUILD_DIR", "build")
    for folder in (os.getcwd(), os.path.join(root, build)):
        candidate = os.path.join(folder, "bin", "kryzel_container_tool")
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def flush_path(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def make_source(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = min(left, 4 * MiB)
            f.write(os.urandom(chunk))
            left -= chunk
        f.flush()
        os.fsync(f.fileno())


def remove(path):
    if os.path.lexists(path):
        os.unlink(path)
    flush_path(os.path.dirname(path))


def timed(command, stdin=None):
    start = time.perf_counter()
    done = subprocess.run(command, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr.decode(errors="replace")))
    return took


def ours(tool, operation, source, target):
    remove(target)
    return timed([tool, operation, source, target], KEY)


def cp_sync(source, target):
    remove(target)
    start = time.perf_counter()
    timed(["cp", source, target])
    timed(["sync", target])
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", default=find_tool())
    parser.add_argument("--dir", default=None)
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--pairs", type=int, default=5)
    args = parser.parse_args()
    if not args.tool:
        sys.exit("kryzel_container_tool not found: run in the build folder or pass --tool")

    with tempfile.TemporaryDirectory(dir=args.dir, prefix="kry-container-bench.") as folder:
        source = os.path.join(folder, "source.bin")
        target = os.path.join(folder, "source.kzd")
        back = os.path.join(folder, "back.bin")
        copy = os.path.join(folder, "copy.bin")
        make_source(source, args.mib * MiB)
        print("%d MiB, %d pairs, %d cores, folder %s" % (args.mib, args.pairs, os.cpu_count(), folder))

        results = {}
        for name, run_ours, run_cp in (
            ("encrypt", lambda: ours(args.tool, "encrypt", source, target), lambda: cp_sync(source, copy)),
            ("decrypt", lambda: ours(args.tool, "decrypt", target, back), lambda: cp_sync(target, copy)),
        ):
            # One warm-up of each, then the counted pairs, the order turning each time.
            run_ours()
            run_cp()
            a, b, ratios = [], [], []
            for i in range(args.pairs):
                if i % 2 == 0:
                    x = run_ours()
                    y = run_cp()
                else:
                    y = run_cp()
                    x = run_ours()
                a.append(x)
                b.append(y)
                ratios.append(x / y)
            results[name] = (a, b, ratios)
            if name == "decrypt" and not filecmp.cmp(source, back, shallow=False):
                sys.exit("the decrypted file differs from the source")

        for name, (a, b, ratios) in results.items():
            print("%-8s ours %7.3f s  cp+sync %7.3f s  ratio median %5.2f  (min %5.2f max %5.2f)"
                  % (name, statistics.median(a), statistics.median(b), statistics.median(ratios),
                     min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
