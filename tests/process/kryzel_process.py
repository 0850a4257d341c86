"""Starts the real Kryzel program in a private sandbox and reads its event log."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

PROGRAM = os.environ.get("KRYZEL_PROGRAM", "")
# How long any wait goes on before the test fails: long enough for a machine with every
# core busy, as waits end as soon as their condition holds.
DEADLINE = 120.0
# Root's rights past a file's mode: write or read any file, search any folder, change any
# file's mode.
FILE_RIGHTS = "-dac_override,-dac_read_search,-fowner"


def run(*args, env=None, timeout=DEADLINE):
    """Runs a helper program (an X tool) to its end; its output as text."""
    return subprocess.run(list(args), env=env, capture_output=True, timeout=timeout).stdout.decode(errors="replace")


def without_file_rights(command):
    """The command, started so that a file's mode holds for it as root too."""
    if os.geteuid() != 0:
        return list(command)
    return ["setpriv", "--inh-caps", FILE_RIGHTS, "--bounding-set", FILE_RIGHTS, "--", *command]


class Sandbox:
    """A fresh home, runtime and temporary folder, and an event log, for one test. The
    user's own home is never touched: HOME and the XDG folders (where Qt keeps its
    file choosers' history) are the sandbox's too."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kryzel-test-")
        os.chmod(self.root, 0o700)
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.tmp = os.path.join(self.root, "tmp")
        self.user = os.path.join(self.root, "user")
        self.config = os.path.join(self.user, ".config")
        for d in (self.runtime, self.tmp, self.user):
            os.makedirs(d, mode=0o700)
        self.log = os.path.join(self.root, "events.log")
        self.processes = []

    def env(self, **extra):
        env = dict(os.environ)
        env.update({
            "KRYZEL_HOME": self.home,
            "HOME": self.user,
            "XDG_CONFIG_HOME": self.config,
            "XDG_CACHE_HOME": os.path.join(self.user, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.user, ".local", "state"),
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

    def start(self, *args, file_rights=True, **extra):
        """Starts the program; without file_rights a file's mode holds for it as root too."""
        # What the program writes goes to a file of its own, for the failure messages.
        out = open(os.path.join(self.root, "output-%d.txt" % len(self.processes)), "wb")
        command = [PROGRAM, *args] if file_rights else without_file_rights([PROGRAM, *args])
        p = subprocess.Popen(command, env=self.env(**extra), stdout=out, stderr=subprocess.STDOUT)
        out.close()
        p.started_at = time.time()
        self.processes.append(p)
        return p

    def output(self):
        """What every program started so far wrote to its output, with its pid and state."""
        parts = []
        for i, p in enumerate(self.processes):
            try:
                with open(os.path.join(self.root, "output-%d.txt" % i), encoding="utf-8", errors="replace") as f:
                    text = f.read()[-4000:]
            except FileNotFoundError:
                text = ""
            state = "running" if p.poll() is None else "exit %s" % p.returncode
            parts.append("[pid %d, %s, %.1f s since start] %s" % (p.pid, state, time.time() - p.started_at, text))
        return "\n".join(parts)

    def report(self):
        """The event log and the programs' output, for a failure message."""
        return "events: %s\noutput: %s" % (self.events(), self.output())

    def events(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def count(self, event):
        return sum(1 for e in self.events() if e == event or e.startswith(event + " "))

    def wait_for(self, event, times=1, timeout=DEADLINE):
        end = time.time() + timeout
        while time.time() < end:
            if self.count(event) >= times:
                return True
            time.sleep(0.05)
        return False

    def wait_for_event(self, event, times=1, process=None, timeout=DEADLINE):
        """Waits until the event log holds the event `times` times; gives up when the
        process has ended without it or the time is up."""
        end = time.time() + timeout
        while self.count(event) < times:
            if process is not None and process.poll() is not None:
                return self.count(event) >= times
            if time.time() > end:
                return False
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
                p.wait(timeout=DEADLINE)
        shutil.rmtree(self.root, ignore_errors=True)


def terminate(process, timeout=DEADLINE):
    process.send_signal(signal.SIGTERM)
    return process.wait(timeout=timeout)


class XDriving:
    """Drives the program's windows with xdotool; a test case that has self.box (a
    Sandbox) and self.env mixes this in."""

    def xdo(self, *args):
        return run("xdotool", *args, env=self.env)

    def window(self, pattern, timeout=DEADLINE, visible=False):
        """The newest window whose name matches; fails the test when none comes."""
        search = ["search", "--onlyvisible", "--name", pattern] if visible else ["search", "--name", pattern]
        end = time.time() + timeout
        while time.time() < end:
            found = self.xdo(*search).split()
            if found:
                return found[-1]
            time.sleep(0.05)
        self.fail("no window named %r\n%s" % (pattern, self.box.report()))

    def size(self, window):
        """The window's width and height (0, 0 when it is gone)."""
        values = dict(line.split("=", 1) for line in self.xdo("getwindowgeometry", "--shell", window).split()
                      if "=" in line)
        return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))

    def main_window(self, process, ready=1, timeout=DEADLINE):
        """The program's main window: the largest shown window of the process (by
        _NET_WM_PID), once its start-up is over. Its tray icon, splash, tips and menus
        carry the same name, so the name alone does not tell."""
        end = time.time() + timeout
        while time.time() < end:
            if self.box.count("ready") >= ready or process.poll() is not None:
                break
            time.sleep(0.05)
        self.assertGreaterEqual(self.box.count("ready"), ready, "start-up not over\n%s" % self.box.report())
        while time.time() < end:
            shown = self.xdo("search", "--onlyvisible", "--pid", str(process.pid)).split()
            sized = [(w * h, window) for window in shown for (w, h) in [self.size(window)] if w >= 300 and h >= 200]
            if sized:
                return max(sized)[1]
            time.sleep(0.05)
        self.fail("no main window of pid %d\n%s" % (process.pid, self.box.report()))

    def shown_windows(self, process):
        return set(self.xdo("search", "--onlyvisible", "--pid", str(process.pid)).split())

    def keys_opening_a_window(self, process, *keys, timeout=20.0):
        """Sends the keys and waits until the program shows a window it did not show
        before (a menu dropping down, a dialog); False when none comes."""
        before = self.shown_windows(process)
        self.xdo("key", "--clearmodifiers", *keys)
        end = time.time() + timeout
        while time.time() < end:
            if self.shown_windows(process) - before:
                return True
            time.sleep(0.05)
        return False

    def focus(self, pattern, timeout=DEADLINE):
        w = self.window(pattern, timeout)
        self.xdo("windowfocus", "--sync", w)
        return w

    def wait(self, event, times=1, timeout=DEADLINE):
        self.assertTrue(self.box.wait_for(event, times=times, timeout=timeout),
                        "no %r\n%s" % (event, self.box.report()))

    def until(self, check, timeout=DEADLINE):
        """Whether the check came true before the time was up."""
        end = time.time() + timeout
        while not check():
            if time.time() > end:
                return False
            time.sleep(0.05)
        return True

    def clipboard(self, target=None, selection="clipboard"):
        args = ["xclip", "-o", "-selection", selection] + (["-t", target] if target else [])
        return subprocess.run(args, env=self.env, capture_output=True, timeout=DEADLINE).stdout

    def own_clipboard(self, data, target="UTF8_STRING"):
        """Holds the clipboard from outside until the test ends or someone takes it."""
        p = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard", "-t", target],
                             env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        p.stdin.write(data)
        p.stdin.close()
        self.addCleanup(lambda: (p.poll() is None and p.kill(), p.wait(timeout=DEADLINE)))
        self.assertTrue(self.until(lambda: self.clipboard(target) == data), "the clipboard was not taken")
        return p

    def choose(self, pattern, path):
        """Gives a file chooser the path and accepts it. Typed key by key, a path races
        the chooser (it goes into a folder on a typed "/" and takes the rest as a name),
        so the path is pasted into the name field in one step, and Return is pressed only
        once the field is seen to hold exactly the path: selected, it is the X primary
        selection."""
        chooser = self.window(pattern)
        self.own_clipboard(path.encode())
        end = time.time() + DEADLINE
        while time.time() < end:
            if chooser not in self.xdo("search", "--name", pattern).split():
                self.fail("the chooser %r closed before it was given %r\n%s" % (pattern, path, self.box.report()))
            self.xdo("windowfocus", "--sync", chooser)
            self.xdo("key", "--clearmodifiers", "ctrl+a", "ctrl+v", "ctrl+a")
            if self.until(lambda: self.clipboard(selection="primary") == path.encode(), timeout=10):
                break
        else:
            self.fail("the chooser %r never held %r\n%s" % (pattern, path, self.box.report()))
        self.xdo("key", "Return")
        self.assertTrue(self.until(lambda: chooser not in self.xdo("search", "--name", pattern).split()),
                        "the chooser %r stayed open with %r\n%s" % (pattern, path, self.box.report()))
