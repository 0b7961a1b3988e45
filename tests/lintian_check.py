"""Makes the Debian package and runs lintian on it: any error, warning or
information tag fails the test. Without lintian it ends with status 77,
which CTest counts as skipped.

usage: lintian_check.py CPACK CPACK_CONFIG
"""
import shutil
import subprocess
import sys
import tempfile

from package_check import make_package

SKIPPED = 77


def main(cpack, config):
    lintian = shutil.which("lintian")
    if lintian is None:
        print("lintian is not installed")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="qvn-lintian-") as work:
        package = make_package(cpack, config, work)
        if package is None:
            print("cpack made no single .deb")
            return 1
        checked = subprocess.run([lintian, "--display-info", "--fail-on", "error,warning,info", package],
                                 capture_output=True, text=True)
        tags = checked.stdout.strip()
        print(tags or "lintian: no tags")
        return 1 if checked.returncode or tags else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
