"""Measures patch per scenery file: system calls, time against peers, growth,
and what output into a file costs against output into /dev/null.

Run through bench/run, which builds the programs first.
"""
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
SIZES = (1_000, 10_000, 100_000)
ROUNDS = 7
SHELL_LOOP_LIMIT = 1_000  # one dd per file: too slow beyond this


def scenery_name(i):
    # ???-QVN?.BGL: three characters, then an optional fourth after QVN,
    # never "3" (that name is passed over).
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0124567_"
    head = "".join(alphabet[(i // len(alphabet) ** k) % len(alphabet)] for k in range(3))
    return f"{head}-QVN{alphabet[(i // len(alphabet) ** 3) % len(alphabet)]}.BGL"


def make_directory(where, count):
    directory = os.path.join(where, f"n{count}")
    os.makedirs(directory)
    with open(os.path.join(directory, "WORLD.VIS"), "wb") as f:
        f.write(bytes(range(256)) * 3)
    content = b"B" * 64
    for i in range(count):
        with open(os.path.join(directory, scenery_name(i)), "wb") as f:
            f.write(content)
    return directory


def peers(count):
    found = {"patch": [os.path.join(BUILD, "patch")],
             "least work (C)": [os.path.join(BUILD, "least_work")],
             "Python script": [sys.executable, os.path.join(ROOT, "bench", "user_script.py")]}
    if count <= SHELL_LOOP_LIMIT:
        found["shell loop (dd)"] = ["sh", os.path.join(ROOT, "bench", "user_script.sh")]
    return found


def timed(command, directory, into=os.devnull):
    with open(into, "wb") as out:
        start = time.perf_counter()
        subprocess.run(command, cwd=directory, stdout=out, check=True)
        return time.perf_counter() - start


def medians(count, directory):
    commands = peers(count)
    times = {name: [] for name in commands}
    for _ in range(ROUNDS):  # interleaved, so that a noisy moment hits every peer
        for name, command in commands.items():
            times[name].append(timed(command, directory))
    return {name: statistics.median(values) for name, values in times.items()}


def system_calls(directory, into=os.devnull):
    log = os.path.join(directory, "..", "strace.log")
    with open(into, "wb") as out:
        subprocess.run(["strace", "-c", "-f", "-o", log, os.path.join(BUILD, "patch")], cwd=directory,
                       stdout=out, check=True)
    with open(log) as f:
        counts = {line.split()[-1]: int(line.split()[3]) for line in f if len(line.split()) >= 5
                  and line.split()[3].isdigit()}  # % time, seconds, usecs/call, calls, [errors,] name
    return counts


def output_into_a_file(directory):
    """Calls and time of patch with output into a log beside the directory
    against output into /dev/null, in one run: the log costs a look-up of
    each entry of a name output may not go into."""
    log = os.path.join(directory, "..", "LOG")
    calls = {into: system_calls(directory, into) for into in (os.devnull, log)}
    times = {os.devnull: [], log: []}
    for _ in range(ROUNDS):
        for into in times:
            times[into].append(timed([os.path.join(BUILD, "patch")], directory, into))
    more = {name: calls[log].get(name, 0) - calls[os.devnull].get(name, 0)
            for name in calls[log] if name != "total"}
    grown = ", ".join(f"{name} +{count}" for name, count in sorted(more.items(), key=lambda kv: -kv[1]) if count > 0)
    ratio = statistics.median(times[log]) / statistics.median(times[os.devnull])
    return (f"calls {calls[log]['total']} against {calls[os.devnull]['total']} "
            f"({calls[log]['total'] / calls[os.devnull]['total']:.2f}x; {grown}); time {ratio:.2f}x")


def mount_scratch(where):
    if os.geteuid() == 0 and subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2g", "tmpfs", where],
                                            stderr=subprocess.DEVNULL).returncode == 0:
        return "tmpfs"
    return "disk"


def main():
    where = tempfile.mkdtemp(prefix="qvn-bench-")
    medium = mount_scratch(where)
    rows, per_file = [], {}
    try:
        for count in SIZES:
            directory = make_directory(where, count)
            calls = system_calls(directory)["total"]
            result = medians(count, directory)
            per_file[count] = result["patch"] / count
            least = result["least work (C)"]
            others = "  ".join(f"{name} {result[name] / result['patch']:.2f}x"
                               for name in result if name not in ("patch", "least work (C)"))
            rows.append(f"{count:>7}  {calls / count:>12.3f}  {result['patch'] * 1e6 / count:>9.2f}  "
                        f"{result['patch'] / least:>16.2f}x  {others}")
            if count == SIZES[-1]:
                into_a_file = output_into_a_file(directory)
            shutil.rmtree(directory)
    finally:
        if medium == "tmpfs":
            subprocess.run(["umount", where])
        shutil.rmtree(where, ignore_errors=True)

    print(f"patch, {ROUNDS} interleaved runs each, medians; scratch directory on {medium}")
    print(f"machine: {platform.machine()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}")
    print(f"{'files':>7}  {'calls / file':>12}  {'us / file':>9}  {'patch / least work':>17}  "
          "a user's script against patch")
    print("\n".join(rows))
    print(f"growth: time per file at {SIZES[-1]:,} files is {per_file[SIZES[-1]] / per_file[SIZES[0]]:.2f}x "
          f"that at {SIZES[0]:,}")
    print(f"output into a file against /dev/null at {SIZES[-1]:,} files: {into_a_file}")
    for name in ("PATCH.COM", "UNPATCH.COM"):
        path = os.path.join(ROOT, "build", "dos", name)
        if os.path.exists(path):
            print(f"{name}: {os.path.getsize(path)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
