"""What the system gives the tests: its own tools, found where Debian keeps
them (/usr/sbin, /sbin) also when PATH leaves those out, as an ordinary
user's does; whether it lets a test have a mount namespace; and a status as
a person reads it."""
import os
import shutil
import signal
import subprocess

SYSTEM_DIRECTORIES = ("/usr/sbin", "/sbin")


def system_tool(name):
    """The path of the tool name, on PATH or in a system directory; name
    itself where there is none, so that running it fails naming it."""
    path = os.pathsep.join([os.environ.get("PATH", os.defpath), *SYSTEM_DIRECTORIES])
    return shutil.which(name, path=path) or name


def mount_namespace_refused():
    """None where a test can mount in a mount namespace of its own (root,
    unshare, a system that gives one); else why not, as a skip's reason. A
    plain chroot refuses one: its root is no mount point, so unshare cannot
    make the namespace's mounts private."""
    if os.geteuid() != 0:
        return "needs root (a mount namespace)"
    if not shutil.which("unshare"):
        return "needs unshare (util-linux)"
    tried = subprocess.run(["unshare", "-m", "true"], stdin=subprocess.DEVNULL, capture_output=True)
    if tried.returncode != 0:
        said = tried.stderr.decode(errors="replace").strip() or f"status {tried.returncode}"
        return f"no mount namespace here (a chroot?): {said}"
    return None


def status_text(returncode):
    """A program's end as a person reads it: its status, or the signal that
    ended it (subprocess gives that as a negative status)."""
    if returncode >= 0:
        return f"status {returncode}"
    try:
        return f"the signal {signal.Signals(-returncode).name}"
    except ValueError:
        return f"the signal {-returncode}"
