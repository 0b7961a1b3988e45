"""Runs the end-to-end table against PATCH.COM and UNPATCH.COM in DOSBox.

usage: run_dos.py DOS_BUILD_DIR MATCH_NAMES RESULTS

Every case gets its own directory on a FAT floppy image made with mtools;
one DOSBox start runs them all from one batch file, which writes each run's
output and exit status to files on the image. The table's checks then read
the image back. The same start runs the check of the matching rule against
DOS's own search (MATCH_NAMES is the native rule as a command). Each case's
problems go to RESULTS, for the case's own test to report.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

import hostdir
import table

DOSBOX_TIMEOUT = 300
MTOOLS_ENV = {**os.environ, "MTOOLS_SKIP_CHECK": "1", "MTOOLS_NO_VFAT": "1"}
SCENERY_PATTERN = "???-qvn?.bgl"


def mtools(*command, stdin=None):
    return subprocess.run(command, env=MTOOLS_ENV, check=True, capture_output=True, input=stdin).stdout


def new_image(path):
    subprocess.run(["mkfs.fat", "-C", path, "1440"], check=True, capture_output=True)


def put_file(image, path, content):
    with tempfile.NamedTemporaryFile() as f:
        f.write(content)
        f.flush()
        mtools("mcopy", "-i", image, f.name, "::" + path)


def make_entry(image, directory, name, entry):
    path = f"{directory}/{name}"
    if isinstance(entry, table.Directory):
        mtools("mmd", "-i", image, "::" + path)
    elif isinstance(entry, table.VolumeLabel):
        mtools("mlabel", "-i", image, "::" + name)
    else:
        put_file(image, path, table.content_of(entry))
        if isinstance(entry, table.Attributed):
            mtools("mattrib", "-i", image, *("+" + a for a in entry.attributes), "::" + path)


def read_tree(image, directory):
    """The entries of directory on the image: {name: bytes or Directory()},
    hidden and system files included."""
    listing = mtools("mdir", "-i", image, "-a", "-b", "::" + (directory or "/")).decode("ascii", "replace")
    entries = {}
    if not directory:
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
    def __init__(self):
        self.lines = ["@ECHO OFF"]

    def run(self, tag, drive, directory, case):
        self.lines += [f"{drive}:", f"CD {directory or chr(92)}".replace("/", "\\")]
        for number, program in enumerate(case.runs, 1):
            arguments = "".join(" " + a for a in case.args)
            self.lines.append(f"A:\\BIN\\{program.upper()}.COM{arguments} > A:\\OUT\\{tag}_{number}.TXT")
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


def read_output(image, tag, run):
    return hostdir.check_output(mtools("mtype", "-i", image, f"::/OUT/{tag}_{run}.TXT"), "\r\n")


def read_status(image, tag):
    value = mtools("mtype", "-i", image, f"::/OUT/{tag}.ST").decode("ascii").strip()
    return int(value) if value.isdigit() else value


def dosbox(work, images):
    mounts = [f"imgmount {drive.lower()} {path} -t floppy" for drive, path in images.items()]
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write("[sdl]\noutput=surface\n[dosbox]\nmemsize=4\n[cpu]\ncore=normal\ncycles=max\n"
                "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n"
                + "\n".join(mounts + ["A:", "CALL \\RUN.BAT", "exit"]) + "\n")
    env = {**os.environ, "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
    subprocess.run(["dosbox", "-conf", conf, "-exit"], env=env, cwd=work, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=DOSBOX_TIMEOUT)


def main(build, match_names, results_path):
    work = tempfile.mkdtemp(prefix="qvn-dos-")
    try:
        images = {"A": os.path.join(work, "cases.img"), "B": os.path.join(work, "label.img")}
        for image in images.values():
            new_image(image)
        main_image = images["A"]
        for directory in ("/BIN", "/OUT", "/C", "/D"):
            mtools("mmd", "-i", main_image, "::" + directory)
        for program in ("PATCH", "UNPATCH"):
            mtools("mcopy", "-i", main_image, os.path.join(build, program + ".COM"), f"::/BIN/{program}.COM")

        batch = Batch()
        placed = []
        for number, case in enumerate(table.cases_for("dos"), 1):
            tag = f"C{number:02}"
            on_own_disk = any(isinstance(e, table.VolumeLabel) for e in case.entries.values())
            drive, directory = ("B", "") if on_own_disk else ("A", f"/C/{tag}")
            image = images[drive]
            if directory:
                mtools("mmd", "-i", image, "::" + directory)
            for name, entry in case.entries.items():
                make_entry(image, directory, name, entry)
            batch.run(tag, drive, directory, case)
            placed.append((case, tag, image, directory))

        names = boundary_names(match_names)
        put_file(main_image, "/D/WORLD.VIS", table.WORLD)
        for name in names:
            put_file(main_image, f"/D/{name}", b"XY")
        differential = table.Case("differential", {}, runs=("patch",))
        batch.run("D", "A", "/D", differential)

        put_file(main_image, "/RUN.BAT", batch.text())
        dosbox(work, images)

        results = []
        for case, tag, image, directory in placed:
            problems = []
            lines = []
            for run in range(1, len(case.runs) + 1):
                lines, run_problems = read_output(main_image, tag, run)
                problems += run_problems
            found = {"status": read_status(main_image, tag), "lines": lines,
                     "entries": read_tree(image, directory)}
            results.append((case.name, problems + table.judge(case, found, case_insensitive=True)))

        lines, problems = read_output(main_image, "D", 1)
        reported = {line[len("Patching "):] for line in lines if line.startswith("Patching ")}
        wanted = {n for n in native_rule(match_names, names) if n[7:8] != "3"}
        if reported - wanted:
            problems.append(f"DOS reports what the native rule refuses: {sorted(reported - wanted)}")
        if wanted - reported:
            problems.append(f"the native rule accepts what DOS does not report: {sorted(wanted - reported)}")
        print(f"matching rule against DOS's search: {len(names)} names, {len(wanted)} stamped")
        results.append(("differential_matching_rule", problems))
        return table.save_results(results_path, results)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]))
