"""System calls per stamped file, from strace: each further scenery file may
cost at most four (open, the check that it is an ordinary file, one
positioned write, close). A count, not a timing.

usage: syscall_count.py PATCH
"""
import os
import shutil
import subprocess
import sys
import tempfile

LIMIT_PER_FILE = 4.0


def calls_for(patch, count, root):
    directory = os.path.join(root, str(count))
    os.makedirs(directory)
    with open(os.path.join(directory, "WORLD.VIS"), "wb") as f:
        f.write(bytes(600))
    for i in range(count):
        with open(os.path.join(directory, f"{i:03}-QVN1.BGL"), "wb") as f:
            f.write(b"BGL")
    log = os.path.join(root, f"{count}.strace")
    subprocess.run(["strace", "-f", "-c", "-o", log, patch], cwd=directory, stdout=subprocess.DEVNULL, check=True)
    # One summary for each mode the process ran in: a 32-bit program on a
    # 64-bit kernel makes its calls in 32-bit mode, after the exec in 64-bit
    # mode. The calls are the fourth column of each "total" line.
    with open(log) as f:
        totals = [line.split() for line in f if line.rstrip().endswith(" total")]
    if not totals:
        raise RuntimeError(f"strace counted no calls: {log}")
    return sum(int(total[3]) for total in totals)


def main(patch):
    root = tempfile.mkdtemp(prefix="qvn-calls-")
    try:
        few, many = 100, 400
        extra = (calls_for(patch, many, root) - calls_for(patch, few, root)) / (many - few)
    finally:
        shutil.rmtree(root)
    print(f"{extra:.3f} system calls per further stamped file (at most {LIMIT_PER_FILE})")
    return 0 if extra <= LIMIT_PER_FILE else 1


if __name__ == "__main__":
    if not shutil.which("strace"):
        print("SKIPPED: needs strace")
        sys.exit(77)
    sys.exit(main(os.path.abspath(sys.argv[1])))
