#!/usr/bin/env python3
"""Fails when a ctest run (its --output-junit file) holds a test that did not run: a test
ctest skipped, did not run or found disabled, or a test program whose output shows a
skipped case (GoogleTest's "[  SKIPPED ]", unittest's "... skipped"). The test programs
fail on their own skips already; this also catches a program that does not.
KRYZEL_ALLOW_SKIPS=1 lists them and passes, for a developer's machine without the tools.

    check-skips.py JUNIT_FILE
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# unittest names a case "test (module.Class.test)"; one with a docstring gets its first
# line on a line of its own, before the verdict.
SKIPPED_CASE = re.compile(r"^\[  SKIPPED \] (?!\d+ tests?, listed below)(.+?)(?: \(\d+ ms\))?$|"
                          r"^(\S+ \([^()\n]+\))(?:\n[^\n]*?)? \.\.\. skipped ", re.MULTILINE)


def not_run(junit):
    """(test, why) for every test of the run that did not run in full."""
    found = []
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        name = case.get("name")
        status = case.get("status")
        skipped = case.find("skipped")
        if status != "run" and status != "fail" or skipped is not None:
            why = skipped.get("message") if skipped is not None else status
            found.append((name, "ctest: %s" % why))
        output = case.findtext("system-out") or ""
        for match in SKIPPED_CASE.finditer(output):
            found.append((name, "skipped %s" % (match.group(1) or match.group(2))))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = list(dict.fromkeys(not_run(argv[1])))
    if not found:
        print("no test skipped")
        return 0
    listing = "\n".join("  %s: %s" % entry for entry in found)
    if os.environ.get("KRYZEL_ALLOW_SKIPS") == "1":
        print("tests that did not run (allowed by KRYZEL_ALLOW_SKIPS=1):\n" + listing)
        return 0
    print("tests that did not run, which fails the run (KRYZEL_ALLOW_SKIPS=1 allows it on a developer's "
          "machine):\n" + listing, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
