"""Runs the end-to-end table against the native programs in temporary directories.

usage: run_native.py BUILD_DIR
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import table

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
FULL_DISK = "size=8k"  # two pages: the world file and one scenery file fill it


def is_root():
    return os.geteuid() == 0


def make_entry(path, entry, shared):
    if isinstance(entry, table.Directory):
        os.mkdir(path)
    elif isinstance(entry, table.Link):
        os.symlink(entry.target, path)
    elif isinstance(entry, table.Fifo):
        os.mkfifo(path)
    else:
        with open(path, "wb") as f:
            f.write(table.content_of(entry))
        read_only = isinstance(entry, table.Attributed) and "r" in entry.attributes
        os.chmod(path, 0o444 if read_only else (0o666 if shared else 0o644))


def read_entries(directory):
    entries = {}
    for item in os.scandir(directory):
        if item.is_symlink():
            entries[item.name] = table.Link(os.readlink(item.path))
        elif item.is_dir():
            entries[item.name] = table.Directory()
        elif stat.S_ISFIFO(item.stat().st_mode):
            entries[item.name] = table.Fifo()
        else:
            with open(item.path, "rb") as f:
                entries[item.name] = f.read()
    return entries


def run_program(program, case, directory):
    command = ([*NOBODY] if case.unprivileged else []) + [program, *case.args]
    try:
        done = subprocess.run(command, cwd=directory, capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        return None, "did not end (blocked?)"
    problems = []
    if done.stderr:
        problems.append(f"wrote to the error stream: {done.stderr!r}")
    out = done.stdout.decode("ascii", "replace")
    if out and not out.endswith("\n"):
        problems.append(f"output does not end in a line feed: {out!r}")
    if "\r" in out:
        problems.append("output holds a carriage return")
    return {"status": done.returncode, "lines": out.splitlines()}, problems


def run_case(case, build, root):
    base = os.path.join(root, case.name)
    directory, outside = os.path.join(base, "scenery"), os.path.join(base, "outside")
    os.makedirs(directory)
    os.makedirs(outside)
    full_disk = "full_disk" in case.name
    if full_disk:
        subprocess.run(["mount", "-t", "tmpfs", "-o", FULL_DISK, "tmpfs", directory], check=True)
    try:
        if case.unprivileged:
            os.chmod(directory, 0o777)
        for name, entry in case.entries.items():
            make_entry(os.path.join(directory, name), entry, case.unprivileged)
        for name, content in case.outside.items():
            make_entry(os.path.join(outside, name), content, False)
        problems = []
        for program in case.runs:
            found, run_problems = run_program(os.path.join(build, program), case, directory)
            problems += run_problems
            if found is None:
                return problems
        found["entries"] = read_entries(directory)
        found["outside"] = {name: entry for name, entry in read_entries(outside).items()}
        return problems + table.judge(case, found)
    finally:
        if full_disk:
            subprocess.run(["umount", directory], check=True)


def main(build):
    root = tempfile.mkdtemp(prefix="qvn-e2e-")
    os.chmod(root, 0o755)
    results = []
    try:
        for case in table.cases_for("native"):
            if "root" in case.needs and not is_root():
                print(f"SKIPPED {case.name}: needs root (mounting or switching user)")
                continue
            results.append((case.name, run_case(case, build, root)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return table.report(results)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
