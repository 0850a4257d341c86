"""Faults during the changes of an encrypted archive (a full disk, an I/O error at one
point, the process killed there, a disk that fills up half-way through the change) on a
small ext4 image that holds the archive, the extraction target and the private temporary
folder. Afterwards the archive is its old or its complete new self, every message was true
and came once, nothing plain stays after the next start, and the image's free blocks hold
no entry name or content. A plain zip's deletion or replacement leaves no trace of the
entry it dropped anywhere on the image, and one that fails leaves the zip as it was."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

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
BIG = "Secret-Large-Entry-d05a.bin"
SMALL = ["Secret-Small-Entry-%02d-3f8c.txt" % i for i in range(12)]
SAVED, RECOVERED, NOT_KEPT = 1, 2, 4
MESSAGES = {"rewrite-add": 1166, "inplace-add": 1166, "inplace-remove": 1172, "extract": 1169,
            "plain-add": 1166, "plain-delete": 1172}
EIO, ENOSPC = 5, 28
MIB = 1 << 20
# A disk that fills up during the change: the file system left with `free` bytes, which
# the change's own writes use up after at least `wrote` bytes. big: a large file the
# change brings in.
FILLS = [
    # change, free, big, wrote
    # The new form of the zip: the old entries first (3.5 MB), then the large file, which
    # does not fit.
    ("rewrite-add", 6 * MIB, 12 * MIB, 3 * MIB),
    # Twelve small entries after the last one, then the large one, which does not fit.
    ("inplace-add", 6 * MIB, 12 * MIB, 3 * MIB),
    # Moved within the zip's own blocks in place (a rewrite through fuse2fs, which fails);
    # the close's write-back of the archive (3.7 MB) then does not fit.
    ("inplace-remove", MIB, 0, MIB // 8),
    # The first entry (200 KB) fits, the second (2.6 MB) does not.
    ("extract", MIB, 0, MIB // 8),
    # An add, then the encrypted archive written beside the old one does not fit.
    ("close", MIB, 0, MIB // 8),
]
# A plain zip of three stored notes: a new form of it with the first two (or the first
# and a replacement of the second) fits in 1 MiB, the third (2.4 MB) does not.
NOTES = ["Plain-Note-One-5d1a.txt", "Plain-Note-Two-b7c3.txt", "Plain-Note-Three-0e94.txt"]
NOTE_LINES = (3000, 300, 24000)
REPLACEMENT = b"PLAIN-REPLACEMENT-LINE:"


def marked(name, size):
    """Marked bytes that deflate poorly: a mark line in every 1 KiB."""
    rand = __import__("random").Random(name)
    out = bytearray()
    while len(out) < size:
        out += MARK + name.encode() + b"\n" + bytes(rand.getrandbits(8) for _ in range(1000))
    return bytes(out[:size])


def note(name, lines):
    """Text lines, each told apart by its name and number."""
    return b"".join(b"PLAIN-NOTE:%s:%05d:%s\n" % (name.encode(), i, b"x" * 60) for i in range(lines))


def note_lines(name, lines):
    return [b"PLAIN-NOTE:%s:%05d:" % (name.encode(), i) for i in range(lines)]


def places(chunks, needles, limit=3):
    """Where the needles lie in the chunks ((what, bytes) pairs): one text a needle found,
    naming its count and first places ("what+byte offset"); empty when none is."""
    found = []
    for needle in needles:
        at = []
        for what, data in chunks:
            i = data.find(needle)
            while i >= 0:
                at.append("%s+%d" % (what, i))
                i = data.find(needle, i + 1)
        if at:
            found.append("%r %d times, at %s" % (needle, len(at), ", ".join(at[:limit])))
    return found


def nothing_found(chunks, needles, where):
    """Empty when no needle lies in the chunks, else what was found, for a failure message."""
    found = places(chunks, needles)
    if not found:
        return ""
    return "%d of %d needles found %s:\n  %s%s" % (len(found), len(needles), where, "\n  ".join(found[:8]),
                                                  "\n  ..." if len(found) > 8 else "")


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

    def mount(self, sync=True):
        place = tempfile.mkdtemp(dir=self.box.root)
        image = os.path.join(place, "disk.img")
        disk = os.path.join(place, "disk")
        # sync: written through at once, what a long session leaves on the disk anyway.
        mounted = DiskImage(self, image, disk, size_mib=24, mkfs_options=("-m", "0", "-b", "4096"), sync=sync)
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
        """The image's free blocks, as the file system's own map gives them: ("free block
        <first>", bytes) for each run of them."""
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
                    chunks.append(("free block %d" % first, f.read((last - first + 1) * size)))
        return chunks

    def assert_nothing(self, chunks, needles, where, what):
        found = nothing_found(chunks, needles, where)
        if found:
            self.fail(found + "\n" + what)

    def write(self, name, data, stored=None):
        path = os.path.join(self.src, stored or name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def filled_up(self, out, free, wrote, what):
        """Checks that a fill left about `free` bytes and that the change's own writes then
        took at least `wrote` of them: the disk ran full part-way, after many blocks."""
        before, least = map(int, re.search(r"^free (\d+) (\d+)$", out, re.M).groups())
        self.assertLess(abs(before - free), MIB // 2, "the fill left %d bytes, not %d\n%s" % (before, free, what))
        self.assertGreaterEqual(before - least, wrote, "the change wrote only %d of the %d bytes free\n%s"
                                % (before - least, before, what))

    def run_case(self, change, fault, free=0, big=0, wrote=0, sync=True):
        image, disk, unmount, in_place = self.mount(sync)
        tmp = os.path.join(disk, "tmp")
        work = os.path.join(disk, "work")
        os.makedirs(tmp, mode=0o700)
        os.makedirs(work, mode=0o700)
        kzd = os.path.join(work, "Faults.kzd")
        shutil.copyfile(self.made, kzd)
        with open(kzd, "rb") as f:
            before = f.read()
        added = self.write(ADDED, marked(ADDED, 900 * 1024), None if change in ("inplace-add", "close") else NAMES[0])
        second = self.write(SECOND, marked(SECOND, 20 * 1024))
        pending = self.write(PENDING, marked(PENDING, 40 * 1024))
        extra = {"rewrite-add": [added, second], "inplace-add": [added, second], "extract": [work],
                 "inplace-remove": [pending], "close": [added, second]}[change]
        if fault == "fill" and change == "inplace-add":
            extra = [self.write(name, marked(name, 3000)) for name in SMALL]
        if big:
            extra.append(self.write(BIG, marked(BIG, big)))
        # Where the fault comes: for an add in place, once the second file's header lies
        # in blocks past the old end.
        at = {"rewrite-add": "3", "inplace-add": "+%d" % 895000, "inplace-remove": "2", "extract": "2"}.get(change)
        where = {"full": "full", "fill": "fill:%d" % free}.get(fault) or "%s@%s" % (fault, at)
        r = self.tool(change, kzd, where, *extra, tmp=tmp)
        out = r.stdout.decode()
        what = "%s %s:\n%s%s" % (change, fault, out, r.stderr.decode(errors="replace"))
        messages = re.findall(r"^message (\d+) (-?\d+)$", out, re.M)
        told = None
        if fault == "kill":
            self.assertEqual(r.returncode, -9, what)
        else:
            self.assertEqual(r.returncode, 0, what)
            changed = re.search(r"^changed (\d)$", out, re.M).group(1) == "1"
            outcome, cause, kept = re.search(r"^outcome (\d+) (-?\d+) ?(.*)$", out, re.M).groups()
            outcome = int(outcome)
            failed = [m for m in messages if int(m[0]) == MESSAGES.get(change)]
            if changed:
                self.assertEqual(failed, [], what)
            else:
                # One message for the change, with the system's cause.
                self.assertEqual(len(failed), 1, what)
                self.assertEqual(int(failed[0][1]), EIO if fault == "eio" else ENOSPC, what)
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
            if fault == "fill":
                self.filled_up(out, free, wrote, what)
                if change in ("inplace-remove", "close"):
                    # The change needs no new block in place; the close's write-back does,
                    # and is told once, by what became of the work, with the cause (checked
                    # last: the scans below tell more).
                    self.assertEqual(changed, change == "close" or in_place, what)
                    others = [m for m in messages if int(m[0]) != MESSAGES.get(change)]
                    if in_place:
                        self.assertEqual(others, [], what)
                    else:
                        # fuse2fs cannot overwrite the working copy on its full disk: that
                        # is told, once, with the cause; the next start wipes it.
                        self.assertIn(others, ([], [("1133", str(ENOSPC))]), what)
                    told = (outcome, int(cause))
                else:
                    self.assertFalse(changed, what)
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
        needles = [n.encode() for n in NAMES + [ADDED, SECOND, PENDING, BIG] + SMALL] + [MARK]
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
                self.assert_nothing([(path, data)], needles, "in a file", what)
        self.assertEqual(self.settled_listing(tmp), ["kryzel-%d" % os.getuid()], what)
        self.assertEqual(self.settled_listing(os.path.join(tmp, "kryzel-%d" % os.getuid())), [], what)
        unmount()
        # fuse2fs cannot overwrite a file's own blocks once its disk is full (every write
        # fails with ENOSPC), so there nothing can be wiped by overwriting: the engine
        # treats it as a file system that does not overwrite in place.
        if fault != "fill" or in_place:
            self.assert_nothing(self.free_blocks(image), needles, "in the image's free blocks", what)
        if told:
            self.assertEqual(told, (RECOVERED, ENOSPC), "the close's report: outcome, cause\n" + what)

    def test_every_fault_during_every_change_leaves_nothing_readable(self):
        for change in ("rewrite-add", "inplace-add", "inplace-remove", "extract"):
            for fault in ("full", "eio", "kill"):
                with self.subTest(change=change, fault=fault):
                    self.run_case(change, fault)

    def test_a_disk_that_fills_up_during_a_change_leaves_nothing_readable(self):
        # Written through at once, and cached as usual: then a removal drops what its file
        # still has unwritten, an overwrite not flushed before it as well.
        for change, free, big, wrote in FILLS:
            for sync in (True, False):
                with self.subTest(change=change, sync=sync):
                    self.run_case(change, "fill", free, big, wrote, sync)

    def run_plain(self, change, fault, sync):
        image, disk, unmount, _ = self.mount(sync)
        tmp = os.path.join(disk, "tmp")
        work = os.path.join(disk, "work")
        os.makedirs(tmp, mode=0o700)
        os.makedirs(work, mode=0o700)
        notes = {name: note(name, lines) for name, lines in zip(NOTES, NOTE_LINES)}
        zipped = os.path.join(work, "z.zip")
        with zipfile.ZipFile(zipped, "w", zipfile.ZIP_STORED) as z:
            for name in NOTES:
                z.writestr(name, notes[name])
        # On the disk before the change, as a zip kept for a while is.
        fd = os.open(zipped, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
        with open(zipped, "rb") as f:
            before = f.read()
        dropped = NOTES[1]
        extra = []
        if change == "plain-add":
            replacement = b"".join(REPLACEMENT + b"%05d\n" % i for i in range(300))
            extra = [self.write(dropped, replacement)]
        r = self.tool(change, zipped, "fill:%d" % MIB if fault == "fill" else "none", *extra, tmp=tmp)
        out = r.stdout.decode()
        what = "%s %s:\n%s%s" % (change, fault, out, r.stderr.decode(errors="replace"))
        self.assertEqual(r.returncode, 0, what)
        changed = re.search(r"^changed (\d)$", out, re.M).group(1) == "1"
        messages = re.findall(r"^message (\d+) (-?\d+)$", out, re.M)
        filler = os.path.join(tmp, "filler")
        if os.path.exists(filler):
            os.remove(filler)
        with open(zipped, "rb") as f:
            now = f.read()
        if fault == "fill":
            self.filled_up(out, MIB, MIB // 4, what)
            # The new form does not fit: the zip stays as it was, and that is told once.
            self.assertFalse(changed, what)
            self.assertEqual([(int(m[0]), int(m[1])) for m in messages], [(MESSAGES[change], ENOSPC)], what)
            self.assertTrue(now == before, "the zip changed\n" + what)
        else:
            self.assertTrue(changed, what)
            self.assertEqual(messages, [], what)
            with zipfile.ZipFile(zipped) as z:
                self.assertEqual(z.namelist(), [n for n in NOTES if n != dropped or extra], what)
                for name in z.namelist():
                    self.assertEqual(z.read(name), notes[name] if name != dropped else replacement, what)
        # The next opening: it wipes what the change left beside the zip.
        code, names = self.entries(zipped, tmp)
        self.assertEqual(code, 0, what)
        self.assertEqual(self.settled_listing(work), ["z.zip"], what)
        unmount()
        with open(image, "rb") as f:
            raw = f.read()
        if changed:
            # What the change dropped is nowhere on the disk: the note's lines, and the name
            # of a deleted one (a replaced one's name is still in the zip).
            needles = note_lines(dropped, NOTE_LINES[1]) + ([] if extra else [dropped.encode()])
        else:
            # Nor what a failed add wrote into its new form before the disk ran full.
            needles = [REPLACEMENT] if extra else []
        self.assert_nothing([("image byte 0", raw)], needles, "in the image", what)

    def test_a_plain_zip_change_leaves_nothing_of_what_it_dropped(self):
        for change in ("plain-delete", "plain-add"):
            for fault in ("none", "fill"):
                for sync in (True, False):
                    with self.subTest(change=change, fault=fault, sync=sync):
                        self.run_plain(change, fault, sync)


if __name__ == "__main__":
    unittest.main()
