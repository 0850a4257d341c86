"""The key ring end to end: the real program under X, its key dialog's Keyring tab driven
from the keyboard, an archive written with a key taken from the ring and opened again by a
second run with the same key taken from the same ring."""
import os
import shutil
import stat
import subprocess
import time
import unittest
import zipfile

from kryzel_process import PROGRAM, Sandbox, terminate, XDriving

TOOL = os.environ.get("KRYZEL_CONTAINER_TOOL", "")
PASSWORD = "ring password"
KEY = "Ri9g!"   # typed (International is on at start: 5 characters); bytes 0x80 and above are covered in-process
DESCRIPTION = "Process test key"


def can_drive_x():
    return bool(os.environ.get("DISPLAY")) and shutil.which("xdotool")


@unittest.skipUnless(PROGRAM and os.access(PROGRAM, os.X_OK) and TOOL and os.access(TOOL, os.X_OK),
                     "KRYZEL_PROGRAM or KRYZEL_CONTAINER_TOOL not set")
@unittest.skipUnless(can_drive_x(), "needs X and xdotool")
class KeyRingProcess(XDriving, unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        os.makedirs(self.box.home, mode=0o700)
        with open(os.path.join(self.box.home, "Kryzel.ini"), "w") as f:
            f.write("[TipOfTheDay]\nShowTips=0\n")
        self.env = self.box.env()
        self.ring = os.path.join(self.box.home, "KeyRing", "Kryzel.db")

    def type(self, text):
        self.xdo("type", "--delay", "20", text)

    def open_key_ring_tab(self, listed):
        """Ctrl+Tab from the Keyboard tab to the Keyring tab; the password asked and given."""
        self.focus("^Enter key for ")
        self.xdo("key", "ctrl+Tab")
        self.focus("^Password$")
        self.type(PASSWORD)
        self.xdo("key", "Tab")
        self.type(PASSWORD)
        before = self.box.count("keyring listed %d" % listed)
        self.xdo("key", "Return")
        self.wait("keyring listed %d" % listed, times=before + 1)

    def entries_with(self, kzd, key):
        """The entry names of the archive decrypted with the key (none when it is no zip)."""
        out = os.path.join(self.box.root, "check.zip")
        r = subprocess.run([TOOL, "decrypt", kzd, out], input=key.encode("cp1252") + b"\n", capture_output=True)
        try:
            with zipfile.ZipFile(out) as z:
                return z.namelist() if r.returncode == 0 else []
        except zipfile.BadZipFile:
            return []
        finally:
            if os.path.exists(out):
                os.remove(out)

    def test_key_from_the_ring_makes_an_archive_that_a_second_run_opens(self):
        kzd = os.path.join(self.box.root, "Ring Made.kzd")

        # First run: the key ring is made, a key added and taken for a new archive.
        p = self.box.start(kzd)
        self.open_key_ring_tab(listed=0)
        self.assertIn("keyring created", self.box.events())
        self.focus("^Enter key for ")
        self.xdo("key", "alt+a")
        self.focus("^Keyring$")
        self.type(DESCRIPTION)
        self.xdo("key", "Tab")
        self.type(KEY)
        self.xdo("key", "Return")
        self.wait("keyring added")
        self.wait("keyring listed 1")
        self.focus("^Enter key for ")
        self.xdo("key", "Return")
        self.wait("keyring taken")
        self.wait("archive-opened " + kzd)
        self.assertEqual(terminate(p), 0)
        self.assertIn("archive-saved " + kzd, self.box.events())
        self.assertEqual(self.entries_with(kzd, KEY), ["Kryzel Marker.txt"])
        self.assertEqual(self.entries_with(kzd, "abcde"), [])

        # The ring is private and holds nothing readable.
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.ring)).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(self.ring).st_mode), 0o600)
        with open(self.ring, "rb") as f:
            data = f.read()
        for plain in (DESCRIPTION.encode(), KEY.encode("cp1252"), KEY.encode("utf-8"), PASSWORD.encode()):
            self.assertNotIn(plain, data)
        log = "\n".join(self.box.events())
        for secret in (DESCRIPTION, KEY, PASSWORD):
            self.assertNotIn(secret, log)

        # Second run: the same key, taken from the same ring, opens the archive.
        p = self.box.start(kzd)
        self.open_key_ring_tab(listed=1)
        self.focus("^Enter key for ")
        self.xdo("key", "Return")
        self.wait("keyring taken", times=2)
        self.wait("archive-opened " + kzd, times=2)
        self.assertNotIn("archive-not-opened " + kzd, self.box.events())
        self.assertEqual(terminate(p), 0)


if __name__ == "__main__":
    unittest.main()
