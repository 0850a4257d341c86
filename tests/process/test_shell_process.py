import os
import shutil
import signal
import time
import unittest
import zipfile

from kryzel_process import DEADLINE, PROGRAM, Sandbox, run, search, terminate

KEYS = ["Hints", "Tray", "Tempest", "Details", "DeleteAfterUse", "International", "Shredder",
        "Passes", "Beep", "MessageWindow", "SmartCardName", "Sound", "ShowHelpWindow",
        "SortColumn", "ReverseSort"]


def state_keys(ini_text):
    keys, in_state = [], False
    for line in ini_text.splitlines():
        s = line.strip()
        if s.startswith("["):
            in_state = s.lower() == "[state]"
        elif in_state and "=" in s:
            keys.append(s.split("=", 1)[0].strip())
    return keys


@unittest.skipUnless(PROGRAM and os.access(PROGRAM, os.X_OK), "KRYZEL_PROGRAM not set")
class ShellProcess(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.close()

    def test_first_start_and_exit_write_all_fifteen_settings(self):
        p = self.box.start()
        self.assertTrue(self.box.wait_for_event("shown", process=p))
        self.assertEqual(terminate(p), 0)
        self.assertEqual([k for k in state_keys(self.box.ini()) if k in KEYS], KEYS)
        events = self.box.events()
        self.assertIn("started", events)
        self.assertIn("ended", events)
        mode = os.stat(self.box.home).st_mode & 0o777
        self.assertEqual(mode, 0o700)

    @unittest.skipUnless(os.environ.get("DISPLAY") and shutil.which("xdotool"), "needs X and xdotool")
    def test_exit_from_the_keyboard_runs_the_whole_exit_sequence(self):
        p = self.box.start()
        self.assertTrue(self.box.wait_for_event("shown", process=p))
        env = self.box.env()
        main_window = self._window(p, "^Kryzel$")
        run("xdotool", "windowfocus", "--sync", main_window, env=env)
        run("xdotool", "key", "--clearmodifiers", "ctrl+x", env=env)
        self.assertTrue(self.box.wait_for_event("ended", process=p))
        self.assertEqual(p.wait(timeout=DEADLINE), 0)
        boxes = [e for e in self.box.events() if e.startswith("box ")]
        self.assertEqual(len(boxes), 1)
        self.assertTrue(boxes[0].startswith("box Your system can allow unauthorised users to delete your archives."))
        self.assertIn("Passes=2", self.box.ini())

    def _window(self, process, pattern):
        """The process's first shown window whose name matches, once it is on the display."""
        end = time.time() + DEADLINE
        while time.time() < end:
            found = search("--all", "--onlyvisible", "--pid", str(process.pid), "--name", pattern,
                           env=self.box.env())
            if found:
                return found[0]
            time.sleep(0.05)
        self.fail("no shown window named %r\n%s" % (pattern, self.box.report()))

    def _name_and_border(self, window):
        env = self.box.env()
        name = run("xdotool", "getwindowname", window, env=env).strip()
        hints = run("xprop", "-id", window, "_MOTIF_WM_HINTS", env=env)
        # flags, functions, decorations (as the window manager reads them)
        values = [int(v, 0) for v in hints.split("=", 1)[1].replace(" ", "").split(",")]
        return name, values

    @unittest.skipUnless(os.environ.get("DISPLAY") and shutil.which("xdotool") and shutil.which("xprop"),
                         "needs X, xdotool and xprop")
    def test_start_with_an_archive_key_dialog_first_then_the_tip_both_captioned_as_given(self):
        archive = os.path.join(self.box.root, "new.kzd")
        p = self.box.start(archive)
        key_dialog = self._window(p, "^Enter key")
        name, hints = self._name_and_border(key_dialog)
        self.assertEqual(name, "Enter key for " + archive + "...")
        # A dialog border: no minimise (functions 8, decorations 32), no maximise (16, 64).
        self.assertTrue(hints[0] & 3, hints)
        self.assertFalse(hints[1] & (8 | 16), hints)
        self.assertFalse(hints[2] & (32 | 64), hints)
        # The tip waits for the key dialog: none is on screen before it closes.
        self.assertEqual(self.box.count("sound Reminder"), 0)
        env = self.box.env()
        run("xdotool", "windowfocus", "--sync", key_dialog, env=env)
        run("xdotool", "key", "--clearmodifiers", "Escape", env=env)
        self.assertTrue(self.box.wait_for_event("sound Reminder", process=p))
        name, hints = self._name_and_border(self._window(p, "^Kryzel Ostrel Tips"))
        self.assertEqual(name, "Kryzel Ostrel Tips")
        self.assertFalse(hints[2] & (32 | 64), hints)
        self.assertEqual(terminate(p), 0)

    @unittest.skipUnless(os.environ.get("DISPLAY") and shutil.which("xdotool"), "needs X and xdotool")
    def test_ctrl_f4_closes_the_active_archive_window(self):
        archive = os.path.join(self.box.root, "notes.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("notes.txt", "hello")
        p = self.box.start(archive)
        self.assertTrue(self.box.wait_for_event("archive-opened", process=p))
        env = self.box.env()
        main_window = self._window(p, "^Kryzel$")
        run("xdotool", "windowfocus", "--sync", main_window, env=env)
        run("xdotool", "key", "--clearmodifiers", "ctrl+F4", env=env)
        self.assertTrue(self.box.wait_for_event("archive-closed", process=p))
        self.assertIsNone(p.poll())
        self.assertEqual(terminate(p), 0)

    def test_second_start_activates_the_first_and_exits_at_once(self):
        first = self.box.start()
        self.assertTrue(self.box.wait_for_event("shown", process=first))
        second = self.box.start(os.path.join(self.box.root, "other.kzd"))
        self.assertEqual(second.wait(timeout=DEADLINE), 0)
        self.assertTrue(self.box.wait_for_event("activated", process=first))
        self.assertEqual(self.box.count("started"), 1)
        self.assertEqual(self.box.count("second-instance"), 1)
        self.assertIsNone(first.poll())
        self.assertEqual(terminate(first), 0)
        # The lock and the socket live in the runtime folder, and go with the program.
        self.assertFalse(any(n.endswith(".socket") for n in os.listdir(self.box.runtime)))

    def test_a_start_with_another_or_no_runtime_folder_still_finds_the_first(self):
        first = self.box.start()
        self.assertTrue(self.box.wait_for_event("shown", process=first))
        other = os.path.join(self.box.root, "ssh-runtime")
        os.makedirs(other, mode=0o700)
        for n, runtime in enumerate((other, ""), start=1):
            second = self.box.start(XDG_RUNTIME_DIR=runtime)
            self.assertEqual(second.wait(timeout=DEADLINE), 0)
            self.assertTrue(self.box.wait_for_event("activated", times=n, process=first))
        self.assertEqual(self.box.count("started"), 1)
        self.assertEqual(self.box.count("second-instance"), 2)
        self.assertEqual(terminate(first), 0)

    def test_the_running_program_writes_no_core_file(self):
        p = self.box.start()
        self.assertTrue(self.box.wait_for_event("shown", process=p))
        with open("/proc/%d/limits" % p.pid) as f:
            core = [line.split() for line in f if line.startswith("Max core file size")]
        self.assertEqual(core[0][4:6], ["0", "0"])
        if os.geteuid() != 0:
            # A process that is not dumpable has its /proc entries owned by root.
            self.assertEqual(os.stat("/proc/%d/status" % p.pid).st_uid, 0)
        self.assertEqual(terminate(p), 0)

    def test_two_starts_racing_give_one_instance(self):
        a = self.box.start()
        b = self.box.start()
        # One of the two gives way: it logs so and ends; the other shows its window.
        self.assertTrue(self.box.wait_for_event("second-instance"))
        self.assertTrue(self.box.wait_for_event("shown"))
        end = time.time() + DEADLINE
        while a.poll() is None and b.poll() is None:
            self.assertLess(time.time(), end, "neither start ended\n%s" % self.box.report())
            time.sleep(0.02)
        exited, running = (a, b) if a.poll() is not None else (b, a)
        self.assertEqual(exited.wait(timeout=DEADLINE), 0)
        self.assertIsNone(running.poll())
        self.assertEqual(self.box.count("started"), 1)
        self.assertEqual(terminate(running), 0)

    def test_stale_lock_after_kill_is_taken_over(self):
        p = self.box.start()
        self.assertTrue(self.box.wait_for_event("shown", process=p))
        p.send_signal(signal.SIGKILL)
        p.wait(timeout=DEADLINE)
        again = self.box.start()
        self.assertTrue(self.box.wait_for_event("shown", times=2, process=again))
        self.assertEqual(self.box.count("second-instance"), 0)
        self.assertEqual(terminate(again), 0)

    def test_failure_while_creating_the_main_window_shows_the_box_and_exits_0(self):
        p = self.box.start(KRYZEL_FAULT="main-window")
        self.assertEqual(p.wait(timeout=DEADLINE), 0)
        boxes = [e for e in self.box.events() if e.startswith("exception-box ")]
        self.assertEqual(boxes, ["exception-box The main window could not be created."])

    def test_garbage_settings_file_reads_as_defaults_and_keeps_its_lines(self):
        os.makedirs(self.box.home, mode=0o700)
        with open(os.path.join(self.box.home, "Kryzel.ini"), "wb") as f:
            f.write(b"\x00\xff garbage line\n[State]\nPasses=junk\nShredder=1x\n")
        p = self.box.start()
        self.assertTrue(self.box.wait_for_event("shown", process=p))
        self.assertEqual(terminate(p), 0)
        text = self.box.ini()
        self.assertIn("garbage line", text)
        self.assertIn("Passes=0", text)
        self.assertIn("Shredder=1", text)
        # Keys already in the file keep their lines; the rest are added.
        self.assertEqual(sorted(k for k in state_keys(text) if k in KEYS), sorted(KEYS))

    def test_unwritable_user_folder_still_starts_and_ends(self):
        blocker = os.path.join(self.box.root, "blocker")
        with open(blocker, "w") as f:
            f.write("a file where a folder should be")
        p = self.box.start(KRYZEL_HOME=os.path.join(blocker, "home"))
        self.assertTrue(self.box.wait_for_event("shown", process=p))
        self.assertEqual(terminate(p), 0)
        self.assertIn("ended", self.box.events())
        # The settings could not be kept: the user is told, once.
        self.assertEqual(self.box.count("message 1133"), 1)

    def test_an_archive_name_that_is_not_utf8_is_named_not_guessed(self):
        folder = os.fsencode(self.box.root)
        name = folder + b"/Caf\xe9.kzd"
        with open(name, "wb") as f:
            f.write(b"not opened")
        p = self.box.start(name)
        self.assertTrue(self.box.wait_for_event("shown", process=p))
        self.assertTrue(self.box.wait_for("box"))
        self.assertEqual(terminate(p), 0)
        boxes = [e for e in self.box.events() if e.startswith("box Kryzel cannot open")]
        self.assertEqual(len(boxes), 1)
        self.assertIn("Caf\\xE9.kzd", boxes[0])
        # Nothing under a guessed name was made or opened.
        self.assertEqual(sorted(os.listdir(folder)).count(b"Caf\xef\xbf\xbd.kzd"), 0)
        with open(name, "rb") as f:
            self.assertEqual(f.read(), b"not opened")

    def test_no_usable_runtime_or_temporary_folder_still_starts(self):
        blocker = os.path.join(self.box.root, "blocker")
        with open(blocker, "w") as f:
            f.write("a file where a folder should be")
        p = self.box.start(XDG_RUNTIME_DIR="", TMPDIR=blocker)
        self.assertTrue(self.box.wait_for_event("shown", process=p))
        self.assertEqual(terminate(p), 0)

    def test_read_only_settings_file_is_left_as_it_was(self):
        os.makedirs(self.box.home, mode=0o700)
        path = os.path.join(self.box.home, "Kryzel.ini")
        with open(path, "w") as f:
            f.write("[State]\nPasses=5\n")
        os.chmod(path, 0o400)
        # Root's rights over files are dropped, so the mode holds as for any user.
        p = self.box.start(file_rights=False)
        self.assertTrue(self.box.wait_for_event("shown", process=p))
        self.assertEqual(terminate(p), 0)
        self.assertEqual(self.box.ini(), "[State]\nPasses=5\n")


if __name__ == "__main__":
    unittest.main()
