"""A key from a smart card, end to end: the real program in the card rig (a private pcscd
with vpcd's virtual readers, scripts/card-rig.sh), a memory card of ours put into the
reader, the key taken through the key dialog's Smart card tab, and the archive written at
exit checked through our own container code with the card's first 5 bytes as the key."""
import os
import shutil
import subprocess
import sys
import time
import unittest

from kryzel_process import PROGRAM, Sandbox, terminate, XDriving

TOOL = os.environ.get("KRYZEL_CONTAINER_TOOL", "")
CARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "keys", "virtual_card.py")
ZIP_PASSWORD = "Kindly keep nosy hands off private stuff thanks pal!?!"
# The card's memory: the key is its first 5 bytes, never more.
MEMORY = b"C4rd!" + bytes(range(0x30, 0x7A))
KEY = b"C4rd!"


def rig_missing():
    if os.environ.get("KRYZEL_CARD_RIG") == "1":
        return ""
    return os.environ.get("KRYZEL_CARD_RIG_SKIP") or "not run through scripts/card-rig.sh run"


@unittest.skipUnless(PROGRAM and os.access(PROGRAM, os.X_OK) and TOOL and os.access(TOOL, os.X_OK),
                     "KRYZEL_PROGRAM or KRYZEL_CONTAINER_TOOL not set")
@unittest.skipUnless(os.environ.get("DISPLAY") and shutil.which("xdotool") and shutil.which("unzip"),
                     "needs X, xdotool and unzip")
@unittest.skipIf(rig_missing(), "smart-card rig: " + rig_missing())
class SmartCardProcess(XDriving, unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        os.makedirs(self.box.home, mode=0o700)
        with open(os.path.join(self.box.home, "Kryzel.ini"), "w") as f:
            f.write("[TipOfTheDay]\nShowTips=0\n")
        self.env = self.box.env()
        self.work = os.path.join(self.box.root, "work")
        os.makedirs(self.work)

    def insert_card(self):
        """Puts the memory card into the first reader; it leaves when the test ends."""
        card = subprocess.Popen([sys.executable, CARD, "--port", os.environ["KRYZEL_VPCD_PORT"],
                                 "--memory", MEMORY.hex()],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(card.stdout.close)
        self.addCleanup(card.wait)
        self.addCleanup(card.stdin.close)
        self.assertEqual(card.stdout.readline().strip(), b"inserted")
        return card

    def read_card(self, dialog):
        """Presses "Read smart card" and waits for the outcome; True when it read the card."""
        before = self.box.count("smart-card")
        self.give_focus(dialog)
        self.xdo("key", "--clearmodifiers", "alt+r")
        self.wait("smart-card", times=before + 1)
        return self.box.events().count("smart-card read") > 0

    def decrypt(self, path, key):
        """The entry names of the archive decrypted with the key; None when that gives no zip."""
        zip_path = os.path.join(self.box.root, "read.zip")
        self.addCleanup(lambda: os.path.exists(zip_path) and os.remove(zip_path))
        r = subprocess.run([TOOL, "decrypt", path, zip_path], input=key + b"\n", capture_output=True)
        if r.returncode != 0:
            # A wrong key shows in the last block's padding.
            return None
        listed = subprocess.run(["unzip", "-Z1", zip_path], capture_output=True, text=True)
        if listed.returncode != 0:
            return None
        names = listed.stdout.splitlines()
        for name in names:
            r = subprocess.run(["unzip", "-P", ZIP_PASSWORD, "-t", zip_path, name], capture_output=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        os.remove(zip_path)
        return names

    def test_archive_made_with_the_card_key_opens_with_its_first_five_bytes(self):
        kzd = os.path.join(self.work, "Card.kzd")
        p = self.box.start(kzd)
        dialog = self.window("^Enter key for ")
        # Keyboard -> Swipe card -> Smart card (backwards, past no key-ring password prompt).
        # Each key goes once the dialog has the focus (the main window coming up beside
        # it may take it), and the next once the tab has changed.
        for changes in (1, 2):
            self.give_focus(dialog)
            self.xdo("key", "--clearmodifiers", "ctrl+shift+Tab")
            self.wait("sound Change", times=changes)

        # No card yet: the test read shows message 1184 (answered by the test hook).
        self.assertFalse(self.read_card(dialog))
        self.assertIn("message 1184", self.box.events())

        # With the card in, a later attempt reads it (pcscd notices the card on its own
        # time, so the user may have to press Read more than once).
        self.insert_card()
        for _ in range(100):
            if self.read_card(dialog):
                break
        self.assertIn("smart-card read", self.box.events())

        # OK, in the button panel at the dialog's right edge.
        width = int(dict(line.split("=") for line in
                         self.xdo("getwindowgeometry", "--shell", dialog).split())["WIDTH"])
        self.xdo("mousemove", "--window", dialog, str(width - 40), "20", "click", "1")
        self.wait("archive-opened " + kzd)
        self.assertEqual(terminate(p), 0)
        self.assertIn("archive-saved " + kzd, self.box.events())
        self.assertEqual(self.decrypt(kzd, KEY), ["Kryzel Marker.txt"])
        self.assertIsNone(self.decrypt(kzd, MEMORY[:6]))
        # The card's bytes reach no log.
        with open(self.box.log, "rb") as f:
            self.assertNotIn(KEY, f.read())


if __name__ == "__main__":
    unittest.main()
