"""Starts the real Kryzel program in a private sandbox and reads its event log."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

PROGRAM = os.environ.get("KRYZEL_PROGRAM", "")


class Sandbox:
    """A fresh home, runtime and temporary folder, and an event log, for one test."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kryzel-test-")
        os.chmod(self.root, 0o700)
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.tmp = os.path.join(self.root, "tmp")
        for d in (self.runtime, self.tmp):
            os.makedirs(d, mode=0o700)
        self.log = os.path.join(self.root, "events.log")
        self.processes = []

    def env(self, **extra):
        env = dict(os.environ)
        env.update({
            "KRYZEL_HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
            "KRYZEL_EVENT_LOG": self.log,
            "KRYZEL_BOX_ANSWER": "default",
            "KRYZEL_SPLASH_MS": "0",
        })
        if not env.get("DISPLAY"):
            env["QT_QPA_PLATFORM"] = "offscreen"
        env.update(extra)
        return env

    def start(self, *args, **extra):
        p = subprocess.Popen([PROGRAM, *args], env=self.env(**extra),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(p)
        return p

    def events(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def count(self, event):
        return sum(1 for e in self.events() if e == event or e.startswith(event + " "))

    def wait_for(self, event, times=1, timeout=15.0):
        end = time.time() + timeout
        while time.time() < end:
            if self.count(event) >= times:
                return True
            time.sleep(0.05)
        return False

    def wait_for_event(self, event, times=1, process=None):
        """Waits until the event log holds the event `times` times; gives up only when
        the process has ended without it (no time limit: ctest's own guards a hang)."""
        while self.count(event) < times:
            if process is not None and process.poll() is not None:
                return self.count(event) >= times
            time.sleep(0.02)
        return True

    def ini(self):
        path = os.path.join(self.home, "Kryzel.ini")
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def terminate(process, timeout=15.0):
    process.send_signal(signal.SIGTERM)
    return process.wait(timeout=timeout)


class XDriving:
    """Drives the program's windows with xdotool; a test case that has self.box (a
    Sandbox) and self.env mixes this in."""

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout

    def window(self, pattern, timeout=20.0, visible=False):
        """The newest window whose name matches; fails the test when none comes."""
        search = ["search", "--onlyvisible", "--name", pattern] if visible else ["search", "--name", pattern]
        end = time.time() + timeout
        while time.time() < end:
            found = self.xdo(*search).split()
            if found:
                return found[-1]
            time.sleep(0.05)
        self.fail("no window named %r; events: %s" % (pattern, self.box.events()))

    def focus(self, pattern, timeout=20.0):
        w = self.window(pattern, timeout)
        self.xdo("windowfocus", "--sync", w)
        return w

    def wait(self, event, times=1, timeout=30.0):
        self.assertTrue(self.box.wait_for(event, times=times, timeout=timeout),
                        "no %r in %s" % (event, self.box.events()))
