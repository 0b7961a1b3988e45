"""Fails when a program needs a shared library beyond the C library: each one
costs every run its loading (a C++ runtime pulled in by a guarded static, say).

usage: needed_libraries.py READELF PROGRAM...
"""
import re
import subprocess
import sys

ALLOWED = {"libc.so.6"}


def main(readelf, programs):
    failed = 0
    for program in programs:
        dynamic = subprocess.run([readelf, "-d", program], check=True, capture_output=True, text=True).stdout
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic))
        extra = sorted(needed - ALLOWED)
        print(f"{program}: needs {', '.join(sorted(needed)) or 'nothing'}")
        if extra:
            print(f"  beyond the C library: {', '.join(extra)}")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
