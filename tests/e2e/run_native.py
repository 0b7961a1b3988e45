"""Runs the end-to-end table against the native programs in temporary directories.

usage: run_native.py BUILD_DIR CASE [EMULATOR...]

Runs the table's case CASE: status 0 when it passes, 1 when it fails, and
table.SKIPPED when this machine cannot set it up. EMULATOR, when given, is the
command that runs a program built for another processor (qemu-aarch64 -L
SYSROOT).
"""
import contextlib
import dataclasses
import fcntl
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import termios
import time

import hostdir
import table
from system_tools import status_text, system_tool

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
FULL_DISK = "size=8k"  # two pages: the world file and one scenery file fill it
TIMEOUT = 20
SMALL_PIPE = 4096  # a non-blocking output this size is full long before the run ends
FAT_IMAGE_SIZE = "8M"
TRACED_OPENS = ["strace", "-f", "-qq", "-e", "trace=open,openat,openat2,creat"]
# The test tools that swap an entry the moment the program opens it and that
# hide each directory entry's kind, built only where they can be preloaded:
# without an emulator, without sanitizers.
SWAP_SHIM = "swap-on-open.so"
NO_TYPES_SHIM = "no-entry-types.so"


def is_root():
    return os.geteuid() == 0


def missing_tool(case, build, emulator):
    if case.needs_root and not is_root():
        return "needs root (to mount a file system, or to be root)"
    if case.case_insensitive and not shutil.which("fusefat"):
        return "needs fusefat (a FAT file system, which ignores case)"
    if case.opens_traced and not shutil.which("strace"):
        return "needs strace"
    if case.unprivileged and is_root() and not shutil.which("setpriv"):
        return "needs setpriv to run as another user"
    if case.opens_traced and emulator:
        return "the emulator's own opens would be traced"
    for shim in preloaded(case):
        if not os.path.exists(os.path.join(build, shim)):
            return f"needs {shim}, which only a build run without an emulator and without sanitizers makes"
    return None


def in_child(case):
    """What the child sets up before the program starts: the case's limit on open files and its umask."""
    def prepare():
        if case.open_files is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (case.open_files, case.open_files))
        if case.umask is not None:
            os.umask(case.umask)
    return prepare


def output_file(case, directory):
    """Standard output opened as the shell opens it for > NAME or >> NAME, or None."""
    if not isinstance(case.stdout, table.Redirected):
        return None
    flags = os.O_WRONLY | os.O_CREAT | (os.O_APPEND if case.stdout.append else os.O_TRUNC)
    return os.open(os.path.join(directory, case.stdout.name), flags, 0o644)


def sleeping_or_ended(process):
    """True once the process waits in the kernel (state S) or has ended."""
    if process.poll() is not None:
        return True
    with open(f"/proc/{process.pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "S"


def read_when_full(process, reader):
    """Reads a non-blocking pipe only once it is full and its writer has had
    to wait (or gave up and ended), so that every write met a full pipe."""
    waited = time.monotonic()
    while True:
        held = fcntl.ioctl(reader, termios.FIONREAD, b"\0\0\0\0")
        if int.from_bytes(held, sys.byteorder) >= SMALL_PIPE and sleeping_or_ended(process):
            break
        if process.poll() is not None or time.monotonic() - waited > TIMEOUT:
            break
        time.sleep(0.01)
    with os.fdopen(reader, "rb") as pipe:
        return pipe.read()


def preloaded(case):
    """The shims the case's run preloads."""
    return ([SWAP_SHIM] if case.swapped_at_open else []) + ([NO_TYPES_SHIM] if case.entry_types_unknown else [])


def swap_setting(swap):
    """The swap as the swap shim takes it: NAME:KIND[:TARGET]."""
    kinds = {table.Link: "symlink", table.HardLink: "hardlink", table.Fifo: "fifo", table.Directory: "directory"}
    target = getattr(swap.becomes, "target", None)
    return ":".join([swap.name, kinds[type(swap.becomes)], *([target] if target else [])])


def shim_variables(case, programs):
    """The variables that preload the case's shims (the swap shim told what to swap), or none."""
    shims = preloaded(case)
    if not shims:
        return {}
    return {"LD_PRELOAD": " ".join(os.path.join(programs, shim) for shim in shims),
            "QVN_SWAP": swap_setting(case.swapped_at_open) if case.swapped_at_open else ""}


def output_pipe(case):
    """Standard output as a pipe whose reader has gone, or as a small
    non-blocking one: (reader or None, writer), or None for neither."""
    if not isinstance(case.stdout, table.Pipe):
        return None
    reader, writer = os.pipe()
    if case.stdout is table.Pipe.CLOSED:
        os.close(reader)
        return None, writer
    fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, SMALL_PIPE)
    fcntl.fcntl(writer, fcntl.F_SETFL, fcntl.fcntl(writer, fcntl.F_GETFL) | os.O_NONBLOCK)
    return reader, writer


def run_program(program, case, directory, trace_log, emulator, traced=()):
    command = [*traced] + ([*NOBODY] if case.unprivileged and is_root() else []) + [*emulator, program, *case.args]
    shims = shim_variables(case, os.path.dirname(program))
    if trace_log:  # the shims given to the traced program alone: strace may be built for another word size
        command = [*TRACED_OPENS, *(f"-E{name}={value}" for name, value in shims.items()), "-o", trace_log, *command]
        shims = {}
    pipe = output_pipe(case)
    reader, stdout = pipe if pipe else (None, output_file(case, directory))
    process = subprocess.Popen(command, cwd=directory, stdout=subprocess.PIPE if stdout is None else stdout,
                               stderr=subprocess.PIPE, preexec_fn=in_child(case),
                               env={**os.environ, **shims} if shims else None)
    if stdout is not None:
        os.close(stdout)
    raw = read_when_full(process, reader) if reader is not None else None
    try:
        printed, stderr = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        return None, ["did not end (blocked?)"]
    # Output into a file is judged by that file's bytes: nothing was printed elsewhere.
    lines, problems = hostdir.check_output((printed if raw is None else raw) or b"", "\n")
    errors = stderr.decode("ascii", "replace").splitlines()
    if process.returncode < 0:
        problems.append(f"ended by {status_text(process.returncode)}")
    return {"status": process.returncode, "lines": lines, "errors": errors}, problems


def opened_entries(trace_log, case, directory):
    """Entries other than ordinary files that the traced run opened or tried
    to (a FIFO without a reader refuses a writer, one with a reader would not)."""
    special = {name for name in case.entries if not os.path.isfile(os.path.join(directory, name))}
    opened = []
    with open(trace_log) as f:
        for line in f:
            found = re.search(r'open(?:at2?)?\((?:AT_FDCWD, )?"((?:[^"\\]|\\.)*)".*\) = (-?\d+)', line)
            if found and found.group(1) in special:
                opened.append(f"opened {found.group(1)}, not an ordinary file: {line.strip()}")
    return opened


class Unmountable(Exception):
    """The system refused to mount the case's file system (a container
    without the right, a chroot without /dev/fuse): the case is skipped,
    with the mount's own words as its reason."""


def mount(command, what, directory):
    """Mounts with command on directory. fusefat can end 0 having mounted
    nothing (where /dev/fuse is no FUSE device): the directory tells."""
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0 or not os.path.ismount(directory):
        said = done.stderr.decode(errors="replace").strip().splitlines()  # fusefat's last line is the error
        said = said[-1] if said else f"{status_text(done.returncode)}, nothing mounted"
        raise Unmountable(f"{what} cannot be mounted here: {said}")


@contextlib.contextmanager
def mounted(case, directory, scratch):
    """The case's file system: a small tmpfs for a full disk, FAT for one that ignores case."""
    if case.full_disk:
        mount(["mount", "-t", "tmpfs", "-o", FULL_DISK, "tmpfs", directory], "a small tmpfs (a full disk)", directory)
        unmount = ["umount", directory]
    elif case.case_insensitive:
        image = os.path.join(scratch, "fat.img")
        subprocess.run(["truncate", "-s", FAT_IMAGE_SIZE, image], check=True)
        subprocess.run([system_tool("mkfs.fat"), image], check=True, capture_output=True)
        mount(["fusefat", "-o", "rw+", image, directory], "a FAT file system through fusefat", directory)
        unmount = ["fusermount", "-u", directory]
    else:
        yield
        return
    try:
        yield
    finally:
        subprocess.run(unmount, check=True)


def populate(case, directory, outside):
    if case.case_insensitive:  # FAT keeps no permission bits: ordinary files only
        hostdir.write_files(directory, case.entries)
        return
    if case.unprivileged:
        os.chmod(directory, 0o777)
    hostdir.populate(case, directory, outside, shared=case.unprivileged)
    for name, bits in case.modes.items():
        os.chmod(os.path.join(directory, name), bits)


# Every call by which a program could change a file: a check makes none of
# them but its writes to standard output and error.
TRACED_CHANGES = ["strace", "-f", "-qq", "-e",
                  "trace=open,openat,openat2,creat,rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat,"
                  "link,linkat,symlink,symlinkat,truncate,ftruncate,write,pwrite64,writev,pwritev,pwritev2,"
                  "chmod,fchmod,fchmodat,utimensat,fallocate"]
WRITING_OPEN = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC")


def changes_traced(trace_log):
    """The calls of a traced check that could change a file: an open to
    write, create or empty, any call that names a file to change, and a
    write to anything but standard output and error."""
    changes = []
    with open(trace_log) as f:
        for line in f:
            call = re.match(r"(?:\d+ +)?(\w+)\((.*)", line)
            if not call:
                continue
            name, arguments = call.groups()
            if name.startswith("open") or name == "creat":
                if name == "creat" or WRITING_OPEN.search(arguments):
                    changes.append(line.strip())
            elif name.startswith(("write", "pwrite")):
                if not re.match(r"[12],", arguments):
                    changes.append(line.strip())
            else:
                changes.append(line.strip())
    return changes


def run_check(case, program, when, wanted, build, directory, outside, emulator, trace_log):
    """Runs the check of program, traced where it can be, and judges it and
    that it left every file as it was."""
    before = hostdir.entries_after(directory, outside), hostdir.file_times(directory, outside)
    check_case = dataclasses.replace(case, args=table.CHECK_ARGS["native"])
    command_prefix = [] if emulator or not shutil.which("strace") else [*TRACED_CHANGES, "-o", trace_log]
    found, problems = run_program(os.path.join(build, program), check_case, directory, None, emulator,
                                  command_prefix)
    if found is None:
        return problems
    problems += table.judge_check(case, when, *wanted, found)
    if command_prefix:
        problems += [f"check {when} changed a file: {call}" for call in changes_traced(trace_log)]
    after = hostdir.entries_after(directory, outside), hostdir.file_times(directory, outside)
    if after != before:
        problems.append(f"check {when} left the files otherwise: {before} became {after}")
    return problems


def run_case(case, build, root, emulator):
    directory, outside = hostdir.case_directories(root, case)
    scratch = os.path.dirname(directory)
    trace_log = os.path.join(scratch, "opens.strace") if case.opens_traced else None
    check_log = os.path.join(scratch, "check.strace")
    with mounted(case, directory, scratch):
        populate(case, directory, outside)
        if case.unlistable:
            os.chmod(directory, 0o333)
        problems = []
        if table.checked(case):
            problems += run_check(case, case.runs[0], "before the run", table.check_before(case), build, directory,
                                  outside, emulator, check_log)
        for program in case.runs:
            found, run_problems = run_program(os.path.join(build, program), case, directory, trace_log, emulator)
            problems += run_problems
            if found is None:
                return problems
            if trace_log:
                problems += opened_entries(trace_log, case, directory)
        if case.unlistable:
            os.chmod(directory, 0o777)
        problems += table.judge(case, {**found, **hostdir.entries_after(directory, outside)})
        if table.checked(case):
            problems += run_check(case, case.runs[-1], "after the run", (case.status, set()), build, directory,
                                  outside, emulator, check_log)
        return problems


def readable_copies(build, root):
    """The programs (and the swap shim, where built) copied where the
    unprivileged user can read them, as an emulator must, wherever the build
    tree is (under /root, say)."""
    programs = os.path.join(root, "programs")
    os.makedirs(programs)
    for name in (*table.MARKERS, SWAP_SHIM, NO_TYPES_SHIM):
        if os.path.exists(os.path.join(build, name)):
            shutil.copy2(os.path.join(build, name), programs)
    return programs


def main(build, name, emulator):
    case = next((case for case in table.cases_for("native") if case.name == name), None)
    if case is None:
        return table.report(name, ["no such native case in the table"])
    missing = missing_tool(case, build, emulator)
    if missing:
        print(f"SKIPPED: {missing}")
        return table.SKIPPED
    root = tempfile.mkdtemp(prefix="qvn-e2e-")
    os.chmod(root, 0o755)
    try:
        unheld = hostdir.sparse_files_unheld(case, root)
        if unheld:
            print(f"SKIPPED: {unheld}")
            return table.SKIPPED
        problems = run_case(case, readable_copies(build, root), root, emulator)
    except Unmountable as refused:
        print(f"SKIPPED: {refused}")
        return table.SKIPPED
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return table.report(name, problems)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]))
