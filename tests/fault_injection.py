"""Fails each system call that patch makes, one at a time, with each of EIO,
ENOSPC, EDQUOT, EINTR, EAGAIN, ENOMEM, ENFILE and EMFILE (strace's fault
injection), over a small directory: without a set file, with one, and with
both files in mixed case, so that each is found by listing the directory. Each
open of a scenery file is also refused in turn, as a file that is gone, not
permitted, a link, immutable, on a read-only mount, a program being run or a
special file answers (ENOENT, EACCES, ELOOP, EPERM, EROFS, ETXTBSY, ENXIO,
ENODEV).

Each call is known by what it does in the run (its rule: the world file's
read, a scenery file's open, the directory's listing by the search, ...),
found from a run without a fault, and each rule says, for each error, the
status and the message the run must end with and what the files must hold:
the world file is never changed, no set file appears beside one of another
case, and every file the fault does not concern is exactly right. Each rule
is a test of its own. The runs share the processors.

The check (--check) is failed the same way, with rules of its own: it ends
with the run's status and message for each fault, and whatever fails, it
leaves every file as it was.

usage: fault_injection.py --list [--check]
       fault_injection.py --run PATCH RESULTS [--check]
       fault_injection.py --result RESULTS RULE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import hostdir  # noqa: E402
import table  # noqa: E402
from system_tools import status_text  # noqa: E402

MARKER = table.MARKERS["patch"]
STAMPED = ("ABC-QVN1.BGL", "ABC-QVN.BGL", "XYZ-QVN2.BGL")
UNTOUCHED = {"ABC-QVN3.BGL": table.SCENERY, "OTHER.BGL": table.SCENERY}
FAULTS = ("EIO", "ENOSPC", "EDQUOT", "EINTR", "EAGAIN", "ENOMEM", "ENFILE", "EMFILE")
REFUSALS = ("ENOENT", "EACCES", "ELOOP", "EPERM", "EROFS", "ETXTBSY", "ENXIO", "ENODEV")
ABSENT = ("ENOENT", "ENXIO", "ENODEV")  # the refusals that say there is no such ordinary file
WAITING = "Waiting for another run to finish"  # a lock request that fails with EAGAIN finds the lock held
# Calls that cannot fail with an error number: the process's end, and brk,
# which the kernel answers with the old break when it refuses (the C library
# would take an error number for the new break).
NOT_INJECTED = {"exit_group", "exit", "brk"}
# The world file's name and the set file's before the run (None: none there).
LAYOUTS = (("WORLD.VIS", None), ("WORLD.VIS", "QVN.VIS"), ("World.Vis", "Qvn.Vis"))
UNRULED = "every_call_has_a_rule"  # the test that no call is left without a rule

STAT = re.compile(r"(new)?f?stat(at)?(64)?|statx")
WRITE_AT = re.compile(r"pwrite(64)?")
TRUNCATE = re.compile(r"ftruncate(64)?")
READ_DIRECTORY = re.compile(r"getdents(64)?")


@dataclass(frozen=True)
class Outcome:
    """How a run with one fault must end. message, when given, is printed once
    (NAME: the scenery file the call concerns). lines: "all" (every scenery
    file stamped, each with its line), "some" (each file stamped exactly when
    its line was printed), "none" (nothing stamped) or "lost" (every file
    stamped, nothing printed). set_file: "right", "unchanged" or "any"."""
    status: int = 0
    message: str = None
    lines: str = "all"
    set_file: str = "right"
    waited: bool = False


DONE = Outcome()
NO_WORLD = Outcome(1, "World.VIS not found", "none", "unchanged")
WORLD_NOT_OPENED = Outcome(1, "Unable to open WORLD.VIS", "none", "unchanged")
SET_NOT_OPENED = Outcome(2, "Unable to open QVN.VIS", "none", "unchanged")


def retried_or(outcome):
    """An interrupted read or write is asked again; any other error is outcome."""
    return lambda call, error: DONE if error == "EINTR" else outcome


# Each rule: (call name, error) -> Outcome.
RULES = {
    # The standard streams' checks, the signals held, standard output's kind:
    # nothing the run needs.
    "process_setup": lambda call, error: DONE,
    # What standard output is cannot be learnt: it may be a file of the set, so output is dropped.
    "output_look": lambda call, error: Outcome(lines="lost"),
    # Standard output goes away: the rest is dropped, every step still runs;
    # an interrupted write is written again, a full non-blocking one waited on.
    "output_write": lambda call, error: DONE if error in ("EINTR", "EAGAIN") else Outcome(lines="lost"),
    # A look at one spelling of a name: the next spelling, then the listing, still find the file.
    "world_spelling_look": lambda call, error: DONE,
    "set_file_spelling_look": lambda call, error: DONE,
    # The entry the listing found cannot be told to be an ordinary file.
    "world_entry_look": lambda call, error: NO_WORLD,
    "set_file_entry_look": lambda call, error: SET_NOT_OPENED,
    # The directory cannot be listed: a file of the name may be there.
    "world_listing": lambda call, error: WORLD_NOT_OPENED,
    "set_file_listing": lambda call, error: SET_NOT_OPENED,
    "listing_close": lambda call, error: DONE,
    "world_open": lambda call, error: WORLD_NOT_OPENED,
    # The directory's lock: another holder (EAGAIN) is waited for; a directory that will not open, or a lock
    # that cannot be had, is done without.
    "run_lock": lambda call, error: Outcome(waited=error == "EAGAIN" and call == "flock"),
    "world_read": retried_or(Outcome(3, "Unable to read WORLD.VIS", set_file="any")),
    "world_close": lambda call, error: Outcome(255, "Unable to close WORLD.VIS"),
    "set_file_open": lambda call, error: SET_NOT_OPENED,
    "set_file_write": lambda call, error: (
        DONE if error == "EINTR" and WRITE_AT.fullmatch(call) else Outcome(3, "Unable to write QVN.VIS", set_file="any")),
    "search": lambda call, error: Outcome(3, "Unable to read the directory", "some"),
    "scenery_open": lambda call, error: Outcome(3, "Unable to open NAME"),
    # Refused or gone: passed over without a word.
    "scenery_refused": lambda call, error: DONE,
    "scenery_write": lambda call, error: (
        DONE if error == "EINTR" and WRITE_AT.fullmatch(call) else Outcome(3, "Unable to write NAME")),
}


# The check's rules: (call name, error) -> (status, message or None). Over
# the directory it would change every file: status 10 unless the fault ends it.
WOULD_CHANGE = (table.CHECK_STATUS, None)


def check_retried_or(outcome):
    return lambda call, error: WOULD_CHANGE if error == "EINTR" else outcome


CHECK_RULES = {
    "check_process_setup": lambda call, error: WOULD_CHANGE,
    "check_output_look": lambda call, error: WOULD_CHANGE,
    "check_output_write": lambda call, error: WOULD_CHANGE,
    "check_world_spelling_look": lambda call, error: WOULD_CHANGE,
    "check_set_file_spelling_look": lambda call, error: WOULD_CHANGE,
    "check_world_entry_look": lambda call, error: (1, "World.VIS not found"),
    "check_set_file_entry_look": lambda call, error: (2, "Unable to open QVN.VIS"),
    "check_world_listing": lambda call, error: (1, "Unable to open WORLD.VIS"),
    "check_set_file_listing": lambda call, error: (2, "Unable to open QVN.VIS"),
    "check_listing_close": lambda call, error: WOULD_CHANGE,
    "check_world_open": lambda call, error: (1, "Unable to open WORLD.VIS"),
    "check_run_lock": lambda call, error: WOULD_CHANGE,
    "check_world_read": check_retried_or((3, "Unable to read WORLD.VIS")),
    "check_world_close": lambda call, error: (255, "Unable to close WORLD.VIS"),
    "check_set_file_open": lambda call, error: (2, "Unable to open QVN.VIS"),
    "check_set_file_read": check_retried_or((3, "Unable to read QVN.VIS")),
    "check_set_file_close": lambda call, error: WOULD_CHANGE,  # a file only read loses nothing
    "check_search": lambda call, error: (3, "Unable to read the directory"),
    "check_scenery_open": lambda call, error: (3, "Unable to open NAME"),
    # Gone (ENOENT) is passed over without a word; refused, with the reason.
    # No such ordinary file (gone, a device, a FIFO without a reader) is
    # passed over without a word; one that will not open is not writable.
    "check_scenery_refused": lambda call, error: (
        table.CHECK_STATUS, None if error in ABSENT else "NAME: passed over (not writable)"),
    "check_scenery_read": check_retried_or((3, "Unable to read NAME")),
    "check_scenery_close": lambda call, error: WOULD_CHANGE,
}
ACCESS = re.compile(r"faccessat2?|access")


def check_rule_of(name, args, directory, phase, listed):
    """The check's rule of a call: the run's, with the reads and closes of
    files it only reads and the look at whether they could be written."""
    decorated = re.match(r"(-?\d+)<([^>]*)>", args)
    path = decorated.group(2) if decorated else None
    named = re.match(r'AT_FDCWD(?:<[^>]*>)?, "([^"]*)"', args)
    base = os.path.basename(path) if path and os.path.dirname(path) == directory else None
    if base and base.upper() == "QVN.VIS" and name in ("read", "close"):
        return f"check_set_file_{name}", None
    if base in STAMPED and name in ("read", "close"):
        return f"check_scenery_{name}", base
    if named and ACCESS.fullmatch(name):
        target = named.group(1)
        if target.upper() == "QVN.VIS":
            return "check_set_file_open", None
        if target in STAMPED:
            return "check_scenery_open", target
    rule, scenery = rule_of(name, args, directory, phase, listed)
    return (None if rule is None else "check_" + rule), scenery


def make_directory(directory, layout):
    world, set_file = layout
    os.makedirs(directory)
    entries = {world: table.WORLD, **{name: table.SCENERY for name in STAMPED}, **UNTOUCHED}
    if set_file:
        entries[set_file] = table.pattern_bytes(700, 9)
    hostdir.write_files(directory, entries)


def twins(names):
    folded = Counter(name.upper() for name in names)
    return sorted(name for name in names if folded[name.upper()] > 1)


@dataclass(frozen=True)
class Call:
    name: str
    occurrence: int  # counted from the process start, as strace's "when" counts
    rule: str  # None: no rule knows it
    scenery: str  # the scenery file it concerns, or None
    text: str  # the call as traced


def rule_of(name, args, directory, phase, listed):
    """The rule of a call from its name and traced arguments (descriptors shown
    with their paths); phase is "world", "set_file" or "search": which file
    the run looks for."""
    decorated = re.match(r"(-?\d+)<([^>]*)>", args)
    fd, path = (int(decorated.group(1)), decorated.group(2)) if decorated else (None, None)
    named = re.match(r'AT_FDCWD(?:<[^>]*>)?, "([^"]*)"', args)  # a name in the current directory
    if name.startswith("rt_sig") or name in ("getrandom", "prlimit64"):
        return "process_setup", None
    if fd == 1 and STAT.fullmatch(name):
        return "output_look", None
    if fd in (0, 1, 2):
        return ("output_write", None) if name == "write" else ("process_setup", None)
    if path is not None and path != directory and os.path.dirname(path) == directory:
        base = os.path.basename(path)
        if base.upper() == "WORLD.VIS":
            return {"read": "world_read", "close": "world_close"}.get(
                name, "world_open" if STAT.fullmatch(name) else None), None
        if base.upper() == "QVN.VIS":
            writes = name == "close" or WRITE_AT.fullmatch(name) or TRUNCATE.fullmatch(name)
            return ("set_file_write" if writes else "set_file_open" if STAT.fullmatch(name) else None), None
        if base in STAMPED:
            writes = name == "close" or WRITE_AT.fullmatch(name)
            return ("scenery_write" if writes else "scenery_open" if STAT.fullmatch(name) else None), base
    if path == directory and named is None:  # the directory itself, locked or opened to list it
        if name == "flock":
            return "run_lock", None
        if name == "close":
            return "listing_close", None
        if STAT.fullmatch(name) or READ_DIRECTORY.fullmatch(name):
            return ("search" if phase == "search" else f"{phase}_listing"), None
        return None, None
    if named and name.startswith("open"):
        target = named.group(1)
        if target == "." and "O_NONBLOCK" not in args:  # the lock's open; a listing's is non-blocking
            return "run_lock", None
        if target == ".":
            return ("search" if phase == "search" else f"{phase}_listing"), None
        if target.upper() == "WORLD.VIS":
            return "world_open", None
        if target.upper() == "QVN.VIS":
            return "set_file_open", None
        if target in STAMPED:
            return "scenery_open", target
    if named and STAT.fullmatch(name) and phase != "search":
        return (f"{phase}_entry_look" if listed else f"{phase}_spelling_look"), None
    return None, None


def program_calls(patch, directory, log, checking=False):
    """Every call the program itself makes, from its first look at standard
    input on, with its rule."""
    subprocess.run(["strace", "-f", "-qq", "-y", "-o", log, patch, *(["--check"] if checking else [])],
                   cwd=directory, stdout=subprocess.DEVNULL, check=not checking)
    directory = os.path.realpath(directory)
    seen, calls, started = Counter(), [], False
    phase, listed = "world", False
    with open(log) as f:
        for line in f:
            call = re.match(r"\d+ +(\w+)\((.*)\) += (.*)$", line.rstrip("\n"))
            if not call:
                continue
            name, args, result = call.groups()
            seen[name] += 1
            started = started or re.match(r"0(<[^>]*>)?, F_GETFD", args) is not None
            if not started or name in NOT_INJECTED:
                continue
            rule, scenery = (check_rule_of if checking else rule_of)(name, args, directory, phase, listed)
            calls.append(Call(name, seen[name], rule, scenery, line.strip()))
            listed = listed or READ_DIRECTORY.fullmatch(name) is not None
            # The world file open, the set file is looked for; the set file closed, the search begins.
            opened = re.search(r"^(-?\d+)<([^>]*)>", result)
            if name.startswith("open") and opened and os.path.basename(opened.group(2)).upper() == "WORLD.VIS":
                phase, listed = "set_file", False
            if rule == "set_file_write" and name == "close":
                phase = "search"
            # The check writes no set file: its search begins once the set file is read, or its listing done.
            if rule in ("check_set_file_close", "check_listing_close") and phase == "set_file":
                phase = "search"
    return calls


def judge(outcome, done, layout, before, after, log, refused, scenery):
    """What is wrong with a run that had one fault, against the outcome its rule gives."""
    problems = []
    with open(log) as f:
        if "INJECTED" not in f.read():
            problems.append("the fault was not injected")
    if done.returncode != outcome.status:
        problems.append(f"ended with {status_text(done.returncode)}, not status {outcome.status}")
    world, set_name = layout[0], layout[1] or "QVN.VIS"
    if after.get(world) != before[world]:
        problems.append("the world file changed")
    if twins(after):
        problems.append(f"names that differ only in case: {twins(after)}")
    lines = done.stdout.decode("ascii", "replace").splitlines()
    message = outcome.message.replace("NAME", scenery or "?") if outcome.message else None
    opened_not = message == f"Unable to open {scenery}"
    written_not = message == f"Unable to write {scenery}"
    progress = {f"Patching {name}": name for name in STAMPED}
    printed = {progress[line] for line in lines if line in progress}
    if outcome.lines == "lost":
        wanted_lines = []
    else:
        shown = {"all": [name for name in STAMPED if name != refused and not (opened_not and name == scenery)],
                 "some": sorted(printed), "none": []}[outcome.lines]
        wanted_lines = [WAITING] * outcome.waited + [message] * (message is not None) + \
            [f"Patching {name}" for name in shown]
    if sorted(lines) != sorted(wanted_lines) or (outcome.waited and lines[:1] != [WAITING]):
        problems.append(f"printed {lines}, not {wanted_lines}")
    expected = {world: table.WORLD, **UNTOUCHED}
    for name in STAMPED:
        if written_not and name == scenery:
            continue  # its write or its close failed: either it is stamped or it is not
        unstamped = name == refused or (opened_not and name == scenery) or outcome.lines == "none" or (
            outcome.lines == "some" and name not in printed)
        expected[name] = table.SCENERY if unstamped else table.stamp(table.SCENERY, MARKER)
    if outcome.set_file == "right":
        expected[set_name] = table.set_file_bytes(table.WORLD, MARKER)
    elif outcome.set_file == "unchanged" and set_name in before:
        expected[set_name] = before[set_name]
    wrong = sorted(name for name in expected if after.get(name) != expected[name])
    if outcome.set_file == "unchanged" and set_name not in before and set_name in after:
        wrong.append(set_name)
    if wrong:
        problems.append(f"these are not as they should be: {wrong}")
    return problems


def judge_check(outcome, done, before, after, log, scenery):
    """What is wrong with a check that had one fault: its status and message,
    and any file it changed."""
    status, message = outcome
    problems = []
    with open(log) as f:
        if "INJECTED" not in f.read():
            problems.append("the fault was not injected")
    if done.returncode != status:
        problems.append(f"ended with {status_text(done.returncode)}, not status {status}")
    lines = done.stdout.decode("ascii", "replace").splitlines()
    if message and message.replace("NAME", scenery or "?") not in lines:
        problems.append(f"printed {lines}, without {message.replace('NAME', scenery or '?')!r}")
    if after != before:
        problems.append(f"files changed: {sorted(name for name in set(before) | set(after) if before.get(name) != after.get(name))}")
    return problems


def log_call(log):
    with open(log) as f:
        return next((line for line in f if "INJECTED" in line), "")


def run_one(patch, root, task, checking=False):
    """Runs patch (or its check) with one injected fault; its problems."""
    number, layout, call, error, refused = task
    directory = os.path.join(root, str(number))
    make_directory(directory, layout)
    before = hostdir.read_entries(directory)
    log = os.path.join(root, f"{number}.strace")
    done = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", f"trace={call.name}",
                           "-e", f"inject={call.name}:error={error}:when={call.occurrence}", patch,
                           *(["--check"] if checking else [])],
                          cwd=directory, capture_output=True, timeout=60)
    if checking:
        problems = judge_check(CHECK_RULES[call.rule](call.name, error), done, before,
                               hostdir.read_entries(directory), log, call.scenery)
    else:
        problems = judge(RULES[call.rule](call.name, error), done, layout, before, hostdir.read_entries(directory),
                         log, refused, call.scenery)
    shutil.rmtree(directory)
    return problems + ([f"printed {done.stdout!r}"] if problems else [])


def label(layout, call, error):
    return f"{call.name} #{call.occurrence} {error} ({' and '.join(filter(None, layout))}): {call.text}"


def run_all(patch, results_path, checking=False):
    """Every fault in every call, and every refusal in every scenery open, of
    each layout; saves each rule's problems for its test to report. Without
    strace the run and every rule are skipped."""
    rules, unruled = (CHECK_RULES, "check_" + UNRULED) if checking else (RULES, UNRULED)
    if not shutil.which("strace"):
        table.save_results(results_path, [(rule, table.skipped("needs strace")) for rule in (*rules, unruled)])
        print("SKIPPED: needs strace")
        return table.SKIPPED
    root = tempfile.mkdtemp(prefix="qvn-faults-")
    problems, injected = defaultdict(list), Counter()
    try:
        tasks = []
        for layout_number, layout in enumerate(LAYOUTS):
            clean = os.path.join(root, f"clean-{layout_number}")
            make_directory(clean, layout)
            for call in program_calls(patch, clean, os.path.join(root, "clean.strace"), checking):
                if call.rule is None:
                    problems[unruled].append(f"no rule for {call.text} ({' and '.join(filter(None, layout))})")
                    continue
                faults = [(call, error, None) for error in FAULTS]
                prefix = "check_" if checking else ""
                if call.rule == prefix + "scenery_open" and call.name.startswith("open"):
                    refused = Call(call.name, call.occurrence, prefix + "scenery_refused", call.scenery, call.text)
                    faults += [(refused, error, call.scenery) for error in REFUSALS]
                tasks += [(len(tasks) + i, layout, *fault) for i, fault in enumerate(faults)]
        with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
            for task, found in zip(tasks, pool.map(lambda task: run_one(patch, root, task, checking), tasks)):
                _, layout, call, error, _ = task
                injected[call.rule] += 1
                if found:
                    problems[call.rule].append(f"{label(layout, call, error)}: " + "; ".join(found))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for rule in rules:
        if not injected[rule]:
            problems[rule].append("no call of this rule was made, so none was failed")
    print(f"{sum(injected.values())} injected faults")
    return table.save_results(results_path, [(rule, problems[rule]) for rule in (*rules, unruled)])


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join((*RULES, UNRULED)))
    elif sys.argv[1:] == ["--list", "--check"]:
        print("\n".join((*CHECK_RULES, "check_" + UNRULED)))
    elif sys.argv[1:2] == ["--run"] and len(sys.argv) in (4, 5) and sys.argv[4:] in ([], ["--check"]):
        sys.exit(run_all(os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4:] == ["--check"]))
    elif sys.argv[1:2] == ["--result"] and len(sys.argv) == 4:
        sys.exit(table.report_saved(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(__doc__)
