"""check_distribution.py ZIP NAME...: fails unless the zip holds exactly NAME...,
with each .TXT file in CR LF line ends."""
import sys
import zipfile


def zip_problems(archive, names):
    """What is wrong with the open zip archive: other names than names, or a .TXT file not in CR LF."""
    held = sorted(archive.namelist())
    problems = [] if held == sorted(names) else [f"holds {held}, wanted {sorted(names)}"]
    for name in held:
        if name.upper().endswith(".TXT"):
            text = archive.read(name)
            if text.count(b"\n") != text.count(b"\r\n") or not text.endswith(b"\r\n"):
                problems.append(f"{name} has line ends other than CR LF")
    return problems


def main(path, names):
    with zipfile.ZipFile(path) as archive:
        problems = zip_problems(archive, names)
        print("\n".join(problems) or f"{path}: {', '.join(sorted(archive.namelist()))}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
