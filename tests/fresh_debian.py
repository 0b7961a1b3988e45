"""The test command's promise on a machine that has nothing: a minimal
Debian 12 root made with debootstrap, git alone installed in it, a clone of
this repository's HEAD in a path with a space and a quote, and there, as
root in a plain chroot (which gives no mount namespace), scripts/sample and
then scripts/test BUILD... Each is a check: it passes when it ends 0, the
test command's with its closing line "N passed, 0 failed, N skipped".

usage: fresh_debian.py SOURCE_DIR WORK_DIR [BUILD...]   (BUILD: native when none)

Prints PASS, FAIL or SKIPPED for each check, with its reason or the end of
its output, and ends with one line "N passed, N failed, N skipped". Needs
root and debootstrap, and on this machine a mount namespace of its own, in
which the root's /proc, /dev/pts and /dev/shm are mounted, so that nothing
stays mounted when it ends. QVN_DEBIAN_MIRROR names another mirror.
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from system_tools import mount_namespace_refused, system_tool  # noqa: E402

SUITE = "bookworm"
MIRROR = os.environ.get("QVN_DEBIAN_MIRROR", "http://deb.debian.org/debian")
# A path a shell or a flag would split: a space, a quote and a dollar.
CLONE = "/root/my work's $place/qvn"
QUOTED_CLONE = "'" + CLONE.replace("'", "'\\''") + "'"  # as a shell command takes it
CLOSING_LINE = re.compile(rb"^(\d+) passed, (\d+) failed, (\d+) skipped$", re.MULTILINE)
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

# Run in this machine's mount namespace of the check's own: the root's
# pseudo file systems, then the command in the chroot with a clean
# environment, as a user's shell there has it.
IN_THE_ROOT = r"""set -e
root="$1"; shift
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
if [ -c /dev/fuse ]; then
  touch "$root/dev/fuse"
  mount --bind /dev/fuse "$root/dev/fuse"
fi
exec chroot "$root" env -i PATH="$PATH" HOME=/root LANG=C.UTF-8 TERM=dumb sh -c "$@"
"""


def in_root(root, command, log):
    """The status of the shell command run as root in root, its output into log."""
    with open(log, "ab") as out:
        return subprocess.run(["unshare", "-m", "sh", "-c", IN_THE_ROOT, "in-root", root, command],
                              env={"PATH": PATH}, stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.STDOUT).returncode


def tail(log, lines=30):
    with open(log, "rb") as f:
        return [line.decode(errors="replace") for line in f.read().splitlines()[-lines:]]


def make_root(source, root, log):
    """The problem that kept a root with git and the clone from being made, or None."""
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.dirname(root), exist_ok=True)
    with open(log, "wb") as out:
        made = subprocess.run([system_tool("debootstrap"), "--variant=minbase", SUITE, root, MIRROR],
                              stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    if made.returncode != 0:
        return f"debootstrap ended with {made.returncode} (log: {log})"
    shutil.copyfile("/etc/resolv.conf", os.path.join(root, "etc/resolv.conf"))
    # The clone is of HEAD: what is committed, as a user's clone has it.
    subprocess.run(["git", "clone", "-q", "--bare", source, os.path.join(root, "srv/qvn.git")], check=True)
    setup = ("apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q git && "
             f"git clone -q /srv/qvn.git {QUOTED_CLONE}")
    if in_root(root, setup, log) != 0:
        return f"installing git and cloning failed (log: {log})"
    if in_root(root, "! unshare -m true 2>/dev/null", log) != 0:
        return "the chroot gives a mount namespace: it is not the plain chroot this checks"
    return None


def main(source, work, builds):
    results = []

    def record(name, problems, seconds=None):
        results.append((name, "FAIL" if problems else "PASS"))
        took = f" ({seconds:.0f} s)" if seconds is not None else ""
        print(f"{'FAIL' if problems else 'PASS'} fresh-debian-{name}{took}" + "".join(f"\n  {p}" for p in problems),
              flush=True)

    names = ["sample", "test"]
    refused = "needs root" if os.geteuid() != 0 else None
    refused = refused or (None if shutil.which(system_tool("debootstrap")) else "needs debootstrap")
    refused = refused or mount_namespace_refused()
    if refused:
        for name in names:
            results.append((name, "SKIPPED"))
            print(f"SKIPPED fresh-debian-{name}: {refused}")
    else:
        root = os.path.join(work, "root")
        logs = {name: os.path.join(work, f"{name}.log") for name in ["root", *names]}
        started = time.monotonic()
        problem = make_root(source, root, logs["root"])
        print(f"the root: {problem or 'made'} in {time.monotonic() - started:.0f} s", flush=True)
        for name, command in (("sample", "scripts/sample"), ("test", "scripts/test " + " ".join(builds))):
            if problem:
                record(name, [problem])
                continue
            open(logs[name], "wb").close()
            started = time.monotonic()
            status = in_root(root, f"cd {QUOTED_CLONE} && {command}", logs[name])
            with open(logs[name], "rb") as f:
                closing = CLOSING_LINE.findall(f.read())
            problems = [] if status == 0 else [f"{command} ended with {status} (log: {logs[name]})"]
            if name == "test" and (not closing or closing[-1][1] != b"0"):
                problems.append(f"{command} did not end with 0 failed")
            record(name, problems + (tail(logs[name]) if problems else []), time.monotonic() - started)
            if name == "test":
                print(f"  {command}: {tail(logs[name], 1)[0] if closing else 'no closing line'}")
        shutil.rmtree(root, ignore_errors=True)
    failed = sum(1 for _, result in results if result == "FAIL")
    skipped = sum(1 for _, result in results if result == "SKIPPED")
    print(f"{len(results) - failed - skipped} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3:] or ["native"]))
