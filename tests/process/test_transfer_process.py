"""Text transfer end to end: the real program under X, its clipboard read and set from
outside with xclip, the transfer text checked with binascii and our container tool."""
import os
import shutil
import subprocess
import sys
import unittest

from kryzel_process import DEADLINE, PROGRAM, Sandbox, terminate, XDriving

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "transfer"))
import uu_oracle  # noqa: E402

TOOL = os.environ.get("KRYZEL_CONTAINER_TOOL", "")
KEY = "abcde"


def can_drive_x():
    return bool(os.environ.get("DISPLAY")) and shutil.which("xdotool") and shutil.which("xclip")


@unittest.skipUnless(PROGRAM and os.access(PROGRAM, os.X_OK) and TOOL and os.access(TOOL, os.X_OK),
                     "KRYZEL_PROGRAM or KRYZEL_CONTAINER_TOOL not set")
@unittest.skipUnless(can_drive_x(), "needs X, xdotool and xclip")
class TransferProcess(XDriving, unittest.TestCase):
    def window(self, pattern, timeout=DEADLINE, visible=True):
        return XDriving.window(self, pattern, timeout, visible)

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        os.makedirs(self.box.home, mode=0o700)
        with open(os.path.join(self.box.home, "Kryzel.ini"), "w") as f:
            f.write("[TipOfTheDay]\nShowTips=0\n[State]\nShowHelpWindow=0\n")
        self.env = self.box.env()
        self.temp = os.path.join(self.box.tmp, "kryzel-%d" % os.getuid())
        self.program = self.box.start()
        self.wait("started")

    # ---- driving -----------------------------------------------------------------

    def command(self, keys):
        main = self.main_window(self.program)
        self.xdo("windowfocus", "--sync", main)
        self.xdo("key", "--clearmodifiers", keys)

    def give_key(self, key=KEY):
        w = self.window("^Enter key")
        self.xdo("windowfocus", "--sync", w)
        self.xdo("type", "--delay", "20", key)
        self.xdo("key", "Tab")
        self.xdo("type", "--delay", "20", key)
        self.xdo("key", "Return")

    def finish(self):
        self.assertEqual(terminate(self.program), 0)
        self.assertEqual(sorted(os.listdir(self.temp)) if os.path.isdir(self.temp) else [], [])

    def container(self, action, source, target):
        return subprocess.run([TOOL, action, source, target], input=(KEY + "\n").encode(),
                              capture_output=True).returncode

    # ---- the tests -----------------------------------------------------------------

    def test_typed_text_decrypts_with_our_container_tool(self):
        self.command("ctrl+t")
        self.give_key()
        w = self.window("^Transfer To Clipboard$")
        self.xdo("windowfocus", "--sync", w)
        self.xdo("type", "--delay", "10", "Meet at noon")
        self.xdo("key", "Return")
        self.xdo("type", "--delay", "10", "Bring the papers")
        self.xdo("key", "Tab")
        self.xdo("key", "Return")
        self.wait("transfer to done")
        self.wait("box The text you have entered has been encrypted and is now on the clipboard.")
        text = self.clipboard()
        self.assertTrue(text.startswith(uu_oracle.MARKER), text[:80])
        self.assertTrue(text.endswith(b"`\r\n" + uu_oracle.MARKER))
        container = os.path.join(self.box.root, "from-clipboard.kzc")
        with open(container, "wb") as f:
            f.write(uu_oracle.decode(text))
        plain = os.path.join(self.box.root, "plain.txt")
        self.assertEqual(self.container("decrypt", container, plain), 0)
        with open(plain, "rb") as f:
            self.assertEqual(f.read(), b"Meet at noon\r\nBring the papers")
        self.finish()

    def test_outside_transfer_text_decrypts_in_the_from_window(self):
        source = os.path.join(self.box.root, "secret.txt")
        with open(source, "wb") as f:
            f.write(b"Account 4711\r\nPIN caf\xe9 \x80")
        container = os.path.join(self.box.root, "secret.kzc")
        self.assertEqual(self.container("encrypt", source, container), 0)
        with open(container, "rb") as f:
            form = uu_oracle.encode(f.read())
        # As pasted from a mail on Linux: text around it, LF line ends.
        mail = b"Hi,\nhere it is:\n" + form.replace(b"\r\n", b"\n") + b"Bye\n"
        self.own_clipboard(mail)
        self.command("ctrl+f")
        self.give_key()
        self.wait("transfer from done")
        self.wait("box The text on the clipboard has been decrypted and pasted back on the clipboard.")
        self.assertEqual(self.clipboard().decode("utf-8"), "Account 4711\nPIN caf\u00e9 \u20ac")
        self.assertIn(b"x-kde-passwordManagerHint", self.clipboard("TARGETS"))
        self.xdo("key", "--window", self.window("^Transfer From Clipboard$"), "Escape")
        self.finish()

    def test_picture_on_the_clipboard_is_left_alone(self):
        png = bytes.fromhex("89504e470d0a1a0a") + b"not really a picture"
        holder = self.own_clipboard(png, target="image/png")
        self.command("ctrl+f")
        self.give_key()
        self.wait("transfer from failed no-text")
        self.assertIsNone(holder.poll())
        self.assertEqual(self.clipboard("image/png"), png)
        self.assertNotIn("box", " ".join(self.box.events()))
        self.xdo("key", "--window", self.window("^Transfer From Clipboard$"), "Escape")
        self.finish()


if __name__ == "__main__":
    unittest.main()
