"""Each progress line reaches a terminal as its file is stamped: with standard
output a pseudo-terminal, strace shows one write a line, made after that
scenery file's open and before the next one's. Skipped without strace.

usage: terminal_output.py PATCH
"""
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import hostdir  # noqa: E402
import table  # noqa: E402

SCENERY_NAMES = ("ABC-QVN1.BGL", "ABC-QVN2.BGL", "ABC-QVN4.BGL", "ABC-QVN.BGL")
TRACE = ["strace", "-qq", "-s", "256", "-e", "trace=open,openat,write"]
EVENT = re.compile(r'^(?:open(?:at)?\((?:AT_FDCWD, )?"([^"]*)"|write\(1, "((?:[^"\\]|\\.)*)")')


def traced_run(patch, directory, log):
    """Runs patch with a pseudo-terminal as standard output; what the terminal showed."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen([*TRACE, "-o", log, patch], cwd=directory, stdout=terminal,
                               stderr=subprocess.PIPE)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # every writer has gone
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    stderr = process.communicate(timeout=60)[1]
    return process.returncode, shown, stderr


def events(log):
    """("open", name) for each scenery file opened, ("write", text) for each write to standard output."""
    found = []
    with open(log) as f:
        for line in f:
            event = EVENT.match(line)
            if event and event.group(1) in SCENERY_NAMES:
                found.append(("open", event.group(1)))
            elif event and event.group(2) is not None:
                found.append(("write", event.group(2).encode().decode("unicode_escape")))
    return found


def problems_of(status, shown, stderr, found):
    problems = []
    if status != 0 or stderr:
        problems.append(f"status {status}, error stream {stderr!r}")
    wanted = sorted(f"Patching {name}" for name in SCENERY_NAMES)
    if sorted(shown.decode("ascii", "replace").splitlines()) != wanted:
        problems.append(f"the terminal showed {shown!r}")
    last_opened = None
    for kind, value in found:
        if kind == "open":
            last_opened = value
        elif value != f"Patching {last_opened}\n":
            problems.append(f"write {value!r} is not the one line of {last_opened}, the file last opened")
    writes = sum(kind == "write" for kind, _ in found)
    if writes != len(SCENERY_NAMES):
        problems.append(f"{writes} writes for {len(SCENERY_NAMES)} lines, wanted one a line: {found}")
    return problems


def main(patch):
    if not shutil.which("strace"):
        print("SKIPPED: needs strace")
        return table.SKIPPED
    work = tempfile.mkdtemp(prefix="qvn-terminal-")
    try:
        directory = os.path.join(work, "scenery")
        os.mkdir(directory)
        hostdir.write_files(directory, {"WORLD.VIS": table.WORLD, **dict.fromkeys(SCENERY_NAMES, table.SCENERY)})
        log = os.path.join(work, "trace")
        status, shown, stderr = traced_run(patch, directory, log)
        problems = problems_of(status, shown, stderr, events(log))
    finally:
        shutil.rmtree(work)
    print("\n".join(problems) or f"{len(SCENERY_NAMES)} lines, each written to the terminal as its file was stamped")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
