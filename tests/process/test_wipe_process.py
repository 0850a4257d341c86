import os
import time
import unittest

from kryzel_process import DEADLINE, PROGRAM, Sandbox, terminate


@unittest.skipUnless(PROGRAM and os.access(PROGRAM, os.X_OK), "KRYZEL_PROGRAM not set")
class WipeProcess(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.close()

    def start_with(self, ini):
        os.makedirs(self.box.home, mode=0o700)
        with open(os.path.join(self.box.home, "Kryzel.ini"), "w") as f:
            f.write(ini)
        p = self.box.start()
        self.assertTrue(self.box.wait_for("shown"))
        return p

    def test_files_dropped_into_the_shredder_folder_are_wiped(self):
        p = self.start_with("[State]\nShredder=1\nPasses=1\n")
        folder = os.path.join(self.box.home, "Shredder")
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)

        outside = os.path.join(self.box.root, "outside")
        os.makedirs(outside)
        target = os.path.join(outside, "target.txt")
        with open(target, "wb") as f:
            f.write(b"keep me")
        secret = os.path.join(folder, "secret.bin")
        with open(secret, "wb") as f:
            f.write(os.urandom(1 << 20))
        # A second name outside the folder shows what was left of the content.
        os.link(secret, os.path.join(outside, "secret.witness"))
        link = os.path.join(folder, "link")
        os.symlink(target, link)
        dot = os.path.join(folder, ".keep")
        with open(dot, "wb") as f:
            f.write(b"dot")
        os.makedirs(os.path.join(folder, "sub"))
        inner = os.path.join(folder, "sub", "inner.txt")
        with open(inner, "wb") as f:
            f.write(b"inner")

        self.assertTrue(self.box.wait_for("shredder-wiped " + secret))
        self.assertTrue(self.box.wait_for("shredder-wiped " + link))
        self.assertFalse(os.path.lexists(secret))
        self.assertFalse(os.path.lexists(link))
        with open(os.path.join(outside, "secret.witness"), "rb") as f:
            self.assertEqual(f.read(), b"X" * (1 << 20))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"keep me")
        self.assertTrue(os.path.exists(dot))
        self.assertTrue(os.path.exists(inner))

        self.assertEqual(terminate(p), 0)
        self.assertIn("ended", self.box.events())
        self.assertIn("Shredder=1", self.box.ini())
        self.assertEqual(self.box.count("shredder-failed"), 0)

    def test_a_file_another_program_holds_open_stays_until_it_is_closed(self):
        p = self.start_with("[State]\nShredder=1\nPasses=1\n")
        folder = os.path.join(self.box.home, "Shredder")
        busy = os.path.join(folder, "still-writing.log")
        writer = open(busy, "wb")
        try:
            writer.write(b"first half")
            writer.flush()
            self.assertTrue(self.box.wait_for("shredder-busy " + busy))
            self.assertTrue(os.path.exists(busy))
            writer.write(b" and the rest")
        finally:
            writer.close()
        self.assertTrue(self.box.wait_for("shredder-wiped " + busy))
        self.assertFalse(os.path.lexists(busy))
        self.assertEqual(terminate(p), 0)

    def test_exit_ends_promptly_while_the_shredder_makes_endless_passes(self):
        p = self.start_with("[State]\nShredder=1\nPasses=99999999999\n")
        folder = os.path.join(self.box.home, "Shredder")
        outside = os.path.join(self.box.root, "outside")
        os.makedirs(outside)
        # A name that is no UTF-8, as old archives and USB sticks give.
        secret = os.path.join(os.fsencode(folder), b"caf\xe9 notes.txt")
        witness = os.path.join(os.fsencode(outside), b"witness")
        with open(secret, "wb") as f:
            f.write(b"plain text" * 1000)
        os.link(secret, witness)

        # The shredder is making passes once the content is the pattern.
        def overwritten():
            with open(witness, "rb") as f:
                return f.read() == b"X" * 10000
        end = time.time() + DEADLINE
        while not overwritten():
            self.assertLess(time.time(), end, "no pass made; events: %s" % self.box.events())
            time.sleep(0.05)

        self.assertEqual(terminate(p), 0)
        self.assertIn("ended", self.box.events())
        self.assertEqual(self.box.count("shredder-stopped"), 1)
        self.assertEqual(self.box.count("shredder-failed"), 0)
        # Stopped, not wiped: the next run starts it again.
        self.assertTrue(os.path.exists(secret))

    def test_a_name_that_is_no_text_is_wiped(self):
        p = self.start_with("[State]\nShredder=1\nPasses=1\n")
        folder = os.fsencode(os.path.join(self.box.home, "Shredder"))
        outside = os.fsencode(os.path.join(self.box.root, "outside"))
        os.makedirs(outside)
        names = [b"caf\xe9 menu.txt", b"\xff\xfe"]
        for i, name in enumerate(names):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"plain text")
            os.link(os.path.join(folder, name), os.path.join(outside, b"%d" % i))
        self.assertTrue(self.box.wait_for("shredder-wiped", times=len(names)))
        for i, name in enumerate(names):
            self.assertFalse(os.path.lexists(os.path.join(folder, name)))
            with open(os.path.join(outside, b"%d" % i), "rb") as f:
                self.assertEqual(f.read(), b"X" * 10)
        self.assertEqual(self.box.count("shredder-failed"), 0)
        self.assertEqual(terminate(p), 0)


if __name__ == "__main__":
    unittest.main()
