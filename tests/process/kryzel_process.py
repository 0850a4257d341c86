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


def mount_rig_missing():
    """Why this process cannot mount file systems, or None: it runs as root, or as root
    of the mount rig's namespaces (scripts/mount-rig.sh)."""
    if os.geteuid() == 0 and shutil.which("mount"):
        return None
    return os.environ.get("KRYZEL_MOUNT_RIG_SKIP") or \
        "mounting needs root or the mount rig (run the test through scripts/mount-rig.sh)"


class Mount:
    """A small tmpfs at the path for the rest of one test."""

    def __init__(self, test, path, size):
        self.path = path
        os.makedirs(path, exist_ok=True)
        missing = mount_rig_missing()
        if missing:
            test.skipTest(missing)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0700" % size, "tmpfs", path],
                           capture_output=True)
        test.assertEqual(r.returncode, 0, "cannot mount a tmpfs: " + r.stderr.decode(errors="replace"))
        test.addCleanup(self.unmount)

    def read_only(self):
        return subprocess.run(["mount", "-o", "remount,ro", self.path], capture_output=True).returncode == 0

    def unmount(self):
        subprocess.run(["umount", "-l", self.path], capture_output=True)


class DiskImage:
    """A small ext4 file system in a file, mounted at the path with every write going
    through to the file: through the loop device as root, through fuse2fs as the mount
    rig's root in a user namespace. Once unmounted, raw() is the whole disk as stored,
    blocks freed by deleted files included. Without sync, writes wait in the cache as
    on a disk mounted the usual way: what a file's removal finds there never reaches it."""

    def __init__(self, test, image, path, size_mib=32, mkfs_options=(), sync=True):
        self.image = image
        self.path = path
        self.fuse = None
        missing = mount_rig_missing()
        if missing:
            test.skipTest(missing)
        with open(image, "wb") as f:
            f.truncate(size_mib * 1024 * 1024)
        r = subprocess.run(["mkfs.ext4", "-q", "-F", *mkfs_options, image], capture_output=True)
        test.assertEqual(r.returncode, 0, "mkfs.ext4: " + r.stderr.decode(errors="replace"))
        os.makedirs(path, mode=0o700, exist_ok=True)
        loop = subprocess.run(["mount", "-o", "loop,sync" if sync else "loop", image, path], capture_output=True)
        if loop.returncode != 0:
            # No loop device in a user namespace: the same file system, run by fuse2fs.
            test.assertTrue(shutil.which("fuse2fs"), "no loop mount (%s) and no fuse2fs"
                            % loop.stderr.decode(errors="replace").strip())
            self.fuse = subprocess.Popen(["fuse2fs", "-f", *(["-o", "sync"] if sync else []), image, path],
                                         stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE)
            end = time.time() + DEADLINE
            while not os.path.ismount(path) and self.fuse.poll() is None and time.time() < end:
                time.sleep(0.02)
            if not os.path.ismount(path):
                self.unmount()
                test.fail("fuse2fs did not mount %s: %s" % (image, self.fuse.stderr.read().decode(errors="replace")))
        test.addCleanup(self.unmount)
        os.chmod(path, 0o700)

    def unmount(self):
        """Unmounts; with fuse2fs, once it has written everything to the image."""
        if os.path.ismount(self.path):
            subprocess.run(["umount", self.path], capture_output=True)
        if self.fuse is not None:
            try:
                self.fuse.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                self.fuse.kill()
                self.fuse.wait(timeout=DEADLINE)
            self.fuse.stderr.close()
            self.fuse = None

    def raw(self):
        self.unmount()
        with open(self.image, "rb") as f:
            return f.read()


def run(*args, env=None, timeout=DEADLINE):
    """Runs a helper program (an X tool) to its end; its output as text."""
    return subprocess.run(list(args), env=env, capture_output=True, timeout=timeout).stdout.decode(errors="replace")


def search(*args, env=None, timeout=DEADLINE):
    """The windows `xdotool search` finds. A scan that failed (another window went away
    while it was read: BadWindow) tells nothing and is made again."""
    end = time.time() + timeout
    while True:
        r = subprocess.run(["xdotool", "search", *args], env=env, capture_output=True, timeout=timeout)
        found = r.stdout.decode(errors="replace").split()
        # Finding nothing ends with 1 and says nothing; a failed scan says why.
        if r.returncode == 0 or not r.stderr.strip() or time.time() > end:
            return found
        time.sleep(0.02)


def window_state(window, env=None, timeout=DEADLINE):
    """"shown", "hidden" or "gone": the window itself, asked by its id."""
    end = time.time() + timeout
    while True:
        r = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, timeout=timeout)
        out = r.stdout.decode(errors="replace")
        if r.returncode == 0 and "Map State:" in out:
            return "shown" if "IsViewable" in out else "hidden"
        err = r.stderr.decode(errors="replace")
        if "No such window" in err or "BadWindow" in err or time.time() > end:
            return "gone"
        time.sleep(0.02)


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
        if args and args[0] == "search":
            return "\n".join(search(*args[1:], env=self.env))
        return run("xdotool", *args, env=self.env)

    def window(self, pattern, timeout=DEADLINE, visible=True):
        """The newest window whose name matches, once it is on the screen (or, not
        visible, once it exists); fails the test when none comes."""
        args = ["--onlyvisible", "--name", pattern] if visible else ["--name", pattern]
        end = time.time() + timeout
        while time.time() < end:
            found = search(*args, env=self.env)
            if found:
                return found[-1]
            time.sleep(0.05)
        self.fail("no window named %r\n%s" % (pattern, self.box.report()))

    def give_focus(self, window, timeout=DEADLINE):
        """Gives the window the keyboard focus and waits until the display says it has it:
        keys sent before that go elsewhere."""
        end = time.time() + timeout
        while time.time() < end:
            self.xdo("windowfocus", "--sync", window)
            if self.xdo("getwindowfocus").strip() == window:
                return
            self.assertNotEqual(window_state(window, env=self.env), "gone",
                                "the window went away before it had the focus\n%s" % self.box.report())
            time.sleep(0.05)
        self.fail("the window never had the focus\n%s" % self.box.report())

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
        self.give_focus(w, timeout)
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
            if window_state(chooser, env=self.env) != "shown":
                self.fail("the chooser %r closed before it was given %r\n%s" % (pattern, path, self.box.report()))
            self.xdo("windowfocus", "--sync", chooser)
            self.xdo("key", "--clearmodifiers", "ctrl+a", "ctrl+v", "ctrl+a")
            if self.until(lambda: self.clipboard(selection="primary") == path.encode(), timeout=10):
                break
        else:
            self.fail("the chooser %r never held %r\n%s" % (pattern, path, self.box.report()))
        self.xdo("key", "Return")
        self.assertTrue(self.until(lambda: window_state(chooser, env=self.env) != "shown"),
                        "the chooser %r stayed open with %r\n%s" % (pattern, path, self.box.report()))
