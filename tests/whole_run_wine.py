"""One run at a time on Windows, under Wine: a run waits for the lock that
another holds and keeps it to its end once it has it, runs started together
take turns, a world file held without read sharing is "Unable to open
WORLD.VIS", and output that a Linux shell appends to a scenery file lands
nowhere. patch-faults.exe (tests/tools/win32-faults.cpp) stages what Wine
cannot: reparse points, refused opens, short reads, a failing listing, a
console close and a run held at an open; a pseudo-terminal is the console.
It shares the end-to-end table's Wine prefix, so the two never run at once.

usage: whole_run_wine.py WINDOWS_BUILD_DIR [SCENARIO...] (every scenario when none is named)
"""
import contextlib
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import hostdir  # noqa: E402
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

    def started_to_wait(self, directory, out):
        """patch.exe started in directory, its output into the file out, once
        it says it waits (or has ended, or the time is up); and what it printed."""
        process = subprocess.Popen(self.command("patch.exe"), cwd=directory, env=self.env, stdout=out)
        deadline = time.monotonic() + TIMEOUT
        printed = b""
        while process.poll() is None and WAITING.encode() not in printed and time.monotonic() < deadline:
            time.sleep(0.1)
            out.seek(0)
            printed = out.read()
        return process, printed

    # Another run holds the lock: one line, then the run waits, and has not
    # looked up the set file before it has the lock.
    def lock_held(self):
        directory = self.directory(world_and_scenery(0) | {name: table.SCENERY for name in NAMES})
        holder = self.hold("locked", directory)
        problems = []
        with tempfile.TemporaryFile() as out:  # a file: Wine's helpers would hold a pipe open
            process, printed = self.started_to_wait(directory, out)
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
    def directory_linking(self, name, target):
        """A directory of the world file and scenery whose entry name is a Linux
        link to target, which holds what that entry would."""
        with open(target, "wb") as f:
            f.write(table.WORLD if name == "WORLD.VIS" else table.SCENERY)
        entries = world_and_scenery(0) | {n: table.SCENERY for n in NAMES}
        entries.pop(name, None)
        directory = self.directory(entries)
        os.symlink(target, os.path.join(directory, name))
        return directory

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
                directory = self.directory_linking(name, target)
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

    # The listing's index of an entry that a file is mounted over is that
    # file's under Wine, which looks each name up.
    def output_appended_to_a_log_mounted_over_the_scenery_file_found_last(self):
        return super().output_appended_to_a_log_mounted_over_the_scenery_file_found_last(self.command("patch.exe"))

    def faulty(self, fault):
        """patch-faults.exe's command, and the environment that names its fault."""
        return self.command("patch-faults.exe"), {**self.env, "QVN_FAULT": fault}

    # Nothing is written through a reparse point: QVN.VIS as one is "Unable
    # to open QVN.VIS", a scenery file as one is passed over, listed so or
    # become one after the listing, and the check tells the same. Wine shows
    # a Linux link as the file it gives: the link is a Linux one, which
    # patch-faults.exe tells a reparse point where the run opens it without
    # following it, so that a run that follows it writes the file outside.
    def reparse_points_are_not_written_through(self):
        problems = []
        # The lines printed, all of them; the check's, one among its others.
        for fault, name, args, status, lines in (
                ("reparse", "QVN.VIS", (), 2, ["Unable to open QVN.VIS"]),
                ("reparse", "QVN.VIS", ("/C",), 2, ["Unable to open QVN.VIS"]),
                ("reparse", "ABC-QVN1.BGL", (), 0, ["Patching ABC-QVN.BGL"]),
                ("reparse-at-open", "ABC-QVN1.BGL", (), 0, ["Patching ABC-QVN.BGL"]),
                ("reparse-at-open", "ABC-QVN1.BGL", ("/C",), 10, ["ABC-QVN1.BGL: passed over (not writable)"])):
            directory = self.directory(world_and_scenery(0) | {n: table.SCENERY for n in NAMES})
            victim = os.path.join(self.root, f"victim-{self.number}")
            with open(victim, "wb") as f:
                f.write(b"must stay")
            if os.path.exists(os.path.join(directory, name)):
                os.remove(os.path.join(directory, name))
            os.symlink(victim, os.path.join(directory, name))
            command, env = self.faulty(f"{fault}:{name}")
            found, output, _ = run_wine.run_program(command + list(args), directory, env)
            printed = lines_of(output)
            case = f"{name} {fault} {' '.join(args)}".strip()
            if found != status:
                problems.append(f"{case}: ended with {status_text(found)}, not status {status}")
            if (sorted(printed) if status != 10 else [line for line in printed if line in lines]) != lines:
                problems.append(f"{case}: printed {printed}")
            with open(victim, "rb") as f:
                if f.read() != b"must stay":
                    problems.append(f"{case}: written through")
        return problems

    # A reparse point among the names output may not go into is asked of
    # through, for the file it gives: output appended by a Linux shell there
    # lands nowhere.
    def output_appended_through_a_reparse_point(self):
        directory = self.directory(world_and_scenery(0) | {n: table.SCENERY for n in NAMES})
        target = os.path.join(self.root, f"target-{self.number}")
        with open(target, "wb") as f:
            f.write(table.SCENERY)
        os.symlink(target, os.path.join(directory, "ABC-QVN3.BGL"))
        command, env = self.faulty("reparse:ABC-QVN3.BGL")
        with open(target, "ab") as out:
            done = subprocess.run(command, cwd=directory, env=env, stdout=out, stderr=subprocess.DEVNULL,
                                  timeout=TIMEOUT)
        problems = [] if done.returncode == 0 else [f"ended with {status_text(done.returncode)}"]
        with open(target, "rb") as f:
            if f.read() != table.SCENERY:
                problems.append("the output landed in the file the reparse point gives")
        return problems

    # A scenery open that Windows refuses (read-only media, access denied, a
    # file that cannot be reached) passes the file over without a word; one
    # held by another program is "Unable to open NAME", status 3.
    def refused_scenery_opens(self):
        problems = []
        for error, number, status, lines in (("ERROR_ACCESS_DENIED", 5, 0, []), ("ERROR_WRITE_PROTECT", 19, 0, []),
                                             ("ERROR_CANT_ACCESS_FILE", 1920, 0, []),
                                             ("ERROR_SHARING_VIOLATION", 32, 3, ["Unable to open ABC-QVN1.BGL"])):
            directory = self.directory(world_and_scenery(0) | {n: table.SCENERY for n in NAMES})
            command, env = self.faulty(f"refused:ABC-QVN1.BGL:{number}")
            found, output, _ = run_wine.run_program(command, directory, env)
            if found != status:
                problems.append(f"{error}: ended with {status_text(found)}, not status {status}")
            if sorted(lines_of(output)) != sorted(lines + ["Patching ABC-QVN.BGL"]):
                problems.append(f"{error}: printed {lines_of(output)}")
            unstamped = {"ABC-QVN1.BGL": table.SCENERY}
            problems += [f"{error}: {p}"
                         for p in whole_run_problems(directory, "patch", ["ABC-QVN.BGL"], others=unstamped)]
        return problems

    # A scenery file that another program holds open to write, sharing it as
    # the command prompt's >> does, is not stamped nor compared meanwhile.
    def scenery_file_held_open_to_write(self):
        problems = []
        for args, status in (((), 3), (("/C",), 3)):
            directory = self.directory(world_and_scenery(0) | {n: table.SCENERY for n in NAMES})
            holder = subprocess.Popen(self.command("hold-open.exe") + ["ABC-QVN1.BGL"], cwd=directory, env=self.env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if holder.stdout.readline() != b"held\n":
                raise RuntimeError(f"hold-open.exe could not hold ABC-QVN1.BGL: status {holder.wait(TIMEOUT)}")
            found, output, _ = run_wine.run_program(self.command("patch.exe") + list(args), directory, self.env)
            holder.stdin.close()
            holder.wait(TIMEOUT)
            case = " ".join(args) or "the run"
            if found != status:
                problems.append(f"{case}: ended with {status_text(found)}, not status {status}")
            if "Unable to open ABC-QVN1.BGL" not in lines_of(output):
                problems.append(f"{case}: printed {lines_of(output)}")
            with open(os.path.join(directory, "ABC-QVN1.BGL"), "rb") as f:
                if f.read() != table.SCENERY:
                    problems.append(f"{case}: the held file was stamped")
        return problems

    # A world file that comes in pieces is read whole.
    def world_file_read_in_pieces(self):
        directory = self.directory(world_and_scenery(0) | {n: table.SCENERY for n in NAMES})
        command, env = self.faulty("short-reads")
        status, output, _ = run_wine.run_program(command, directory, env)
        problems = [] if status == 0 else [f"ended with {status_text(status)}"]
        return problems + whole_run_problems(directory, "patch", NAMES)

    # A listing that fails before its end is "Unable to read the directory",
    # status 3, not the end of the set: on a console, where output is
    # compared with no entry.
    def listing_fails_mid_way(self):
        names = scenery_names(6)
        directory = self.directory(world_and_scenery(len(names)))
        command, env = self.faulty("listing-fails-after:4")
        status, lines = on_a_console(command, directory, env)
        problems = [] if status == 3 else [f"ended with {status_text(status)}, not status 3"]
        if lines[-1:] != ["Unable to read the directory"]:
            problems.append(f"printed {lines}")
        return problems

    # Output to a console goes out a line at a time: the lines of the files
    # stamped so far come while the run waits at the third file's open.
    def console_gets_each_line_as_it_goes(self):
        names = scenery_names(5)
        directory = self.directory(world_and_scenery(len(names)))
        command, env = self.faulty("gate-at:3")
        status, lines = on_a_console(command, directory, env, at_lines=2,
                                     then=lambda process: open(os.path.join(directory, "GO"), "wb").close())
        problems = [] if status == 0 else [f"ended with {status_text(status)}"]
        if sorted(lines) != progress_lines("patch", names):
            problems.append(f"printed {lines}")
        return problems + whole_run_problems(directory, "patch", names, others={"GO": b""})

    # Ctrl-C mid-run (SIGINT, which Wine hands the program as Ctrl-C) and a
    # console close are held: the run does every step and ends with its own
    # status.
    def console_events_mid_run_are_held(self):
        problems = []
        names = scenery_names(5)
        for what, fault, then in (
                ("Ctrl-C", "gate-at:3", lambda process, directory: (process.send_signal(signal.SIGINT), time.sleep(1),
                                                                    open(os.path.join(directory, "GO"), "wb").close())),
                ("a console close", "console-close-at:3", None)):
            directory = self.directory(world_and_scenery(len(names)))
            command, env = self.faulty(fault)
            status, lines = on_a_console(command, directory, env, at_lines=2 if then else None,
                                         then=(lambda process, d=directory, t=then: t(process, d)) if then else None)
            if status != 0:
                problems.append(f"{what}: ended with {status_text(status)}")
            if sorted(lines) != progress_lines("patch", names):
                problems.append(f"{what}: printed {lines}")
            problems += [f"{what}: {p}" for p in whole_run_problems(directory, "patch", names,
                                                                     others={"GO": b""} if then else None)]
        return problems

    # Ctrl-C while the run waits for another run's lock ends it there, with
    # nothing written, as Ctrl-C ends a program.
    def ctrl_c_while_waiting_for_the_lock(self):
        entries = world_and_scenery(0) | {name: table.SCENERY for name in NAMES}
        directory = self.directory(entries)
        holder = self.hold("locked", directory)
        problems = []
        with tempfile.TemporaryFile() as out:
            process, printed = self.started_to_wait(directory, out)
            time.sleep(0.5)  # the run says it waits just before it starts to
            process.send_signal(signal.SIGINT)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                pass
            holder.stdin.close()
            holder.wait(TIMEOUT)
            status = process.wait(TIMEOUT)
        if WAITING.encode() not in printed:
            problems.append(f"did not wait for the holder: printed {printed!r}")
        if status != CONTROL_C_EXIT:
            problems.append(f"ended with {status_text(status)}, not Ctrl-C's status {CONTROL_C_EXIT}")
        if hostdir.read_entries(directory) != entries:
            problems.append("the run wrote after Ctrl-C")
        return problems

    def free_drive_letter(self):
        """A drive letter the prefix does not map, or None."""
        return next((c for c in "defghijklmnopqrstuvwxy"
                     if not os.path.lexists(os.path.join(self.env["WINEPREFIX"], "dosdevices", c + ":"))), None)

    @contextlib.contextmanager
    def drive_of_its_own(self, letter):
        """A fresh tmpfs as the drive letter, which Wine's mount manager reads
        at the start of a session, so the session starts again, and once
        more without it: the tmpfs's folder."""
        folder = tempfile.mkdtemp(prefix=f"drive-{letter}-", dir=self.root)
        drive = os.path.join(self.env["WINEPREFIX"], "dosdevices", letter + ":")
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", folder], check=True)
        try:
            os.symlink(folder, drive)
            run_wine.start_wine(self.env, self.launch)
            yield folder
        finally:
            if os.path.lexists(drive):
                os.remove(drive)
                run_wine.start_wine(self.env, self.launch)
            subprocess.run(["umount", folder])

    def appended_by_cmd(self, directory, letter, name):
        """patch.exe run in directory by cmd, its output appended to name on the drive letter: the status."""
        exe = "Z:" + os.path.join(self.build, "patch.exe").replace("/", "\\")
        status, _, _ = run_wine.run_program([*self.launch, "wine", "cmd", "/c", exe, ">>", f"{letter}:\\{name}"],
                                            directory, self.env)
        return status

    # Output into a log on a drive of its own whose index is the world
    # file's gets every line: files are told apart by their volume too. Two
    # new tmpfs give their first files one index.
    def log_on_another_drive_with_a_run_file_index(self):
        if os.geteuid() != 0:
            return Skipped("mounting a tmpfs needs root")
        letter = self.free_drive_letter()
        if letter is None:
            return Skipped("the prefix has no drive letter free")
        scenery = tempfile.mkdtemp(prefix="scenery-volume-", dir=self.root)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", scenery], check=True)
        try:
            for name, content in (world_and_scenery(0) | {n: table.SCENERY for n in NAMES}).items():
                with open(os.path.join(scenery, name), "wb") as f:
                    f.write(content)
            with self.drive_of_its_own(letter) as logs:
                log = os.path.join(logs, "LOG.TXT")
                with open(log, "wb") as f:
                    f.write(b"log\r\n")
                if os.stat(log).st_ino != os.stat(os.path.join(scenery, "WORLD.VIS")).st_ino:
                    return Skipped("the two tmpfs gave their first files other indexes")
                status = self.appended_by_cmd(scenery, letter, "LOG.TXT")
                problems = [] if status == 0 else [f"ended with {status_text(status)}"]
                with open(log, "rb") as f:
                    logged = lines_of(f.read())
                if logged[:1] != ["log"] or sorted(logged[1:]) != progress_lines("patch", NAMES):
                    problems.append(f"the log holds {logged}")
                return problems + whole_run_problems(scenery, "patch", NAMES)
        finally:
            subprocess.run(["umount", scenery])

    # Output appended through a drive letter to the file that a Linux link in
    # the directory gives (Wine opens such a link whatever it is asked, and
    # shows no reparse point) gets no line, though the drive's volume is not
    # the directory's. cmd holds the file it appends to without sharing
    # writes: the set file or a scenery file it gives cannot be opened.
    def output_appended_through_a_drive_to_the_file_a_link_gives(self):
        if os.geteuid() != 0:
            return Skipped("mounting a tmpfs needs root")
        letter = self.free_drive_letter()
        if letter is None:
            return Skipped("the prefix has no drive letter free")
        problems = []
        with self.drive_of_its_own(letter) as folder:
            for name, wanted_status, after in (("WORLD.VIS", 0, table.WORLD), ("QVN.VIS", 2, table.SCENERY),
                                               ("ABC-QVN3.BGL", 0, table.SCENERY), ("ABC-QVN2.BGL", 3, table.SCENERY)):
                target = os.path.join(folder, "LOG.TXT")
                directory = self.directory_linking(name, target)
                status = self.appended_by_cmd(directory, letter, "LOG.TXT")
                if status != wanted_status:
                    problems.append(f"{name}: ended with {status_text(status)}, not status {wanted_status}")
                with open(target, "rb") as f:
                    held = f.read()
                if held != after:
                    problems.append(f"{name}: the file its link gives holds {held[-60:]!r} at its end")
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
    "reparse_points_are_not_written_through": Wine.reparse_points_are_not_written_through,
    "output_appended_through_a_reparse_point": Wine.output_appended_through_a_reparse_point,
    "refused_scenery_opens": Wine.refused_scenery_opens,
    "scenery_file_held_open_to_write": Wine.scenery_file_held_open_to_write,
    "world_file_read_in_pieces": Wine.world_file_read_in_pieces,
    "listing_fails_mid_way": Wine.listing_fails_mid_way,
    "console_gets_each_line_as_it_goes": Wine.console_gets_each_line_as_it_goes,
    "console_events_mid_run_are_held": Wine.console_events_mid_run_are_held,
    "ctrl_c_while_waiting_for_the_lock": Wine.ctrl_c_while_waiting_for_the_lock,
    "log_on_another_drive_with_a_run_file_index": Wine.log_on_another_drive_with_a_run_file_index,
    "output_appended_through_a_drive_to_the_file_a_link_gives":
        Wine.output_appended_through_a_drive_to_the_file_a_link_gives,
    "output_appended_to_a_log_mounted_over_the_scenery_file_found_last":
        Wine.output_appended_to_a_log_mounted_over_the_scenery_file_found_last,
}


CONTROL_C_EXIT = 0xC000013A & 0xFF  # STATUS_CONTROL_C_EXIT, as Linux sees a Windows status
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")  # what Wine's console adds to show the cursor


def on_a_console(command, directory, env, at_lines=None, then=None):
    """Status and lines of a run whose standard input and output are a
    pseudo-terminal, which Wine makes the program's console; then(process)
    is called once at_lines lines have come, while the run goes on."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen(command, cwd=directory, env=env, stdin=terminal, stdout=terminal,
                               stderr=subprocess.DEVNULL)
    os.close(terminal)
    printed, deadline = b"", time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([controller], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(controller, 1 << 16)
            except OSError:  # every holder of the terminal has gone
                break
            if not chunk:
                break
            printed += chunk
        if then is not None and ESCAPES.sub(b"", printed).count(b"\n") >= at_lines:
            then(process)
            then = None
        if not ready and process.poll() is not None:
            break
    os.close(controller)
    status = process.wait(TIMEOUT)
    return status, lines_of(ESCAPES.sub(b"", printed).replace(b"\r", b""))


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
