"""Runs the end-to-end table against PATCH.COM and UNPATCH.COM on a DOS.

usage: run_dos.py DOS DOS_BUILD_DIR MATCH_NAMES RESULTS

DOS is one of:
  dosbox    DOSBox 0.74, as installed (`dosbox` on PATH)
  dosbox-x  DOSBox-X, the binary that QVN_DOSBOX_X names
  dosbox-staging  DOSBox Staging, the binary that QVN_DOSBOX_STAGING names
  freedos   FreeDOS's kernel and shell, the boot floppy that QVN_FREEDOS_BOOT
            names, booted under qemu-system-i386
Where the variable is not set (or the file or QEMU is missing) every case
is saved as skipped.

Every case runs at the root of images of its own made with mtools: a 1.44 MB
FAT12 floppy (512-byte clusters) and a FAT16 hard disk (4 KiB clusters); on
the DOSBoxes also in a host folder mounted as C: (where a case needs attributes,
a volume label or a full disk, it is not run there). A DOSBox start mounts
each image in turn as C: and runs the case's batch file from drive A:, a
host folder, which writes each run's output and exit status there. FreeDOS
boots once per image, from a copy of its floppy that holds the programs, the
batch file and what it writes; the image is B: (a floppy) or C: (the hard
disk). The table's checks then read each image back, and `fsck.fat -n`
checks it: no lost cluster, no duplicate, nothing wrong but the one DOSBox
leaves (Image.fsck_problems). The check of the matching rule against DOS's
own search (MATCH_NAMES is the native rule as a command) runs on one more
floppy. Each case's problems go to RESULTS, for the case's own test to
report.

A full disk (a case's full_disk): the case's files, then enough
other files that the root directory's entries reach past the sector that
DOSBox 0.74 takes for "cluster 0" (entries 192 to 207 of a floppy, 256 to
271 of the hard disk), then one file over every free cluster. Every one of
them must be left as it was.

Only one image is mounted at a time: DOSBox 0.74 keeps one cached FAT
sector for all its image drives, so two images written in one session mix
their FATs.
"""
import concurrent.futures
import dataclasses
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import hostdir
import table
from system_tools import system_tool

DOSBOX_TIMEOUT = 300
BOOT_TIMEOUT = 120
CHECK_LOG_START = "check"  # the line the batch writes before the check's own
SECOND_DRIVE = "D"  # where a case that names its output through a second drive letter mounts the folder again
LOADFIX_KB = 570  # of the 640 KiB a DOSBox gives, what leaves a program less than 64 KiB
# Ends QEMU from FreeDOS: out 0x501 to its isa-debug-exit device, then int 20h.
QUIT_COM = bytes.fromhex("BA0105B000EECD20")
# Long names only where a case gives one (lower case or a character an 8.3
# name cannot hold); a name that fits 8.3 gets no long-name entry.
LONG_NAMES_ENV = {**os.environ, "MTOOLS_SKIP_CHECK": "1"}
MTOOLS_ENV = {**LONG_NAMES_ENV, "MTOOLS_NO_VFAT": "1"}
SHORT_NAME = re.compile(r"[A-Z0-9_$~!#%&'(){}^@`-]{1,8}(\.[A-Z0-9_$~!#%&'(){}^@`-]{1,3})?")
SCENERY_PATTERN = "???-qvn?.bgl"


def mtools(*command, stdin=None, env=MTOOLS_ENV):
    command = [str(part) for part in command]
    return subprocess.run(command, env=env, check=True, capture_output=True, input=stdin).stdout


class Image:
    """A FAT image file: a floppy, or a hard disk whose one partition starts
    at sector 63, as DOSBox looks for it."""
    HEADS, SECTORS = 16, 63

    def __init__(self, path, hard_disk=False):
        self.path = path
        self.hard_disk = hard_disk
        if hard_disk:
            # 34 cylinders, 17 MiB: past the 4,085 clusters FAT16 needs at 4 KiB a cluster.
            self.cylinders = 34
            total = self.HEADS * self.SECTORS * self.cylinders
            self.offset = self.SECTORS * 512
            with open(path, "wb") as f:
                f.truncate(total * 512)
                entry = struct.pack("<B3sB3sII", 0x80, b"\x01\x01\x00", 0x06, b"\xfe\xff\xff", self.SECTORS,
                                    total - self.SECTORS)
                f.write(bytes(446) + entry + bytes(48) + b"\x55\xaa")
            # The geometry in the boot sector too: FreeDOS hangs on the first write without it.
            subprocess.run([system_tool("mkfs.fat"), "-F", "16", "-s", "8", "--offset", str(self.SECTORS), "-h",
                            str(self.SECTORS), "-g", f"{self.HEADS}/{self.SECTORS}", path,
                            str((total - self.SECTORS) // 2)], check=True, capture_output=True)
            self.cluster_size = 4096
        else:
            self.offset = 0
            subprocess.run([system_tool("mkfs.fat"), "-C", path, "1440"], check=True, capture_output=True)
            self.cluster_size = 512

    def __str__(self):  # as mtools takes it
        return f"{self.path}@@{self.offset}" if self.offset else self.path

    def mount(self, drive, options=""):
        if self.hard_disk:
            return (f"imgmount {drive} {self.path} -size 512,{self.SECTORS},{self.HEADS},{self.cylinders} -t hdd"
                    + options)
        return f"imgmount {drive} {self.path} -t floppy" + options

    def root_entries(self):
        return 512 if self.hard_disk else 224

    def listing(self):
        """The root's entries with their sizes, dates and times, as mdir gives them."""
        listing = mtools("mdir", "-i", self, "-a", "::/").decode("ascii", "replace")
        return "\n".join(line for line in listing.splitlines() if "bytes free" not in line)

    def bytes_free(self):
        listing = mtools("mdir", "-i", self, "::/").decode("ascii", "replace")
        return int(re.search(r"([\d ]+) bytes free", listing).group(1).replace(" ", ""))

    def fill(self, entries):
        """Other files past the root directory's entry DOSBox 0.74 takes for
        "cluster 0" (the last 16 of the root's first 208 on a floppy, of its
        first 272 on the hard disk), then one over every free cluster: the
        files added, {name: bytes}."""
        reaching = 215 if not self.hard_disk else 290
        others = {f"OTHER{i:03}.DAT": table.pattern_bytes(20 + i % 40, i) for i in range(reaching - len(entries))}
        with tempfile.TemporaryDirectory() as staging:
            hostdir.write_files(staging, others)
            mtools("mcopy", "-i", self, *(os.path.join(staging, name) for name in others), "::/")
        block = table.pattern_bytes(4096, 7)
        free = self.bytes_free()
        filler = (block * (free // len(block) + 1))[:free]
        put_file(self, "/FILLER.DAT", filler)
        if self.bytes_free() != 0:
            raise RuntimeError(f"{self.path}: {self.bytes_free()} bytes still free after the filler")
        return {**others, "FILLER.DAT": filler}

    def fsck_problems(self):
        """What fsck.fat -n finds wrong, less the one thing DOSBox's image
        driver does to every file it writes that ends on a cluster boundary:
        it holds one cluster more than the size needs (DOS frees the whole
        chain with the file, so nothing is lost)."""
        checked = self.path
        if self.offset:
            checked = self.path + ".partition"
            with open(self.path, "rb") as whole, open(checked, "wb") as part:
                whole.seek(self.offset)
                shutil.copyfileobj(whole, part)
        done = subprocess.run([system_tool("fsck.fat"), "-n", checked], capture_output=True, text=True)
        lines = (done.stdout + done.stderr).splitlines()
        problems = []
        i = 0
        while i < len(lines):
            line = lines[i]
            long_chain = re.fullmatch(r"\s*File size is (\d+) bytes, cluster chain length is > \1 bytes\.",
                                      lines[i + 1]) if i + 1 < len(lines) else None
            if long_chain and int(long_chain.group(1)) % self.cluster_size == 0 and int(long_chain.group(1)) > 0:
                i += 3  # the path, the finding and "Truncating file to N bytes."
                continue
            if not (not line.strip() or line.startswith("fsck.fat ") or line == "Leaving filesystem unchanged." or
                    re.fullmatch(r".*: \d+ files, \d+/\d+ clusters", line)):
                problems.append("fsck.fat: " + line.strip())
            i += 1
        return problems


def put_file(image, path, content):
    long_name = not SHORT_NAME.fullmatch(path.rsplit("/", 1)[-1])
    with tempfile.NamedTemporaryFile() as f:
        f.write(content)
        f.flush()
        mtools("mcopy", "-i", image, f.name, "::" + path, env=LONG_NAMES_ENV if long_name else MTOOLS_ENV)


def make_entry(image, name, entry):
    """Puts entry at the root of the image."""
    path = "/" + name
    if isinstance(entry, table.Directory):
        mtools("mmd", "-i", image, "::" + path)
    elif isinstance(entry, table.VolumeLabel):
        mtools("mlabel", "-i", image, "::" + name)
    else:
        put_file(image, path, table.content_of(entry))
        if isinstance(entry, table.Attributed):
            mtools("mattrib", "-i", image, *("+" + a for a in entry.attributes), "::" + path)


def read_tree(image):
    """The entries at the root of the image: {name: bytes, Directory() or
    VolumeLabel()}, hidden and system files included, by their long names
    where they have one."""
    listing = mtools("mdir", "-i", image, "-a", "-b", "::/", env=LONG_NAMES_ENV).decode("ascii", "replace")
    entries = {}
    label = mtools("mlabel", "-i", image, "-s", "::").decode("ascii", "replace")
    if "Volume label is" in label:
        entries[label.split("Volume label is", 1)[1].strip()] = table.VolumeLabel()
    for path in listing.splitlines():
        name = path.rstrip("/").rsplit("/", 1)[-1]
        if path.endswith("/"):
            entries[name] = table.Directory()
        else:
            try:
                entries[name] = mtools("mtype", "-i", image, path, env=LONG_NAMES_ENV)
            except subprocess.CalledProcessError:  # an entry a damaged directory holds
                entries[name] = "an entry mtools cannot read"
    return entries


def redirect_name(case, directory):
    """The name a case's standard output is redirected into, as the batch gives it."""
    if not case.stdout.second_drive:
        return case.stdout.name
    return f"{SECOND_DRIVE}:{directory or ''}/{case.stdout.name}".replace("/", "\\")


class Batch:
    """One batch file on A: that runs a case in drive:directory and writes
    each run's output and the exit status to A:\\OUT."""

    def __init__(self, tag, drive, directory, case):
        self.lines = ["@ECHO OFF", f"{drive}:", f"CD {directory or chr(92)}".replace("/", "\\")]
        if case.short_of_memory:
            self.lines.append(f"LOADFIX -{LOADFIX_KB} > A:\\OUT\\{tag}.LF")  # leaves less than 64 KiB
        for number, program in enumerate(case.runs, 1):
            arguments = "".join(" " + a for a in case.args)
            target = (f"{'>>' if case.stdout.append else '>'} {redirect_name(case, directory)}" if case.stdout
                      else f"> A:\\OUT\\{tag}_{number}.TXT")
            self.lines.append(f"A:\\BIN\\{program.upper()}.COM{arguments} {target}")
        self.status(tag)
        if table.checked(case) and not case.args:  # then the check after the last run
            # Appended to a log that holds a line already: DOS tells standard output's file by its date, time
            # and size, and an empty log made in the same two seconds as an empty file of the set (the run's
            # QVN.VIS from an empty WORLD.VIS) would be taken for it.
            self.lines.append(f"ECHO {CHECK_LOG_START}> A:\\OUT\\{tag}_C.TXT")
            self.lines.append(f"A:\\BIN\\{case.runs[-1].upper()}.COM /C >> A:\\OUT\\{tag}_C.TXT")
            self.status(tag + "C")
        if case.short_of_memory:
            self.lines.append(f"LOADFIX -F > A:\\OUT\\{tag}.LF")

    def status(self, tag):
        # IF ERRORLEVEL n holds for every status of n or more: test from the top.
        levels = [(255, "255"), (11, "X"), (10, "10"), (9, "X"), (8, "8"), (4, "X"), (3, "3"), (2, "2"), (1, "1")]
        self.lines += [f"IF ERRORLEVEL {level} GOTO {tag}_{name}" for level, name in levels]
        self.lines += [f"ECHO 0 > A:\\OUT\\{tag}.ST", f"GOTO {tag}_END"]
        for name in sorted({name for _, name in levels}):
            self.lines += [f":{tag}_{name}", f"ECHO {name} > A:\\OUT\\{tag}.ST", f"GOTO {tag}_END"]
        self.lines.append(f":{tag}_END")

    def text(self):
        return ("\r\n".join(self.lines + ["A:"]) + "\r\n").encode("ascii")


def boundary_names(match_names):
    """Valid 8.3 names on both sides of every edge of the scenery pattern:
    half of them accepted by the native rule, half refused."""
    heads = ["ABC", "A1_", "999", "X$Y", "~#!", "Z-Z", "---", "QVN", "3-3", "AB", "ABCD", "A"]
    joins = ["-", "_", "Q", ""]
    middles = ["QVN", "QVM", "PVN", "QV", "QVNN", "VN"]
    tails = ["", "1", "3", "9", "Z", "-", "_", "$", "33", "1A"]
    extensions = ["BGL", "BG", "B", "", "BGM", "GBL", "BGX", "XGL"]
    names = set()
    for head in heads:
        for join in joins:
            for middle in middles:
                for tail in tails:
                    base = head + join + middle + tail
                    if 1 <= len(base) <= 8:
                        for extension in extensions:
                            names.add(base + ("." + extension if extension else ""))
    names -= {"WORLD.VIS", "QVN.VIS"}
    matching = sorted(native_rule(match_names, sorted(names)))
    others = sorted(names - set(matching))
    chooser = random.Random(1994)
    chosen = chooser.sample(matching, min(150, len(matching)))
    return sorted(set(chosen + chooser.sample(others, 300 - len(chosen))))


def native_rule(match_names, names):
    done = subprocess.run([match_names, SCENERY_PATTERN], input="\n".join(names) + "\n",
                          capture_output=True, text=True, check=True)
    return set(done.stdout.split())


def read_output(out, tag, run):
    path = os.path.join(out, f"{tag}_{run}.TXT")
    if not os.path.exists(path):  # redirected into a file of the case
        return [], []
    with open(path, "rb") as f:
        lines, problems = hostdir.check_output(f.read(), "\r\n")
    if run == "C":  # the check's log starts with a line of the batch's own
        if lines[:1] != [CHECK_LOG_START]:
            return lines, problems + [f"the check's log does not start with {CHECK_LOG_START!r}: {lines[:1]}"]
        lines = lines[1:]
    return lines, problems


def read_status(out, tag):
    path = os.path.join(out, f"{tag}.ST")
    if not os.path.exists(path):
        return "none: the batch file did not end"
    with open(path, "rb") as f:
        value = f.read().decode("ascii").strip()
    return int(value) if value.isdigit() else value


@dataclasses.dataclass
class Job:
    """One case on one disk: an image, or (folder set) a host folder."""
    case: table.Case
    tag: str
    disk: str
    image: Image = None
    folder: str = None
    directory: str = ""
    added: dict = dataclasses.field(default_factory=dict)  # files the runner put beside the case's
    out: str = None  # where the batch file's OUT folder ended up
    checked: table.Case = None  # set for a check alone: the case checked, before any run
    listing_before: str = None  # the check's disk before it ran, dates and times too


def dosbox_config(work, sdl, settings, lines):
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(f"[sdl]\n{sdl}[dosbox]\nmemsize=4\n[cpu]\ncore=normal\ncycles=max\n"
                "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n" + settings + "[autoexec]\n"
                + "\n".join(lines + ["exit"]) + "\n")
    return conf


class DOSBox:
    """One start of a DOSBox runs every job, each disk mounted in turn as C:."""
    # A host folder is a disk of the table too: `mount c FOLDER` is how most
    # DOSBox users give it the host.
    folders = True
    sdl = "output=surface\n"  # the [sdl] section: how it draws with SDL's dummy video driver
    settings = ""  # configuration sections beyond the common ones
    command_options = ("-exit",)
    image_options = ""
    unmount = "mount -u c"

    def __init__(self, binary):
        self.binary = binary

    @staticmethod
    def refuses(case):
        """Why this DOS cannot show the case, or None."""
        return None

    def run(self, work, build, jobs):
        host = os.path.join(work, "a")
        for directory in ("BIN", "OUT"):
            os.makedirs(os.path.join(host, directory))
        for program in ("PATCH", "UNPATCH"):
            shutil.copy(os.path.join(build, program + ".COM"), os.path.join(host, "BIN", program + ".COM"))
        sequence = ["@ECHO OFF"]  # RUN.BAT: DOSBox takes only so much autoexec text
        for job in jobs:
            with open(os.path.join(host, job.tag + ".BAT"), "wb") as f:
                f.write(Batch(job.tag, "C", job.directory, job.case).text())
            mount = f"mount c {job.folder}" if job.folder else job.image.mount("c", self.image_options)
            second = job.case.stdout and job.case.stdout.second_drive
            sequence += [mount, *([f"mount {SECOND_DRIVE.lower()} {job.folder}"] if second else []),
                         f"CALL A:\\{job.tag}.BAT", self.unmount,
                         *([f"mount -u {SECOND_DRIVE.lower()}"] if second else [])]
            job.out = os.path.join(host, "OUT")
        with open(os.path.join(host, "RUN.BAT"), "wb") as f:
            f.write(("\r\n".join(sequence) + "\r\n").encode("ascii"))
        conf = dosbox_config(work, self.sdl, self.settings, [f"mount a {host}", "A:", "CALL A:\\RUN.BAT"])
        config = os.path.join(work, "config")  # where a DOSBox keeps its own settings and logs
        os.makedirs(config)
        env = {**os.environ, "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
        subprocess.run([self.binary, "-conf", conf, *self.command_options], env=env, cwd=work, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=DOSBOX_TIMEOUT)


class DOSBoxX(DOSBox):
    """DOSBox-X: its own FAT driver (-fs fat) and long names on, as DOS 7.10
    has them."""
    command_options = ("-fastlaunch", "-exit", "-nogui", "-nomenu")
    image_options = " -fs fat"
    settings = "[dos]\nlfn=true\nver=7.10\n"


class DOSBoxStaging(DOSBox):
    """DOSBox Staging: a FAT driver descended from DOSBox 0.74's that honours
    the read-only attribute. Its dummy video driver has no OpenGL."""
    command_options = ("--noprimaryconf", "--nolocalconf", "--exit")
    sdl = "output=texture\ntexture_renderer=software\n"


class FreeDOS:
    """A boot of FreeDOS under QEMU for each job, several at a time: the
    programs, the batch file and its OUT folder on a copy of the boot
    floppy (A:), the disk as B: (a floppy) or C: (the hard disk)."""
    folders = False

    @staticmethod
    def refuses(case):
        if case.short_of_memory:
            return "the boot floppy has no LOADFIX"
        if case.stdout and case.stdout.second_drive:
            return "a folder under a second drive letter is a DOSBox mount"
        return None

    def __init__(self, boot_floppy):
        self.boot_floppy = boot_floppy

    def boot(self, work, build, job):
        boot = os.path.join(work, job.tag.lower() + "-boot.img")
        shutil.copy(self.boot_floppy, boot)
        drive = "C" if job.image.hard_disk else "B"
        mtools("mmd", "-i", boot, "::/BIN", "::/OUT")
        mtools("mcopy", "-i", boot, os.path.join(build, "PATCH.COM"), os.path.join(build, "UNPATCH.COM"), "::/BIN")
        with tempfile.TemporaryDirectory() as staging:
            hostdir.write_files(staging, {
                job.tag + ".BAT": Batch(job.tag, drive, job.directory, job.case).text(),
                "QUIT.COM": QUIT_COM,
                "AUTOEXEC.BAT": f"@ECHO OFF\r\nCALL A:\\{job.tag}.BAT\r\nA:\\QUIT.COM\r\n".encode("ascii")})
            mtools("mcopy", "-o", "-i", boot, *(os.path.join(staging, name) for name in os.listdir(staging)), "::/")
        disk = (f"file={job.image.path},if=ide,index=0,format=raw" if job.image.hard_disk
                else f"file={job.image.path},if=floppy,index=1,format=raw")
        done = subprocess.run(["qemu-system-i386", "-display", "none", "-m", "16", "-no-reboot", "-boot", "a",
                               "-drive", f"file={boot},if=floppy,index=0,format=raw", "-drive", disk,
                               "-device", "isa-debug-exit,iobase=0x501,iosize=1"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=BOOT_TIMEOUT)
        if done.returncode != 1:  # QUIT.COM's exit
            raise RuntimeError(f"{job.tag}: QEMU ended with {done.returncode}, not from QUIT.COM")
        job.out = os.path.join(work, job.tag.lower() + "-out")
        os.makedirs(job.out)
        listing = mtools("mdir", "-i", boot, "-b", "::/OUT").decode("ascii", "replace").split()
        if listing:
            mtools("mcopy", "-i", boot, *listing, job.out)

    def run(self, work, build, jobs):
        with concurrent.futures.ThreadPoolExecutor(max(1, (os.cpu_count() or 2) // 2)) as pool:
            for future in [pool.submit(self.boot, work, build, job) for job in jobs]:
                future.result()


def unavailable(dos):
    """Why DOS cannot run here, or None."""
    if dos == "dosbox":
        return None if shutil.which("dosbox") else "dosbox is not installed"
    variable = {"dosbox-x": "QVN_DOSBOX_X", "dosbox-staging": "QVN_DOSBOX_STAGING", "freedos": "QVN_FREEDOS_BOOT"}[dos]
    path = os.environ.get(variable)
    if not path:
        return f"{variable} is not set"
    if not os.path.isfile(path):
        return f"{variable}: no file {path}"
    if dos == "freedos" and not shutil.which("qemu-system-i386"):
        return "qemu-system-i386 is not installed (apt: qemu-system-x86)"
    return None


def emulator(dos):
    if dos == "dosbox":
        return DOSBox("dosbox")
    if dos == "dosbox-x":
        return DOSBoxX(os.environ["QVN_DOSBOX_X"])
    if dos == "dosbox-staging":
        return DOSBoxStaging(os.environ["QVN_DOSBOX_STAGING"])
    return FreeDOS(os.environ["QVN_FREEDOS_BOOT"])


def folder_refuses(case):
    """Why a host folder cannot hold the case, or None."""
    if any(isinstance(entry, (table.Attributed, table.VolumeLabel)) for entry in case.entries.values()):
        return "attributes and volume labels"
    if case.full_disk:
        return "a full disk"
    if case.after and case.stdout:
        return "a log whose line order is the host directory's"
    return None


def make_jobs(work, runner):
    jobs = []
    for number, case in enumerate(table.cases_for("dos"), 1):
        if runner.refuses(case):
            continue
        disks = [("F", "floppy, FAT12"), ("H", "hard disk, FAT16")]
        if case.stdout and case.stdout.second_drive:
            disks = []  # a disk image mounted twice is two file systems that each cache its FAT
        if runner.folders and not folder_refuses(case):
            disks.append(("M", "mounted folder"))
        for kind, disk in disks:
            tag = f"{kind}{number:02}"
            job = Job(case, tag, disk)
            if kind == "M":
                job.folder = os.path.join(work, tag.lower())
                os.makedirs(job.folder)
                hostdir.populate(case, job.folder, os.path.join(work, "outside"))
            else:
                job.image = Image(os.path.join(work, tag.lower() + ".img"), kind == "H")
                for name, entry in case.entries.items():
                    make_entry(job.image, name, entry)
                if case.full_disk:
                    job.added = job.image.fill(case.entries)
            jobs.append(job)
            if table.checked(case) and kind != "M":
                jobs.append(check_job(work, case, "C" + tag, disk, kind == "H"))
    return jobs


def check_job(work, case, tag, disk, hard_disk):
    """The check alone on a disk of the case's entries: what it says, and
    that it leaves the disk as it was, each entry's date and time too."""
    job = Job(dataclasses.replace(case, runs=case.runs[:1], args=table.CHECK_ARGS["dos"]), tag, disk,
              checked=case)
    job.image = Image(os.path.join(work, tag.lower() + ".img"), hard_disk)
    for name, entry in case.entries.items():
        make_entry(job.image, name, entry)
    job.listing_before = job.image.listing()
    return job


def judge_check_job(job):
    lines, problems = read_output(job.out, job.tag, 1)
    status, wanted = table.check_before(job.checked)
    problems += table.judge_check(job.checked, "before the run", status, wanted,
                                  {"status": read_status(job.out, job.tag), "lines": lines})
    untouched = dataclasses.replace(job.checked, runs=(), status=read_status(job.out, job.tag), lines=None)
    problems += [f"check: {problem}" for problem in
                 table.judge(untouched, {"status": untouched.status, "lines": lines,
                                         "entries": read_tree(job.image)}, case_insensitive=True)]
    if job.image.listing() != job.listing_before:
        problems.append(f"check: the entries' dates or times changed:\n{job.listing_before}\n{job.image.listing()}")
    problems += job.image.fsck_problems()
    return [f"{job.disk}: {problem}" for problem in problems]


def judge_job(job):
    if job.checked:
        return judge_check_job(job)
    problems = []
    lines = []
    for run in range(1, len(job.case.runs) + 1):
        lines, run_problems = read_output(job.out, job.tag, run)
        problems += run_problems
    try:
        entries = hostdir.read_entries(job.folder) if job.folder else read_tree(job.image)
        found = {"status": read_status(job.out, job.tag), "lines": lines, "entries": entries}
        case = dataclasses.replace(job.case, entries={**job.case.entries, **job.added})
        problems += table.judge(case, found, case_insensitive=True)
        if table.checked(job.case) and not job.case.args:
            checked_lines, check_problems = read_output(job.out, job.tag, "C")
            problems += check_problems + table.judge_check(
                job.case, "after the run", job.case.status, set(),
                {"status": read_status(job.out, job.tag + "C"), "lines": checked_lines})
    except subprocess.CalledProcessError as error:  # a directory damaged past what mtools reads
        problems.append(f"{error.cmd[0]} cannot read the disk back: {error.stderr.decode(errors='replace').strip()}")
    if job.image:
        problems += job.image.fsck_problems()
    return [f"{job.disk}: {problem}" for problem in problems]


def main(dos, build, match_names, results_path):
    cases = [case.name for case in table.cases_for("dos")] + ["differential_matching_rule"]
    why_not = unavailable(dos)
    if why_not:
        print(f"SKIPPED on {dos}: {why_not}")
        return table.save_results(results_path, [(name, table.skipped(why_not)) for name in cases])
    work = tempfile.mkdtemp(prefix=f"qvn-{dos}-")
    try:
        os.makedirs(os.path.join(work, "outside"))
        runner = emulator(dos)
        jobs = make_jobs(work, runner)
        names = boundary_names(match_names)
        differential = Job(table.Case("differential", {}, runs=("patch",)), "D", "floppy, FAT12",
                           image=Image(os.path.join(work, "d.img")), directory="/D")
        mtools("mmd", "-i", differential.image, "::/D")  # past the 224 names a floppy's root holds
        put_file(differential.image, "/D/WORLD.VIS", table.WORLD)
        for name in names:
            put_file(differential.image, f"/D/{name}", b"XY")
        runner.run(work, build, jobs + [differential])

        problems_by_case = {case.name: table.skipped(runner.refuses(case))
                            for case in table.cases_for("dos") if runner.refuses(case)}
        for job in jobs:
            problems_by_case.setdefault(job.case.name, []).extend(judge_job(job))
        results = list(problems_by_case.items())
        lines, problems = read_output(differential.out, "D", 1)
        reported = {line[len("Patching "):] for line in lines if line.startswith("Patching ")}
        wanted = {n for n in native_rule(match_names, names) if n[7:8] != "3"}
        if reported - wanted:
            problems.append(f"DOS reports what the native rule refuses: {sorted(reported - wanted)}")
        if wanted - reported:
            problems.append(f"the native rule accepts what DOS does not report: {sorted(wanted - reported)}")
        print(f"matching rule against DOS's search: {len(names)} names, {len(wanted)} stamped")
        results.append(("differential_matching_rule", problems + differential.image.fsck_problems()))
        return table.save_results(results_path, results)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in ("dosbox", "dosbox-x", "dosbox-staging", "freedos"):
        sys.exit("usage: run_dos.py dosbox|dosbox-x|dosbox-staging|freedos DOS_BUILD_DIR MATCH_NAMES RESULTS")
    sys.exit(main(sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]), sys.argv[4]))
