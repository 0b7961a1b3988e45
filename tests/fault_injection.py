"""Fails each system call that patch makes, one at a time, with each of EIO,
ENOSPC, EDQUOT, EINTR, EAGAIN, ENOMEM, ENFILE and EMFILE (strace's fault
injection), over a small directory: without a set file, with one, and with
both files in mixed case, so that each is found by listing the directory. Each
open of a scenery file is also refused in turn (ENOENT, EACCES, ELOOP): that
file is passed over without a word and every other is right. For every run:
the world file is unchanged, no signal ends it, no set file appears beside one
of another case, status 0 comes only with every file exactly right and every
line printed, and every other status with a message. The runs share the
processors.

usage: fault_injection.py PATCH
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import hostdir  # noqa: E402
import table  # noqa: E402

SKIPPED = 77  # the test's SKIP_RETURN_CODE
MARKER = table.MARKERS["patch"]
STAMPED = ("ABC-QVN1.BGL", "ABC-QVN.BGL", "XYZ-QVN2.BGL")
UNTOUCHED = {"ABC-QVN3.BGL": table.SCENERY, "OTHER.BGL": table.SCENERY}
STATUSES = {0, 1, 2, 3, 255}
FAULTS = ("EIO", "ENOSPC", "EDQUOT", "EINTR", "EAGAIN", "ENOMEM", "ENFILE", "EMFILE")
REFUSALS = ("ENOENT", "EACCES", "ELOOP")
WAITING = "Waiting for another run to finish"  # a lock request that fails with EAGAIN finds the lock held
MESSAGE = re.compile(r"(Unable to (open|read|write|close) .+|World\.VIS not found)$")
# Calls that cannot fail with an error number: the process's end, and brk,
# which the kernel answers with the old break when it refuses (the C library
# would take an error number for the new break).
NOT_INJECTED = {"exit_group", "exit", "brk"}
# The world file's name and the set file's before the run (None: none there).
LAYOUTS = (("WORLD.VIS", None), ("WORLD.VIS", "QVN.VIS"), ("World.Vis", "Qvn.Vis"))


def make_directory(directory, layout):
    world, set_file = layout
    os.makedirs(directory)
    entries = {world: table.WORLD, **{name: table.SCENERY for name in STAMPED}, **UNTOUCHED}
    if set_file:
        entries[set_file] = table.pattern_bytes(700, 9)
    hostdir.write_files(directory, entries)


def expected_directory(layout, refused):
    world, set_file = layout
    return {world: table.WORLD, set_file or "QVN.VIS": table.set_file_bytes(table.WORLD, MARKER),
            **{name: table.stamp(table.SCENERY, MARKER) for name in STAMPED if name != refused},
            **({refused: table.SCENERY} if refused else {}), **UNTOUCHED}


def twins(names):
    folded = Counter(name.upper() for name in names)
    return sorted(name for name in names if folded[name.upper()] > 1)


def program_calls(patch, directory, log):
    """(name, occurrence, scenery name opened or None) of every call the
    program itself makes: those from its first look at standard input on,
    counted from the process start."""
    subprocess.run(["strace", "-f", "-qq", "-o", log, patch], cwd=directory, stdout=subprocess.DEVNULL, check=True)
    seen, calls, started = Counter(), [], False
    with open(log) as f:
        for line in f:
            call = re.match(r"\d+ +(\w+)\(", line)
            if not call:
                continue
            name = call.group(1)
            seen[name] += 1
            started = started or "fcntl(0, F_GETFD" in line
            if started and name not in NOT_INJECTED:
                opened = re.search(r'open\w*\(AT_FDCWD, "([^"]+)"', line)
                scenery = opened.group(1) if opened and opened.group(1) in STAMPED else None
                calls.append((name, seen[name], scenery))
    return calls


def judge(done, layout, before, after, log, refused):
    problems = []
    with open(log) as f:
        if "INJECTED" not in f.read():
            problems.append("the fault was not injected")
    if done.returncode < 0 or done.returncode not in STATUSES:
        problems.append(f"ended with {done.returncode} (a signal, or no status of its own)")
    world = layout[0]
    if after.get(world) != before[world]:
        problems.append("the world file changed")
    if twins(after):
        problems.append(f"names that differ only in case: {twins(after)}")
    lines = done.stdout.decode("ascii", "replace").splitlines()
    injected = log_call(log)
    call = injected.split("(")[0].split()[-1]
    # The output's own write, or the look at what standard output is, which
    # failed leaves output that may be a scenery file: it is dropped.
    output_failed = call == "write" or (call in ("newfstatat", "fstat") and "(1," in injected)
    if done.returncode == 0:
        expected = expected_directory(layout, refused)
        wrong = sorted(name for name in set(after) | set(expected) if after.get(name) != expected.get(name))
        if wrong:
            problems.append(f"status 0, but these are not as they should be: {wrong}")
        progress = sorted(f"Patching {name}" for name in STAMPED if name != refused)
        waited = " flock(" in injected and lines[:1] == [WAITING]
        if sorted(lines[1:] if waited else lines) != progress and not output_failed:
            problems.append(f"status 0, but printed {lines}")
    elif not any(MESSAGE.match(line) for line in lines) and not output_failed:
        problems.append(f"status {done.returncode} without a message")
    if refused and done.returncode != 0:
        problems.append(f"a refused scenery file ended the run with {done.returncode}")
    return problems


def log_call(log):
    with open(log) as f:
        return next((line for line in f if "INJECTED" in line), "")


def run_one(patch, root, task):
    """Runs patch with one injected fault; (exit status, problems, what printed)."""
    number, layout, name, occurrence, error, refused = task
    directory = os.path.join(root, str(number))
    make_directory(directory, layout)
    before = hostdir.read_entries(directory)
    log = os.path.join(root, f"{number}.strace")
    done = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", f"trace={name}",
                           "-e", f"inject={name}:error={error}:when={occurrence}", patch],
                          cwd=directory, capture_output=True, timeout=60)
    problems = judge(done, layout, before, hostdir.read_entries(directory), log, refused)
    shutil.rmtree(directory)
    return done.returncode, problems, done.stdout


def tasks_for(patch, root):
    """Every fault in every call, and every refusal in every scenery open, of each layout."""
    tasks = []
    for layout_number, layout in enumerate(LAYOUTS):
        clean = os.path.join(root, f"clean-{layout_number}")
        make_directory(clean, layout)
        for name, occurrence, scenery in program_calls(patch, clean, os.path.join(root, "clean.strace")):
            faults = [(error, None) for error in FAULTS] + [(error, scenery) for error in REFUSALS if scenery]
            tasks += [(len(tasks) + i, layout, name, occurrence, error, refused)
                      for i, (error, refused) in enumerate(faults)]
    return tasks


def main(patch):
    if not shutil.which("strace"):
        print("strace is missing")
        return SKIPPED
    root = tempfile.mkdtemp(prefix="qvn-faults-")
    failed, outcomes = [], Counter()
    try:
        tasks = tasks_for(patch, root)
        with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
            results = pool.map(lambda task: run_one(patch, root, task), tasks)
            for (_, layout, name, occurrence, error, _), (status, problems, printed) in zip(tasks, results):
                outcomes[status] += 1
                label = f"{name} #{occurrence} {error} ({' and '.join(filter(None, layout))})"
                if problems:
                    failed.append(label)
                    print(f"FAIL {label}: " + "; ".join(problems))
                    print(f"       printed {printed!r}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    total = sum(outcomes.values())
    print(f"{total} injected faults; exit statuses: " +
          ", ".join(f"{status}: {count}" for status, count in sorted(outcomes.items())))
    print(f"{len(failed)} of {total} runs failed")
    return 1 if failed or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
