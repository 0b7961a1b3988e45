"""Checks the folder scripts/release makes: every download there, each
holding what it should, and SHA256SUMS verifying each one.

usage: release_check.py FOLDER SOURCE_DIR

Prints PASS or FAIL and the problems for each check, and ends with one line
"N passed, N failed, 0 skipped".
"""
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import check_distribution

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from system_tools import system_tool  # noqa: E402

FLOPPY_SIZE = 1440 * 1024
DOS_FILES = ["LICENSE.TXT", "PATCH.COM", "README.TXT", "UNPATCH.COM"]
WINDOWS_FILES = ["LICENSE.TXT", "README.TXT", "patch.exe", "unpatch.exe"]
MAN_PAGES = ["share/man/man1/qvn-patch.1.gz", "share/man/man1/qvn-unpatch.1.gz"]
INSTALLED = ["bin/qvn-patch", "bin/qvn-unpatch", *MAN_PAGES, "share/doc/qvn/copyright", "share/doc/qvn/changelog.gz"]
MTOOLS_ENV = {**os.environ, "MTOOLS_SKIP_CHECK": "1", "MTOOLS_NO_VFAT": "1"}


def zip_problems(path, wanted, license_text):
    """The zip holds exactly wanted, its texts in CR LF, its licence the
    project's; and what it holds, by name."""
    with zipfile.ZipFile(path) as archive:
        problems = check_distribution.zip_problems(archive, wanted)
        held = archive.namelist()
        if "LICENSE.TXT" in held and archive.read("LICENSE.TXT").replace(b"\r\n", b"\n") != license_text:
            problems.append("LICENSE.TXT is not the project's LICENSE")
        return problems, {name: archive.read(name) for name in held}


def image_problems(path, zipped):
    """A 1.44 MB FAT floppy that holds exactly the DOS zip's files, byte for byte."""
    size = os.path.getsize(path)
    problems = [] if size == FLOPPY_SIZE else [f"is {size} bytes, not a 1.44 MB floppy"]
    listing = subprocess.run([system_tool("mdir"), "-i", path, "-b", "::/"], env=MTOOLS_ENV, capture_output=True,
                             text=True, check=True).stdout.split()
    held = sorted(name.rsplit("/", 1)[-1] for name in listing)
    if held != sorted(zipped):
        problems.append(f"holds {held}, wanted {sorted(zipped)}")
    for name in set(held) & set(zipped):
        content = subprocess.run([system_tool("mtype"), "-i", path, "::/" + name], env=MTOOLS_ENV,
                                 capture_output=True, check=True).stdout
        if content != zipped[name]:
            problems.append(f"{name} differs from the zip's")
    return problems


def deb_problems(path):
    """Installs the programs, manual pages and documents under /usr, Debian's
    change log among them, and declares the C library it needs."""
    problems = []
    depends = subprocess.run(["dpkg-deb", "-f", path, "Depends"], capture_output=True, text=True,
                             check=True).stdout.strip()
    if not re.search(r"(^|, )libc6( |,|$)", depends):
        problems.append(f"declares Depends: {depends!r}, without libc6")
    listing = subprocess.run(["dpkg-deb", "-c", path], capture_output=True, text=True, check=True).stdout
    held = {line.split()[-1].lstrip(".") for line in listing.splitlines()}
    for name in [*INSTALLED, "share/doc/qvn/changelog.Debian.gz"]:
        if "/usr/" + name not in held:
            problems.append(f"lacks /usr/{name}")
    return problems


def tarball_problems(path):
    """The same files, but no Debian change log: it is not a Debian package."""
    with tarfile.open(path) as archive:
        held = {name.split("/", 1)[1] for name in archive.getnames() if "/" in name}
    problems = [f"lacks {name}" for name in INSTALLED if name not in held]
    return problems + [f"holds {name}" for name in held if "changelog.Debian" in name]


def checksum_problems(folder, names):
    """SHA256SUMS names every other file once and each sum is right."""
    with open(os.path.join(folder, "SHA256SUMS")) as f:
        listed = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f if line.strip())
    problems = [] if sorted(listed) == sorted(names) else [f"lists {sorted(listed)}, the folder holds {sorted(names)}"]
    for name, wanted in listed.items():
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != wanted:
                    problems.append(f"the sum of {name} is wrong")
    # What a user runs on the folder.
    done = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=folder, capture_output=True,
                          text=True)
    if done.returncode != 0:
        problems.append(f"sha256sum --check: {done.stdout.strip()} {done.stderr.strip()}")
    return problems


def main(folder, source):
    version = os.path.basename(folder.rstrip("/")).removeprefix("qvn-")
    with open(os.path.join(source, "LICENSE"), "rb") as f:
        license_text = f.read()
    names = sorted(os.listdir(folder))
    debs = [n for n in names if re.fullmatch(rf"qvn_{re.escape(version)}-1_[a-z0-9]+\.deb", n)]
    tarballs = [n for n in names if re.fullmatch(rf"qvn-{re.escape(version)}-[A-Za-z]+\.tar\.gz", n)]
    wanted = [f"qvn-dos-{version}.zip", f"QVN-{version}.IMG", f"qvn-windows-{version}.zip", *debs[:1],
              *tarballs[:1], "SHA256SUMS"]
    results = []

    def check(name, run):
        try:
            results.append((name, run()))
        except (OSError, subprocess.CalledProcessError, zipfile.BadZipFile, tarfile.TarError) as error:
            results.append((name, [f"could not be read: {error}"]))

    def the_folder():
        problems = [] if len(debs) == 1 and len(tarballs) == 1 else ["not one .deb and one .tar.gz"]
        return problems + ([] if names == sorted(wanted) else [f"holds {names}, wanted {sorted(wanted)}"])
    check("folder", the_folder)
    check("SHA256SUMS", lambda: checksum_problems(folder, [n for n in names if n != "SHA256SUMS"]))
    dos_zip = {}

    def dos():
        problems, files = zip_problems(os.path.join(folder, f"qvn-dos-{version}.zip"), DOS_FILES, license_text)
        dos_zip.update(files)
        return problems
    check("dos-zip", dos)
    check("dos-floppy", lambda: image_problems(os.path.join(folder, f"QVN-{version}.IMG"), dos_zip))
    check("windows-zip", lambda: zip_problems(os.path.join(folder, f"qvn-windows-{version}.zip"), WINDOWS_FILES,
                                              license_text)[0])
    check("deb", lambda: deb_problems(os.path.join(folder, debs[0])) if debs else ["no .deb"])
    check("tar.gz", lambda: tarball_problems(os.path.join(folder, tarballs[0])) if tarballs else ["no .tar.gz"])

    for name, problems in results:
        print(f"{'FAIL' if problems else 'PASS'} release-{name}")
        for problem in problems:
            print(f"  {problem}")
    failed = sum(1 for _, problems in results if problems)
    print(f"{len(results) - failed} passed, {failed} failed, 0 skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
