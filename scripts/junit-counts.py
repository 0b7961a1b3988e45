#!/usr/bin/env python3
"""junit-counts.py REPORT: the counts of a CTest JUnit report for scripts/test.

Prints "PASSED FAILED SKIPPED" on its first line, then each failed test with
its output; why each skipped test was skipped goes to the error stream. A
report that is missing or unreadable, or holds no test, counts as one
failure. A test CTest did not run counts as skipped only when CTest skipped
it on purpose (disabled, or its skip status); one whose fixture failed, or
whose program is missing, failed.
"""
import sys
import xml.etree.ElementTree as ElementTree

try:
    cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ElementTree.ParseError) as error:
    print(0, 1, 0)
    print(f"FAILED: CTest wrote no report: {error}")
    sys.exit()
counts, failures = [0, 0, 0], []
for case in cases:
    skip = case.find("skipped")
    status = case.get("status")
    skipped = status == "disabled" or (
        status == "notrun" and skip is not None and skip.get("message", "").startswith("SKIP_"))
    if status == "run" or skipped:
        counts[2 if skipped else 0] += 1
    else:
        counts[1] += 1
        failures.append(f"FAILED: {case.get('name')}\n{case.findtext('system-out', '').rstrip()}")
    if skipped:  # why, into the log
        print(f"skipped {case.get('name')}: {case.findtext('system-out', '').strip()}", file=sys.stderr)
if counts == [0, 0, 0]:
    counts[1] = 1
    failures.append("FAILED: CTest found no test (a build configured with -DBUILD_TESTING=OFF?)")
print(*counts)
if failures:
    print("\n\n".join(failures))
