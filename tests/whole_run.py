"""A run is whole or says it is not: the native programs under signals, a
file-size limit, short reads and writes, closed standard streams, a lock held
by another run, runs started together, and a world file that exists but will
not open.
Each scenario is a test of its own: it prints PASS, FAIL or SKIPPED and its
status says which.

usage: whole_run.py --list | BUILD_DIR SHORT_IO_LIBRARY SCENARIO
"""
import fcntl
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import hostdir  # noqa: E402
import table  # noqa: E402
from system_tools import mount_namespace_refused, status_text  # noqa: E402

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
TIMEOUT = 120  # only a run that never ends reaches it
SMALL_PIPE = 4096  # far less than the output buffer: a flush mid-run waits for the reader
WAITING = "Waiting for another run to finish"
# Eighth characters that the pass stamps ("3" is passed over).
STAMPED_EIGHTH = "012456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
# The real-time signals that glibc keeps for threads and set-id calls: its
# sigaction and sigprocmask refuse or pass over them.
LIBRARY_SIGNALS = (32, 33)


def scenery_names(count):
    return [f"{i % 1000:03}-QVN{STAMPED_EIGHTH[i // 1000]}.BGL" for i in range(count)]


def make_directory(directory, entries):
    os.makedirs(directory)
    os.chmod(directory, 0o777)
    hostdir.write_files(directory, entries)


def world_and_scenery(count, world_name="WORLD.VIS"):
    return {world_name: table.WORLD, **{name: table.SCENERY for name in scenery_names(count)}}


def progress_lines(program, names):
    return sorted(table.PROGRESS[program] % name for name in names)


def whole_run_problems(directory, program, names, set_name="QVN.VIS", world_name="WORLD.VIS", others=None):
    """What is wrong with the directory after a complete run of program; others are left as they were."""
    marker = table.MARKERS[program]
    found = hostdir.read_entries(directory)
    expected = {world_name: table.WORLD, set_name: table.set_file_bytes(table.WORLD, marker),
                **{name: table.stamp(table.SCENERY, marker) for name in names}, **(others or {})}
    wrong = sorted(name for name in set(found) | set(expected) if found.get(name) != expected.get(name))
    return [f"not as a whole {program} run leaves them: {wrong[:5]}{' ...' if len(wrong) > 5 else ''}"] if wrong else []


def lines_of(output):
    return output.decode("ascii", "replace").splitlines()


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:  # a real-time signal that Python gives no name
        return f"signal_{number}"


def status_problem(returncode, expected):
    return [] if returncode == expected else [f"ended with {status_text(returncode)}, not status {expected}"]


def preload_problems(done):
    """What the loader said when it could not preload a library: the run then
    went without it, and would pass for the wrong reason."""
    return [line.decode(errors="replace") for line in done.stderr.splitlines() if b"cannot be preloaded" in line]


def first_line(reader):
    """The first line from a pipe, read a byte at a time so that no more is taken."""
    line = b""
    while not line.endswith(b"\n"):
        byte = os.read(reader, 1)
        if not byte:
            break
        line += byte
    return line


def rest_of(reader):
    """What is left in a pipe until its writer ends; closes it."""
    rest = b""
    while chunk := os.read(reader, 1 << 16):
        rest += chunk
    os.close(reader)
    return rest


@dataclass(frozen=True)
class Skipped:
    """A scenario's verdict where this machine cannot run it."""
    why: str


def listed_in_locks(process, listed):
    """True once listed(fields) holds for a line of /proc/locks, split into
    its fields; False when the process ends first."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and process.poll() is None:
        with open("/proc/locks") as locks:
            if any(listed(line.split()) for line in locks):
                return True
        time.sleep(0.01)
    return False


def waits_for_a_lock(process):
    """True once the kernel lists the process as waiting for a lock (a "->" line of /proc/locks)."""
    return listed_in_locks(process, lambda fields: fields[1:2] == ["->"] and fields[5:6] == [str(process.pid)])


def stops_or_holds(pid, number):
    """True once the process is stopped; False once the signal number is
    pending and blocked in it instead."""
    bit = 1 << (number - 1)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":\t", 1) for line in f.read().splitlines() if ":\t" in line)
        if fields["State"].startswith("T"):
            return True
        if int(fields["ShdPnd"], 16) & int(fields["SigBlk"], 16) & bit:
            return False
        time.sleep(0.01)
    return False


def hold_the_lock(directory):
    """flock(1) holding the lock a run takes, that of the directory, until its standard input ends, once it has
    it: the process, and what went wrong ("flock did not take the lock") or nothing."""
    holder = subprocess.Popen(["flock", ".", "sh", "-c", "echo locked; read line"], cwd=directory,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    return holder, [] if holder.stdout.readline() == b"locked\n" else ["flock did not take the lock"]


def holds_the_lock(process):
    """True once the kernel lists the process as holding a lock (a line of /proc/locks without "->")."""
    return listed_in_locks(process, lambda fields: fields[1:2] != ["->"] and fields[4:5] == [str(process.pid)])


def limited_to(limits):
    """A preexec_fn that sets each (resource, bytes) limit."""
    def limit():
        for which, size in limits:
            resource.setrlimit(which, (size, size))
    return limit


def run(command, directory, **options):
    return subprocess.run(command, cwd=directory, capture_output=True, timeout=TIMEOUT, **options)


def together_problems(start, directory, names, times):
    """Runs started together take turns: whenever both end 0, the set file and
    every scenery file agree with the run that went last. start(program,
    output file) starts one."""
    problems = []
    for time in range(times):
        outputs = [tempfile.TemporaryFile() for _ in table.MARKERS]
        processes = [start(program, out) for program, out in zip(table.MARKERS, outputs)]
        statuses = [process.wait(TIMEOUT) for process in processes]
        for program, out in zip(table.MARKERS, outputs):
            out.seek(0)
            printed = [line for line in lines_of(out.read()) if line != WAITING]
            out.close()
            if sorted(printed) != progress_lines(program, names):
                problems.append(f"run {time}: {program} printed {len(printed)} lines, not its {len(names)} progress lines")
        if statuses != [0, 0]:
            problems.append(f"run {time}: statuses {statuses}")
            continue
        with open(os.path.join(directory, "QVN.VIS"), "rb") as f:
            marker = f.read()[table.MARKER_OFFSETS[0]]
        last = next(program for program, value in table.MARKERS.items() if value == marker)
        problems += [f"run {time}: {problem}" for problem in whole_run_problems(directory, last, names)]
    return problems


class Cases:
    """The scenarios: each returns its problems, or Skipped where this machine cannot run it."""

    def __init__(self, build, short_io, root):
        self.build, self.short_io, self.root = build, short_io, root
        self.number = 0

    def program(self, name):
        return os.path.join(self.build, name)

    def directory(self, entries):
        self.number += 1
        directory = os.path.join(self.root, str(self.number))
        make_directory(directory, entries)
        return directory

    # A request sent mid-run, while the run waits to write its output: the
    # run still does every step, prints every line, then ends by the request
    # (a hang-up is ignored, and so is a request ignored before the start, as
    # a shell starts a background job).
    # After waiting for the lock the run holds requests again.
    def signal_mid_run(self, number, expected_status, ignored_before=False, after_waiting=False):
        if after_waiting and not shutil.which("flock"):
            return Skipped("needs flock (util-linux)")
        names = scenery_names(6000)  # output twice the program's buffer: the first flush is mid-run
        directory = self.directory(world_and_scenery(len(names)))
        holder, problems = hold_the_lock(directory) if after_waiting else (None, [])
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, SMALL_PIPE)
        # Set either way: a test run in the background inherits an ignored interrupt.
        disposition = signal.SIG_IGN if ignored_before else signal.SIG_DFL

        def as_a_shell_starts_it():
            if number not in LIBRARY_SIGNALS:  # which the C library refuses to touch, as a new process has them
                signal.signal(number, disposition)
                signal.pthread_sigmask(signal.SIG_UNBLOCK, {number})
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # a quit or a fault leaves no core in the directory
        # A sanitized program's runtime would take a SIGSEGV as its own fault: left to the program, as in a plain build.
        process = subprocess.Popen([self.program("patch")], cwd=directory, stdout=writer,
                                   env=dict(os.environ, ASAN_OPTIONS="handle_segv=0"),
                                   preexec_fn=as_a_shell_starts_it)
        os.close(writer)
        first = first_line(reader)
        if holder:
            if first != f"{WAITING}\n".encode():
                problems.append(f"printed {first!r} first, not {WAITING!r}")
            holder.stdin.close()
            holder.wait(TIMEOUT)
            first = first_line(reader)  # the run has the lock and is writing
        process.send_signal(number)
        rest = rest_of(reader)
        process.wait(TIMEOUT)
        problems += status_problem(process.returncode, expected_status)
        if sorted(lines_of(first + rest)) != progress_lines("patch", names):
            problems.append(f"printed {len(lines_of(first + rest))} lines, not the {len(names)} stamped names")
        return problems + whole_run_problems(directory, "patch", names)

    # Output into a pipe is not held to the end of the run: the reader has
    # the first line while the files the pass reaches last are unstamped (the
    # run waits for the small pipe, which is not read further until then).
    def pipe_gets_lines_before_the_end(self):
        names = scenery_names(6000)  # output twice the program's buffer
        directory = self.directory(world_and_scenery(len(names)))
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, SMALL_PIPE)
        process = subprocess.Popen([self.program("patch")], cwd=directory, stdout=writer)
        os.close(writer)
        first = first_line(reader)
        found = hostdir.read_entries(directory)
        unstamped = sum(1 for name in names if found[name] == table.SCENERY)
        rest = rest_of(reader)
        process.wait(TIMEOUT)
        problems = status_problem(process.returncode, 0)
        if not unstamped:
            problems.append("the first line reached the pipe only once every file was stamped")
        if sorted(lines_of(first + rest)) != progress_lines("patch", names):
            problems.append(f"printed {len(lines_of(first + rest))} lines, not the {len(names)} stamped names")
        return problems + whole_run_problems(directory, "patch", names)

    # Standard output closed where no null device can take its place (a mount
    # namespace without /dev): the world file then holds descriptor 1, and the
    # run does every step and never writes to that descriptor.
    def closed_output_without_a_null_device(self):
        if not shutil.which("strace"):
            return Skipped("needs strace")
        refused = mount_namespace_refused()
        if refused:
            return Skipped(refused)
        names = scenery_names(4000)  # enough lines to fill the buffer mid-pass
        directory = self.directory(world_and_scenery(len(names)))
        log = os.path.join(self.root, "writes.strace")
        script = 'mount -t tmpfs none /dev && exec strace -f -qq -o "$0" -e trace=write sh -c \'exec "$0" >&-\' "$1"'
        done = run(["unshare", "-m", "sh", "-c", script, log, self.program("patch")], directory)
        problems = status_problem(done.returncode, 0) + whole_run_problems(directory, "patch", names)
        with open(log) as f:
            writes = [line.strip() for line in f if re.search(r"\bwrite\(1\b", line)]
        if writes:
            problems.append(f"wrote to descriptor 1: {writes[0]}")
        return problems

    # Output appended to a scenery file passed over for its 3 on an overlay of
    # two file systems, the file copied up: the overlay gives each file its
    # layer's volume, another than the directory's, and the copied-up file
    # another inode number in the listing than its own. Nothing lands in it.
    def output_appended_to_a_copied_up_scenery_file_on_an_overlay(self):
        refused = mount_namespace_refused()
        if refused:
            return Skipped(refused)
        names = scenery_names(20)
        target = "ABC-QVN3.BGL"
        source = self.directory(world_and_scenery(len(names)) | {target: table.SCENERY})
        result = self.directory({})
        layers = os.path.join(self.root, "layers")
        os.mkdir(layers)
        script = """set -e; cd "$0"; mkdir lower upper merged
            mount -t tmpfs none lower; mount -t tmpfs none upper; mkdir upper/files upper/work
            cp -a "$1"/. lower/
            mount -t overlay none -o lowerdir=lower,upperdir=upper/files,workdir=upper/work merged
            touch merged/"$3"
            (cd merged && "$2" >> "$3") || echo "status $?"
            cp -a merged/. "$4"/"""
        done = run(["unshare", "-m", "sh", "-c", script, layers, source, self.program("patch"), target, result],
                   self.root)
        if b"overlay" in done.stderr and done.returncode != 0:
            return Skipped(f"no overlay file system here: {done.stderr.decode(errors='replace').strip()}")
        problems = status_problem(done.returncode, 0) + [line.decode() for line in done.stdout.splitlines()]
        return problems + whole_run_problems(result, "patch", names, others={target: table.SCENERY})

    # A write past the file-size limit fails and is reported; no signal ends the run.
    def file_size_limit(self, limit, lines):
        names = ["ABC-QVN1.BGL", "ABC-QVN.BGL"]
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in names})

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        done = run([self.program("patch")], directory, preexec_fn=limited)
        problems = status_problem(done.returncode, 3)
        if lines_of(done.stdout) != lines:
            problems.append(f"printed {lines_of(done.stdout)}, not {lines}")
        found = hostdir.read_entries(directory)
        set_file = table.set_file_bytes(table.WORLD, table.MARKERS["patch"])
        if found.get("QVN.VIS") != set_file[:limit]:
            problems.append(f"QVN.VIS is {len(found.get('QVN.VIS', b''))} bytes, not the first {limit}")
        stamped = table.stamp(table.SCENERY, table.MARKERS["patch"]) if limit > 1 else table.SCENERY
        if any(found[name] != stamped for name in names):
            problems.append("the scenery files are not as the limit lets them be")
        return problems

    def preloading(self, library):
        """The environment of a run with library preloaded, copied first into
        the scenarios' folder: the loader splits LD_PRELOAD at spaces, which a
        build folder's path may hold. A sanitized program loads its runtime
        first; the preloaded library may come before it."""
        copy = os.path.join(self.root, os.path.basename(library))
        if not os.path.exists(copy):
            shutil.copy(library, copy)
        return dict(os.environ, LD_PRELOAD=copy, ASAN_OPTIONS="verify_asan_link_order=0")

    # A file system that delivers 100 bytes a read and takes 100 a write: the
    # set file is still whole.
    def short_reads_and_writes(self):
        names = ["ABC-QVN1.BGL"]
        directory = self.directory(world_and_scenery(0) | {names[0]: table.SCENERY})
        done = run([self.program("patch")], directory, env=self.preloading(self.short_io))
        return preload_problems(done) + status_problem(done.returncode, 0) + whole_run_problems(directory, "patch",
                                                                                                names)

    # A fault of the program's own (a write through a null pointer in the
    # first stamp, made by a preloaded library) is not held: it ends the run
    # at once by its signal, every scenery file unstamped.
    def fault_in_a_stamp(self):
        names = scenery_names(20)
        directory = self.directory(world_and_scenery(len(names)))

        def without_a_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        done = run([self.program("patch")], directory, env=self.preloading(self.program("fault-in-stamp.so")),
                   preexec_fn=without_a_core)
        problems = preload_problems(done) + status_problem(done.returncode, -signal.SIGSEGV)
        found = hostdir.read_entries(directory)
        stamped = [name for name in names if found[name] != table.SCENERY]
        if stamped:
            problems.append(f"{len(stamped)} scenery files stamped after the fault: it was held")
        return problems

    # Closed standard streams are opened on the null device: with enough
    # lines to flush mid-pass, nothing lands in a file the run holds open.
    def closed_streams(self, closed, redirection):
        names = scenery_names(4000)
        directory = self.directory(world_and_scenery(len(names), "world.vis") | {"qvn.vis": b"old set file"})
        done = run(["sh", "-c", f'exec "$0" {redirection}', self.program("patch")], directory)
        problems = status_problem(done.returncode, 0)
        problems += whole_run_problems(directory, "patch", names, set_name="qvn.vis", world_name="world.vis")
        return problems

    # Standard output appended to the scenery file that the pass reaches last:
    # more lines than a buffer holds come before it, and none may land in it.
    def output_into_the_last_scenery_file(self):
        names = scenery_names(6000)
        directory = self.directory(world_and_scenery(len(names)))
        last = [name for name in os.listdir(directory) if name in names][-1]  # the order the pass reads them in
        with open(os.path.join(directory, last), "ab") as out:
            done = subprocess.run([self.program("patch")], cwd=directory, stdout=out, timeout=TIMEOUT)
        return status_problem(done.returncode, 0) + whole_run_problems(directory, "patch", names)

    # The look-up of a passed-over scenery file fails (EIO, injected with
    # strace) while output is appended to it: that entry may be the output's
    # file, so nothing lands in it.
    def output_appended_to_a_passed_over_scenery_file_whose_look_up_fails(self):
        if not shutil.which("strace"):
            return Skipped("needs strace")
        names = scenery_names(20)
        target = "ABC-QVN3.BGL"
        directory = self.directory(world_and_scenery(len(names)) | {target: table.SCENERY})
        # The calls that name the file, by either path: the look at standard
        # output (descriptor 1 is the file), then the look-up of the entry.
        fail_its_look_up = ["strace", "-f", "-qq", "-o", os.devnull, "-P", target, "-e", "trace=%%stat",
                            "-e", "inject=%%stat:error=EIO:when=2"]
        with open(os.path.join(directory, target), "ab") as out:
            done = subprocess.run([*fail_its_look_up, self.program("patch")], cwd=directory, stdout=out,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT)
        return status_problem(done.returncode, 0) + whole_run_problems(directory, "patch", names,
                                                                       others={target: table.SCENERY})

    # A log mounted over the scenery name the listing gives last, with the
    # output appended to it: the directory holds the log under that name,
    # though the listing tells the entry's own inode number, not the log's.
    # The pass stamps the log as that scenery file, and nothing else lands in
    # it; the entry under the mount is left as it was.
    def output_appended_to_a_log_mounted_over_the_scenery_file_found_last(self, command=None):
        refused = mount_namespace_refused()
        if refused:
            return Skipped(refused)
        names = scenery_names(6000)  # more lines before the last name than the output buffer holds
        directory = self.directory(world_and_scenery(len(names)))
        last = [entry for entry in os.listdir(directory) if entry in names][-1]  # the pass's order
        log = os.path.join(self.root, "LOG")
        with open(log, "wb") as f:
            f.write(table.SCENERY)
        script = 'log=$0 in=$1 name=$2; shift 2; mount --bind "$log" "$in/$name" && cd "$in" && { "$@" >> "$log"; echo "status $?"; }'
        done = run(["unshare", "-m", "sh", "-c", script, log, directory, last, *(command or [self.program("patch")])],
                   self.root)
        problems = [] if done.stdout == b"status 0\n" else [f"ended {done.stdout!r} {done.stderr!r}"]
        with open(log, "rb") as f:
            logged = f.read()
        if logged != table.stamp(table.SCENERY, table.MARKERS["patch"]):
            problems.append(f"the log holds {len(logged)} bytes, not the stamped scenery file's"
                            f" {len(table.SCENERY)}: {logged[len(table.SCENERY):][:60]!r}")
        return problems + whole_run_problems(directory, "patch", names, others={last: table.SCENERY})

    # Another run holds the lock: one line, then the run waits for it, and has
    # not looked up the set file before it has the lock.
    def lock_held(self):
        if not shutil.which("flock"):
            return Skipped("needs flock (util-linux)")
        names = ["ABC-QVN1.BGL", "ABC-QVN.BGL"]
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in names})
        holder, problems = hold_the_lock(directory)
        process = subprocess.Popen([self.program("patch")], cwd=directory, stdout=subprocess.PIPE)
        first = process.stdout.readline()
        if first != f"{WAITING}\n".encode():
            problems.append(f"printed {first!r} first, not {WAITING!r}")
        if os.path.exists(os.path.join(directory, "QVN.VIS")):
            problems.append("the set file was made while another run held the lock")
        holder.stdin.close()
        holder.wait(TIMEOUT)
        rest = process.stdout.read()
        process.wait(TIMEOUT)
        problems += status_problem(process.returncode, 0)
        if sorted(lines_of(rest)) != progress_lines("patch", names):
            problems.append(f"then printed {lines_of(rest)}")
        return problems + whole_run_problems(directory, "patch", names)

    # The help or the version into a device that takes nothing fails, and says
    # so by its status; nothing is touched.
    def text_into_a_full_device(self, option):
        entries = world_and_scenery(0) | {"ABC-QVN1.BGL": table.SCENERY}
        directory = self.directory(entries)
        with open("/dev/full", "wb") as full:
            done = subprocess.run([self.program("patch"), option], cwd=directory, stdout=full, timeout=TIMEOUT)
        problems = status_problem(done.returncode, 74)
        if hostdir.read_entries(directory) != entries:
            problems.append(f"the directory changed: {sorted(os.listdir(directory))}")
        return problems

    # Output appended to a file of the set while another run holds the lock:
    # the waiting line, written before the wait, is dropped with the rest, so
    # a scenery file ends with only its stamp, and a world file that is a link
    # to a file beside the directory (the entry looked up through the link)
    # ends as it was.
    def lock_held_with_output_appended_to(self, kind):
        if not shutil.which("flock"):
            return Skipped("needs flock (util-linux)")
        names = ["ABC-QVN1.BGL", "ABC-QVN.BGL"]
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in names})
        target = os.path.join(directory, names[0])
        if kind == "the_world_file_through_a_link":
            target = os.path.join(self.root, "WORLD.VIS")
            os.rename(os.path.join(directory, "WORLD.VIS"), target)
            os.symlink(target, os.path.join(directory, "WORLD.VIS"))
        holder, problems = hold_the_lock(directory)
        with open(target, "ab") as out:
            process = subprocess.Popen([self.program("patch")], cwd=directory, stdout=out)
        if not waits_for_a_lock(process):
            problems.append("the run did not wait for the lock")
        holder.stdin.close()
        holder.wait(TIMEOUT)
        process.wait(TIMEOUT)
        problems += status_problem(process.returncode, 0)
        if kind == "the_world_file_through_a_link":
            with open(target, "rb") as f:
                if f.read() != table.WORLD:
                    problems.append("the world file changed")
            return problems + whole_run_problems(directory, "patch", names, others={"WORLD.VIS": table.Link(target)})
        return problems + whole_run_problems(directory, "patch", names)

    # A log renamed to a scenery name while the run waits for the lock holds
    # the waiting line, stamped where the pass reaches it, and nothing more:
    # the directory is asked again after the wait, before more lines than a
    # buffer holds come ahead of that file.
    def log_renamed_to_a_scenery_name_while_the_run_waits(self):
        if not shutil.which("flock"):
            return Skipped("needs flock (util-linux)")
        names = scenery_names(6000)
        directory = self.directory(world_and_scenery(len(names)))
        log, renamed = os.path.join(self.root, "renamed.log"), "ZZZ-QVN0.BGL"
        holder, problems = hold_the_lock(directory)
        with open(log, "ab") as out:
            process = subprocess.Popen([self.program("patch")], cwd=directory, stdout=out)
        if not waits_for_a_lock(process):
            problems.append("the run did not wait for the lock")
        os.rename(log, os.path.join(directory, renamed))
        holder.stdin.close()
        holder.wait(TIMEOUT)
        process.wait(TIMEOUT)
        stamped = table.stamp(f"{WAITING}\n".encode(), table.MARKERS["patch"])
        found = hostdir.read_entries(directory).get(renamed, b"")
        if found != stamped:
            problems.append(f"{renamed} holds {len(found)} bytes, not the stamped waiting line: {found[:60]!r}")
        return problems + status_problem(process.returncode, 0) + whole_run_problems(
            directory, "patch", names, others={renamed: stamped})

    # An interrupt or termination request while the run waits for the lock
    # ends it at once by that request: nothing has been written yet.
    def interrupted_while_waiting(self, number):
        if not shutil.which("flock"):
            return Skipped("needs flock (util-linux)")
        entries = world_and_scenery(0) | {"ABC-QVN1.BGL": table.SCENERY}
        directory = self.directory(entries)
        holder, problems = hold_the_lock(directory)

        def as_a_shell_starts_it():
            signal.signal(number, signal.SIG_DFL)
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {number})
        process = subprocess.Popen([self.program("patch")], cwd=directory, stdout=subprocess.PIPE,
                                   preexec_fn=as_a_shell_starts_it)
        first = process.stdout.readline()
        process.send_signal(number)
        try:
            process.wait(TIMEOUT // 4)  # the holder keeps the lock: only the request can end the run
        except subprocess.TimeoutExpired:
            problems.append("the request did not end the waiting run")
        holder.stdin.close()
        holder.wait(TIMEOUT)
        process.wait(TIMEOUT)
        if first != f"{WAITING}\n".encode():
            problems.append(f"printed {first!r} first, not {WAITING!r}")
        problems += status_problem(process.returncode, -number)
        if hostdir.read_entries(directory) != entries:
            problems.append(f"the directory changed: {sorted(os.listdir(directory))}")
        return problems

    # The lock's call fails: another holder is waited for; any other failure
    # (a file system that cannot lock) lets the run go on without a word.
    def lock_call_fails(self, error, lines):
        if not shutil.which("strace"):
            return Skipped("needs strace")
        names = ["ABC-QVN1.BGL", "ABC-QVN.BGL"]
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in names})
        done = run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock",
                    "-e", f"inject=flock:error={error}:when=1", self.program("patch")], directory)
        problems = status_problem(done.returncode, 0) + whole_run_problems(directory, "patch", names)
        if lines_of(done.stdout) != list(lines) + [table.PROGRESS["patch"] % name for name in names]:
            problems.append(f"printed {lines_of(done.stdout)}")
        return problems

    def patch_and_unpatch_together(self, times, count):
        names = scenery_names(count)
        directory = self.directory(world_and_scenery(count))
        problems = together_problems(lambda program, out: subprocess.Popen(
            [self.program(program)], cwd=directory, stdout=out), directory, names, times)
        return problems

    # Two runs creating the set file at once: both succeed, one set file. The
    # other entries make each run's look for the set file take a while.
    def two_runs_create_the_set_file(self, times):
        names = ["ABC-QVN1.BGL", "ABC-QVN.BGL"]
        others = {f"{i:05}.TXT": b"" for i in range(5000)}
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in names} | others)
        problems = []
        for time in range(times):
            for name in os.listdir(directory):
                if name.upper() == "QVN.VIS":
                    os.remove(os.path.join(directory, name))
            processes = [subprocess.Popen([self.program("patch")], cwd=directory, stdout=subprocess.DEVNULL)
                         for _ in range(2)]
            statuses = [process.wait(TIMEOUT) for process in processes]
            if statuses != [0, 0]:
                problems.append(f"run {time}: statuses {statuses}")
            wrong = whole_run_problems(directory, "patch", names, others=others)
            problems += [f"run {time}: {problem}" for problem in wrong]
        return problems

    # A run stopped while it holds the lock, while the world file is renamed
    # over (as a restore, rsync or an editor's save does) or a second spelling
    # of it appears: a second run still waits, and goes last, whole.
    def lock_holds_while_the_world_file_is(self, how):
        names = scenery_names(6000)  # output twice the program's buffer: the first flush meets the full pipe
        directory = self.directory(world_and_scenery(len(names)))
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, SMALL_PIPE)
        first = subprocess.Popen([self.program("patch")], cwd=directory, stdout=writer)
        os.close(writer)
        problems = [] if holds_the_lock(first) else ["the first run never held the lock"]
        first.send_signal(signal.SIGSTOP)
        if how == "renamed_over":
            shutil.copy2(os.path.join(directory, "WORLD.VIS"), os.path.join(directory, "W.NEW"))
            os.rename(os.path.join(directory, "W.NEW"), os.path.join(directory, "WORLD.VIS"))
        else:
            shutil.copy2(os.path.join(directory, "WORLD.VIS"), os.path.join(directory, "world.vis"))
        with tempfile.TemporaryFile() as out:
            second = subprocess.Popen([self.program("unpatch")], cwd=directory, stdout=out)
            if not waits_for_a_lock(second):
                problems.append(f"the second run did not wait (status {second.poll()})")
            first.send_signal(signal.SIGCONT)
            while os.read(reader, 1 << 16):
                pass
            os.close(reader)
            problems += [f"first run: {p}" for p in status_problem(first.wait(TIMEOUT), 0)]
            problems += [f"second run: {p}" for p in status_problem(second.wait(TIMEOUT), 0)]
            out.seek(0)
            lines = lines_of(out.read())
        if lines[:1] != [WAITING] or sorted(lines[1:]) != progress_lines("unpatch", names):
            problems.append(f"the second run printed {len(lines)} lines, not the waiting line and its progress lines")
        others = {"world.vis": table.WORLD} if how == "doubled" else {}
        return problems + whole_run_problems(directory, "unpatch", names, others=others)

    # A run waiting for the lock reads the world file as the other run left
    # it: the file now under the name, or none ("World.VIS not found").
    def world_file_changes_while_a_run_waits(self, how):
        if not shutil.which("flock"):
            return Skipped("needs flock (util-linux)")
        names = ["ABC-QVN1.BGL", "ABC-QVN.BGL"]
        entries = world_and_scenery(0) | {name: table.SCENERY for name in names}
        directory = self.directory(entries)
        holder, problems = hold_the_lock(directory)
        process = subprocess.Popen([self.program("unpatch")], cwd=directory, stdout=subprocess.PIPE)
        if not waits_for_a_lock(process):
            problems.append("the run did not wait for the lock")
        new_world = bytes(range(256)) * 3
        world = os.path.join(directory, "WORLD.VIS")
        if how == "replaced":
            with open(world + ".NEW", "wb") as f:
                f.write(new_world)
            os.rename(world + ".NEW", world)
        else:
            os.remove(world)
        holder.stdin.close()
        holder.wait(TIMEOUT)
        lines = lines_of(process.stdout.read())
        process.wait(TIMEOUT)
        if how == "replaced":
            problems += status_problem(process.returncode, 0)
            found = hostdir.read_entries(directory)
            if found.get("QVN.VIS") != table.set_file_bytes(new_world, table.MARKERS["unpatch"]):
                problems.append("QVN.VIS was not built from the world file as it is after the wait")
            if any(found[name] != table.stamp(table.SCENERY, 0) for name in names):
                problems.append("the scenery files are not unpatched")
            wanted = [WAITING] + progress_lines("unpatch", names)
        else:
            problems += status_problem(process.returncode, 1)
            del entries["WORLD.VIS"]
            if hostdir.read_entries(directory) != entries:
                problems.append(f"the directory changed: {sorted(os.listdir(directory))}")
            wanted = [WAITING, "World.VIS not found"]
        if lines[:1] + sorted(lines[1:]) != wanted:
            problems.append(f"printed {lines}, not {wanted}")
        return problems

    def least_limit(self, kind, least_kib):
        """[(kind, bytes)]: the least limit from least_kib KiB up, in 256 KiB
        steps to 16 MiB, under which a run of no scenery file, its output into
        a file, ends with 0; None when there is none."""
        probe = self.directory(world_and_scenery(0))
        for kib in range(least_kib, 16 << 10, 256):
            limits = [(kind, kib << 10)]
            with open(os.path.join(probe, "LOG.TXT"), "wb") as log:  # output into a file: the directory is read
                done = subprocess.run([self.program("patch")], cwd=probe, stdout=log,
                                      preexec_fn=limited_to(limits), timeout=TIMEOUT)
            if done.returncode == 0:
                return limits
        return None

    # Output appended to a scenery file, under a limit on memory that a
    # buffer growing with the output would meet: the file the pass reaches
    # last, a read-only one and one passed over for its '3' all end as the
    # pass leaves them, without a line of output.
    def output_appended_to_a_scenery_file_under_a_limit(self, kind, limit):
        # The tightest limit a run of no scenery file starts under (a 32-bit
        # program's loader needs more than a 64-bit one's): far less than
        # output held whole would need (6000 lines are 132 KB).
        limits = [] if limit is None else self.least_limit(
            {"v": resource.RLIMIT_AS, "d": resource.RLIMIT_DATA}[limit], {"v": 2700, "d": 400}[limit])
        if limits is None:
            return Skipped(f"a run of no scenery file fails under ulimit -{limit} of 16 MiB (a sanitized build?)")
        names = scenery_names(6000)
        entries = world_and_scenery(len(names))
        if kind == "late":
            target = None
        else:
            target = "ROX-QVN1.BGL" if kind == "read_only" else "ABC-QVN3.BGL"
            entries[target] = table.SCENERY
        directory = self.directory(entries)
        if kind == "late":
            target = [entry for entry in os.listdir(directory) if entry in names][-1]  # the pass's order
        # Opened before it is made read-only, so that a user who is not root
        # can append to it as the shell of root would.
        with open(os.path.join(directory, target), "ab") as out:
            if kind == "read_only":
                os.chmod(os.path.join(directory, target), 0o444)
            done = subprocess.run([self.program("patch")], cwd=directory, stdout=out, preexec_fn=limited_to(limits),
                                  timeout=TIMEOUT)
        others = {} if kind == "late" else {target: table.SCENERY}
        return status_problem(done.returncode, 0) + whole_run_problems(directory, "patch", names, others=others)

    # Peak memory with output into a file against output into /dev/null, over
    # 200,000 files: a buffer of fixed size, not one that grows with the
    # output. A ratio of GNU time's maximum resident size, not a timing.
    def output_into_a_file_in_constant_memory(self, count, most):
        if not os.path.exists("/usr/bin/time"):
            return Skipped("needs GNU time (/usr/bin/time)")
        digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
        names = [f"{digits[i // 35 // 1296]}{digits[i // 35 // 36 % 36]}{digits[i // 35 % 36]}-QVN"
                 f"{STAMPED_EIGHTH[i % 35]}.BGL" for i in range(count)]
        directory = self.directory({name: table.SCENERY for name in names} | world_and_scenery(0))
        peaks = {}
        for into in ("/dev/null", os.path.join(self.root, "log")):
            report = os.path.join(self.root, "peak")
            with open(into, "wb") as out:
                subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, self.program("patch")], cwd=directory,
                               stdout=out, timeout=TIMEOUT * 5, check=True)
            with open(report) as f:
                peaks[into] = int(f.read().split()[-1])
        ratio = peaks[os.path.join(self.root, "log")] / peaks["/dev/null"]
        print(f"       peak memory {peaks}: ratio {ratio:.2f} (at most {most})")
        return [] if ratio <= most else [f"output into a file takes {ratio:.2f} times the memory"]

    # Output into a file is written as the run goes: a run killed mid-pass
    # (SIGKILL, injected at a stamp) leaves the lines written so far, whole,
    # each naming a file it stamped.
    def killed_run_leaves_its_log(self):
        if not shutil.which("strace"):
            return Skipped("needs strace")
        names = scenery_names(20000)
        directory = self.directory(world_and_scenery(len(names)))
        log = os.path.join(self.root, "killed.log")
        with open(log, "wb") as out:
            done = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
                                   "-e", "inject=pwrite64:signal=SIGKILL:when=15000", self.program("patch")],
                                  cwd=directory, stdout=out, timeout=TIMEOUT)
        with open(log, "rb") as f:
            written = f.read()
        problems = status_problem(done.returncode, -signal.SIGKILL)
        if not written or not written.endswith(b"\n"):
            problems.append(f"the log holds {len(written)} bytes, not whole lines")
        found = hostdir.read_entries(directory)
        marker = table.stamp(table.SCENERY, table.MARKERS["patch"])
        unstamped = [line for line in lines_of(written)
                     if not line.startswith("Patching ") or found.get(line[len("Patching "):]) != marker]
        if unstamped:
            problems.append(f"lines for files not stamped: {unstamped[:3]}")
        return problems

    # The help or the version into a pipe whose reader has gone: status 74,
    # not death by SIGPIPE.
    def text_into_a_closed_pipe(self, option):
        directory = self.directory(world_and_scenery(0))
        reader, writer = os.pipe()
        os.close(reader)
        done = subprocess.run([self.program("patch"), option], cwd=directory, stdout=writer, timeout=TIMEOUT)
        os.close(writer)
        return status_problem(done.returncode, 74)

    # Ctrl-Z is not held: a run stopped mid-run (waiting for a full pipe)
    # stops, and once continued does every step. In a process group of its
    # own, as a shell starts a job: the system drops a stop request to an
    # orphaned group.
    def stopped_mid_run(self):
        names = scenery_names(6000)  # output twice the program's buffer: the first flush is mid-run
        directory = self.directory(world_and_scenery(len(names)))
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, SMALL_PIPE)
        process = subprocess.Popen([self.program("patch")], cwd=directory, stdout=writer, process_group=0,
                                   preexec_fn=lambda: signal.signal(signal.SIGTSTP, signal.SIG_DFL))
        os.close(writer)
        first = first_line(reader)
        process.send_signal(signal.SIGTSTP)
        problems = [] if stops_or_holds(process.pid, signal.SIGTSTP) else ["the stop request was held, not obeyed"]
        process.send_signal(signal.SIGCONT)
        rest = rest_of(reader)
        process.wait(TIMEOUT)
        problems += status_problem(process.returncode, 0)
        if sorted(lines_of(first + rest)) != progress_lines("patch", names):
            problems.append(f"printed {len(lines_of(first + rest))} lines, not the {len(names)} stamped names")
        return problems + whole_run_problems(directory, "patch", names)

    # A set file the run creates has the mode the umask leaves of 0666, as any
    # program's new file.
    def set_file_created_under_umask(self, mask):
        names = ["ABC-QVN1.BGL"]
        directory = self.directory(world_and_scenery(0) | {names[0]: table.SCENERY})
        done = run([self.program("patch")], directory, preexec_fn=lambda: os.umask(mask))
        problems = status_problem(done.returncode, 0) + whole_run_problems(directory, "patch", names)
        mode = os.stat(os.path.join(directory, "QVN.VIS")).st_mode & 0o777
        if mode != 0o666 & ~mask:
            problems.append(f"QVN.VIS has mode {mode:04o}, not {0o666 & ~mask:04o}")
        return problems

    # A wait for the lock that a signal interrupts (EINTR, made here by strace)
    # is waited again: the run does not go on while another run holds the lock.
    def wait_for_the_lock_interrupted(self):
        if not shutil.which("flock") or not shutil.which("strace"):
            return Skipped("needs flock (util-linux) and strace")
        names = ["ABC-QVN1.BGL", "ABC-QVN.BGL"]
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in names})
        holder, problems = hold_the_lock(directory)
        # The first request finds the lock held, the second, the wait, is interrupted.
        process = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock",
                                    "-e", "inject=flock:error=EINTR:when=2", self.program("patch")],
                                   cwd=directory, stdout=subprocess.PIPE)
        first = process.stdout.readline()
        inode = str(os.stat(directory).st_ino)
        if not listed_in_locks(process, lambda fields: fields[1:2] == ["->"] and
                               fields[6:7] and fields[6].rsplit(":", 1)[-1] == inode):
            problems.append(f"the run did not wait again after the interrupted wait (status {process.poll()})")
        holder.stdin.close()
        holder.wait(TIMEOUT)
        rest = process.stdout.read()
        process.wait(TIMEOUT)
        problems += status_problem(process.returncode, 0)
        if lines_of(first) != [WAITING] or sorted(lines_of(rest)) != progress_lines("patch", names):
            problems.append(f"printed {lines_of(first + rest)}")
        return problems + whole_run_problems(directory, "patch", names)

    # Output that would block (EAGAIN) is waited on, and a wait that a signal
    # interrupts (EINTR) is made again: no line is lost. strace makes both.
    def output_wait_interrupted(self):
        if not shutil.which("strace"):
            return Skipped("needs strace")
        names = ["ABC-QVN1.BGL", "ABC-QVN.BGL"]
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in names})
        done = run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write,poll,ppoll",
                    "-e", "inject=write:error=EAGAIN:when=1", "-e", "inject=poll,ppoll:error=EINTR:when=1",
                    self.program("patch")], directory)
        problems = status_problem(done.returncode, 0) + whole_run_problems(directory, "patch", names)
        if sorted(lines_of(done.stdout)) != progress_lines("patch", names):
            problems.append(f"printed {lines_of(done.stdout)}")
        return problems

    # A directory that cannot be listed might hold a log under a scenery name,
    # but not one on another file system (here /dev/shm): that log gets the
    # run's words, unless a name the run opens without a listing gives it
    # (WORLD.VIS, here a link to it that the run cannot read: not even
    # "Unable to open WORLD.VIS").
    def unlistable_directory_with_a_log_elsewhere(self, world_is_the_log=False):
        prefix, program = [], self.program("patch")
        if os.geteuid() == 0:  # root lists any directory
            if not shutil.which("setpriv"):
                return Skipped("needs setpriv to run as another user")
            prefix = NOBODY
            program = shutil.copy2(program, self.root)  # where that user can run it, wherever the build is
        entries = {"ABC-QVN1.BGL": table.SCENERY} if world_is_the_log else world_and_scenery(0) | {
            "ABC-QVN1.BGL": table.SCENERY}
        directory = self.directory(entries)
        if not os.path.isdir("/dev/shm") or os.stat("/dev/shm").st_dev == os.stat(directory).st_dev:
            return Skipped("needs /dev/shm on a file system of its own")
        with tempfile.NamedTemporaryFile(dir="/dev/shm") as log:
            log.write(table.WORLD if world_is_the_log else b"")
            log.flush()
            os.chmod(log.name, 0o200 if world_is_the_log else 0o644)
            if world_is_the_log:
                os.symlink(log.name, os.path.join(directory, "WORLD.VIS"))
            os.chmod(directory, 0o333)
            try:
                done = subprocess.run(prefix + [program], cwd=directory, stdout=open(log.name, "ab"),
                                      timeout=TIMEOUT)
            finally:
                os.chmod(directory, 0o777)
            log.seek(0)
            logged = log.read()
        wanted = table.WORLD if world_is_the_log else b"Unable to read the directory\n"
        problems = status_problem(done.returncode, 1 if world_is_the_log else 3)
        if logged != wanted:
            problems.append(f"the log holds {len(logged)} bytes ending {logged[-60:]!r}, not {len(wanted)} ending "
                            f"{wanted[-60:]!r}")
        return problems

    # A world file that is there but will not open is not "not found".
    def world_will_not_open(self, entries, line, as_nobody=False, open_error=None):
        if as_nobody and os.geteuid() != 0:
            return Skipped("needs root to switch user")
        if as_nobody and not shutil.which("setpriv"):
            return Skipped("needs setpriv to run as another user")
        if open_error and not shutil.which("strace"):
            return Skipped("needs strace")
        directory = self.directory(entries)
        prefix, program = [], self.program("patch")
        if as_nobody:
            os.chmod(os.path.join(directory, "WORLD.VIS"), 0o200)  # written, never read
            prefix = NOBODY
            program = shutil.copy2(program, self.root)  # where that user can run it, wherever the build is
        if open_error:  # the open of the world file, and only that, fails
            prefix = ["strace", "-qq", "-o", "/dev/null", "-P", "WORLD.VIS", "-e", "trace=openat",
                      "-e", f"inject=openat:error={open_error}"]
        done = run(prefix + [program], directory)
        problems = status_problem(done.returncode, 1)
        if lines_of(done.stdout) != [line]:
            problems.append(f"printed {lines_of(done.stdout)}, not {line!r}")
        if sorted(os.listdir(directory)) != sorted(entries):
            problems.append(f"the directory changed: {sorted(os.listdir(directory))}")
        return problems


SCENERY_ONLY = {"ABC-QVN1.BGL": table.SCENERY}
WORLD_AND_SCENERY = {"WORLD.VIS": table.WORLD, **SCENERY_ONLY}

# Each scenario by its name: a test of its own.
SCENARIOS = {
    "SIGHUP_mid_run": lambda cases: cases.signal_mid_run(signal.SIGHUP, 0),
    "SIGINT_mid_run": lambda cases: cases.signal_mid_run(signal.SIGINT, -signal.SIGINT),
    "SIGTERM_mid_run": lambda cases: cases.signal_mid_run(signal.SIGTERM, -signal.SIGTERM),
    # Real-time signals, the C library's two among them, and fault signals
    # another process sends.
    **{f"{signal_name(number)}_mid_run": lambda cases, number=number: cases.signal_mid_run(number, -number)
       for number in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM,
                      signal.SIGPROF, *LIBRARY_SIGNALS, signal.SIGRTMIN, signal.SIGRTMAX, signal.SIGSEGV,
                      signal.SIGABRT)},
    "SIGTERM_mid_run_after_waiting_for_the_lock": lambda cases: cases.signal_mid_run(
        signal.SIGTERM, -signal.SIGTERM, after_waiting=True),
    "SIGTSTP_mid_run_stops_it": lambda cases: cases.stopped_mid_run(),
    "fault_in_a_stamp_ends_the_run_at_once": lambda cases: cases.fault_in_a_stamp(),
    "SIGINT_ignored_before_mid_run": lambda cases: cases.signal_mid_run(signal.SIGINT, 0, ignored_before=True),
    "file_size_limit_300": lambda cases: cases.file_size_limit(
        300, ["Unable to write QVN.VIS", "Patching ABC-QVN1.BGL", "Patching ABC-QVN.BGL"]),
    "file_size_limit_0": lambda cases: cases.file_size_limit(
        0, ["Unable to write QVN.VIS", "Patching ABC-QVN1.BGL", "Unable to write ABC-QVN1.BGL",
            "Patching ABC-QVN.BGL", "Unable to write ABC-QVN.BGL"]),
    "pipe_gets_lines_before_the_run_ends": lambda cases: cases.pipe_gets_lines_before_the_end(),
    "closed_output_without_a_null_device": lambda cases: cases.closed_output_without_a_null_device(),
    "output_appended_to_a_copied_up_scenery_file_on_an_overlay":
        lambda cases: cases.output_appended_to_a_copied_up_scenery_file_on_an_overlay(),
    "files_read_and_written_100_bytes_at_a_time": lambda cases: cases.short_reads_and_writes(),
    **{f"closed_{closed}": lambda cases, closed=closed, redirection=redirection:
       cases.closed_streams(closed, redirection)
       for closed, redirection in (("input_and_output", "<&- >&-"), ("all_three", "<&- >&- 2>&-"),
                                   ("output", ">&-"), ("error_output", "2>&-"))},
    "output_appended_to_the_scenery_file_found_last": lambda cases: cases.output_into_the_last_scenery_file(),
    "output_appended_to_a_passed_over_scenery_file_whose_look_up_fails":
        lambda cases: cases.output_appended_to_a_passed_over_scenery_file_whose_look_up_fails(),
    "output_appended_to_a_log_mounted_over_the_scenery_file_found_last":
        lambda cases: cases.output_appended_to_a_log_mounted_over_the_scenery_file_found_last(),
    "lock_held_by_another_run": lambda cases: cases.lock_held(),
    "log_renamed_to_a_scenery_name_while_the_run_waits":
        lambda cases: cases.log_renamed_to_a_scenery_name_while_the_run_waits(),
    **{f"lock_held_with_output_appended_to_{kind}": lambda cases, kind=kind: cases.lock_held_with_output_appended_to(kind)
       for kind in ("a_scenery_file", "the_world_file_through_a_link")},
    **{f"{option}_into_a_full_device_fails": lambda cases, option=option: cases.text_into_a_full_device(f"--{option}")
       for option in ("help", "version")},
    **{f"{option}_into_a_closed_pipe_fails": lambda cases, option=option: cases.text_into_a_closed_pipe(f"--{option}")
       for option in ("help", "version")},
    **{f"lock_holds_while_the_world_file_is_{how}": lambda cases, how=how: cases.lock_holds_while_the_world_file_is(how)
       for how in ("renamed_over", "doubled")},
    **{f"world_file_{how}_while_a_run_waits": lambda cases, how=how: cases.world_file_changes_while_a_run_waits(how)
       for how in ("replaced", "deleted")},
    **{f"output_appended_to_the_{kind}_scenery_file" + (f"_under_ulimit_{limit}" if limit else ""):
       lambda cases, kind=kind, limit=limit: cases.output_appended_to_a_scenery_file_under_a_limit(kind, limit)
       for kind in ("late", "read_only", "passed_over") for limit in (None, "v", "d")},
    "output_into_a_file_in_constant_memory": lambda cases: cases.output_into_a_file_in_constant_memory(200000, 1.25),
    "killed_run_leaves_the_log_written_so_far": lambda cases: cases.killed_run_leaves_its_log(),
    **{f"{number.name}_while_waiting_for_the_lock": lambda cases, number=number: cases.interrupted_while_waiting(number)
       for number in (signal.SIGINT, signal.SIGTERM)},
    "lock_fails_EAGAIN": lambda cases: cases.lock_call_fails("EAGAIN", [WAITING]),  # EWOULDBLOCK
    **{f"lock_fails_{error}": lambda cases, error=error: cases.lock_call_fails(error, [])
       for error in ("ENOLCK", "EOPNOTSUPP", "EINVAL")},
    "unlistable_directory_with_a_log_elsewhere_gets_the_line": lambda cases: cases.unlistable_directory_with_a_log_elsewhere(),
    "unlistable_directory_with_an_unreadable_world_file_linked_to_the_log_elsewhere": lambda cases:
        cases.unlistable_directory_with_a_log_elsewhere(world_is_the_log=True),
    "wait_for_the_lock_interrupted_waits_again": lambda cases: cases.wait_for_the_lock_interrupted(),
    "output_wait_interrupted_loses_no_line": lambda cases: cases.output_wait_interrupted(),
    **{f"set_file_created_under_umask_{mask:03o}": lambda cases, mask=mask: cases.set_file_created_under_umask(mask)
       for mask in (0o000, 0o027)},
    "patch_and_unpatch_together_12_times_over_20000": lambda cases: cases.patch_and_unpatch_together(12, 20000),
    "two_runs_create_the_set_file_20_times": lambda cases: cases.two_runs_create_the_set_file(20),
    "world_file_absent": lambda cases: cases.world_will_not_open(SCENERY_ONLY, "World.VIS not found"),
    "world_file_unreadable": lambda cases: cases.world_will_not_open(
        WORLD_AND_SCENERY, "Unable to open WORLD.VIS", as_nobody=True),
    **{f"world_file_open_fails_{error}": lambda cases, error=error: cases.world_will_not_open(
        WORLD_AND_SCENERY, "Unable to open WORLD.VIS", open_error=error)
       for error in ("EMFILE", "ENFILE")},
}


def verdict(name, outcome):
    """Prints the scenario's outcome, its problems or Skipped; returns its
    test's status: 0 passed, 1 failed, 77 skipped."""
    if isinstance(outcome, Skipped):
        print(f"SKIPPED {name}: {outcome.why}")
        return table.SKIPPED
    problems = outcome if isinstance(outcome, list) else [f"the scenario gave no verdict: {outcome!r}"]
    print(f"{'FAIL' if problems else 'PASS'} {name}" + "".join(f"\n       {p}" for p in problems))
    return 1 if problems else 0


def main(build, short_io, name):
    """Runs the scenario name: status 0 when it passes, 1 when it fails, 77 when it cannot run here."""
    if name not in SCENARIOS:
        print(f"FAIL {name}: no such scenario")
        return 1
    root = tempfile.mkdtemp(prefix="qvn-whole-")
    os.chmod(root, 0o755)
    try:
        outcome = SCENARIOS[name](Cases(build, short_io, root))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return verdict(name, outcome)


if __name__ == "__main__":
    # whole_run.py --list: the scenarios' names, one a line, for the build to
    # make a test of each.
    if sys.argv[1:] == ["--list"]:
        print("\n".join(SCENARIOS))
    elif len(sys.argv) == 4:
        sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]))
    else:
        sys.exit("usage: whole_run.py --list | BUILD_DIR SHORT_IO_LIBRARY SCENARIO")
