"""Measures patch on every route its output takes, each against the least work
the job takes: system calls, time as a ratio of interleaved medians with its
spread, peak memory, growth, and the Windows build under Wine.

Run through bench/run, which builds the programs first. With --check, each
figure is printed beside its limit and the exit status is 1 when one is past it.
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
WINDOWS_BUILD = os.path.join(ROOT, "build", "bench-windows")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import run_wine  # noqa: E402  (the test runner's own Wine start)

SIZES = tuple(int(n) for n in os.environ.get("QVN_BENCH_SIZES", "1000,10000,100000,1000000").split(","))
ROUTE_SIZE = int(os.environ.get("QVN_BENCH_ROUTE_SIZE", "100000"))  # the routes other than /dev/null
WINE_SIZE = 5_000
ROUNDS = 7
USER_SCRIPT_LIMIT = 100_000  # a Python run per round: too slow beyond this
SHELL_LOOP_LIMIT = 1_000  # one dd per file: too slow beyond this

# The limits, ratios of interleaved medians unless said.
NULL_LIMIT = 1.15  # into /dev/null, at 100,000 files and more
FILE_LIMIT = 1.40  # into a file, against the least work writing its own lines there
WINE_LIMIT = 2.0
CALLS_LIMIT = 4.05  # calls per stamped file into /dev/null (strace, at ROUTE_SIZE files: slow beyond)
MEMORY_LIMIT = 1.25  # peak memory at the largest directory against the smallest, each route

PATCH = [os.path.join(BUILD, "patch")]
LEAST = [os.path.join(BUILD, "least_work")]
LEAST_WITH_LINES = [*LEAST, "--lines"]
LEAST_WITH_LOOK_UPS = [*LEAST_WITH_LINES, "--look-up"]  # and the calls output into a file asks besides


def scenery_name(i, eighth=None):
    # ???-QVN?.BGL: three characters, then an optional fourth after QVN,
    # never "3" unless asked (that name is passed over).
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0124567_"
    head = "".join(alphabet[(i // len(alphabet) ** k) % len(alphabet)] for k in range(3))
    return f"{head}-QVN{eighth or alphabet[(i // len(alphabet) ** 3) % len(alphabet)]}.BGL"


def make_directory(where, count):
    """count scenery files to stamp, and as many again in tenths of other
    names and hundredths of names with "3" as the eighth character."""
    directory = os.path.join(where, f"n{count}")
    os.makedirs(directory)
    with open(os.path.join(directory, "WORLD.VIS"), "wb") as f:
        f.write(bytes(range(256)) * 3)
    content = b"B" * 64
    names = [scenery_name(i) for i in range(count)]
    names += [f"OTHER{i}.TXT" for i in range(count // 10)]
    names += [scenery_name(i, "3") for i in range(count // 100)]
    for name in names:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
    return directory


class Route:
    """Where output goes: the null device, a pipe the benchmark drains, or a
    log file (one of each run's own, written anew)."""

    def __init__(self, name, log=None, pipe=False):
        self.name, self.log, self.pipe = name, log, pipe

    def run(self, command, directory, env=None):
        """Seconds of one run."""
        if self.pipe:
            out = subprocess.PIPE
        else:
            out = open(self.log or os.devnull, "wb")
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=directory, stdout=out, env=env)
        if self.pipe:
            while process.stdout.read(1 << 16):
                pass
            process.stdout.close()
        else:
            out.close()
        if process.wait() != 0:
            raise RuntimeError(f"{command} ended with status {process.returncode}")
        return time.perf_counter() - start

    def peak(self, directory):
        """patch's peak memory (KiB) in one run, as GNU time tells it: the
        child of a small process, not of the benchmark's."""
        report = os.path.join(directory, "..", "peak")
        self.run(["/usr/bin/time", "-f", "%M", "-o", report, *PATCH], directory)
        with open(report) as f:
            return int(f.read().split()[-1])


def interleaved(commands, directory, route, env=None, rounds=ROUNDS):
    """Times of each command, run in turn each round, the order turned about
    every other round so that neither always goes first."""
    times = {name: [] for name in commands}
    for round_number in range(rounds):
        order = list(commands.items())
        for name, command in order if round_number % 2 == 0 else reversed(order):
            times[name].append(route.run(command, directory, env))
    return times


def ratio(times, name, reference):
    """The ratio of the medians, and its spread: the lowest and highest ratio
    of one round's pair."""
    pairs = [a / b for a, b in zip(times[name], times[reference])]
    return statistics.median(times[name]) / statistics.median(times[reference]), min(pairs), max(pairs)


def shown(figure):
    value, low, high = figure
    return f"{value:.2f}x ({low:.2f}-{high:.2f})"


def system_calls(directory, into=os.devnull):
    log = os.path.join(directory, "..", "strace.log")
    with open(into, "wb") as out:
        subprocess.run(["strace", "-c", "-f", "-o", log, *PATCH], cwd=directory, stdout=out, check=True)
    with open(log) as f:
        counts = {line.split()[-1]: int(line.split()[3]) for line in f if len(line.split()) >= 5
                  and line.split()[3].isdigit()}  # % time, seconds, usecs/call, calls, [errors,] name
    return counts


def mount_tmpfs(where):
    if os.geteuid() == 0 and subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8g", "tmpfs", where],
                                            stderr=subprocess.DEVNULL).returncode == 0:
        return True
    return False


def other_file_system(where):
    """A folder on another file system than where: a tmpfs of its own as root,
    else /dev/shm when it is another; None when there is none."""
    other = tempfile.mkdtemp(prefix="qvn-bench-log-")
    if mount_tmpfs(other):
        return other, True
    shutil.rmtree(other)
    if os.path.isdir("/dev/shm") and os.stat("/dev/shm").st_dev != os.stat(where).st_dev:
        return tempfile.mkdtemp(prefix="qvn-bench-log-", dir="/dev/shm"), False
    return None, False


class Report:
    """The table, printed as it goes, and each figure against its limit."""

    def __init__(self):
        self.checks = []

    @staticmethod
    def say(line):
        print(line, flush=True)

    def limit(self, what, value, limit, text):
        self.checks.append((what, value, limit, text))


def null_device(where, report):
    report.say(f"{'files':>9}  {'calls / stamped':>15}  {'us / file':>9}  {'patch / least work':>24}  "
               f"{'peak KiB':>8}  a user's script against patch")
    per_file, peaks = {}, {}
    null = Route("/dev/null")
    for count in SIZES:
        directory = make_directory(where, count)
        calls = system_calls(directory)["total"] / count if count <= ROUTE_SIZE else None
        commands = {"patch": PATCH, "least work": LEAST}
        if count <= USER_SCRIPT_LIMIT:
            commands["Python script"] = [sys.executable, os.path.join(ROOT, "bench", "user_script.py")]
        if count <= SHELL_LOOP_LIMIT:
            commands["shell loop (dd)"] = ["sh", os.path.join(ROOT, "bench", "user_script.sh")]
        times = interleaved(commands, directory, null, rounds=ROUNDS if count < 1_000_000 else 5)
        patch = statistics.median(times["patch"])
        per_file[count], peaks[count] = patch / count, null.peak(directory)
        figure = ratio(times, "patch", "least work")
        others = "  ".join(f"{name} {statistics.median(times[name]) / patch:.2f}x"
                           for name in commands if name not in ("patch", "least work"))
        counted = "-" if calls is None else f"{calls:.3f}"
        report.say(f"{count:>9}  {counted:>15}  {patch * 1e6 / count:>9.2f}  {shown(figure):>24}  "
                   f"{peaks[count]:>8}  {others}")
        if count >= 100_000:
            report.limit(f"/dev/null at {count:,} files", figure[0], NULL_LIMIT, shown(figure))
        if count == ROUTE_SIZE:
            report.limit(f"calls per stamped file at {count:,} files", calls, CALLS_LIMIT, f"{calls:.3f}")
            routes_at(where, directory, report)
        shutil.rmtree(directory)
    growth = per_file[SIZES[-1]] / per_file[SIZES[0]]
    report.say(f"growth: time per file at {SIZES[-1]:,} files is {growth:.2f}x that at {SIZES[0]:,}")
    flat = peaks[SIZES[-1]] / peaks[SIZES[0]]
    report.limit(f"memory into /dev/null, {SIZES[-1]:,} against {SIZES[0]:,} files", flat, MEMORY_LIMIT,
                 f"{flat:.2f}x ({peaks[SIZES[0]]} to {peaks[SIZES[-1]]} KiB)")


def routes_at(where, directory, report):
    """The pipe and a log on each file system, at ROUTE_SIZE files, against
    the least work writing its own lines the same way; and the calls a log
    adds, by name."""
    other, mounted = other_file_system(where)
    routes = [Route("a pipe", pipe=True), Route("a file, same file system", log=os.path.join(where, "LOG"))]
    if other:
        routes.append(Route("a file, another file system", log=os.path.join(other, "LOG")))
    else:
        report.say("a file on another file system: none here (not root, and /dev/shm is this one)")
    os.makedirs(os.path.join(where, "small"))
    small = make_directory(os.path.join(where, "small"), SIZES[0])
    try:
        for route in routes:
            commands = {"patch": PATCH, "least work": LEAST_WITH_LINES}
            if route.log:
                commands["with look-ups"] = LEAST_WITH_LOOK_UPS
            times = interleaved(commands, directory, route)
            figure = ratio(times, "patch", "least work")
            peak = route.peak(directory)
            flat = peak / route.peak(small)
            floor = (f"; the least work with its look-ups / least work {shown(ratio(times, 'with look-ups', 'least work'))}"
                     if route.log else "")
            report.say(f"into {route.name} at {ROUTE_SIZE:,} files: patch / least work writing its lines "
                       f"{shown(figure)}{floor}, peak {peak} KiB ({flat:.2f}x that at {SIZES[0]:,})")
            if route.log:
                report.limit(f"into {route.name}", figure[0], FILE_LIMIT, shown(figure))
            else:
                report.limit(f"into {route.name}", figure[0], None, shown(figure))
            report.limit(f"memory into {route.name}, {ROUTE_SIZE:,} against {SIZES[0]:,} files", flat,
                         MEMORY_LIMIT, f"{flat:.2f}x")
        for route in routes[1:]:
            calls = {into: system_calls(directory, into) for into in (os.devnull, route.log)}
            more = {name: calls[route.log].get(name, 0) - calls[os.devnull].get(name, 0)
                    for name in calls[route.log] if name != "total"}
            grown = ", ".join(f"{name} +{n}" for name, n in sorted(more.items(), key=lambda kv: -kv[1]) if n > 0)
            report.say(f"calls into {route.name}: {calls[route.log]['total']} against "
                       f"{calls[os.devnull]['total']} into /dev/null ({grown})")
    finally:
        shutil.rmtree(os.path.join(where, "small"))
        if other:
            if mounted:
                subprocess.run(["umount", other])
            shutil.rmtree(other, ignore_errors=True)


def under_wine(where, report):
    """patch.exe against the least-work Win32 program, at WINE_SIZE files,
    into the null device and into a file, in one persistent Wine session."""
    exe = os.path.join(WINDOWS_BUILD, "patch.exe")
    least = os.path.join(WINDOWS_BUILD, "least_work.exe")
    if not os.path.exists(exe):
        report.say("Windows build under Wine: not built (bench/run builds it where Wine and MinGW-w64 are)")
        return
    env = run_wine.wine_environment(WINDOWS_BUILD)
    launch = run_wine.fixed_address_layout()
    run_wine.start_wine(env, launch)
    try:
        directory = make_directory(where, WINE_SIZE)
        commands = {"patch": [*launch, "wine", exe], "least work": [*launch, "wine", least]}
        for route in (Route("/dev/null"), Route("a file", log=os.path.join(where, "WINE.LOG"))):
            times = interleaved(commands, directory, route, env)
            figure = ratio(times, "patch", "least work")
            report.say(f"Windows build under Wine, into {route.name} at {WINE_SIZE:,} files: "
                       f"patch.exe / least work {shown(figure)}")
            report.limit(f"Wine into {route.name}", figure[0], WINE_LIMIT, shown(figure))
        shutil.rmtree(directory)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)


def main(arguments):
    check = "--check" in arguments
    where = tempfile.mkdtemp(prefix="qvn-bench-")
    medium = "tmpfs" if mount_tmpfs(where) else "disk"
    report = Report()
    report.say(f"patch, {ROUNDS} interleaved runs each (5 at 1,000,000 files), medians, each ratio with the "
               f"lowest and highest of one round's pair; scratch directory on {medium}")
    report.say(f"machine: {platform.machine()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}, "
               f"load {os.getloadavg()[0]:.1f}")
    try:
        null_device(where, report)
        under_wine(where, report)
    finally:
        if medium == "tmpfs":
            subprocess.run(["umount", where])
        shutil.rmtree(where, ignore_errors=True)
    for name in ("PATCH.COM", "UNPATCH.COM"):
        path = os.path.join(ROOT, "build", "dos", name)
        if os.path.exists(path):
            report.say(f"{name}: {os.path.getsize(path)} bytes")
    if not check:
        return 0
    print("\nlimits:")
    past = 0
    for what, value, limit, text in report.checks:
        verdict = "no limit" if limit is None else ("within" if value <= limit else "PAST")
        past += verdict == "PAST"
        print(f"  {what}: {text}, limit {'-' if limit is None else f'{limit:.2f}'}: {verdict}")
    print(f"{past} past their limit")
    return 1 if past else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
