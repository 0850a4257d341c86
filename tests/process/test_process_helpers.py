"""The process tests' own X helpers against stand-ins for xdotool and xwininfo: a scan
that failed is no answer, and a window is asked about by its id."""
import os
import shutil
import stat
import tempfile
import textwrap
import unittest

from kryzel_process import search, window_state

# A stand-in that gives its answers in turn, one a call, and then the last one again:
# each answer is the exit code, what goes to the output and what goes to the errors.
STAND_IN = textwrap.dedent("""\
    #!/usr/bin/env python3
    import os, sys
    answers = {answers!r}
    count = os.path.join(os.path.dirname(os.path.abspath(__file__)), "count")
    n = int(open(count).read()) if os.path.exists(count) else 0
    open(count, "w").write(str(n + 1))
    code, out, err = answers[min(n, len(answers) - 1)]
    sys.stdout.write(out)
    sys.stderr.write(err)
    sys.exit(code)
    """)

BAD_WINDOW = "X Error of failed request:  BadWindow (invalid Window parameter)\n"


class ProcessHelpers(unittest.TestCase):
    def stand_in(self, name, answers):
        """An environment whose PATH finds the stand-in first."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(STAND_IN.format(answers=answers))
        os.chmod(path, stat.S_IRWXU)
        return dict(os.environ, PATH=folder + os.pathsep + os.environ.get("PATH", ""))

    def test_a_failed_scan_is_made_again(self):
        cases = [
            ("found at once", [(0, "11\n22\n", "")], ["11", "22"]),
            ("nothing found", [(1, "", "")], []),
            ("a window vanished during the scan", [(1, "", BAD_WINDOW), (1, "", BAD_WINDOW), (0, "33\n", "")],
             ["33"]),
            ("a failed scan, then nothing", [(1, "", BAD_WINDOW), (1, "", "")], []),
        ]
        for label, answers, found in cases:
            with self.subTest(label):
                self.assertEqual(search("--name", "x", env=self.stand_in("xdotool", answers)), found)

    def test_a_window_is_asked_about_by_its_id(self):
        cases = [
            ("shown", [(0, "  Map State: IsViewable\n", "")], "shown"),
            ("hidden", [(0, "  Map State: IsUnMapped\n", "")], "hidden"),
            ("gone", [(1, "", "xwininfo: error: No such window with id 0x7.\n")], "gone"),
            ("gone, as an X error", [(1, "", BAD_WINDOW)], "gone"),
            ("a failed question, then shown", [(1, "", "xwininfo: unable to open display\n"),
                                               (0, "  Map State: IsViewable\n", "")], "shown"),
        ]
        for label, answers, state in cases:
            with self.subTest(label):
                self.assertEqual(window_state("7", env=self.stand_in("xwininfo", answers)), state)


if __name__ == "__main__":
    unittest.main()
