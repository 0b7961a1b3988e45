"""Runs patch and unpatch on a synthetic scenery directory and shows what changed."""
import os
import shutil
import subprocess
import sys

SAMPLE_FILES = {
    # A made-up world file: a header of 600 bytes, no real host data.
    "WORLD.VIS": bytes((i * 7 + 1) % 251 for i in range(600)),
    "ABC-QVN1.BGL": b"BG" + bytes(range(30)),
    "XYZ-QVN.BGL": b"BG" + bytes(range(100, 130)),
    "ABC-QVN3.BGL": b"BG" + bytes(range(200, 230)),  # eighth character "3": left alone
    "README.TXT": b"not scenery\r\n",
}


def snapshot(directory):
    files = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    return files


def hex_row(content, start):
    row = content[start:start + 16]
    return f"{start:04x}  " + " ".join(f"{b:02x}" for b in row).ljust(47) + "  " + "".join(
        chr(b) if 32 <= b < 127 else "." for b in row)


def show_changes(before, after):
    for name in sorted(set(before) | set(after)):
        old, new = before.get(name), after.get(name)
        if old == new:
            print(f"  {name}: unchanged")
            continue
        if old is None:
            # A new set file is shown against the world file it copies.
            print(f"  {name}: created, {len(new)} bytes; rows that differ from WORLD.VIS:")
            old = before["WORLD.VIS"][:len(new)]
        else:
            print(f"  {name}: changed")
        rows = sorted({i // 16 * 16 for i in range(max(len(old), len(new)))
                       if old[i:i + 1] != new[i:i + 1]})
        for start in rows[:8]:
            print("    before " + (hex_row(old, start) if start < len(old) else "(absent)"))
            print("    after  " + hex_row(new, start))
        if len(rows) > 8:
            print(f"    ... {len(rows) - 8} more changed rows")


def main(build):
    directory = os.path.join(build, "sample")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for name, content in SAMPLE_FILES.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
    print(f"sample scenery directory: {directory}")
    for program in ("patch", "unpatch"):
        before = snapshot(directory)
        done = subprocess.run([os.path.abspath(os.path.join(build, program))], cwd=directory,
                              capture_output=True, text=True)
        print(f"\n$ {program}")
        print(done.stdout, end="")
        print(f"(exit status {done.returncode})")
        show_changes(before, snapshot(directory))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
