"""A case's directory on the host's own file system (native and Wine runners), and
the check of printed lines that every runner shares."""
import contextlib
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
            if isinstance(entry, table.Sparse):
                for offset, block in entry.blocks:
                    f.seek(offset)
                    f.write(block)
                f.truncate(entry.size)
            else:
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


def read_sparse(path, size):
    """A large file as table.Sparse, from its data alone: only the parts the
    file system holds (SEEK_DATA to SEEK_HOLE) can be other than zero."""
    blocks, position = [], 0  # position: the start of the first block not yet read
    with open(path, "rb") as f:
        while position < size:
            try:
                data = os.lseek(f.fileno(), position, os.SEEK_DATA)
            except OSError:  # ENXIO: nothing but a hole past position
                break
            hole = os.lseek(f.fileno(), data, os.SEEK_HOLE)
            start = max(position, data // table.BLOCK * table.BLOCK)
            f.seek(start)
            for at in range(start, hole, table.BLOCK):
                block = f.read(table.BLOCK)
                if any(block):
                    blocks.append((at, block))
                position = at + table.BLOCK
    return table.Sparse(size, tuple(blocks))


def holds_sparse_file(directory, size):
    """Whether the file system under directory holds a file of size bytes
    without storing its hole."""
    probe = os.path.join(directory, "sparse-probe")
    try:
        with open(probe, "wb") as f:
            f.truncate(size)
        return os.stat(probe).st_blocks * 512 < table.SPARSE_FROM
    except OSError:  # EFBIG, say, past FAT's 4 GiB
        return False
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.remove(probe)


def sparse_files_unheld(case, directory):
    """Why the file system under directory cannot hold the case's sparse files, or None."""
    sizes = [entry.size for entry in case.entries.values() if isinstance(entry, table.Sparse)]
    if not sizes or holds_sparse_file(directory, max(sizes)):
        return None
    return f"the file system of {directory} cannot hold a sparse file of {max(sizes)} bytes (FAT cannot)"


def read_entries(directory):
    entries = {}
    for item in os.scandir(directory):
        if item.is_symlink():
            entries[item.name] = table.Link(os.readlink(item.path))
        elif item.is_dir():
            entries[item.name] = table.Directory()
        elif stat.S_ISFIFO(item.stat().st_mode):
            entries[item.name] = table.Fifo()
        elif item.stat().st_size > table.SPARSE_FROM:
            entries[item.name] = read_sparse(item.path, item.stat().st_size)
        else:
            with open(item.path, "rb") as f:
                entries[item.name] = f.read()
    return entries


def entries_after(directory, outside):
    """What a run left, for table.judge beside its status and lines."""
    return {"entries": read_entries(directory), "outside": read_entries(outside)}


def file_times(directory, outside):
    """Every entry's modification time, beside and in the directory."""
    return {os.path.join(place, name): os.lstat(os.path.join(place, name)).st_mtime_ns
            for place in (directory, outside) for name in os.listdir(place)}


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

