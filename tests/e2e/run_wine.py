"""Runs the end-to-end table against patch.exe and unpatch.exe under Wine.

usage: run_wine.py WINDOWS_BUILD_DIR RESULTS

Each case's problems go to RESULTS, for the case's own test to report.

Wine gets a prefix of its own in the build tree, made once (the first start
takes several seconds), and one persistent wineserver, started before
anything else, so that every case runs in the one Wine session that making
the prefix opened. Attributes are set as Wine keeps them: read-only as a
missing write bit, hidden, system and archive in Wine's extended attribute.
"""
import dataclasses
import filecmp
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

import hostdir
import table

FIRST_START_TIMEOUT = 300
# What Wine's loader prints when a process dies before its program is loaded.
NEVER_STARTED = ("failed to map the shared user data",)
# A line of Wine's own on the error stream ("0024:fixme:...", "wine: ..."), not the program's.
WINE_SAYS = re.compile(r"^([0-9a-f]{4}:(fixme|err|warn|trace):|wine: |wine client error)")


def wine_environment(build):
    # Wine's errors are kept for the report of a failed case; "-all" first
    # keeps Debian's wrapper from printing its wine32 hint on every start.
    return {**os.environ, "WINEPREFIX": os.path.join(build, "wine-prefix"), "WINEDEBUG": "-all,err+all",
            "WINEDLLOVERRIDES": "mscoree,mshtml="}


def fixed_address_layout():
    """The command prefix that starts Wine with address randomization off.

    Debian's Wine has no preloader to reserve the address of the shared user
    data (0x7ffe0000) before the heap is placed, and the kernel places the
    heap anywhere in the gigabyte above the loader's image at 0x7d000000: now
    and then it covers that address and the process ends with status 1 before
    the program starts. Some containers refuse the switch; Wine then runs as
    it is."""
    probe = subprocess.run(["setarch", "-R", "true"], capture_output=True, text=True)
    if probe.returncode == 0:
        return ["setarch", "-R"]
    print(f"address randomization stays on: {probe.stderr.strip()}", flush=True)
    return []


def start_wine(env, launch):
    print("starting Wine (first start makes its prefix) ...", flush=True)
    # A server left by an interrupted run would keep its own lifetime.
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env)
    os.makedirs(env["WINEPREFIX"], exist_ok=True)
    # Persistent, and started before the first Wine process: a server which
    # that process starts ends with each program, and every case then waits
    # for a new server and a new session (wineboot, services, devices).
    subprocess.run(["wineserver", "-p"], env=env, check=True)
    subprocess.run([*launch, "wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=FIRST_START_TIMEOUT)
    link_wine_libraries(env["WINEPREFIX"])


def link_wine_libraries(prefix):
    """Replaces the prefix's copies of Wine's own libraries (some 600 MB in
    system32) by links to them, so that a tested build tree stays small."""
    system32 = os.path.join(prefix, "drive_c", "windows", "system32")
    for libraries in glob.glob("/usr/lib/*/wine/x86_64-windows") + glob.glob("/usr/lib/wine/x86_64-windows"):
        for name in os.listdir(system32):
            copy, original = os.path.join(system32, name), os.path.join(libraries, name)
            if os.path.isfile(original) and not os.path.islink(copy) and os.path.isfile(copy) and \
                    filecmp.cmp(copy, original, shallow=False):
                os.remove(copy)
                os.symlink(original, copy)


def never_started(status, output, wine_said):
    """Why the run shows that the program never started, or None."""
    if status != 1 or output:
        return None
    return next((line for line in wine_said.splitlines() if any(s in line for s in NEVER_STARTED)), None)


def run_once(command, directory, env):
    # Files, not pipes: Wine's own helper processes would hold a pipe open
    # after the program has ended.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(command, cwd=directory, env=env, stdout=out, stderr=err, timeout=120)
        out.seek(0)
        err.seek(0)
        return done.returncode, out.read(), err.read().decode("utf-8", "replace")


def run_program(command, directory, env):
    """Status, output and Wine's error stream of one run, started once more
    when Wine's loader failed before the program was loaded."""
    status, output, wine_said = run_once(command, directory, env)
    why = never_started(status, output, wine_said)
    if why is None:
        return status, output, wine_said
    print(f"       retried: the program never started: {why}", flush=True)
    return run_once(command, directory, env)


def hold_open(name, build, directory, env, launch):
    """A program holding name open to read and write, sharing both, once it
    has the file; it lets go when its standard input closes."""
    holder = subprocess.Popen([*launch, "wine", os.path.join(build, "hold-open.exe"), name], cwd=directory,
                              env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if holder.stdout.readline() != b"held\n":
        raise RuntimeError(f"hold-open.exe could not hold {name}: status {holder.wait(timeout=120)}")
    return holder


def let_go(holder):
    holder.stdin.close()
    holder.wait(timeout=120)
    holder.stdout.close()


def command_for(case, program, build, launch):
    """The command that runs program in the case. Output redirected into an
    entry of the case (> NAME, >> NAME) is redirected by Wine's own shell, as
    a user's command prompt does, so that the program's standard output is a
    Windows handle on that file."""
    exe = os.path.join(build, program + ".exe")
    if case.stdout is None:
        return [*launch, "wine", exe, *case.args]
    # Words of cmd's line one a word: Wine quotes a path with a space as cmd
    # would have it quoted, where a line of one word would be quoted whole.
    return [*launch, "wine", "cmd", "/c", "Z:" + exe.replace("/", "\\"), *case.args,
            ">>" if case.stdout.append else ">", case.stdout.name]


def program_errors(said):
    """The program's own lines of the error stream, Wine's left out, and what
    is wrong with their line ends (Windows' is CR LF; Wine ends its own with
    a line feed alone)."""
    pieces = said.split("\n")
    own = [piece for piece in pieces[:-1] if not WINE_SAYS.match(piece)]
    problems = [f"standard error: a line end other than CR LF after {piece!r}" for piece in own
                if not piece.endswith("\r")]
    if pieces[-1]:
        problems.append(f"standard error does not end with a line end: {pieces[-1]!r}")
    return [piece.removesuffix("\r") for piece in own], problems


def run_check(case, program, args, when, wanted, build, directory, outside, env, launch):
    """Runs the check of program, and judges it and that it left every file
    as it was, its time too."""
    before = hostdir.entries_after(directory, outside), hostdir.file_times(directory, outside)
    status, output, _ = run_program(command_for(dataclasses.replace(case, args=args), program, build, launch),
                                    directory, env)
    lines, problems = hostdir.check_output(output, "\r\n")
    problems += table.judge_check(case, when, *wanted, {"status": status, "lines": lines})
    if (hostdir.entries_after(directory, outside), hostdir.file_times(directory, outside)) != before:
        problems.append(f"check {when} left the files otherwise")
    return problems


def run_case(case, build, root, env, launch):
    unheld = hostdir.sparse_files_unheld(case, root)
    if unheld:
        return table.skipped(unheld)
    directory, outside = hostdir.case_directories(root, case)
    hostdir.populate(case, directory, outside)
    holder = hold_open("WORLD.VIS", build, directory, env, launch) if case.world_held_open else None
    problems, wine_said = [], []
    checks = (build, directory, outside, env, launch)
    if table.checked(case):  # as /C before the run, as --check after it
        problems += run_check(case, case.runs[0], table.CHECK_ARGS["windows"], "before the run",
                              table.check_before(case), *checks)
    for program in case.runs:
        command = command_for(case, program, build, launch)
        status, output, said = run_program(command, directory, env)
        errors, error_problems = program_errors(said)
        lines, run_problems = hostdir.check_output(output, "\r\n")
        problems += run_problems + error_problems
        wine_said += [f"{program}: {line}" for line in said.splitlines()]
    if holder:
        let_go(holder)
    found = {"status": status, "lines": lines, "errors": errors, **hostdir.entries_after(directory, outside)}
    # Names exactly: the set file is created in the world file's case.
    problems += table.judge(case, found)
    if table.checked(case):
        problems += run_check(case, case.runs[-1], ("--check",), "after the run", (case.status, set()), *checks)
    return problems + (["Wine's error stream:", *wine_said] if problems and wine_said else [])


def main(build, results_path):
    env = wine_environment(build)
    launch = fixed_address_layout()
    root = tempfile.mkdtemp(prefix="e2e-", dir=build)  # on disk: Wine keeps attributes in xattrs
    try:
        start_wine(env, launch)
        cases = table.cases_for("windows")
        results = []
        for number, case in enumerate(cases, 1):
            print(f"case {number}/{len(cases)}: {case.name}", flush=True)
            results.append((case.name, run_case(case, build, root, env, launch)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run(["wineserver", "-k"], env=env)
        subprocess.run(["wineserver", "-w"], env=env)  # gone before a next run starts its own
    return table.save_results(results_path, results)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), sys.argv[2]))
