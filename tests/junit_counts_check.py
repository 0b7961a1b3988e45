"""Checks scripts/junit-counts.py, the counter of scripts/test's closing line,
on small CTest JUnit reports: each row a report and the counts it must give.

usage: junit_counts_check.py
"""
import os
import subprocess
import sys
import tempfile

COUNTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "junit-counts.py")


def case(name, status, inner=""):
    return f'<testcase name="{name}" status="{status}">{inner}</testcase>'


SKIP = '<skipped message="SKIP_RETURN_CODE=77"/><system-out>SKIPPED: why</system-out>'
NOT_RUN = '<skipped message="Fixture dependency failed"/>'
FAILURE = '<failure message="Failed"/><system-out>what went wrong</system-out>'

# (what the report shows, its test cases, the counts "PASSED FAILED SKIPPED")
ROWS = [
    ("passed, failed and skipped tests", [case("a", "run"), case("b", "fail", FAILURE),
                                          case("c", "notrun", SKIP), case("d", "disabled")], "1 1 2"),
    ("a test whose fixture failed", [case("a", "notrun", NOT_RUN)], "0 1 0"),
    # A build directory configured without tests: CTest finds none and a
    # test command that ran nothing must not end with 0 failed.
    ("no test at all", [], "0 1 0"),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report.xml")
        for what, cases, expected in ROWS:
            with open(report, "w", encoding="utf-8") as out:
                out.write(f'<?xml version="1.0"?>\n<testsuite tests="{len(cases)}">{"".join(cases)}</testsuite>\n')
            result = subprocess.run([sys.executable, "-B", COUNTER, report], capture_output=True, text=True)
            counts = result.stdout.split("\n", 1)[0]
            if counts != expected:
                failures += 1
                print(f"FAIL {what}: counts {counts!r}, expected {expected!r}\n{result.stdout}{result.stderr}")
            else:
                print(f"PASS {what}")
    sys.exit(1 if failures else 0)


main()
