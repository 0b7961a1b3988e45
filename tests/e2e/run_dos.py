"""Runs the end-to-end table against PATCH.COM and UNPATCH.COM in DOSBox.

usage: run_dos.py DOS_BUILD_DIR MATCH_NAMES RESULTS

Every case runs twice, each time at the root of an image of its own made
with mtools: a 1.44 MB FAT12 floppy (512-byte clusters) and a FAT16 hard
disk (4 KiB clusters). One DOSBox start mounts each image in turn as C:
and runs the case's batch file from drive A:, a host folder, which writes
each run's output and exit status there. The table's checks then read each
image back, and `fsck.fat -n` checks it: no lost cluster, no duplicate,
nothing wrong but the one DOSBox leaves (Image.fsck_problems). The same
start runs the check of the matching rule against DOS's own search
(MATCH_NAMES is the native rule as a command) on one more floppy. Each
case's problems, on either image, go to RESULTS, for the case's own test to
report.

Only one image is mounted at a time: DOSBox 0.74 keeps one cached FAT
sector for all its image drives, so two images written in one session mix
their FATs.
"""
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
MTOOLS_ENV = {**os.environ, "MTOOLS_SKIP_CHECK": "1", "MTOOLS_NO_VFAT": "1"}
SCENERY_PATTERN = "???-qvn?.bgl"


def mtools(*command, stdin=None):
    command = [str(part) for part in command]
    return subprocess.run(command, env=MTOOLS_ENV, check=True, capture_output=True, input=stdin).stdout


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
            subprocess.run([system_tool("mkfs.fat"), "-F", "16", "-s", "8", "--offset", str(self.SECTORS), "-h",
                            str(self.SECTORS), path, str((total - self.SECTORS) // 2)], check=True, capture_output=True)
            self.cluster_size = 4096
        else:
            self.offset = 0
            subprocess.run([system_tool("mkfs.fat"), "-C", path, "1440"], check=True, capture_output=True)
            self.cluster_size = 512

    def __str__(self):  # as mtools takes it
        return f"{self.path}@@{self.offset}" if self.offset else self.path

    def mount(self, drive):
        if self.hard_disk:
            return f"imgmount {drive} {self.path} -size 512,{self.SECTORS},{self.HEADS},{self.cylinders} -t hdd"
        return f"imgmount {drive} {self.path} -t floppy"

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
    with tempfile.NamedTemporaryFile() as f:
        f.write(content)
        f.flush()
        mtools("mcopy", "-i", image, f.name, "::" + path)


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
    VolumeLabel()}, hidden and system files included."""
    listing = mtools("mdir", "-i", image, "-a", "-b", "::/").decode("ascii", "replace")
    entries = {}
    label = mtools("mlabel", "-i", image, "-s", "::").decode("ascii", "replace")
    if "Volume label is" in label:
        entries[label.split("Volume label is", 1)[1].strip()] = table.VolumeLabel()
    for path in listing.split():
        name = path.rstrip("/").rsplit("/", 1)[-1]
        if path.endswith("/"):
            entries[name] = table.Directory()
        else:
            entries[name] = mtools("mtype", "-i", image, path)
    return entries


class Batch:
    """One batch file on A: that runs a case in drive:directory and writes
    each run's output and the exit status to A:\\OUT."""

    def __init__(self, tag, drive, directory, case):
        self.lines = ["@ECHO OFF", f"{drive}:", f"CD {directory or chr(92)}".replace("/", "\\")]
        into, append = hostdir.setting(case, "stdout_into"), hostdir.setting(case, "stdout_append")
        for number, program in enumerate(case.runs, 1):
            arguments = "".join(" " + a for a in case.args)
            target = f"> {into}" if into else f">> {append}" if append else f"> A:\\OUT\\{tag}_{number}.TXT"
            self.lines.append(f"A:\\BIN\\{program.upper()}.COM{arguments} {target}")
        self.status(tag)

    def status(self, tag):
        # IF ERRORLEVEL n holds for every status of n or more: test from the top.
        levels = [(255, "255"), (9, "X"), (8, "8"), (4, "X"), (3, "3"), (2, "2"), (1, "1")]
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


def read_output(host, tag, run):
    path = os.path.join(host, "OUT", f"{tag}_{run}.TXT")
    if not os.path.exists(path):  # redirected into a file of the case
        return [], []
    with open(path, "rb") as f:
        return hostdir.check_output(f.read(), "\r\n")


def read_status(host, tag):
    with open(os.path.join(host, "OUT", f"{tag}.ST"), "rb") as f:
        value = f.read().decode("ascii").strip()
    return int(value) if value.isdigit() else value


def dosbox(work, lines):
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write("[sdl]\noutput=surface\n[dosbox]\nmemsize=4\n[cpu]\ncore=normal\ncycles=max\n"
                "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n"
                + "\n".join(lines + ["exit"]) + "\n")
    env = {**os.environ, "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
    subprocess.run(["dosbox", "-conf", conf, "-exit"], env=env, cwd=work, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=DOSBOX_TIMEOUT)


def main(build, match_names, results_path):
    work = tempfile.mkdtemp(prefix="qvn-dos-")
    try:
        host = os.path.join(work, "a")
        for directory in ("BIN", "OUT"):
            os.makedirs(os.path.join(host, directory))
        for program in ("PATCH", "UNPATCH"):
            shutil.copy(os.path.join(build, program + ".COM"), os.path.join(host, "BIN", program + ".COM"))

        def run_on_drive_c(tag, image, case, directory=""):
            with open(os.path.join(host, tag + ".BAT"), "wb") as f:
                f.write(Batch(tag, "C", directory, case).text())
            return [image.mount("c"), f"CALL A:\\{tag}.BAT", "mount -u c"]

        sequence = ["@ECHO OFF"]  # RUN.BAT: DOSBox takes only so much autoexec text
        placed = []
        for number, case in enumerate(table.cases_for("dos"), 1):
            for kind, hard_disk in (("F", False), ("H", True)):
                tag = f"{kind}{number:02}"
                image = Image(os.path.join(work, tag.lower() + ".img"), hard_disk)
                for name, entry in case.entries.items():
                    make_entry(image, name, entry)
                sequence += run_on_drive_c(tag, image, case)
                placed.append((case, tag, image))

        names = boundary_names(match_names)
        differential_image = Image(os.path.join(work, "d.img"))
        mtools("mmd", "-i", differential_image, "::/D")  # past the 224 names a floppy's root holds
        put_file(differential_image, "/D/WORLD.VIS", table.WORLD)
        for name in names:
            put_file(differential_image, f"/D/{name}", b"XY")
        sequence += run_on_drive_c("D", differential_image, table.Case("differential", {}, runs=("patch",)), "/D")

        with open(os.path.join(host, "RUN.BAT"), "wb") as f:
            f.write(("\r\n".join(sequence) + "\r\n").encode("ascii"))
        dosbox(work, [f"mount a {host}", "A:", "CALL A:\\RUN.BAT"])

        problems_by_case = {}
        for case, tag, image in placed:
            problems = []
            lines = []
            for run in range(1, len(case.runs) + 1):
                lines, run_problems = read_output(host, tag, run)
                problems += run_problems
            found = {"status": read_status(host, tag), "lines": lines, "entries": read_tree(image)}
            problems += table.judge(case, found, case_insensitive=True) + image.fsck_problems()
            disk = "hard disk, FAT16" if image.hard_disk else "floppy, FAT12"
            problems_by_case.setdefault(case.name, []).extend(f"{disk}: {problem}" for problem in problems)

        results = list(problems_by_case.items())
        lines, problems = read_output(host, "D", 1)
        reported = {line[len("Patching "):] for line in lines if line.startswith("Patching ")}
        wanted = {n for n in native_rule(match_names, names) if n[7:8] != "3"}
        if reported - wanted:
            problems.append(f"DOS reports what the native rule refuses: {sorted(reported - wanted)}")
        if wanted - reported:
            problems.append(f"the native rule accepts what DOS does not report: {sorted(wanted - reported)}")
        print(f"matching rule against DOS's search: {len(names)} names, {len(wanted)} stamped")
        results.append(("differential_matching_rule", problems + differential_image.fsck_problems()))
        return table.save_results(results_path, results)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]))
