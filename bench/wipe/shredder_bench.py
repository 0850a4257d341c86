#!/usr/bin/env python3
"""What the background shredder costs and how fast it empties its folder.

Starts the real Kryzel (offscreen unless DISPLAY is set) in a private sandbox with the
Shredder setting on and Passes=N, and prints, in one run:
  idle      processor time the whole program used over 10 s with the shredder on and
            its folder empty, as a share of one core (target: under 1%)
  arrival   time from a 1 MiB file's arrival in the folder to its removal, median of
            five (target: under 2 s; a file must stay unchanged for a second first)
  100 files 100 files of 1 MiB moved into the folder at once, until the last is gone,
            beside `shred -n N -u` on copies of the same files (target: no slower;
            judged without the shredder's one second of settling, which is latency,
            not work)
  stop      how long stopping takes while a 256 MiB file is being wiped, counted
            from the end of that file's wipe (target: within a second)

usage: shredder_bench.py [--program PATH] [--passes N] [--dir FOLDER]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20


def find_program():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    build = os.environ.get("KRYZEL_BUILD_DIR", "build")
    for folder in (os.getcwd(), os.path.join(root, build)):
        candidate = os.path.join(folder, "bin", "Kryzel")
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def write_file(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))
        f.flush()
        os.fsync(f.fileno())


def wait_gone(paths, limit=600.0):
    end = time.monotonic() + limit
    left = set(paths)
    while left:
        left = {p for p in left if os.path.lexists(p)}
        if left and time.monotonic() > end:
            raise RuntimeError(f"{len(left)} files were not wiped")
        if left:
            time.sleep(0.002)
    return time.monotonic()


class Kryzel:
    def __init__(self, program, root, passes):
        self.home = os.path.join(root, "home")
        self.log = os.path.join(root, "events.log")
        for d in ("home", "runtime", "tmp"):
            os.makedirs(os.path.join(root, d), mode=0o700)
        with open(os.path.join(self.home, "Kryzel.ini"), "w") as f:
            f.write(f"[State]\nShredder=1\nPasses={passes}\nShowHelpWindow=0\n")
        env = dict(os.environ, KRYZEL_HOME=self.home, XDG_RUNTIME_DIR=os.path.join(root, "runtime"),
                   XDG_DATA_HOME=os.path.join(root, "data"), TMPDIR=os.path.join(root, "tmp"),
                   KRYZEL_EVENT_LOG=self.log, KRYZEL_BOX_ANSWER="default")
        if not env.get("DISPLAY"):
            env["QT_QPA_PLATFORM"] = "offscreen"
        self.process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.folder = os.path.join(self.home, "Shredder")
        end = time.monotonic() + 30
        while not self.events_with("shown"):
            if time.monotonic() > end or self.process.poll() is not None:
                raise RuntimeError("Kryzel did not start")
            time.sleep(0.05)

    def events_with(self, kind):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [line for line in f if line.startswith(kind)]
        except FileNotFoundError:
            return []

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=600)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=find_program())
    parser.add_argument("--passes", type=int, default=2)
    parser.add_argument("--dir", default=None, help="where the sandbox goes (the disk to measure)")
    args = parser.parse_args()
    if not args.program:
        sys.exit("Kryzel not found: build it or pass --program")

    root = tempfile.mkdtemp(prefix="kryzel-shredder-bench-", dir=args.dir)
    try:
        k = Kryzel(args.program, root, args.passes)
        time.sleep(2)  # the start-up tip and sounds are done
        before = cpu_seconds(k.process.pid)
        time.sleep(10)
        idle = (cpu_seconds(k.process.pid) - before) / 10 * 100
        print(f"idle      {idle:.3f}% of one core over 10 s (target < 1%)")

        staging = os.path.join(root, "staging")
        os.makedirs(staging)
        delays = []
        for i in range(5):
            path = os.path.join(k.folder, f"arrival-{i}.bin")
            began = time.monotonic()
            write_file(path, MiB)
            delays.append(wait_gone([path]) - began)
        print(f"arrival   {statistics.median(delays):.3f} s median of 5, 1 MiB (target < 2 s)")

        names = [f"file-{i:03}.bin" for i in range(100)]
        for n in names:
            write_file(os.path.join(staging, n), MiB)
        copies = os.path.join(root, "copies")
        shutil.copytree(staging, copies)
        subprocess.run(["sync"])
        began = time.monotonic()
        for n in names:
            os.rename(os.path.join(staging, n), os.path.join(k.folder, n))
        ours = wait_gone([os.path.join(k.folder, n) for n in names]) - began
        began = time.monotonic()
        subprocess.run(["shred", "-n", str(args.passes), "-u"] + [os.path.join(copies, n) for n in names],
                       check=True)
        theirs = time.monotonic() - began
        wiping = ours - 1.0
        print(f"100 files shredder {ours:.3f} s in all, {wiping:.3f} s without the 1 s of settling;"
              f" shred -n {args.passes} -u {theirs:.3f} s; ratio {wiping / theirs:.2f} (target <= 1)")

        big = os.path.join(staging, "large.bin")
        with open(big, "wb") as f:
            chunk = os.urandom(4 * MiB)
            for _ in range(64):
                f.write(chunk)
            f.flush()
            os.fsync(f.fileno())
        target = os.path.join(k.folder, "large.bin")
        os.rename(big, target)
        # Stop once the wipe has begun: the first pass has written over the start.
        fd = os.open(target, os.O_RDONLY)
        try:
            while os.pread(fd, 16, 0) != b"X" * 16:
                time.sleep(0.001)
        finally:
            os.close(fd)
        k.process.send_signal(signal.SIGTERM)
        gone = wait_gone([target])
        k.process.wait(timeout=600)
        ended = time.monotonic()
        print(f"stop      {ended - gone:.3f} s from the end of a 256 MiB wipe to the program's end,"
              f" exit sequence included (target < 1 s)")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
