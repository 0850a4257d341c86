"""Faults during the changes of an encrypted archive (a full disk, an I/O error at one
point, the process killed there) on a small ext4 image that holds the
archive, the extraction target and the private temporary folder. Afterwards the archive
is its old or its complete new self, every message was true and came once, nothing plain
stays after the next start, and the image's free blocks hold no entry name or content."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from kryzel_process import DiskImage, Sandbox

TOOL = os.environ.get("KRYZEL_CONTAINER_TOOL", "")
FAULTS = os.environ.get("KRYZEL_FAULT_TOOL", "")
KEY = "fault key"
MARK = b"PLAIN-FAULT-MARK:"
# Names that show up nowhere unless an entry's record or a copy of the entry does.
NAMES = ["Secret-Entry-First-4c1d.txt", "Secret-Entry-Big-9e7b.bin", "Secret-Entry-Last-2a6f.txt"]
ADDED = "Secret-Added-Entry-73d0.txt"
SECOND = "Secret-Second-Added-Entry-e81c.txt"
PENDING = "Secret-Pending-Entry-5b2e.txt"
SAVED, RECOVERED, NOT_KEPT = 1, 2, 4
MESSAGES = {"rewrite-add": 1166, "inplace-add": 1166, "inplace-remove": 1172, "extract": 1169}
EIO, ENOSPC = 5, 28


def marked(name, size):
    """Marked bytes that deflate poorly: a mark line in every 1 KiB."""
    rand = __import__("random").Random(name)
    out = bytearray()
    while len(out) < size:
        out += MARK + name.encode() + b"\n" + bytes(rand.getrandbits(8) for _ in range(1000))
    return bytes(out[:size])


@unittest.skipUnless(TOOL and FAULTS and os.access(FAULTS, os.X_OK), "KRYZEL_FAULT_TOOL not set")
class ArchiveFaults(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.assertTrue(shutil.which("dumpe2fs"), "dumpe2fs is not installed")
        self.src = os.path.join(self.box.root, "src")
        os.makedirs(self.src)
        self.sources = {}
        for name, size in zip(NAMES, (200 * 1024, 2600 * 1024, 30 * 1024)):
            self.sources[name] = marked(name, size)
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(self.sources[name])
        # The archive, made once off the image.
        self.made = os.path.join(self.box.root, "Made.kzd")
        r = self.tool("make", self.made, "none", *[os.path.join(self.src, n) for n in NAMES], tmp=self.box.tmp)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def tool(self, *args, tmp):
        env = self.box.env(TMPDIR=tmp)
        return subprocess.run([FAULTS, *args], input=(KEY + "\n").encode(), capture_output=True, env=env,
                              timeout=300)

    def mount(self):
        place = tempfile.mkdtemp(dir=self.box.root)
        image = os.path.join(place, "disk.img")
        disk = os.path.join(place, "disk")
        # Written through at once: what a long session leaves on the disk anyway.
        mounted = DiskImage(self, image, disk, size_mib=24, mkfs_options=("-m", "0", "-b", "4096"))
        # Through fuse2fs (a plain user's run) the engine does not move entries in place:
        # a removal is a rewrite there.
        return image, disk, mounted.unmount, mounted.fuse is None

    @staticmethod
    def settled_listing(folder):
        """The folder's entries, but for files removed while they were open: fuse2fs keeps
        such a file as .fuse_hidden* until its release reaches it, and now and then for
        good. Their bytes were checked like every other file's above."""
        deadline = time.monotonic() + 5
        while True:
            names = sorted(os.listdir(folder))
            hidden = [n for n in names if n.startswith(".fuse_hidden")]
            if not hidden or time.monotonic() > deadline:
                return [n for n in names if n not in hidden]
            time.sleep(0.05)

    def entries(self, kzd, tmp):
        r = self.tool("list", kzd, "none", tmp=tmp)
        return r.returncode, [n for n in r.stdout.decode().split("\n") if n]

    def free_blocks(self, image):
        """The bytes of the image's free blocks, as the file system's own map gives them."""
        out = subprocess.run(["dumpe2fs", image], capture_output=True, text=True, check=True).stdout
        size = int(re.search(r"^Block size:\s+(\d+)", out, re.M).group(1))
        chunks = []
        with open(image, "rb") as f:
            for ranges in re.findall(r"^\s+Free blocks: (.*)$", out, re.M):
                for part in filter(None, (p.strip() for p in ranges.split(","))):
                    first, _, last = part.partition("-")
                    first = int(first)
                    last = int(last or first)
                    f.seek(first * size)
                    chunks.append(f.read((last - first + 1) * size))
        return b"".join(chunks)

    def run_case(self, change, fault):
        image, disk, unmount, in_place = self.mount()
        tmp = os.path.join(disk, "tmp")
        work = os.path.join(disk, "work")
        os.makedirs(tmp, mode=0o700)
        os.makedirs(work, mode=0o700)
        kzd = os.path.join(work, "Faults.kzd")
        shutil.copyfile(self.made, kzd)
        with open(kzd, "rb") as f:
            before = f.read()
        added = os.path.join(self.src, ADDED if change == "inplace-add" else NAMES[0])
        with open(added, "wb") as f:
            f.write(marked(ADDED, 900 * 1024))
        second = os.path.join(self.src, SECOND)
        with open(second, "wb") as f:
            f.write(marked(SECOND, 20 * 1024))
        pending = os.path.join(self.src, PENDING)
        with open(pending, "wb") as f:
            f.write(marked(PENDING, 40 * 1024))
        extra = {"rewrite-add": [added, second], "inplace-add": [added, second], "extract": [work],
                 "inplace-remove": [pending]}[change]
        # Where the fault comes: for an add in place, once the second file's header lies
        # in blocks past the old end.
        at = {"rewrite-add": "3", "inplace-add": "+%d" % 895000, "inplace-remove": "2", "extract": "2"}[change]
        where = fault if fault == "full" else "%s@%s" % (fault, at)
        r = self.tool(change, kzd, where, *extra, tmp=tmp)
        out = r.stdout.decode()
        what = "%s %s:\n%s%s" % (change, fault, out, r.stderr.decode(errors="replace"))
        messages = re.findall(r"^message (\d+) (-?\d+)$", out, re.M)
        if fault == "kill":
            self.assertEqual(r.returncode, -9, what)
        else:
            self.assertEqual(r.returncode, 0, what)
            changed = re.search(r"^changed (\d)$", out, re.M).group(1) == "1"
            outcome, cause, kept = re.search(r"^outcome (\d+) (-?\d+) ?(.*)$", out, re.M).groups()
            outcome = int(outcome)
            failed = [m for m in messages if int(m[0]) == MESSAGES[change]]
            if changed:
                self.assertEqual(failed, [], what)
            else:
                # One message for the change, with the system's cause.
                self.assertEqual(len(failed), 1, what)
                self.assertEqual(int(failed[0][1]), ENOSPC if fault == "full" else EIO, what)
            # Nothing the user needs went missing: no message of a folder not made.
            self.assertNotIn("1145", [m[0] for m in messages], what)
            if outcome == RECOVERED:
                # A named recovery file opens, with the entries.
                code, names = self.entries(kept, self.box.tmp)
                self.assertEqual(code, 0, what)
                self.assertTrue(set(names) & set(NAMES), what)
            self.assertNotEqual(outcome, 3, what)
            if change == "inplace-remove":
                # Unsaved work: saved, kept where it opens, or told lost with its source in place.
                self.assertIn(outcome, (SAVED, RECOVERED, NOT_KEPT), what)
                self.assertEqual(os.path.exists(pending), outcome != SAVED, what)
                if fault == "eio":
                    # A move that fails half-way leaves a zip that no longer lists; a failed
                    # rewrite leaves it whole, and the work is saved.
                    self.assertEqual(outcome, NOT_KEPT if in_place else SAVED, what)
        filler = os.path.join(tmp, "filler")
        if os.path.exists(filler):
            os.remove(filler)
        # The next start.
        self.assertEqual(self.tool("sweep", tmp=tmp).returncode, 0)
        # The archive: its old self, or complete with the change.
        with open(kzd, "rb") as f:
            now = f.read()
        if now != before:
            code, names = self.entries(kzd, self.box.tmp)
            self.assertEqual(code, 0, what)
            self.assertTrue(set(names) >= set(NAMES) - {NAMES[0]}, (names, what))
        # Nothing plain left but what an extraction delivered under its final name.
        for folder, _, files in os.walk(disk):
            for name in files:
                path = os.path.join(folder, name)
                if path == kzd or (folder == work and name.startswith(".Faults.kzd.")):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                if change == "extract" and folder == work and name in NAMES:
                    self.assertEqual(data, self.sources[name], what)
                    continue
                self.assertNotIn(MARK, data, (path, what))
                for needle in NAMES + [ADDED, SECOND, PENDING]:
                    self.assertNotIn(needle.encode(), data, (path, what))
        self.assertEqual(self.settled_listing(tmp), ["kryzel-%d" % os.getuid()], what)
        self.assertEqual(self.settled_listing(os.path.join(tmp, "kryzel-%d" % os.getuid())), [], what)
        unmount()
        raw = self.free_blocks(image)
        for needle in [n.encode() for n in NAMES + [ADDED, SECOND, PENDING]] + [MARK]:
            self.assertEqual(raw.count(needle), 0, (needle, what))

    def test_every_fault_during_every_change_leaves_nothing_readable(self):
        for change in ("rewrite-add", "inplace-add", "inplace-remove", "extract"):
            for fault in ("full", "eio", "kill"):
                with self.subTest(change=change, fault=fault):
                    self.run_case(change, fault)


if __name__ == "__main__":
    unittest.main()
