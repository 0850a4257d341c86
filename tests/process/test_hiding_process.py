"""File > Hiding end to end: the real program under X, a Word document made by
LibreOffice, an archive embedded, retrieved and deleted through the real windows, and
the document checked afterwards with olefile."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from kryzel_process import DEADLINE, PROGRAM, Sandbox, XDriving

OLE_DUMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "archive", "ole_dump.py")


def ole_python():
    for python in (sys.executable, "/usr/bin/python3"):
        if python and subprocess.run([python, "-c", "import olefile"], capture_output=True).returncode == 0:
            return python
    return None


def ole_dump(path):
    out = subprocess.run([ole_python(), OLE_DUMP, path], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def can_run():
    return bool(os.environ.get("DISPLAY")) and shutil.which("xdotool") and shutil.which("soffice") \
        and ole_python()


@unittest.skipUnless(PROGRAM and os.access(PROGRAM, os.X_OK), "KRYZEL_PROGRAM not set")
@unittest.skipUnless(can_run(), "needs X, xdotool, LibreOffice and python3-olefile")
class HidingProcess(XDriving, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.made = tempfile.mkdtemp(prefix="kryzel-hiding-")
        with open(os.path.join(cls.made, "Minutes.txt"), "w") as f:
            f.write("Minutes of the meeting\nNothing to see here.\n")
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(cls.made, "profile"),
                        "--headless", "--convert-to", "doc:MS Word 97", "--outdir", cls.made,
                        os.path.join(cls.made, "Minutes.txt")], capture_output=True, timeout=3 * DEADLINE,
                       env=dict(os.environ, HOME=cls.made, XDG_CONFIG_HOME=os.path.join(cls.made, "config"),
                                XDG_CACHE_HOME=os.path.join(cls.made, "cache")))
        cls.document = os.path.join(cls.made, "Minutes.doc")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.made, ignore_errors=True)

    def setUp(self):
        # soffice ends with 0 even when it made nothing.
        self.assertTrue(os.path.isfile(self.document), "LibreOffice made no document")
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        os.makedirs(self.box.home, mode=0o700)
        with open(os.path.join(self.box.home, "Kryzel.ini"), "w") as f:
            f.write("[TipOfTheDay]\nShowTips=0\n[State]\nMessageWindow=1\n")
        self.work = os.path.join(self.box.root, "work")
        os.makedirs(self.work)
        self.env = self.box.env()

    def gone(self, pattern):
        return self.until(lambda: not self.xdo("search", "--name", pattern).split())

    def keys_to(self, pattern, *keys):
        w = self.window(pattern)
        self.xdo("windowfocus", "--sync", w)
        self.xdo("key", "--clearmodifiers", *keys)

    def main_window_keys(self, keys, expect):
        """Keys to the main window until the expected event is logged or window shows."""
        w = self.main_window(self.box.processes[-1], ready=max(1, self.box.count("ready")))
        for _ in range(3):
            self.xdo("windowfocus", "--sync", w)
            self.xdo("key", "--clearmodifiers", keys)
            if self.until(lambda: expect in self.box.events() or self.xdo("search", "--name", expect).split(),
                          timeout=20):
                return
        self.fail("the main window did not take %s\n%s" % (keys, self.box.report()))

    def test_embed_retrieve_and_delete_through_file_hiding(self):
        doc = os.path.join(self.work, "Minutes.doc")
        shutil.copy(self.document, doc)
        before = ole_dump(doc)
        archive = os.path.join(self.box.root, "Private.kzd")
        data = os.urandom(200000)
        with open(archive, "wb") as f:
            f.write(data)
        archive_written = os.stat(archive).st_mtime_ns
        target = os.path.join(self.box.root, "target")
        os.makedirs(target)

        p = self.box.start()
        self.wait("shown")
        self.main_window_keys("ctrl+h", "^Select Word or Excel file")
        self.choose("^Select Word or Excel file", doc)
        wizard = "^" + doc.replace(".", "\\.") + "$"
        self.window(wizard)

        self.keys_to(wizard, "alt+e")
        self.choose("^Select archive to embed", archive)
        self.wait("hiding-embedded %s|Private.kzd" % doc)
        after = ole_dump(doc)
        expected = dict(before["elements"])
        expected["Kryzel"] = {"kind": "storage", "clsid": ""}
        expected["Kryzel/Private.kzd"] = {"kind": "stream", "size": len(data), "sha": sha(data)}
        self.assertEqual(after["elements"], expected)
        self.assertEqual(after["root"], before["root"])

        self.keys_to(wizard, "alt+r")
        self.choose("^Save archive to specific folder", target)
        self.wait("hiding-retrieved %s|Private.kzd" % doc)
        with open(os.path.join(target, "Private.kzd"), "rb") as f:
            self.assertEqual(f.read(), data)
        # Retrieved into the folder given, nowhere else: the source archive is as it was.
        with open(archive, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(os.stat(archive).st_mtime_ns, archive_written)

        # The question is answered with its default (Yes); the completion notice follows.
        self.keys_to(wizard, "alt+d")
        self.wait("hiding-deleted %s|Private.kzd" % doc)
        self.wait("box Operation completed.")
        self.assertIn("box Are you sure you wish to securely wipe and delete the archive Private.kzd "
                      "from within this file?", self.box.events())
        expected.pop("Kryzel/Private.kzd")
        self.assertEqual(ole_dump(doc)["elements"], expected)
        with open(doc, "rb") as f:
            self.assertNotIn(data[1000:5000], f.read())
        self.assertEqual(sorted(os.listdir(self.work)), ["Minutes.doc"])

        self.keys_to(wizard, "Escape")
        self.assertTrue(self.gone(wizard))
        self.main_window_keys("ctrl+x", "ended")
        self.assertEqual(p.wait(timeout=DEADLINE), 0)
        self.assertFalse([e for e in self.box.events() if e.startswith("exception ")])
        # The choosers kept their history in the sandbox, not in the user's home.
        self.assertTrue(os.path.isfile(os.path.join(self.box.config, "QtProject.conf")))
