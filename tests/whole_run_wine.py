"""One run at a time on Windows, under Wine: a run waits for the lock that
another holds and keeps it to its end once it has it, runs started together
take turns, a world file held without read sharing is "Unable to open
WORLD.VIS", and output that a Linux shell appends to a scenery file lands
nowhere. It shares the end-to-end table's Wine prefix, so the two never run
at once.

usage: whole_run_wine.py WINDOWS_BUILD_DIR [SCENARIO...]
"""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import run_wine  # noqa: E402
import table  # noqa: E402
from system_tools import status_text  # noqa: E402
from whole_run import SMALL_PIPE, WAITING, Cases, Skipped, first_line, lines_of, progress_lines, scenery_names, \
    together_problems, verdict, whole_run_problems, world_and_scenery  # noqa: E402

TIMEOUT = 120  # Wine is slow to start; only a run that never ends reaches it
NAMES = ["ABC-QVN1.BGL", "ABC-QVN.BGL"]


class Wine(Cases):
    def __init__(self, build, root):
        super().__init__(build, None, root)
        self.env = run_wine.wine_environment(build)
        self.launch = run_wine.fixed_address_layout()

    def command(self, program):
        return [*self.launch, "wine", os.path.join(self.build, program)]

    def hold(self, how, directory):
        holder = subprocess.Popen(self.command("hold-open.exe") + ["WORLD.VIS", how], cwd=directory, env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if holder.stdout.readline() != b"held\n":
            raise RuntimeError(f"hold-open.exe could not hold WORLD.VIS ({how}): status {holder.wait(TIMEOUT)}")
        return holder

    # Another run holds the lock: one line, then the run waits, and has not
    # looked up the set file before it has the lock.
    def lock_held(self):
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in NAMES})
        holder = self.hold("locked", directory)
        problems = []
        with tempfile.TemporaryFile() as out:  # a file: Wine's helpers would hold a pipe open
            process = subprocess.Popen(self.command("patch.exe"), cwd=directory, env=self.env, stdout=out)
            deadline = time.monotonic() + TIMEOUT
            printed = b""
            while process.poll() is None and WAITING.encode() not in printed and time.monotonic() < deadline:
                time.sleep(0.1)
                out.seek(0)
                printed = out.read()
            if process.poll() is not None or WAITING.encode() not in printed:
                problems.append(f"did not wait with {WAITING!r}: status {process.poll()}, printed {printed!r}")
            if os.path.exists(os.path.join(directory, "QVN.VIS")):
                problems.append("the set file was made while another run held the lock")
            holder.stdin.close()
            holder.wait(TIMEOUT)
            process.wait(TIMEOUT)
            out.seek(0)
            lines = lines_of(out.read())
        if process.returncode != 0:
            problems.append(f"ended with {status_text(process.returncode)}")
        if lines[:1] != [WAITING] or sorted(lines[1:]) != progress_lines("patch", NAMES):
            problems.append(f"printed {lines}")
        return problems + whole_run_problems(directory, "patch", NAMES)

    # A rename over the world file, or its deletion, is refused while a run
    # holds it open, waiting here for the lock, so the file it locks stays the
    # one under the name. Windows refuses a rename over any file held open;
    # the deletion only the run's open refuses, as the holder alone shows.
    # Wine's cmd ends 0 either way: what is left in the directory tells.
    def world_file_kept_while_a_run_waits(self):
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in NAMES})
        with open(os.path.join(directory, "W.NEW"), "wb") as f:
            f.write(b"new world file")

        def shell(line):
            run_wine.run_program([*self.launch, "wine", "cmd", "/c", line], directory, self.env)
        holder = self.hold("locked", directory)
        problems = []
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen(self.command("patch.exe"), cwd=directory, env=self.env, stdout=out)
            deadline = time.monotonic() + TIMEOUT
            while process.poll() is None and time.monotonic() < deadline:
                out.seek(0)
                if WAITING.encode() in out.read():
                    break
                time.sleep(0.1)
            shell("move /y W.NEW WORLD.VIS")
            shell("del WORLD.VIS")
            holder.stdin.close()
            holder.wait(TIMEOUT)
            process.wait(TIMEOUT)
        if process.returncode != 0:
            problems.append(f"the run ended with {status_text(process.returncode)}")
        problems += whole_run_problems(directory, "patch", NAMES, others={"W.NEW": b"new world file"})
        holder = self.hold("locked", directory)
        shell("del WORLD.VIS")
        holder.stdin.close()
        holder.wait(TIMEOUT)
        if os.path.exists(os.path.join(directory, "WORLD.VIS")):
            problems.append("the holder alone kept the world file from deletion: the case shows nothing")
        return problems

    # A program that shares the world file with no reader keeps the run from
    # opening it: not "not found".
    def world_held_without_read_sharing(self):
        entries = world_and_scenery(0) | {name: table.SCENERY for name in NAMES}
        directory = self.directory(entries)
        holder = self.hold("unshared", directory)
        status, output, _ = run_wine.run_program(self.command("patch.exe"), directory, self.env)
        holder.stdin.close()
        holder.wait(TIMEOUT)
        problems = [] if status == 1 else [f"ended with {status_text(status)}, not status 1"]
        if output != b"Unable to open WORLD.VIS\r\n":
            problems.append(f"printed {output!r}")
        if sorted(os.listdir(directory)) != sorted(entries):
            problems.append(f"the directory changed: {sorted(os.listdir(directory))}")
        return problems

    # Output appended by a Linux shell, not Wine's own: Wine tells only the
    # file's index. Into a scenery file passed over for its 3 nothing lands;
    # a log in another folder gets every line.
    def output_appended_by_a_linux_shell(self):
        target = "ABC-QVN3.BGL"
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in NAMES + [target]})
        problems = []
        for into in (os.path.join(directory, target), os.path.join(self.root, "log")):
            with open(into, "ab") as out:
                done = subprocess.run(self.command("patch.exe"), cwd=directory, env=self.env, stdout=out,
                                      stderr=subprocess.DEVNULL, timeout=TIMEOUT)
            if done.returncode != 0:
                problems.append(f"into {into}: ended with {status_text(done.returncode)}, not status 0")
        with open(os.path.join(self.root, "log"), "rb") as f:
            if sorted(lines_of(f.read())) != progress_lines("patch", NAMES):
                problems.append("the log in another folder did not get every line")
        problems += whole_run_problems(directory, "patch", NAMES, others={target: table.SCENERY})
        return problems

    # Output appended by a Linux shell into the file that a name of the run
    # gives through a link to another file system, which Wine gives no
    # volume: nothing lands there but what the run itself writes.
    def output_appended_through_a_link_to_another_file_system(self):
        other = another_file_system(self.root)
        if other is None:
            return Skipped("no other file system here (not root, and /dev/shm is this one's)")
        problems = []
        try:
            for name, after in (("WORLD.VIS", lambda marker: table.WORLD),
                                ("QVN.VIS", lambda marker: table.set_file_bytes(table.WORLD, marker)),
                                ("ABC-QVN3.BGL", lambda marker: table.SCENERY),
                                ("ABC-QVN2.BGL", lambda marker: table.stamp(table.SCENERY, marker))):
                target = os.path.join(other, name)
                with open(target, "wb") as f:
                    f.write(table.WORLD if name == "WORLD.VIS" else table.SCENERY)
                entries = world_and_scenery(0) | {n: table.SCENERY for n in NAMES}
                entries.pop(name, None)
                directory = self.directory(entries)
                os.symlink(target, os.path.join(directory, name))
                with open(target, "ab") as out:
                    done = subprocess.run(self.command("patch.exe"), cwd=directory, env=self.env, stdout=out,
                                          stderr=subprocess.DEVNULL, timeout=TIMEOUT)
                if done.returncode != 0:
                    problems.append(f"{name}: ended with {status_text(done.returncode)}, not status 0")
                with open(target, "rb") as f:
                    if f.read() != after(table.MARKERS["patch"]):
                        problems.append(f"{name}: the file its link gives holds what the run did not write there")
        finally:
            shutil.rmtree(other, ignore_errors=True)
        return problems

    # A run that waited keeps the lock to its end, though it closes the handle
    # it waited on: while it is stopped mid-run (its output into a small pipe
    # that is not read), another program cannot take the lock.
    def lock_kept_after_a_wait(self):
        names = scenery_names(6000)  # output twice the program's buffer: the first flush meets the full pipe
        directory = self.directory(world_and_scenery(len(names)))
        holder = self.hold("locked", directory)
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, SMALL_PIPE)
        process = subprocess.Popen(self.command("patch.exe"), cwd=directory, env=self.env, stdout=writer,
                                   stderr=subprocess.DEVNULL)
        os.close(writer)
        problems = []
        if first_line(reader) != f"{WAITING}\r\n".encode():
            problems.append("the run did not wait for the holder")
        holder.stdin.close()
        holder.wait(TIMEOUT)
        first_line(reader)  # the run has the lock and is writing; the pipe then fills
        second = subprocess.Popen(self.command("hold-open.exe") + ["WORLD.VIS", "locked"], cwd=directory,
                                  env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        second.stdin.close()
        if second.wait(TIMEOUT) != 1:
            problems.append("another program took the lock while the run that waited for it was mid-run")
        rest = b""
        while rest.count(b"\n") < len(names) - 1:  # read to the last line: Wine's helpers may hold the pipe open
            chunk = os.read(reader, 1 << 16)
            if not chunk:
                break
            rest += chunk
        os.close(reader)
        if process.wait(TIMEOUT) != 0:
            problems.append(f"the run ended with {status_text(process.returncode)}")
        return problems + whole_run_problems(directory, "patch", names)

    # Runs started together take turns.
    def patch_and_unpatch_together(self, times, count):
        names = scenery_names(count)
        directory = self.directory(world_and_scenery(count))
        return together_problems(lambda program, out: subprocess.Popen(
            self.command(program + ".exe"), cwd=directory, env=self.env, stdout=out), directory, names, times)


# Each scenario by its name; one test runs them all, as they share a Wine session.
SCENARIOS = {
    "lock_held_by_another_run": Wine.lock_held,
    "world_held_without_read_sharing": Wine.world_held_without_read_sharing,
    "world_file_kept_while_a_run_waits": Wine.world_file_kept_while_a_run_waits,
    "output_appended_by_a_linux_shell": Wine.output_appended_by_a_linux_shell,
    "patch_and_unpatch_together_4_times_over_2000": lambda wine: wine.patch_and_unpatch_together(4, 2000),
    "lock_kept_after_a_wait": Wine.lock_kept_after_a_wait,
    "output_appended_through_a_link_to_another_file_system": Wine.output_appended_through_a_link_to_another_file_system,
}


def another_file_system(where):
    """A new folder on another file system than where's, in /dev/shm; None when that is where's."""
    if not os.path.isdir("/dev/shm") or os.stat("/dev/shm").st_dev == os.stat(where).st_dev:
        return None
    return tempfile.mkdtemp(prefix="qvn-other-", dir="/dev/shm")


def main(build, names):
    root = tempfile.mkdtemp(prefix="whole-run-", dir=build)
    wine = Wine(build, root)
    try:
        run_wine.start_wine(wine.env, wine.launch)
        statuses = [verdict(name, scenario(wine)) for name, scenario in SCENARIOS.items() if not names or name in names]
    finally:
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run(["wineserver", "-k"], env=wine.env)
        subprocess.run(["wineserver", "-w"], env=wine.env)
    print(f"{statuses.count(0)} passed, {statuses.count(1)} failed, {statuses.count(table.SKIPPED)} skipped")
    return 1 if 1 in statuses else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), sys.argv[2:]))
