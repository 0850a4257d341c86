"""Archives end to end: the real program started with archive paths, keys typed into its
key dialog, and the files on disk checked afterwards through our own container code and
unzip."""
import glob
import hashlib
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from kryzel_process import DEADLINE, PROGRAM, DiskImage, Mount, Sandbox, XDriving, terminate

TOOL = os.environ.get("KRYZEL_CONTAINER_TOOL", "")
# The entries of an encrypted archive are protected with this (a setting, default value).
ZIP_PASSWORD = "Kindly keep nosy hands off private stuff thanks pal!?!"
KEY = "abcde"
# Plain contents carry this, so any plain copy left on disk can be found.
MARK = b"PLAIN-DATA-MARK:"


def can_drive_x():
    return bool(os.environ.get("DISPLAY")) and shutil.which("xdotool") and shutil.which("unzip") \
        and shutil.which("zip")


def plain(name, size=0):
    """Marked plain text of about the size, the same for the same name and size."""
    line = MARK + name.encode() + b"\n"
    block = b"".join(MARK + b"%08d" % i + hashlib.sha256(name.encode() + b"%d" % i).hexdigest().encode() + b"\n"
                     for i in range(1024))
    return line + block * (size // len(block)) + block[:size % len(block)]


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def container(action, source, target, key=KEY):
    return subprocess.run([TOOL, action, source, target], input=(key + "\n").encode(),
                          capture_output=True).returncode


@unittest.skipUnless(PROGRAM and os.access(PROGRAM, os.X_OK) and TOOL and os.access(TOOL, os.X_OK),
                     "KRYZEL_PROGRAM or KRYZEL_CONTAINER_TOOL not set")
@unittest.skipUnless(can_drive_x(), "needs X, xdotool, zip and unzip")
class ArchiveProcess(XDriving, unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        # Cleanups run last first: mounts made by a test go before the sandbox does.
        self.addCleanup(self.box.close)
        os.makedirs(self.box.home, mode=0o700)
        with open(os.path.join(self.box.home, "Kryzel.ini"), "w") as f:
            f.write("[TipOfTheDay]\nShowTips=0\n")
        self.work = os.path.join(self.box.root, "work")
        os.makedirs(self.work)
        self.env = self.box.env()
        self.temp = os.path.join(self.box.tmp, "kryzel-%d" % os.getuid())

    # ---- driving the program ----------------------------------------------------

    def give_key(self, key=KEY):
        w = self.window("^Enter key for ")
        self.xdo("windowfocus", "--sync", w)
        self.xdo("type", "--delay", "20", key)
        self.xdo("key", "Tab")
        self.xdo("type", "--delay", "20", key)
        self.xdo("key", "Return")

    def start_with_key(self, path, key=KEY):
        p = self.box.start(path)
        self.give_key(key)
        return p

    def add_through_the_dialog(self, path):
        """Archive > Add... on the active archive window, the file given to the chooser."""
        program = self.box.processes[-1]
        for _ in range(3):
            main = self.main_window(program, ready=max(1, self.box.count("ready")))
            self.xdo("windowfocus", "--sync", main)
            if not self.keys_opening_a_window(program, "alt+a"):
                continue
            self.xdo("key", "a")
            if self.until(lambda: self.xdo("search", "--name", "^Add file").split(), timeout=20):
                self.choose("^Add file", path)
                return
            self.xdo("key", "Escape")
        self.fail("the add dialog did not come\n%s" % self.box.report())

    def stop(self, p):
        """Ends the program with a termination signal (the unattended exit)."""
        self.assertEqual(terminate(p), 0)

    def exit_from_the_keyboard(self, p):
        """File > Exit (Ctrl+X) on the main window: the exit with the user present."""
        main = self.main_window(p, ready=max(1, self.box.count("ready")))
        for _ in range(3):
            self.xdo("windowfocus", "--sync", main)
            self.xdo("key", "--clearmodifiers", "ctrl+x")
            if self.box.wait_for("ended", timeout=30):
                break
        self.assertEqual(p.wait(timeout=DEADLINE), 0)

    # ---- files --------------------------------------------------------------------

    def make_kzd(self, path, entries, key=KEY, store=False):
        src = tempfile.mkdtemp(dir=self.box.root)
        zip_path = os.path.join(src, "made.zip")
        names = []
        for name, data in entries.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
            names.append(name)
        subprocess.run(["zip", "-q", "-j", "-0" if store else "-6", "-P", ZIP_PASSWORD, zip_path,
                        *[os.path.join(src, n) for n in names]], check=True)
        self.assertEqual(container("encrypt", zip_path, path, key), 0)
        shutil.rmtree(src)

    def read_zip(self, zip_path):
        listed = subprocess.run(["unzip", "-Z1", zip_path], capture_output=True, text=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        out = {}
        for name in listed.stdout.split("\n"):
            if name:
                r = subprocess.run(["unzip", "-P", ZIP_PASSWORD, "-p", zip_path, name], capture_output=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                out[name] = r.stdout
        return out

    def read_kzd(self, path, key=KEY):
        zip_path = os.path.join(self.box.root, "read.zip")
        self.assertEqual(container("decrypt", path, zip_path, key), 0)
        try:
            return self.read_zip(zip_path)
        finally:
            os.remove(zip_path)

    def plain_copies(self, *roots):
        """Files under the roots that hold the plain mark."""
        found = []
        for root in roots or (self.box.root,):
            for folder, _, files in os.walk(root):
                for name in files:
                    path = os.path.join(folder, name)
                    try:
                        with open(path, "rb") as f:
                            if MARK in f.read():
                                found.append(path)
                    except OSError:
                        pass
        return found

    def temp_files(self):
        return sorted(os.listdir(self.temp)) if os.path.isdir(self.temp) else []

    def temp_files_of_a_running_program(self):
        """The temporary folder without the running instance's lock and socket."""
        return [n for n in self.temp_files() if n not in ("Kryzel.lock", "Kryzel.socket")]

    # ---- the tests ----------------------------------------------------------------

    def test_new_archive_gets_a_file_and_is_written_at_exit(self):
        kzd = os.path.join(self.work, "Road Test.kzd")
        source = os.path.join(self.box.root, "source.txt")
        with open(source, "wb") as f:
            f.write(plain("source"))
        p = self.start_with_key(kzd)
        self.wait("archive-opened " + kzd)
        self.add_through_the_dialog(source)
        self.wait("box Operation completed.")
        self.stop(p)
        self.assertIn("archive-saved " + kzd, self.box.events())
        self.assertEqual(self.read_kzd(kzd), {"source.txt": plain("source")})
        self.assertEqual(os.listdir(self.work), ["Road Test.kzd"])
        self.assertEqual(self.temp_files(), [])
        # The source stays (the wipe offer's default is No); nothing else holds its data.
        self.assertEqual(self.plain_copies(), [source])

    def test_closing_a_new_archive_at_once_writes_the_marker(self):
        kzd = os.path.join(self.work, "empty.kzd")
        p = self.start_with_key(kzd)
        self.wait("archive-opened " + kzd)
        self.stop(p)
        entries = self.read_kzd(kzd)
        self.assertEqual(list(entries), ["Kryzel Marker.txt"])
        self.assertEqual(len(entries["Kryzel Marker.txt"]), 209)
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(PROGRAM), "Kryzel Marker.txt")))
        self.assertEqual(self.temp_files(), [])

    def test_existing_archive_reopens_with_its_key_and_keeps_its_entries(self):
        kzd = os.path.join(self.work, "Existing.kzd")
        entries = {"a.txt": plain("a", 3000), "b.bin": os.urandom(5000)}
        self.make_kzd(kzd, entries)
        p = self.start_with_key(kzd)
        self.wait("archive-opened " + kzd)
        self.stop(p)
        self.assertEqual(self.read_kzd(kzd), entries)
        self.assertEqual(self.temp_files(), [])
        self.assertEqual(self.plain_copies(), [])

    def test_wrong_key_leaves_the_archive_byte_for_byte(self):
        kzd = os.path.join(self.work, "Locked.kzd")
        self.make_kzd(kzd, {"secret.txt": plain("secret", 2000)})
        before = sha(kzd)
        p = self.start_with_key(kzd, key="wrong")
        self.wait("archive-not-opened " + kzd)
        self.assertIn("message 1160", self.box.events())
        self.stop(p)
        self.assertEqual(sha(kzd), before)
        self.assertNotIn("archive-saving " + kzd, self.box.events())
        self.assertEqual(self.temp_files(), [])
        self.assertEqual(self.plain_copies(), [])

    def add_a_file(self, name):
        """Adds a new plain file through the Add dialog: the archive has changed."""
        source = os.path.join(self.box.root, name)
        with open(source, "wb") as f:
            f.write(plain(name))
        self.add_through_the_dialog(source)
        self.wait("box Operation completed.")
        return source

    def check_failed_save(self, kzd, before, entries, source):
        self.assertIn("archive-not-saved " + kzd, self.box.events())
        self.assertEqual(sha(kzd), before)
        self.assertEqual(self.read_kzd(kzd), entries)
        # The work is kept as a ".kzd" with the same key in the user folder (never in
        # the temporary folder, emptied at boot), and the user is told where.
        kept = [e.split(" ", 1)[1] for e in self.box.events() if e.startswith("archive-recovered ")]
        self.assertEqual(len(kept), 1)
        self.assertTrue(any(kept[0] in e and "same key" in e for e in self.box.events() if e.startswith("box ")))
        recovered = os.path.join(self.box.home, "Recovered")
        self.assertEqual(os.path.dirname(kept[0]), recovered)
        self.assertEqual(os.stat(recovered).st_mode & 0o777, 0o700)
        expected = dict(entries)
        expected[os.path.basename(source)] = plain(os.path.basename(source))
        self.assertEqual(self.read_kzd(kept[0]), expected)
        self.assertEqual(self.temp_files(), [])
        # The source stays: the archive holding it was never written.
        self.assertEqual(self.plain_copies(), [source])

    def test_read_only_folder_keeps_the_archive_and_the_working_zip(self):
        folder = os.path.join(self.work, "ro")
        kzd = os.path.join(folder, "Frozen.kzd")
        entries = {"f.txt": plain("frozen", 1000)}
        mount = None
        if os.geteuid() == 0:
            mount = Mount(self, folder, "4m")
        else:
            os.makedirs(folder)
        self.make_kzd(kzd, entries)
        before = sha(kzd)
        p = self.start_with_key(kzd)
        self.wait("archive-opened " + kzd)
        source = self.add_a_file("added.txt")
        if mount:
            self.assertTrue(mount.read_only(), "remount read-only failed")
        else:
            os.chmod(folder, 0o500)
            self.addCleanup(os.chmod, folder, 0o700)
        self.exit_from_the_keyboard(p)
        self.assertEqual(os.listdir(folder), ["Frozen.kzd"])
        self.check_failed_save(kzd, before, entries, source)

    def test_a_failed_save_at_the_session_end_waits_for_nobody(self):
        """SIGTERM while the archive cannot be written and no one answers boxes: the
        program ends by itself and the work is in Recovered/."""
        folder = os.path.join(self.work, "ro-term")
        kzd = os.path.join(folder, "Frozen.kzd")
        entries = {"f.txt": plain("frozen", 1000)}
        mount = None
        if os.geteuid() == 0:
            mount = Mount(self, folder, "4m")
        else:
            os.makedirs(folder)
        self.make_kzd(kzd, entries)
        before = sha(kzd)
        p = self.box.start(kzd, KRYZEL_BOX_ANSWER="")
        self.give_key()
        self.wait("archive-opened " + kzd)
        # The add's questions are answered by hand: queue Return for each box.
        source = os.path.join(self.box.root, "added.txt")
        with open(source, "wb") as f:
            f.write(plain("added.txt"))
        self.add_through_the_dialog(source)
        # Every question before the completion notice is answered; the notice is left
        # open on the screen when the session ends.
        seen = 0
        end = time.time() + DEADLINE
        while not self.box.wait_for("box Operation completed.", timeout=0.5):
            self.assertLess(time.time(), end, "no completion notice\n%s" % self.box.report())
            boxes = [e for e in self.box.events() if e.startswith("box ")]
            if len(boxes) > seen:
                seen = len(boxes)
                self.xdo("key", "Return")
        if mount:
            self.assertTrue(mount.read_only(), "remount read-only failed")
        else:
            os.chmod(folder, 0o500)
            self.addCleanup(os.chmod, folder, 0o700)
        self.stop(p)
        self.assertEqual(os.listdir(folder), ["Frozen.kzd"])
        self.assertEqual(sha(kzd), before)
        kept = [e.split(" ", 1)[1] for e in self.box.events() if e.startswith("archive-recovered ")]
        self.assertEqual(len(kept), 1)
        expected = dict(entries)
        expected["added.txt"] = plain("added.txt")
        self.assertEqual(self.read_kzd(kept[0]), expected)

    def test_full_disk_keeps_the_archive_and_the_working_zip(self):
        folder = os.path.join(self.work, "small")
        Mount(self, folder, "1m")
        kzd = os.path.join(folder, "Full.kzd")
        # Room for the archive, not for a second copy of it beside it.
        entries = {"big.bin": plain("big", 600 * 1024)}
        self.make_kzd(kzd, entries, store=True)
        before = sha(kzd)
        p = self.start_with_key(kzd)
        self.wait("archive-opened " + kzd)
        source = self.add_a_file("added.txt")
        self.exit_from_the_keyboard(p)
        self.assertEqual(os.listdir(folder), ["Full.kzd"])
        self.check_failed_save(kzd, before, entries, source)

    def test_kill_during_the_save_leaves_the_previous_archive_readable(self):
        kzd = os.path.join(self.work, "Large.kzd")
        # The save encrypts tens of mebibytes: it is still writing when the test sees it.
        entries = {"large.bin": plain("large", 64 * 1024 * 1024)}
        self.make_kzd(kzd, entries, store=True)
        before = sha(kzd)
        p = self.start_with_key(kzd)
        self.wait("archive-opened " + kzd)
        source = self.add_a_file("added.txt")

        def copy_under_way():
            """The new copy beside the archive once it holds a mebibyte."""
            for path in glob.glob(os.path.join(self.work, ".Large.kzd.*")):
                try:
                    if os.path.getsize(path) >= 1024 * 1024:
                        return path
                except OSError:
                    pass
            return None

        p.send_signal(signal.SIGTERM)
        end = time.time() + DEADLINE
        copy = None
        while copy is None and p.poll() is None and time.time() < end:
            copy = copy_under_way()
            time.sleep(0.002)
        # Held, then killed: the kill comes mid-save, with part of the new copy written.
        p.send_signal(signal.SIGSTOP)
        self.assertTrue(copy, "no copy was seen being written\n%s" % self.box.report())
        self.assertTrue(os.path.exists(copy))
        self.assertNotIn("archive-saved " + kzd, self.box.events())
        p.kill()
        p.wait(timeout=DEADLINE)
        events = self.box.events()
        self.assertIn("archive-saving " + kzd, events)
        self.assertNotIn("archive-saved " + kzd, events)
        self.assertEqual(sha(kzd), before)
        self.assertEqual(self.read_kzd(kzd), entries)
        # Beside the archive at most the unfinished encrypted copy; never plain data.
        for name in os.listdir(self.work):
            if name != "Large.kzd":
                with open(os.path.join(self.work, name), "rb") as f:
                    head = f.read(7)
                self.assertTrue(name.startswith(".Large.kzd.") and head in (b"", b"Kryzel3"[:len(head)]), name)
        # The next regular run wipes the working zip that the killed one left.
        again = self.box.start()
        self.assertTrue(self.box.wait_for("shown", times=2))
        self.stop(again)
        self.assertEqual(self.temp_files(), [])
        # The source stays until an archive holding it is written.
        self.assertEqual(self.plain_copies(), [source])

    def test_kill_with_an_open_archive_loses_nothing_and_the_next_start_sweeps(self):
        kzd = os.path.join(self.work, "Open.kzd")
        entries = {"kept.txt": plain("kept", 2000)}
        self.make_kzd(kzd, entries)
        before = sha(kzd)
        os.makedirs(self.box.home, exist_ok=True)
        with open(os.path.join(self.box.home, "Kryzel.ini"), "w") as f:
            f.write("[State]\nDeleteAfterUse=1\n[TipOfTheDay]\nShowTips=0\n")
        p = self.start_with_key(kzd)
        self.wait("archive-opened " + kzd)
        source = self.add_a_file("added.txt")
        # In the working zip only: the source is wiped only once the archive is written.
        self.assertTrue(os.path.exists(source))
        p.kill()
        p.wait(timeout=DEADLINE)
        self.assertEqual(sha(kzd), before)
        self.assertNotEqual(self.temp_files_of_a_running_program(), [])
        again = self.box.start()
        self.wait("shown", times=2)
        self.assertEqual(self.temp_files_of_a_running_program(), [])
        self.stop(again)
        self.assertEqual(self.temp_files(), [])
        self.assertEqual(sha(kzd), before)
        self.assertEqual(self.plain_copies(), [source])

    def archive_command(self, letter):
        """Archive > the item of that access letter, on the active archive window."""
        program = self.box.processes[-1]
        for _ in range(3):
            main = self.main_window(program, ready=max(1, self.box.count("ready")))
            self.xdo("windowfocus", "--sync", main)
            if self.keys_opening_a_window(program, "alt+a"):
                self.xdo("key", letter)
                return
        self.fail("the archive menu did not come\n%s" % self.box.report())

    def test_an_editor_left_open_never_holds_the_exit(self):
        """Without a desktop environment xdg-open ends only with the program it ran. Extract
        & Open goes on at once; a termination signal ends the program with every change
        written back; the copy the user edits stays when the editor ends badly."""
        kzd = os.path.join(self.work, "Held.kzd")
        self.make_kzd(kzd, {"doc.txt": plain("doc")})
        tools = os.path.join(self.box.root, "bin")
        os.makedirs(tools)
        record = os.path.join(self.box.root, "opened.txt")
        go = os.path.join(self.box.root, "go")
        opener = os.path.join(tools, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\necho "$1" >> "%s"\nwhile [ ! -e "%s" ]; do sleep 0.1; done\n'
                    'echo edited >> "$1"\nexit 4\n' % (record, go))
        os.chmod(opener, 0o755)
        # An opener left waiting by a failed test ends too.
        self.addCleanup(lambda: open(go, "w").close())
        p = self.box.start(kzd, PATH=tools + os.pathsep + os.environ.get("PATH", ""))
        self.give_key()
        self.wait("archive-opened " + kzd)
        self.archive_command("l")
        self.archive_command("o")
        copy = os.path.join(self.work, "doc.txt")
        self.assertTrue(self.until(lambda: os.path.exists(record)), self.box.report())
        self.wait("box Operation completed.")
        # The window takes a file while the editor is open.
        source = os.path.join(self.box.root, "added.txt")
        with open(source, "wb") as f:
            f.write(plain("added.txt"))
        self.add_through_the_dialog(source)
        self.wait("box Operation completed.", times=2)
        self.stop(p)
        self.assertEqual(self.read_kzd(kzd), {"doc.txt": plain("doc"), "added.txt": plain("added.txt")})
        self.assertEqual(self.temp_files(), [])
        with open(record) as f:
            self.assertEqual(f.read(), copy + "\n")
        # The editor saves and ends with a failure: the copy stays as the user left it.
        with open(go, "w"):
            pass
        self.assertTrue(self.until(lambda: open(copy, "rb").read().endswith(b"edited\n")))
        self.assertEqual(open(copy, "rb").read(), plain("doc") + b"edited\n")

    # ---- a second instance, the program's own copies ---------------------------------

    def start_second_elsewhere(self, runtime):
        """A second start of the same user whose runtime folder is another (an ssh login,
        a cron job): it must give way, whatever it finds in the temporary folder."""
        extra = {"XDG_RUNTIME_DIR": runtime}
        if runtime:
            os.makedirs(runtime, mode=0o700, exist_ok=True)
        second = self.box.start(**extra)
        self.assertEqual(second.wait(timeout=DEADLINE), 0)
        return second

    def test_a_second_start_with_another_runtime_folder_leaves_an_open_archive_alone(self):
        kzd = os.path.join(self.work, "Shared.kzd")
        entries = {"kept.txt": plain("kept", 2000)}
        self.make_kzd(kzd, entries)
        p = self.start_with_key(kzd)
        self.wait("archive-opened " + kzd)
        self.add_a_file("added.txt")
        working = {n: sha(os.path.join(self.temp, n)) for n in self.temp_files_of_a_running_program()
                   if os.path.isfile(os.path.join(self.temp, n))}
        self.assertTrue(working)
        for runtime in (os.path.join(self.box.root, "ssh-runtime"), ""):
            self.start_second_elsewhere(runtime)
        self.assertEqual(self.box.count("second-instance"), 2)
        self.assertEqual(self.box.count("started"), 1)
        for name, digest in working.items():
            self.assertEqual(sha(os.path.join(self.temp, name)), digest, name)
        self.stop(p)
        self.assertIn("archive-saved " + kzd, self.box.events())
        self.assertFalse(any(e.startswith("archive-kept") for e in self.box.events()))
        expected = dict(entries)
        expected["added.txt"] = plain("added.txt")
        self.assertEqual(self.read_kzd(kzd), expected)
        self.assertEqual(self.temp_files(), [])

    def test_a_second_start_during_the_save_leaves_the_save_alone(self):
        kzd = os.path.join(self.work, "Saving.kzd")
        # The save encrypts tens of mebibytes: it is still under way when the test holds it.
        entries = {"large.bin": plain("large", 64 * 1024 * 1024)}
        self.make_kzd(kzd, entries, store=True)
        p = self.start_with_key(kzd)
        self.wait("archive-opened " + kzd)
        self.add_a_file("added.txt")
        p.send_signal(signal.SIGTERM)
        self.assertTrue(self.box.wait_for_event("archive-saving", process=p))
        # Held where it is, the save is under way for as long as the second start takes,
        # however slow that start is on a busy machine.
        p.send_signal(signal.SIGSTOP)
        try:
            self.assertNotIn("archive-saved " + kzd, self.box.events())
            self.start_second_elsewhere(os.path.join(self.box.root, "ssh-runtime"))
        finally:
            p.send_signal(signal.SIGCONT)
        self.assertEqual(p.wait(timeout=300), 0)
        events = self.box.events()
        # The second start came while the save ran, and the save went through.
        self.assertLess(events.index("second-instance"), events.index("archive-saved " + kzd), events)
        self.assertEqual(self.box.count("started"), 1)
        expected = dict(entries)
        expected["added.txt"] = plain("added.txt")
        self.assertEqual(self.read_kzd(kzd), expected)
        self.assertEqual(self.temp_files(), [])

    def test_with_no_passes_the_temporary_disk_keeps_no_trace_of_the_archive(self):
        """Passes=0 is the user's choice for their own files: the program's working
        copies are still overwritten, so a raw read of the disk under the temporary
        folder finds no entry name."""
        disk = DiskImage(self, os.path.join(self.box.root, "temp.img"), os.path.join(self.box.root, "disk"))
        with open(os.path.join(self.box.home, "Kryzel.ini"), "w") as f:
            f.write("[State]\nPasses=0\n[TipOfTheDay]\nShowTips=0\n")
        name = b"Traceable-Entry-7f3a9c.txt"
        kzd = os.path.join(self.work, "Traces.kzd")
        self.make_kzd(kzd, {name.decode(): plain("traceable", 200 * 1024)})
        self.env = self.box.env(TMPDIR=disk.path)
        p = self.box.start(kzd, TMPDIR=disk.path)
        self.give_key()
        self.wait("archive-opened " + kzd)
        self.add_a_file("added-Traceable-5d1e.txt")
        self.stop(p)
        self.assertIn("archive-saved " + kzd, self.box.events())
        self.assertEqual(len(self.read_kzd(kzd)), 2)
        raw = disk.raw()
        for needle in (name, b"added-Traceable-5d1e.txt", MARK):
            self.assertEqual(raw.count(needle), 0, needle)


if __name__ == "__main__":
    unittest.main()
