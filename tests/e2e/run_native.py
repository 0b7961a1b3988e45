"""Runs the end-to-end table against the native programs in temporary directories.

usage: run_native.py BUILD_DIR [EMULATOR...]

EMULATOR, when given, is the command that runs a program built for another
processor (qemu-aarch64 -L SYSROOT).
"""
import os
import shutil
import subprocess
import sys
import tempfile

import hostdir
import table

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
FULL_DISK = "size=8k"  # two pages: the world file and one scenery file fill it


def is_root():
    return os.geteuid() == 0


def run_program(program, case, directory, emulator):
    command = ([*NOBODY] if case.unprivileged else []) + [*emulator, program, *case.args]
    try:
        done = subprocess.run(command, cwd=directory, capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        return None, "did not end (blocked?)"
    lines, problems = hostdir.check_output(done.stdout, "\n")
    if done.stderr:
        problems.append(f"wrote to the error stream: {done.stderr!r}")
    return {"status": done.returncode, "lines": lines}, problems


def run_case(case, build, root, emulator):
    directory, outside = hostdir.case_directories(root, case)
    full_disk = "full_disk" in case.name
    if full_disk:
        subprocess.run(["mount", "-t", "tmpfs", "-o", FULL_DISK, "tmpfs", directory], check=True)
    try:
        if case.unprivileged:
            os.chmod(directory, 0o777)
        hostdir.populate(case, directory, outside, shared=case.unprivileged)
        problems = []
        for program in case.runs:
            found, run_problems = run_program(os.path.join(build, program), case, directory, emulator)
            problems += run_problems
            if found is None:
                return problems
        found["entries"] = hostdir.read_entries(directory)
        found["outside"] = hostdir.read_entries(outside)
        return problems + table.judge(case, found)
    finally:
        if full_disk:
            subprocess.run(["umount", directory], check=True)


def main(build, emulator):
    root = tempfile.mkdtemp(prefix="qvn-e2e-")
    os.chmod(root, 0o755)
    results = []
    try:
        for case in table.cases_for("native"):
            if "root" in case.needs and not is_root():
                print(f"SKIPPED {case.name}: needs root (mounting or switching user)")
                continue
            results.append((case.name, run_case(case, build, root, emulator)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return table.report(results)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), sys.argv[2:]))
