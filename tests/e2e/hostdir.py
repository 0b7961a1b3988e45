"""A case's directory on the host's own file system (native and Wine runners), and
the check of printed lines that every runner shares."""
import os
import stat

import table

# Wine keeps the DOS attributes it cannot map to permission bits in this
# extended attribute; read-only is a missing write bit.
WINE_ATTRIBUTES = {"h": 0x02, "s": 0x04, "a": 0x20}


def make_entry(path, entry, shared=False):
    if isinstance(entry, table.Directory):
        os.mkdir(path)
    elif isinstance(entry, table.Link):
        os.symlink(entry.target, path)
    elif isinstance(entry, table.HardLink):
        os.link(os.path.join(os.path.dirname(path), entry.target), path)
    elif isinstance(entry, table.Fifo):
        os.mkfifo(path)
    else:
        with open(path, "wb") as f:
            f.write(table.content_of(entry))
        attributes = entry.attributes if isinstance(entry, table.Attributed) else ""
        wine_bits = sum(WINE_ATTRIBUTES.get(a, 0) for a in attributes)
        if wine_bits:
            os.setxattr(path, "user.DOSATTRIB", f"0x{wine_bits:x}".encode())
        os.chmod(path, 0o444 if "r" in attributes else (0o666 if shared else 0o644))


def write_files(directory, files):
    """Ordinary files {name: bytes} in directory."""
    for name, content in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)


def read_entries(directory):
    entries = {}
    for item in os.scandir(directory):
        if item.is_symlink():
            entries[item.name] = table.Link(os.readlink(item.path))
        elif item.is_dir():
            entries[item.name] = table.Directory()
        elif stat.S_ISFIFO(item.stat().st_mode):
            entries[item.name] = table.Fifo()
        else:
            with open(item.path, "rb") as f:
                entries[item.name] = f.read()
    return entries


def entries_after(directory, outside):
    """What a run left, for table.judge beside its status and lines."""
    return {"entries": read_entries(directory), "outside": read_entries(outside)}


def case_directories(root, case):
    """Makes the case's directory and the one beside it for link targets."""
    base = os.path.join(root, case.name)
    directory, outside = os.path.join(base, "scenery"), os.path.join(base, "outside")
    os.makedirs(directory)
    os.makedirs(outside)
    return directory, outside


def populate(case, directory, outside, shared=False):
    for name, entry in case.entries.items():
        make_entry(os.path.join(directory, name), entry, shared)
    for name, content in case.outside.items():
        make_entry(os.path.join(outside, name), content)


def check_output(raw, line_end):
    """The printed lines, and what is wrong with their line ends."""
    text = raw.decode("ascii", "replace")
    problems = []
    if text and not text.endswith(line_end):
        problems.append(f"output does not end in {line_end!r}: {text!r}")
    if text.replace(line_end, "").count("\n") or text.replace(line_end, "").count("\r"):
        problems.append(f"a line end other than {line_end!r}: {text!r}")
    return (text.split(line_end)[:-1] if text else []), problems


def setting(case, name):
    """The value of a "name=value" setup tag, or None."""
    for tag in case.setup:
        if tag.startswith(name + "="):
            return tag.split("=", 1)[1]
    return None
