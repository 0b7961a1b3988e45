"""The end-to-end cases that every build runs, and how a run is judged.

A case names the directory before the run (files, and entries of other
kinds), the programs run in it one after the other, and what must come out:
the exit status and printed lines of the last run, the scenery files stamped
and the set file written by each run. Every other entry must be left byte for
byte as it was. Each system's runner builds the directory its own way, runs
the programs, and hands back what it found for `judge` to compare.
"""
import enum
import json
import os
import subprocess
import sys
from dataclasses import dataclass, field

MARKERS = {"patch": 0xAA, "unpatch": 0x00}
PROGRESS = {"patch": "Patching %s", "unpatch": "Unpatching %s"}
SKIPPED = 77  # a test's SKIP_RETURN_CODE: the case cannot run here
TITLE = b"Quorvane by Tevrandi 1994 provides airports and navaids for instrument navigation.\0"


def pattern_bytes(length, seed=11):
    return bytes((i * 37 + seed) % 256 for i in range(length))


def project_version():
    """The project's version, as cmake/project-version.cmake reads it for every script and test."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "project-version.cmake")
    return subprocess.run(["cmake", "-P", script], capture_output=True, text=True, check=True).stdout.strip()


VERSION = project_version()
WORLD = pattern_bytes(600)
SCENERY = b"BGL scenery " + pattern_bytes(40, 3)


# Entries other than ordinary files. `systems` says where the kind exists.
@dataclass(frozen=True)
class Directory:
    pass


@dataclass(frozen=True)
class Link:  # a symbolic link
    target: str


@dataclass(frozen=True)
class HardLink:  # a second name for the entry target in the same directory
    target: str


@dataclass(frozen=True)
class Fifo:
    pass


@dataclass(frozen=True)
class Attributed:  # an ordinary file carrying DOS attributes: "r", "h", "s", "a"
    content: bytes
    attributes: str


@dataclass(frozen=True)
class VolumeLabel:
    pass


BLOCK = 4096
SPARSE_FROM = 1 << 30  # a runner reads back every file larger than this as Sparse


@dataclass(frozen=True)
class Sparse:  # an ordinary file of size bytes (more than SPARSE_FROM), zero but for its blocks
    size: int
    blocks: tuple = ()  # ((offset, bytes), ...) in order: each 4 KiB block not all zero (the last may be shorter)

    def with_bytes(self, offset, data):
        """The file with data written at offset, which is within it."""
        blocks = dict(self.blocks)
        for i, byte in enumerate(data):
            start = (offset + i) // BLOCK * BLOCK
            block = bytearray(blocks.get(start, bytes(min(BLOCK, self.size - start))))
            block[offset + i - start] = byte
            blocks[start] = bytes(block)
        return Sparse(self.size, tuple(sorted((at, block) for at, block in blocks.items() if any(block))))

    def first_block(self):
        return dict(self.blocks).get(0, bytes(BLOCK))


def sparse(size, head, tail=b""):
    """A Sparse file of size bytes that begins with head and ends with tail."""
    return Sparse(size).with_bytes(0, head).with_bytes(size - len(tail), tail)


class Pipe(enum.Enum):  # standard output as a pipe that is not simply read to its end
    CLOSED = "a pipe whose reader has gone"
    NON_BLOCKING = "a small non-blocking pipe, read only once full"


@dataclass(frozen=True)
class Redirected:  # standard output is the entry name, opened as the shell opens it for > (append: >>)
    name: str
    append: bool = False
    second_drive: bool = False  # DOS: named through D:, the same folder mounted again there


@dataclass(frozen=True)
class Swap:  # the moment the program opens name, the entry becomes `becomes`: a Link, HardLink, Fifo or Directory
    name: str
    becomes: object


@dataclass
class Case:
    name: str
    entries: dict
    runs: tuple = ("patch",)
    status: int = 0
    lines: tuple = ()  # printed by the last run, in any order of files; None: any
    mentions: tuple = ()  # texts the last run's output holds
    errors: tuple = ()  # printed by the last run on standard error (what Wine itself says there is left out)
    stamped: tuple = ()  # scenery files each successful run stamps
    set_file: str = "QVN.VIS"  # written by each run; None: no run gets that far
    after: dict = field(default_factory=dict)  # entries whose end state is given outright
    outside: dict = field(default_factory=dict)  # files beside the directory, never touched
    args: tuple = ()
    check_lines: tuple = None  # printed by the check before the first run, in any order of files; None: any
    systems: frozenset = frozenset({"native", "dos", "windows"})
    needs_root: bool = False  # mounting, or being root
    unprivileged: bool = False  # run as an unprivileged user (nobody, for root), so permission bits hold
    # How the run is set up; each runner reads the fields its system can hold.
    stdout: object = None  # None: a pipe read to its end; else a Pipe, or Redirected into an entry
    # Natively a file system with room for little more than the world file; on
    # DOS the case's files, a couple of hundred others and one over every free cluster.
    full_disk: bool = False
    # Native only:
    open_files: int = None  # a limit on open files
    unlistable: bool = False  # the directory has no read permission
    case_insensitive: bool = False  # a FAT file system
    opens_traced: bool = False  # no entry other than an ordinary file may be opened
    umask: int = None
    modes: dict = field(default_factory=dict)  # {name: permission bits} of entries
    swapped_at_open: Swap = None  # the race that no check before an open can close
    entry_types_unknown: bool = False  # the entries come without their kind, as some file systems give them
    # DOS only:
    short_of_memory: bool = False  # LOADFIX leaves the program less than 64 KiB
    # Windows only: another program holds the world file open to read and
    # write, sharing both, as the running host may.
    world_held_open: bool = False

    def __post_init__(self):
        if not self.systems <= ALL:
            raise ValueError(f"case {self.name}: no system {sorted(self.systems - ALL)}")


ALL = frozenset({"native", "dos", "windows"})
NATIVE = frozenset({"native"})
NATIVE_WINDOWS = frozenset({"native", "windows"})
DOS_WINDOWS = frozenset({"dos", "windows"})

MATCHING = {"ABC-QVN1.BGL": SCENERY, "ABC-QVN.BGL": SCENERY}
NOT_MATCHING = {
    "ABC-QVN3.BGL": SCENERY,  # eighth character "3": passed over
    "AB-QVN1.BGL": SCENERY,
    "ABCD-QVN.BGL": SCENERY,
    "ABC-QVN1.BG": SCENERY,
    "ABC-QVX1.BGL": SCENERY,
}
BOTH_PATCHED = ("Patching ABC-QVN1.BGL", "Patching ABC-QVN.BGL")
DOS_LOG = b"Patching ABC-QVN1.BGL\r\nPatching ABC-QVN.BGL\r\n"  # both, as DOS writes them to a file
BOTH_UNPATCHED = ("Unpatching ABC-QVN1.BGL", "Unpatching ABC-QVN.BGL")


def stamped_once(content):
    return content[:1] + b"\xaa" + content[2:]


def many_scenery_files(count):
    return {f"{i % 1000:03}-QVN{'012945789'[i // 1000]}.BGL": SCENERY for i in range(count)}


AROUND_CLUSTERS = {f"S{i:02}-QVN1.BGL": pattern_bytes(size, 9)
                   for i, size in enumerate((2, 511, 512, 513, 1024, 1536, 2048, 4095, 4096, 4097, 8192))}
GIB = 1 << 30
# Just past where a signed and an unsigned 32-bit offset end, and far past.
LARGE_SCENERY = {name: sparse(size, SCENERY, SCENERY) for name, size in (
    ("ABC-QVN1.BGL", 2 * GIB + BLOCK), ("ABC-QVN2.BGL", 4 * GIB + BLOCK), ("ABC-QVN.BGL", 5 * GIB))}
THOUSANDS = many_scenery_files(3000)
SIX_THOUSAND = many_scenery_files(6000)


MARKER_OFFSETS = (324, 328)  # where the set file holds the set's marker


def set_file_bytes(world, marker):
    """The set file's layout: the world file's first 512 bytes with the set's
    name at 36, its title at 67 and the marker, each cut off where the world
    file ends."""
    edits = ((36, b"QVN "), (67, TITLE), *((offset, bytes([marker])) for offset in MARKER_OFFSETS))
    block = bytearray(world[:512])
    for offset, text in edits:
        for i, byte in enumerate(text):
            if offset + i < len(block):
                block[offset + i] = byte
    return bytes(block)


def stamp(content, marker):
    if isinstance(content, Sparse):
        return content.with_bytes(1, bytes([marker]))
    content = content.ljust(2, b"\0")
    return content[:1] + bytes([marker]) + content[2:]


CASES = [
    Case("patch_stamps_only_matching_names", {"WORLD.VIS": WORLD, **MATCHING, **NOT_MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING)),
    Case("unpatch_clears_the_stamps", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": stamped_once(SCENERY),
                                       "ABC-QVN.BGL": stamped_once(SCENERY), **NOT_MATCHING},
         runs=("unpatch",), lines=BOTH_UNPATCHED, stamped=tuple(MATCHING)),
    Case("patch_then_unpatch_leaves_zero_markers", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": b"\x01\x7f\x02\x03",
                                                    "ABC-QVN.BGL": SCENERY},
         runs=("patch", "unpatch"), lines=BOTH_UNPATCHED, stamped=tuple(MATCHING)),
    Case("patch_twice_equals_once", {"WORLD.VIS": WORLD, **MATCHING},
         runs=("patch", "patch"), lines=BOTH_PATCHED, stamped=tuple(MATCHING)),
    # The command line: help, the version and an argument the program does not
    # know touch nothing; DOS programs ignore what they do not know.
    Case("dos_ignores_arguments_it_does_not_know", {"WORLD.VIS": WORLD, **MATCHING},
         args=("--help", "QVN.VIS"), lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=frozenset({"dos"})),
    *(Case(f"help_{name}_touches_nothing", {"WORLD.VIS": WORLD, **MATCHING}, args=(flag,), lines=None,
           mentions=("WORLD.VIS",), set_file=None, systems=systems)
      for name, flag, systems in (("long", "--help", NATIVE_WINDOWS), ("short", "-h", NATIVE_WINDOWS),
                                  ("slash", "/?", DOS_WINDOWS))),
    Case("help_after_a_tab_touches_nothing", {"WORLD.VIS": WORLD, **MATCHING}, args=("\t/?",), lines=None,
         mentions=("WORLD.VIS",), set_file=None, systems=frozenset({"dos"})),
    Case("version_touches_nothing", {"WORLD.VIS": WORLD, **MATCHING}, args=("--version",), lines=None,
         mentions=(f"patch (qvn) {VERSION}",), set_file=None, systems=NATIVE_WINDOWS),
    # The usage error is on standard error, as these systems' tools print it.
    *(Case(f"{what}_on_{system}", {"WORLD.VIS": WORLD, **MATCHING}, args=args, status=64,
           errors=(f"{name}: unknown argument {args[-1]} (see {name} --help)",), set_file=None,
           systems=frozenset({system}))
      for system, name in (("native", "qvn-patch"), ("windows", "patch"))
      for what, args in (("unknown_argument_touches_nothing", ("-n",)),
                         ("two_options_are_refused", ("--help", "--version")))),
    # A line feed in the argument goes out as the system's line end too.
    *(Case(f"unknown_argument_holding_a_line_feed_on_{system}", {"WORLD.VIS": WORLD, **MATCHING}, args=("a\nb",),
           status=64, errors=(f"{name}: unknown argument a", f"b (see {name} --help)"), set_file=None,
           systems=frozenset({system}))
      for system, name in (("native", "qvn-patch"), ("windows", "patch"))),
    Case("slash_help_is_an_unknown_argument_on_native", {"WORLD.VIS": WORLD, **MATCHING}, args=("/?",), status=64,
         errors=("qvn-patch: unknown argument /? (see qvn-patch --help)",), set_file=None,
         systems=NATIVE),
    Case("no_world_file_creates_and_touches_nothing", {"QVN.VIS": b"old set file", **MATCHING},
         status=1, lines=("World.VIS not found",), set_file=None),
    Case("no_world_file_in_empty_directory", {}, status=1, lines=("World.VIS not found",), set_file=None),
    Case("world_file_is_a_directory", {"WORLD.VIS": Directory(), **MATCHING},
         status=1, lines=("World.VIS not found",), set_file=None, systems=NATIVE_WINDOWS),
    # DOS refuses to open a directory as a file with "access denied", not "file not found".
    Case("world_file_is_a_directory_on_dos", {"WORLD.VIS": Directory(), **MATCHING},
         status=1, lines=("Unable to open WORLD.VIS",), set_file=None, systems=frozenset({"dos"})),
    # On DOS the open refuses the directory before any delete or create: DOSBox's
    # image driver would write a second QVN.VIS entry beside it (fsck shows it).
    Case("set_file_is_a_directory", {"WORLD.VIS": WORLD, "QVN.VIS": Directory(), **MATCHING},
         status=2, lines=("Unable to open QVN.VIS",), set_file=None),
    Case("empty_world_gives_empty_set_file", {"WORLD.VIS": b"", **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING)),
    Case("world_of_100_bytes", {"WORLD.VIS": WORLD[:100]}),
    Case("world_of_300_bytes_has_no_marker", {"WORLD.VIS": WORLD[:300]}),
    Case("world_of_329_bytes_has_both_markers", {"WORLD.VIS": WORLD[:329]}, runs=("unpatch",)),
    Case("world_beyond_512_bytes_is_not_copied", {"WORLD.VIS": pattern_bytes(5000, 5)}),
    Case("existing_set_file_is_replaced", {"WORLD.VIS": WORLD[:200], "QVN.VIS": pattern_bytes(1500, 1)}),
    Case("short_scenery_files_become_two_bytes", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": b"", "ABC-QVN2.BGL": b"Z"},
         lines=("Patching ABC-QVN1.BGL", "Patching ABC-QVN2.BGL"), stamped=("ABC-QVN1.BGL", "ABC-QVN2.BGL")),
    Case("directory_named_like_scenery_is_not_visited", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": Directory(),
                                                         "ABC-QVN.BGL": SCENERY},
         lines=("Patching ABC-QVN.BGL",), stamped=("ABC-QVN.BGL",)),

    # Sizes on both sides of a cluster: 512 bytes on a floppy, 4 KiB on a FAT16 hard disk.
    Case("scenery_files_around_the_cluster_size", {"WORLD.VIS": WORLD, **AROUND_CLUSTERS},
         lines=tuple(f"Patching {name}" for name in AROUND_CLUSTERS), stamped=tuple(AROUND_CLUSTERS)),
    # Switching back and forth leaves every file right and, on DOS, no cluster lost.
    Case("patch_ten_times_then_unpatch", {"WORLD.VIS": WORLD, "QVN.VIS": pattern_bytes(700, 2),
                                          "ABC-QVN1.BGL": pattern_bytes(512, 4), "ABC-QVN.BGL": pattern_bytes(4096, 6)},
         runs=("patch",) * 10 + ("unpatch",), lines=BOTH_UNPATCHED, stamped=tuple(MATCHING)),

    # Case and the host's own kinds of file (native rules).
    Case("lower_case_world_gives_lower_case_set_file", {"world.vis": WORLD, "abc-qvn1.bgl": SCENERY,
                                                        "Abc-Qvn2.Bgl": SCENERY, "abc-qvn3.bgl": SCENERY},
         lines=("Patching abc-qvn1.bgl", "Patching Abc-Qvn2.Bgl"), stamped=("abc-qvn1.bgl", "Abc-Qvn2.Bgl"),
         set_file="qvn.vis", systems=NATIVE_WINDOWS),
    Case("mixed_case_set_file_is_rewritten_not_twinned", {"World.Vis": WORLD, "Qvn.Vis": b"old"},
         set_file="Qvn.Vis", systems=NATIVE_WINDOWS),
    # A name that begins like the set file's, or that the set file's name begins, is another file.
    Case("name_that_begins_like_the_set_file_is_not_it", {"WORLD.VIS": WORLD, "Qvn.v": b"not the set file",
                                                          "QVN.VIS.BAK": b"not the set file either"},
         systems=NATIVE_WINDOWS),
    Case("lower_case_set_file_beside_upper_case_world_keeps_its_name", {"WORLD.VIS": WORLD, "qvn.vis": b"old"},
         set_file="qvn.vis", systems=NATIVE_WINDOWS),
    # On Windows the name is beyond the ANSI code page, whose closest fit is
    # the other file's name; natively its UTF-8 base is nine bytes long.
    Case("lookalike_of_a_scenery_name_is_not_that_file", {"WORLD.VIS": WORLD, "\u0100BC-QVN1.BGL": SCENERY,
                                                          "ABC-QVN1.BGL": SCENERY},
         lines=("Patching ABC-QVN1.BGL",), stamped=("ABC-QVN1.BGL",), systems=NATIVE_WINDOWS),
    Case("long_and_dotted_names_do_not_match", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL.BGL": SCENERY,
                                                "ABC-QVN1.BGLX": SCENERY, "XABC-QVN1.BGL": SCENERY},
         systems=NATIVE_WINDOWS),
    Case("world_file_through_a_link", {"WORLD.VIS": Link("../outside/WORLD.VIS")},
         outside={"WORLD.VIS": WORLD}, systems=NATIVE),
    Case("scenery_links_are_passed_over", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": Link("../outside/REAL.BGL"),
                                           "ABC-QVN2.BGL": Link("../outside/GONE.BGL"), "ABC-QVN.BGL": SCENERY},
         outside={"REAL.BGL": SCENERY}, lines=("Patching ABC-QVN.BGL",), stamped=("ABC-QVN.BGL",),
         systems=NATIVE),
    Case("set_file_link_is_refused", {"WORLD.VIS": WORLD, "QVN.VIS": Link("../outside/VICTIM"), **MATCHING},
         outside={"VICTIM": b"must stay"}, status=2, lines=("Unable to open QVN.VIS",), set_file=None,
         systems=NATIVE),
    Case("dangling_set_file_link_is_refused", {"WORLD.VIS": WORLD, "QVN.VIS": Link("../outside/NEW")},
         status=2, lines=("Unable to open QVN.VIS",), set_file=None, systems=NATIVE),
    Case("world_file_fifo_counts_as_not_found", {"WORLD.VIS": Fifo(), **MATCHING},
         status=1, lines=("World.VIS not found",), set_file=None, systems=NATIVE),
    Case("scenery_fifo_is_passed_over", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": Fifo(), "ABC-QVN.BGL": SCENERY},
         lines=("Patching ABC-QVN.BGL",), stamped=("ABC-QVN.BGL",), systems=NATIVE, opens_traced=True),
    Case("world_file_link_to_a_device_is_never_opened", {"world.vis": Link("/dev/null"), **MATCHING},
         status=1, lines=("World.VIS not found",), set_file=None, systems=NATIVE, opens_traced=True),
    Case("set_file_fifo_is_never_opened", {"WORLD.VIS": WORLD, "QVN.VIS": Fifo(), **MATCHING},
         status=2, lines=("Unable to open QVN.VIS",), set_file=None, systems=NATIVE, opens_traced=True),
    Case("set_file_directory_in_another_case_gets_no_twin", {"WORLD.VIS": WORLD, "qvn.vis": Directory(),
                                                             **MATCHING},
         status=2, lines=("Unable to open QVN.VIS",), set_file=None, systems=NATIVE, opens_traced=True),
    Case("world_file_under_its_exact_spelling_is_preferred", {"WORLD.VIS": pattern_bytes(400, 2),
                                                              "world.vis": WORLD, **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), set_file="qvn.vis", systems=NATIVE),
    Case("world_file_found_past_a_directory_of_its_name", {"world.vis": Directory(), "WORLD.VIS": WORLD,
                                                           **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=NATIVE, opens_traced=True),
    # The search ends at the ordinary file, whichever entries of the name the listing gives after it.
    Case("world_file_found_among_directories_of_its_name", {"world.VIS": Directory(), "World.Vis": WORLD,
                                                             "wORLD.vIS": Directory(), "woRLD.viS": Directory()},
         set_file="qvn.vis", systems=NATIVE),
    Case("entries_without_their_kind_are_told_apart", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": Directory(),
                                                       "ABC-QVN2.BGL": Fifo(), "ABC-QVN.BGL": SCENERY},
         lines=("Patching ABC-QVN.BGL",), stamped=("ABC-QVN.BGL",), systems=NATIVE,
         entry_types_unknown=True, opens_traced=True),
    Case("names_dos_cannot_hold_do_not_match", {"WORLD.VIS": WORLD, "ABC-QVN\n.BGL": SCENERY,
                                                "ABC-QVN\x7f.BGL": SCENERY, "A\tC-QVN.BGL": SCENERY,
                                                **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=NATIVE),
    Case("names_with_characters_dos_refuses_do_not_match", {"WORLD.VIS": WORLD, "A C-QVN1.BGL": SCENERY,
                                                            "A+C-QVN1.BGL": SCENERY, "A,C-QVN1.BGL": SCENERY,
                                                            "A;C-QVN1.BGL": SCENERY, "A=C-QVN1.BGL": SCENERY,
                                                            "A[C-QVN1.BGL": SCENERY, "A]C-QVN1.BGL": SCENERY,
                                                            **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=NATIVE_WINDOWS),

    # The world file and the set file are one file under two names.
    Case("set_file_hard_linked_to_the_world_file", {"WORLD.VIS": WORLD, "QVN.VIS": HardLink("WORLD.VIS"),
                                                    **MATCHING},
         status=2, lines=("Unable to open QVN.VIS",), set_file=None, systems=NATIVE_WINDOWS),
    Case("world_file_a_link_to_the_set_file", {"qvn.vis": WORLD, "WORLD.VIS": Link("qvn.vis"), **MATCHING},
         status=2, lines=("Unable to open QVN.VIS",), set_file=None, systems=NATIVE_WINDOWS),
    # A scenery name for the world file or the set file is passed over.
    Case("scenery_name_hard_linked_to_the_world_file", {"WORLD.VIS": WORLD, "XYZ-QVN1.BGL": HardLink("WORLD.VIS"),
                                                        **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=NATIVE_WINDOWS),
    Case("scenery_name_hard_linked_to_the_set_file", {"WORLD.VIS": WORLD, "QVN.VIS": b"old set file",
                                                      "XYZ-QVN1.BGL": HardLink("QVN.VIS"), **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=NATIVE_WINDOWS),

    # Output that goes away or waits, and the directory or the process limits.
    Case("closed_output_stops_no_step", {"WORLD.VIS": WORLD, **THOUSANDS},
         stamped=tuple(THOUSANDS), systems=NATIVE, stdout=Pipe.CLOSED),
    Case("full_non_blocking_output_is_waited_on", {"WORLD.VIS": WORLD, **SIX_THOUSAND},
         lines=tuple(f"Patching {name}" for name in SIX_THOUSAND), stamped=tuple(SIX_THOUSAND),
         systems=NATIVE, stdout=Pipe.NON_BLOCKING),
    Case("unlistable_directory_is_reported", {"WORLD.VIS": WORLD, **MATCHING},
         status=3, lines=("Unable to read the directory",), systems=NATIVE, unprivileged=True,
         unlistable=True),
    # Each read-only file the root user opens, finds read-only and passes
    # over gives its descriptor back: far more of them than the limit.
    Case("read_only_scenery_beyond_the_open_file_limit_for_root",
         {"WORLD.VIS": WORLD, "ABC-QVN.BGL": SCENERY,
          **{f"{i:03}-QVN1.BGL": Attributed(SCENERY, "r") for i in range(40)}},
         lines=("Patching ABC-QVN.BGL",), stamped=("ABC-QVN.BGL",), systems=NATIVE, needs_root=True,
         open_files=16),
    # Six: the standard streams, the world file, the locked directory and the
    # set file or the search; each scenery open is then one too many.
    # A listing ended early gives its descriptor back: the look at where
    # output goes leaves the run its seven.
    Case("output_look_leaves_every_descriptor_to_the_run", {"WORLD.VIS": WORLD, **MATCHING},
         stamped=tuple(MATCHING), systems=NATIVE, open_files=7, stdout=Redirected("WORLD.VIS", append=True)),
    Case("too_many_open_files_is_reported", {"WORLD.VIS": WORLD, **MATCHING},
         status=3, lines=tuple(f"Unable to open {name}" for name in MATCHING), systems=NATIVE,
         open_files=6),
    # Standard output that is a file the run writes gets nothing, so the file
    # ends as the run wrote it; the shell has emptied it for > already. Not
    # on DOS: there the shell's handle of a file it emptied writes its
    # directory entry back, empty, when it closes after the run (FreeDOS).
    Case("output_into_the_set_file_is_dropped", {"WORLD.VIS": WORLD, "QVN.VIS": b"", **MATCHING},
         stamped=tuple(MATCHING), systems=NATIVE, stdout=Redirected("QVN.VIS")),
    Case("output_appended_to_the_set_file_is_dropped", {"WORLD.VIS": WORLD, "QVN.VIS": b"old set file",
                                                        **MATCHING},
         stamped=tuple(MATCHING), systems=frozenset({"native", "dos"}), stdout=Redirected("QVN.VIS", append=True)),
    # On DOSBox's image driver the shell's handle would also write its copy of
    # the file's first sector back over the stamp when it closes.
    Case("output_appended_to_a_scenery_file_is_dropped", {"WORLD.VIS": WORLD, **MATCHING},
         stamped=tuple(MATCHING), systems=frozenset({"native", "dos"}), stdout=Redirected("ABC-QVN1.BGL", append=True)),
    Case("output_into_a_scenery_file_is_dropped", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": b"", "ABC-QVN.BGL": SCENERY},
         stamped=tuple(MATCHING), systems=NATIVE, stdout=Redirected("ABC-QVN1.BGL")),
    Case("output_appended_to_the_world_file_is_dropped", {"WORLD.VIS": WORLD, **MATCHING},
         stamped=tuple(MATCHING), systems=ALL, stdout=Redirected("WORLD.VIS", append=True)),
    # One folder under two drive letters: PATCH >> D:\WORLD.VIS run in C:.
    Case("output_appended_to_the_world_file_through_a_second_drive_is_dropped", {"WORLD.VIS": WORLD, **MATCHING},
         stamped=tuple(MATCHING), systems=frozenset({"dos"}),
         stdout=Redirected("WORLD.VIS", append=True, second_drive=True)),
    # A refused name is looked up through its link: output into the file it
    # gives, wherever that is, gets nothing either.
    *(Case(f"output_appended_through_a_{kind}_link_is_dropped",
           {"WORLD.VIS": WORLD, name: Link("../outside/LOG.TXT"), **MATCHING}, outside={"LOG.TXT": b"log\n"},
           status=status, lines=lines, set_file=set_file, stamped=stamped, systems=NATIVE,
           stdout=Redirected(name, append=True))
      for kind, name, status, lines, set_file, stamped in (
          ("passed_over_scenery", "ABC-QVN3.BGL", 0, (), "QVN.VIS", tuple(MATCHING)),
          ("set_file", "QVN.VIS", 2, (), None, ()))),
    # A scenery file the pass never opens (its eighth character is 3) gets no
    # output either: where output may go is settled before its first line.
    Case("output_appended_to_a_passed_over_scenery_file_is_dropped",
         {"WORLD.VIS": WORLD, "ABC-QVN3.BGL": SCENERY, **MATCHING},
         stamped=tuple(MATCHING), systems=ALL, stdout=Redirected("ABC-QVN3.BGL", append=True)),
    # The same on a FUSE file system, whose listing gives no file's own inode
    # number (fusefat takes no appending write: > here, which empties it).
    Case("output_into_a_passed_over_scenery_file_on_fat_is_dropped",
         {"WORLD.VIS": WORLD, "ABC-QVN3.BGL": b"", **MATCHING}, stamped=tuple(MATCHING),
         systems=NATIVE, needs_root=True, case_insensitive=True, stdout=Redirected("ABC-QVN3.BGL")),

    # A file system that ignores case: the set file takes the world file's case as stored.
    Case("case_insensitive_upper_case_world", {"WORLD.VIS": WORLD, **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=NATIVE, needs_root=True,
         case_insensitive=True),
    Case("case_insensitive_lower_case_world", {"world.vis": WORLD, "abc-qvn1.bgl": SCENERY},
         lines=("Patching abc-qvn1.bgl",), stamped=("abc-qvn1.bgl",), set_file="qvn.vis", systems=NATIVE,
         needs_root=True, case_insensitive=True),

    # Attributes and permissions.
    # A set file this run creates is written whatever mode the umask gives it.
    Case("new_set_file_without_write_bits_from_the_umask", {"WORLD.VIS": WORLD, **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=NATIVE, umask=0o222),
    # Read-only holds for every user and on every DOS, the DOSBoxes too (which
    # open and delete a read-only file all the same): once as an unprivileged
    # user, once as root.
    *(case for unprivileged, suffix, systems, needs_root in ((True, "", ALL, False),
                                                             (False, "_for_root", NATIVE, True))
      for case in (
          Case("read_only_set_file" + suffix, {"WORLD.VIS": WORLD, "QVN.VIS": Attributed(b"kept", "r"),
                                               **MATCHING},
               status=2, lines=("Unable to open QVN.VIS",), set_file=None, systems=systems,
               needs_root=needs_root, unprivileged=unprivileged),
          Case("read_only_scenery_is_passed_over" + suffix, {"WORLD.VIS": WORLD,
                                                             "ABC-QVN1.BGL": Attributed(SCENERY, "r"),
                                                             "ABC-QVN.BGL": SCENERY},
               lines=("Patching ABC-QVN.BGL",), stamped=("ABC-QVN.BGL",), systems=systems,
               needs_root=needs_root, unprivileged=unprivileged))),
    # A read-only world file is only read.
    Case("read_only_world_file_is_read", {"WORLD.VIS": Attributed(WORLD, "r"), **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), unprivileged=True),
    # Any write bit makes a file writable, the owner's or not.
    Case("scenery_writable_by_its_group_only_is_stamped_for_root", {"WORLD.VIS": WORLD, **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=NATIVE, needs_root=True,
         modes={"ABC-QVN1.BGL": 0o464}),
    # Windows does not replace a hidden or system file as a plain one.
    *(Case(f"{kind}_set_file_is_refused", {"WORLD.VIS": WORLD, "QVN.VIS": Attributed(b"kept", attribute), **MATCHING},
           status=2, lines=("Unable to open QVN.VIS",), set_file=None, systems=frozenset({"windows"}))
      for kind, attribute in (("hidden", "h"), ("system", "s"))),
    Case("hidden_and_system_files_are_not_visited", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": Attributed(SCENERY, "h"),
                                                     "ABC-QVN2.BGL": Attributed(SCENERY, "s"),
                                                     "ABC-QVN.BGL": SCENERY},
         lines=("Patching ABC-QVN.BGL",), stamped=("ABC-QVN.BGL",), systems=DOS_WINDOWS),
    Case("world_file_held_open_by_the_host", {"WORLD.VIS": WORLD, **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=frozenset({"windows"}), world_held_open=True),
    Case("archive_file_is_stamped", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": Attributed(SCENERY, "a")},
         lines=("Patching ABC-QVN1.BGL",), stamped=("ABC-QVN1.BGL",), systems=DOS_WINDOWS),

    # Only DOS shows these.
    # With long names on (DOSBox-X), DOS 7's find first matches the pattern
    # against long names too; the short names (AC-QVN~1.BGL, AB-QVN~1.BGL) do
    # not match, and those are what the programs judge.
    Case("long_names_do_not_match_on_dos", {"WORLD.VIS": WORLD, "a c-qvn1.bgl": SCENERY, "ab.-qvn2.bgl": SCENERY,
                                            **MATCHING},
         lines=BOTH_PATCHED, stamped=tuple(MATCHING), systems=frozenset({"dos"})),
    Case("volume_label_is_not_visited", {"WORLD.VIS": WORLD, "ABC-QVN1BGL": VolumeLabel(),
                                         "ABC-QVN.BGL": SCENERY},
         lines=("Patching ABC-QVN.BGL",), stamped=("ABC-QVN.BGL",), systems=frozenset({"dos"})),
    # DOS cannot tell a file by more than its name and drive: output into a
    # log beside the scenery is written.
    Case("output_into_a_log_file_beside_the_scenery", {"WORLD.VIS": WORLD, **MATCHING},
         stamped=tuple(MATCHING), after={"LOG.TXT": DOS_LOG}, systems=frozenset({"dos"}),
         stdout=Redirected("LOG.TXT")),

    # An entry swapped for another kind the moment the program opens it.
    # Nothing is written through a link, no FIFO blocks the run, and the
    # swapped entry is left as it was swapped.
    *(Case(f"world_file_swapped_for_a_{kind}_at_its_open", {"WORLD.VIS": WORLD, **MATCHING},
           status=1, lines=("World.VIS not found",), set_file=None, after={"WORLD.VIS": entry},
           systems=NATIVE, swapped_at_open=Swap("WORLD.VIS", entry))
      for kind, entry in (("fifo", Fifo()), ("directory", Directory()))),
    *(Case(f"set_file_swapped_for_a_{kind}_at_its_open", {"WORLD.VIS": WORLD, "QVN.VIS": b"old set file",
                                                          **MATCHING},
           outside={"VICTIM": b"must stay"}, status=2, lines=("Unable to open QVN.VIS",), set_file=None,
           after={"QVN.VIS": entry}, systems=NATIVE, swapped_at_open=Swap("QVN.VIS", entry))
      for kind, entry in (("symlink", Link("../outside/VICTIM")), ("fifo", Fifo()), ("directory", Directory()))),
    # A set file appearing between the look for one and its creation is not written.
    Case("new_set_file_swapped_for_a_hardlink_at_its_open", {"WORLD.VIS": WORLD, **MATCHING},
         outside={"VICTIM": b"must stay"}, status=2, lines=("Unable to open QVN.VIS",), set_file=None,
         after={"QVN.VIS": b"must stay"}, systems=NATIVE,
         swapped_at_open=Swap("QVN.VIS", HardLink("../outside/VICTIM"))),
    *(Case(f"scenery_file_swapped_for_a_{kind}_at_its_open", {"WORLD.VIS": WORLD, **MATCHING},
           outside={"REAL.BGL": SCENERY}, lines=("Patching ABC-QVN.BGL",), stamped=("ABC-QVN.BGL",),
           after={"ABC-QVN1.BGL": entry}, systems=NATIVE, swapped_at_open=Swap("ABC-QVN1.BGL", entry))
      for kind, entry in (("symlink", Link("../outside/REAL.BGL")), ("fifo", Fifo()), ("directory", Directory()))),

    # Files too large for 32-bit offsets, sparse (a file system that cannot
    # hold them, such as FAT, skips the case): every one is read or stamped.
    Case("files_past_4_gib", {"WORLD.VIS": sparse(5 * GIB, WORLD, WORLD), **LARGE_SCENERY},
         lines=tuple(f"Patching {name}" for name in LARGE_SCENERY), stamped=tuple(LARGE_SCENERY),
         systems=NATIVE_WINDOWS),

    # A full disk: the set file and an empty scenery file cannot grow.
    Case("full_disk_is_reported", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": SCENERY, "ABC-QVN2.BGL": b""},
         status=3, lines=("Unable to write QVN.VIS", "Patching ABC-QVN1.BGL", "Patching ABC-QVN2.BGL",
                          "Unable to write ABC-QVN2.BGL"),
         stamped=("ABC-QVN1.BGL",), after={"QVN.VIS": b"", "ABC-QVN2.BGL": b""},
         systems=NATIVE, needs_root=True, full_disk=True),
    # A full DOS disk: no write that needs a cluster is made, since DOSBox
    # 0.74 would put it over the root directory and report it written. A
    # file of a byte or more holds a cluster its stamp fits in.
    *(Case(f"full_disk_{name}", {"WORLD.VIS": WORLD, **entries, "ABC-QVN1.BGL": SCENERY}, status=3,
           lines=("Unable to write QVN.VIS", "Patching ABC-QVN1.BGL"), stamped=("ABC-QVN1.BGL",),
           after={"QVN.VIS": b""}, systems=frozenset({"dos"}), full_disk=True)
      for name, entries in (("without_set_file", {}), ("with_empty_set_file", {"QVN.VIS": b""}))),
    # An empty world file gives an empty set file, which needs no cluster.
    Case("full_disk_with_empty_world_file", {"WORLD.VIS": b"", "ABC-QVN1.BGL": SCENERY},
         lines=("Patching ABC-QVN1.BGL",), stamped=("ABC-QVN1.BGL",), systems=frozenset({"dos"}), full_disk=True),
    # Output into a scenery file on a full disk: dropped too, so it takes no cluster.
    Case("full_disk_output_appended_to_a_scenery_file", {"WORLD.VIS": WORLD, "ABC-QVN1.BGL": SCENERY}, status=3,
         stamped=("ABC-QVN1.BGL",), after={"QVN.VIS": b""}, systems=frozenset({"dos"}),
         full_disk=True, stdout=Redirected("ABC-QVN1.BGL", append=True)),
    # The old set file's one cluster goes to the new; the empty scenery file then finds none.
    Case("full_disk_with_empty_scenery_file", {"WORLD.VIS": WORLD, "QVN.VIS": pattern_bytes(300, 2),
                                               "AAA-QVN0.BGL": b"", "ABC-QVN4.BGL": b"Z", "ABC-QVN1.BGL": SCENERY},
         status=3, lines=("Patching AAA-QVN0.BGL", "Unable to write AAA-QVN0.BGL", "Patching ABC-QVN4.BGL",
                          "Patching ABC-QVN1.BGL"),
         stamped=("ABC-QVN4.BGL", "ABC-QVN1.BGL"), after={"AAA-QVN0.BGL": b""}, systems=frozenset({"dos"}),
         full_disk=True),
    # The set's states as the check finds them, each run after its check.
    *(Case(f"check_of_a_set_{name}", {"WORLD.VIS": WORLD, **entries}, runs=(program,), lines=lines,
           stamped=stamped, check_lines=(*check_lines, closing), systems=systems)
      for name, entries, program, lines, stamped, check_lines, closing, systems in (
          ("on", {"QVN.VIS": set_file_bytes(WORLD, 0xAA), "ABC-QVN1.BGL": stamped_once(SCENERY)}, "patch",
           ("Patching ABC-QVN1.BGL",), ("ABC-QVN1.BGL",), ("ABC-QVN1.BGL is patched",), "The set is on", ALL),
          ("off", {"QVN.VIS": set_file_bytes(WORLD, 0), "ABC-QVN1.BGL": stamp(SCENERY, 0)}, "unpatch",
           ("Unpatching ABC-QVN1.BGL",), ("ABC-QVN1.BGL",), ("ABC-QVN1.BGL is unpatched",), "The set is off", ALL),
          ("never_switched", {"ABC-QVN1.BGL": SCENERY}, "patch", ("Patching ABC-QVN1.BGL",), ("ABC-QVN1.BGL",),
           ("Would write QVN.VIS: there is none", f"Would patch ABC-QVN1.BGL: offset 1 holds {SCENERY[1]}"),
           "The set is not on: 0 of 1 scenery files patched", ALL),
          ("half_switched", {"QVN.VIS": set_file_bytes(WORLD, 0xAA), "ABC-QVN1.BGL": stamped_once(SCENERY),
                             "ABC-QVN2.BGL": SCENERY},
           "patch", ("Patching ABC-QVN1.BGL", "Patching ABC-QVN2.BGL"), ("ABC-QVN1.BGL", "ABC-QVN2.BGL"),
           ("ABC-QVN1.BGL is patched", f"Would patch ABC-QVN2.BGL: offset 1 holds {SCENERY[1]}"),
           "The set is not on: 1 of 2 scenery files patched", ALL),
          ("with_a_stale_set_file", {"QVN.VIS": set_file_bytes(pattern_bytes(600, 5), 0xAA),
                                     "ABC-QVN1.BGL": stamped_once(SCENERY)},
           "patch", ("Patching ABC-QVN1.BGL",), ("ABC-QVN1.BGL",),
           ("Would write QVN.VIS: it differs at offset 0", "ABC-QVN1.BGL is patched"),
           "The set is not on: 1 of 1 scenery files patched", ALL),
          ("with_a_short_set_file", {"QVN.VIS": set_file_bytes(WORLD, 0xAA)[:300]}, "patch", (), (),
           ("Would write QVN.VIS: it differs at offset 300",), "The set is not on: 0 of 0 scenery files patched",
           ALL),
          ("with_other_bytes_and_short_files", {"QVN.VIS": set_file_bytes(WORLD, 0xAA),
                                                "ABC-QVN1.BGL": b"\x01\x7f\x02", "ABC-QVN2.BGL": b"Z",
                                                "ABC-QVN4.BGL": b""},
           "patch", ("Patching ABC-QVN1.BGL", "Patching ABC-QVN2.BGL", "Patching ABC-QVN4.BGL"),
           ("ABC-QVN1.BGL", "ABC-QVN2.BGL", "ABC-QVN4.BGL"),
           ("Would patch ABC-QVN1.BGL: offset 1 holds 127", "Would patch ABC-QVN2.BGL: it ends before offset 1",
            "Would patch ABC-QVN4.BGL: it ends before offset 1"),
           "The set is not on: 0 of 3 scenery files patched", ALL),
          ("with_read_only_and_3_files", {"QVN.VIS": set_file_bytes(WORLD, 0xAA),
                                          "ABC-QVN1.BGL": Attributed(SCENERY, "r"), "ABC-QVN3.BGL": SCENERY},
           "patch", (), (), ("ABC-QVN1.BGL: passed over (not writable)",
                             "ABC-QVN3.BGL: passed over (eighth character 3)"),
           "The set is on", ALL))),
    Case("too_little_memory_is_said", {"WORLD.VIS": WORLD, **MATCHING}, status=8, lines=("Not enough memory",),
         set_file=None, systems=frozenset({"dos"}), short_of_memory=True),
]


def cases_for(system):
    return [case for case in CASES if system in case.systems]


def content_of(entry):
    return entry.content if isinstance(entry, Attributed) else entry


def world_content(case):
    """What the run reads as the world file: its exact spelling first, then
    upper case, then any other."""
    spellings = sorted(case.entries, key=lambda name: (name != "world.vis", name != "WORLD.VIS"))
    for name in spellings:
        entry = case.entries[name]
        if name.upper() == "WORLD.VIS" and not isinstance(entry, Directory):
            if isinstance(entry, Link):
                outside = entry.target.startswith("../outside/")
                return (case.outside if outside else case.entries).get(entry.target.rsplit("/", 1)[-1])
            return entry.first_block() if isinstance(entry, Sparse) else content_of(entry)
    return None


def expected_entries(case):
    """The directory after the last run: {name: bytes or entry}; a hard link
    holds what its target holds at the end."""
    entries = dict(case.entries)
    for program in case.runs:
        marker = MARKERS[program]
        if case.set_file:
            entries[case.set_file] = set_file_bytes(world_content(case), marker)
        for name in case.stamped:
            entries[name] = stamp(content_of(entries[name]), marker)
    entries.update(case.after)
    return {name: entries[entry.target] if isinstance(entry, HardLink) else entry for name, entry in entries.items()}


CHECK_STATUS = 10  # the check found something a run would change
CHECK_ARGS = {"native": ("--check",), "windows": ("/C",), "dos": ("/C",)}


def checked(case):
    """Whether the case has a check column: a plain run of the directory as
    it is, which either changes files or stops with the run's own status 1
    or 2. Cases about the command line, where output goes, a full disk, a
    race or a limit test the run itself."""
    return (not case.args and case.stdout is None and case.swapped_at_open is None and not case.full_disk
            and not case.short_of_memory and case.open_files is None and not case.unlistable
            and not case.world_held_open and case.status in (0, 1, 2)
            # A set file made under a umask without write bits is read-only to the next run, and its check.
            and case.umask is None)


def check_before(case):
    """What a check before the first run gives: its status, and the names of
    the files it says that run would change (QVN.VIS for the set file)."""
    if case.status != 0:
        return case.status, set()
    marker = MARKERS[case.runs[0]]
    changed = set()
    old_set = next((entry for name, entry in case.entries.items() if name == case.set_file), None)
    if old_set is None or content_of(old_set) != set_file_bytes(world_content(case), marker):
        changed.add("QVN.VIS")
    for name in case.stamped:
        content = content_of(case.entries[name])
        if stamp(content, marker) != content:
            changed.add(name)
    return (CHECK_STATUS if changed else 0), changed


def would_change(lines):
    """The files a check's lines say the run would change."""
    return {line.split(" ", 2)[2].split(": ", 1)[0] for line in lines if line.startswith("Would ")}


def judge_check(case, when, wanted_status, wanted, found):
    """Mismatches between a check's status and lines and what was wanted of it."""
    problems = []
    named = would_change(found["lines"])
    if found["status"] != wanted_status:
        problems.append(f"check {when}: status {found['status']}, wanted {wanted_status}")
    if named != wanted:
        problems.append(f"check {when}: named {sorted(named)}, wanted {sorted(wanted)}: {found['lines']}")
    closing = [line for line in found["lines"] if line.startswith("The set is ")]
    if wanted_status in (0, CHECK_STATUS) and len(closing) != 1:
        problems.append(f"check {when}: no one closing line: {found['lines']}")
    if when == "before the run" and case.check_lines is not None and sorted(found["lines"]) != sorted(case.check_lines):
        problems.append(f"check {when}: printed {found['lines']}, wanted {list(case.check_lines)}")
    if wanted_status not in (0, CHECK_STATUS) and sorted(found["lines"]) != sorted(case.lines):
        problems.append(f"check {when}: printed {found['lines']}, wanted the run's {list(case.lines)}")
    return problems


def plain(entry):
    """What a runner reports for an entry: bytes for every ordinary file."""
    return content_of(entry) if isinstance(entry, (bytes, Attributed)) else entry


def judge(case, found, case_insensitive=False):
    """Mismatches between a run and the case; found holds status, lines,
    entries ({name: bytes, Directory(), Link(...) ...}) and outside."""
    problems = []
    if found["status"] != case.status:
        problems.append(f"status {found['status']}, wanted {case.status}")
    lines = found["lines"]
    if case.lines is not None and sorted(lines) != sorted(case.lines):
        problems.append(f"printed {lines}, wanted (in any file order) {list(case.lines)}")
    for text in case.mentions:
        if text not in "\n".join(lines):
            problems.append(f"printed {lines}, which does not hold {text!r}")
    errors = found.get("errors", [])
    if sorted(errors) != sorted(case.errors):
        problems.append(f"printed {errors} on standard error, wanted {list(case.errors)}")
    for i, line in enumerate(lines):
        if line.startswith("Unable to write ") and line != "Unable to write QVN.VIS":
            name = line[len("Unable to write "):]
            if i == 0 or not lines[i - 1].endswith("ing " + name):
                problems.append(f"{line!r} does not follow its progress line")
    fold = (lambda name: name.upper()) if case_insensitive else (lambda name: name)
    wanted = {fold(name): plain(entry) for name, entry in expected_entries(case).items()}
    got = {fold(name): entry for name, entry in found["entries"].items()}
    for name in sorted(set(wanted) | set(got)):
        if name not in got:
            problems.append(f"{name} is missing")
        elif name not in wanted:
            problems.append(f"{name} appeared")
        elif got[name] != wanted[name]:
            problems.append(f"{name} holds {describe(got[name])}, wanted {describe(wanted[name])}")
    if found.get("outside", case.outside) != case.outside:
        problems.append(f"files beside the directory changed: {found['outside']}")
    return problems


def describe(entry):
    if isinstance(entry, Sparse):
        return f"{entry.size} bytes, data at {[(at, describe(block)) for at, block in entry.blocks]}"
    if isinstance(entry, bytes):
        return f"{len(entry)} bytes {entry[:16].hex()}..." if len(entry) > 16 else f"{entry.hex() or 'nothing'}"
    return repr(entry)


def report(name, problems):
    """Prints the case's verdict; returns the process status of its test."""
    print(("FAIL " if problems else "ok   ") + name)
    for problem in problems:
        print("       " + problem)
    return 1 if problems else 0


def skipped(why):
    """A runner's result for a case this machine cannot set up."""
    return {"skipped": why}


def save_results(path, results):
    """Writes each case's problems, or skipped(why), for its own test to
    report (see --result), one line a case on the screen."""
    for name, problems in results:
        print(("SKIP " if isinstance(problems, dict) else "FAIL " if problems else "ok   ") + name)
    with open(path, "w") as f:
        json.dump(dict(results), f, indent=1)
    return 0


def report_saved(path, name):
    try:
        with open(path) as f:
            results = json.load(f)
    except (OSError, ValueError) as error:
        return report(name, [f"no results from the run: {error}"])
    if name not in results:
        return report(name, ["the run gave this case no result"])
    if isinstance(results[name], dict):
        print(f"SKIPPED: {results[name]['skipped']}")
        return SKIPPED
    return report(name, results[name])


if __name__ == "__main__":
    # table.py --list SYSTEM: the names of SYSTEM's cases, one a line, for the
    # build to make a test of each. table.py --result RESULTS NAME: reports
    # the case from what one run of the whole table saved.
    if sys.argv[1:2] == ["--list"] and len(sys.argv) == 3:
        print("\n".join(case.name for case in cases_for(sys.argv[2])))
    elif sys.argv[1:2] == ["--result"] and len(sys.argv) == 4:
        sys.exit(report_saved(sys.argv[2], sys.argv[3]))
    else:
        sys.exit("usage: table.py --list SYSTEM | --result RESULTS NAME")
