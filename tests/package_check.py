"""Makes the Debian package, unpacks it with dpkg-deb and runs the programs
from it on a small scenery directory: both are stripped, both manual pages are
there, compressed, and each run stamps its marker.

usage: package_check.py CPACK CPACK_CONFIG [EMULATOR...]
"""
import glob
import os
import struct
import subprocess
import sys
import tempfile

WORLD = bytes((i * 7 + 1) % 251 for i in range(600))
SCENERY_NAME = "ABC-QVN1.BGL"
SCENERY = b"BGL scenery"
MARKERS = {"patch": (0xAA, "Patching"), "unpatch": (0x00, "Unpatching")}


def make_package(cpack, config, work):
    made = subprocess.run([cpack, "-G", "DEB", "--config", config, "-B", work], capture_output=True, text=True)
    if made.returncode:
        print(made.stdout + made.stderr)
        return None
    packages = glob.glob(os.path.join(work, "*.deb"))
    return packages[0] if len(packages) == 1 else None


# Where an ELF file's header holds the section table (offset, entry size,
# count, index of the names), and how a section header holds its name and
# offset, by ELF class: 1 is 32-bit, 2 is 64-bit.
ELF_LAYOUTS = {1: (0x20, "I10xHHH", "I12xII"), 2: (0x28, "Q10xHHH", "I20xQQ")}


def section_names(program):
    """The names of an ELF file's sections (32-bit or 64-bit, either byte order)."""
    with open(program, "rb") as f:
        elf = f.read()
    order = "<" if elf[5] == 1 else ">"
    at, file_header, section_header = ELF_LAYOUTS[elf[4]]
    table, entry_size, count, names_index = struct.unpack_from(order + file_header, elf, at)
    headers = [struct.unpack_from(order + section_header, elf, table + i * entry_size) for i in range(count)]
    names_offset = headers[names_index][1]
    return {elf[names_offset + name:elf.index(b"\0", names_offset + name)].decode() for name, _, _ in headers}


def is_stripped(program):
    return not section_names(program) & {".symtab", ".debug_info"}


def main(cpack, config, emulator):
    problems = []
    with tempfile.TemporaryDirectory(prefix="qvn-package-") as work:
        package = make_package(cpack, config, work)
        if package is None:
            print("cpack made no single .deb")
            return 1
        root = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        for page in ("qvn-patch.1.gz", "qvn-unpatch.1.gz"):
            if not os.path.isfile(os.path.join(root, "usr/share/man/man1", page)):
                problems.append(f"no manual page {page}")
        scenery = os.path.join(work, "scenery")
        os.mkdir(scenery)
        for name, content in (("WORLD.VIS", WORLD), (SCENERY_NAME, SCENERY)):
            with open(os.path.join(scenery, name), "wb") as f:
                f.write(content)
        for program, (marker, progress) in MARKERS.items():
            path = os.path.join(root, "usr/bin", "qvn-" + program)
            if not is_stripped(path):
                problems.append(f"{path} is not stripped")
            done = subprocess.run([*emulator, path], cwd=scenery, capture_output=True, text=True)
            with open(os.path.join(scenery, SCENERY_NAME), "rb") as f:
                stamped = f.read()
            expected = SCENERY[:1] + bytes([marker]) + SCENERY[2:]
            if (done.returncode, done.stdout, stamped) != (0, f"{progress} {SCENERY_NAME}\n", expected):
                problems.append(f"qvn-{program}: status {done.returncode}, output {done.stdout!r}, "
                                f"scenery file {stamped!r}, wanted status 0, {progress} {SCENERY_NAME}, {expected!r}")
            elif not os.path.isfile(os.path.join(scenery, "QVN.VIS")):
                problems.append(f"qvn-{program} wrote no QVN.VIS")
        print("\n".join(problems) or f"{os.path.basename(package)}: both programs stripped and stamping, both pages")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
