"""Runs patch and then unpatch on a synthetic scenery directory and says what
became of each file, and why, with the bytes that changed.

usage: sample.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys

# A made-up world file: a header of 600 bytes, no real host data.
WORLD = bytes((i * 7 + 1) % 251 for i in range(600))
# Each file, and why the programs do what they do to it.
SAMPLE_FILES = [
    ("WORLD.VIS", WORLD, "the world file, only read: its first 512 bytes are copied into QVN.VIS"),
    ("ABC-QVN1.BGL", b"BG" + bytes(range(30)), "a scenery file of the set: stamped with the marker at offset 1"),
    ("XYZ-QVN.BGL", b"BG" + bytes(range(100, 130)),
     "a scenery file of the set (the blank after -QVN matches ?): stamped with the marker at offset 1"),
    ("ABC-QVN3.BGL", b"BG" + bytes(range(200, 230)), "passed over: its eighth character is 3"),
    ("AB-QVN1.BGL", b"BG" + bytes(range(50, 80)), "not a scenery name: only two characters before -QVN"),
    ("README.TXT", b"not scenery\r\n", "not a scenery name"),
]
SET_FILE = "QVN.VIS"
SET_FILE_REASON = ("the set file, written: a copy of WORLD.VIS's first 512 bytes with the name QVN at 36, "
                   "the title at 67 and the set marker at 324 and 328")
MARKERS = {"patch": 0xAA, "unpatch": 0x00}
SPAN_GAP = 4


def snapshot(directory):
    files = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    return files


def changed_spans(old, new):
    """[first, last] offsets of each run of changed bytes; runs fewer than
    SPAN_GAP bytes apart are one span (a written text may keep a byte)."""
    changed = [i for i in range(max(len(old), len(new))) if old[i:i + 1] != new[i:i + 1]]
    spans = []
    for i in changed:
        if spans and i - spans[-1][1] < SPAN_GAP:
            spans[-1][1] = i
        else:
            spans.append([i, i])
    return spans


def changed_bytes(old, new):
    """A line per span of changed bytes, by decimal offset, as the text names them."""
    lines = []
    for first, last in changed_spans(old, new):
        after = new[first:last + 1]
        if first == last:
            lines.append(f"      offset {first}: 0x{old[first]:02x} -> 0x{new[first]:02x}")
        else:
            text = "".join(chr(b) if 32 <= b < 127 else "\\0" if b == 0 else f"\\x{b:02x}" for b in after)
            lines.append(f"      offsets {first} to {last} ({len(after)} bytes): now \"{text}\"")
    return lines


def show_outcomes(program, before, after):
    reasons = {name: reason for name, _, reason in SAMPLE_FILES}
    reasons[SET_FILE] = SET_FILE_REASON
    for name in sorted(set(before) | set(after)):
        old, new = before.get(name), after.get(name)
        print(f"  {name}: {reasons.get(name, '?')}")
        if old == new:
            print("      unchanged")
        elif old is None:
            print(f"      created, {len(new)} bytes; the bytes that differ from WORLD.VIS:")
            print("\n".join(changed_bytes(before["WORLD.VIS"][:len(new)], new)))
        elif name == SET_FILE:
            print("      rewritten; the bytes that changed:")
            print("\n".join(changed_bytes(old, new)))
        else:
            print(f"      offset 1: 0x{old[1]:02x} -> 0x{new[1]:02x}")
            if program == "unpatch":
                original = dict((n, c) for n, c, _ in SAMPLE_FILES)[name][1]
                print(f"      (before patch it was 0x{original:02x}: unpatch writes 0x00 at offset 1, "
                      "it does not bring back an earlier byte)")


def main(build):
    directory = os.path.join(build, "sample")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for name, content, _ in SAMPLE_FILES:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
    print(f"sample scenery directory: {directory}")
    for program in MARKERS:
        before = snapshot(directory)
        path = os.path.abspath(os.path.join(build, program))
        done = subprocess.run([path], cwd=directory, capture_output=True, text=True)
        print(f"\n$ {os.path.relpath(path)}    (run in {directory}; installed, it is qvn-{program})")
        print(done.stdout, end="")
        print(f"(exit status {done.returncode})")
        show_outcomes(program, before, snapshot(directory))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
