"""A skipped test fails the run at every level: a GoogleTest program, a process test
module run by run_tests.py, and ctest's record of a run read by check-skips.py. Only
KRYZEL_ALLOW_SKIPS=1 lets a skip pass (a program then ends with 77, ctest's "skipped")."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
RUN_TESTS = os.path.join(ROOT, "tests", "process", "run_tests.py")
CHECK_SKIPS = os.path.join(ROOT, "scripts", "check-skips.py")
PROBE = os.environ.get("KRYZEL_SKIP_PROBE", "")

# (what the run holds, the environment beyond the plain one, the exit code)
CASES = [
    ("nothing skipped", {}, 0),
    ("a skip", {"KRYZEL_PROBE_SKIP": "1"}, 1),
    ("a skip, allowed", {"KRYZEL_PROBE_SKIP": "1", "KRYZEL_ALLOW_SKIPS": "1"}, 77),
    ("a skip, allowed by another value", {"KRYZEL_PROBE_SKIP": "1", "KRYZEL_ALLOW_SKIPS": "yes"}, 1),
]

MODULE = textwrap.dedent("""\
    import os
    import unittest

    class Probe(unittest.TestCase):
        def test_runs(self):
            pass

        @unittest.skipIf(os.environ.get("KRYZEL_PROBE_SKIP"), "asked to skip")
        def test_may_skip(self):
            pass
    """)


def plain_env(extra):
    env = {k: v for k, v in os.environ.items() if k not in ("KRYZEL_ALLOW_SKIPS", "KRYZEL_PROBE_SKIP")}
    env.update(extra)
    return env


def junit(*cases):
    return '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="t" tests="%d">%s</testsuite>\n' % (
        len(cases), "".join(cases))


def case(name, status="run", output="", skipped=None):
    inner = '<skipped message="%s"/>' % skipped if skipped else ""
    return '<testcase name="%s" classname="%s" status="%s">%s<system-out>%s</system-out></testcase>' % (
        name, name, status, inner, output)


# (a ctest record, the tests it names as not run)
RECORDS = [
    ("all ran", junit(case("a", output="[       OK ] A.B (0 ms)\n"), case("p", output="test_x (m.C.test_x) ... ok\n")),
     []),
    ("skip code", junit(case("a"), case("b", status="notrun", skipped="SKIP_RETURN_CODE=77")), ["b"]),
    ("no program", junit(case("b", status="notrun", skipped="Unable to find executable")), ["b"]),
    ("disabled", junit(case("d", status="disabled")), ["d"]),
    ("GoogleTest skip in a passing program",
     junit(case("g", output="[ RUN      ] A.B\n[  SKIPPED ] A.B (0 ms)\n[  SKIPPED ] 1 test, listed below:\n"
                            "[  SKIPPED ] A.B\n")), ["g"]),
    ("unittest skip in a passing program",
     junit(case("u", output="test_x (m.C.test_x) ... skipped 'needs X'\ntest_y (m.C.test_y) ... ok\n")), ["u"]),
    ("unittest skip of a test with a docstring",
     junit(case("v", output="test_x (m.C.test_x)\nSays what it checks. ... skipped 'needs X'\n"
                            "test_y (m.C.test_y)\nSays more. ... ok\n")), ["v"]),
    ("unittest docstrings, nothing skipped",
     junit(case("w", output="test_x (m.C.test_x)\nIs not skipped ... ok\ntest_y (m.C.test_y) ... ok\n")), []),
]


class SuiteChecks(unittest.TestCase):
    def test_a_test_program_fails_on_a_skip(self):
        self.assertTrue(PROBE and os.access(PROBE, os.X_OK), "KRYZEL_SKIP_PROBE is no program")
        for label, extra, code in CASES:
            with self.subTest(label):
                r = subprocess.run([PROBE], env=plain_env(extra), capture_output=True, timeout=60)
                self.assertEqual(r.returncode, code, r.stdout.decode(errors="replace"))

    def test_a_process_test_module_fails_on_a_skip(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "probe_module.py"), "w") as f:
                f.write(MODULE)
            for label, extra, code in CASES:
                with self.subTest(label):
                    env = plain_env(dict(extra, PYTHONPATH=folder, PYTHONDONTWRITEBYTECODE="1"))
                    r = subprocess.run([sys.executable, RUN_TESTS, "probe_module"], env=env, capture_output=True,
                                       timeout=60)
                    self.assertEqual(r.returncode, code, r.stderr.decode(errors="replace"))

    def test_a_run_with_a_test_that_did_not_run_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "junit.xml")
            for label, record, named in RECORDS:
                with self.subTest(label):
                    with open(path, "w") as f:
                        f.write(record)
                    r = subprocess.run([sys.executable, CHECK_SKIPS, path], env=plain_env({}), capture_output=True,
                                       text=True, timeout=60)
                    self.assertEqual(r.returncode, 1 if named else 0, r.stderr)
                    listed = [line.split(":")[0].strip() for line in r.stderr.splitlines()[1:]]
                    self.assertEqual(sorted(set(listed)), named)
                    allowed = subprocess.run([sys.executable, CHECK_SKIPS, path],
                                             env=plain_env({"KRYZEL_ALLOW_SKIPS": "1"}), capture_output=True,
                                             timeout=60)
                    self.assertEqual(allowed.returncode, 0)


if __name__ == "__main__":
    unittest.main()
