"""Runs test modules as `python3 -m unittest -v` does, with two differences: a failure
carries the program's event log and output (of the test's sandbox), and a skipped test
fails the run, as does a run that ran no test. A developer's machine without the tools may
allow skips with KRYZEL_ALLOW_SKIPS=1: such a run ends with 77, which ctest shows as
skipped."""
import os
import sys
import unittest

SKIPPED = 77


class Result(unittest.TextTestResult):
    def add_report(self, entries, test):
        box = getattr(test, "box", None)
        if box is not None and entries and entries[-1][0] is test:
            try:
                report = box.report()
            except Exception as e:   # a sandbox half made: say so, keep the failure
                report = "no report: %r" % e
            entries[-1] = (test, entries[-1][1] + "\n" + report)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.add_report(self.failures, test)

    def addError(self, test, err):
        super().addError(test, err)
        self.add_report(self.errors, test)


def main(names):
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2, resultclass=Result).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun == 0:
        print("no test ran", file=sys.stderr)
        return 1
    not_run = [test.id() for test, _ in result.skipped] + [test.id() for test, _ in result.expectedFailures]
    if not not_run:
        return 0
    if os.environ.get("KRYZEL_ALLOW_SKIPS") == "1":
        print("%d tests skipped (allowed by KRYZEL_ALLOW_SKIPS=1)" % len(not_run), file=sys.stderr)
        return SKIPPED
    print("%d tests did not run, which fails the run (KRYZEL_ALLOW_SKIPS=1 allows it on a developer's "
          "machine):\n  %s" % (len(not_run), "\n  ".join(not_run)), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
