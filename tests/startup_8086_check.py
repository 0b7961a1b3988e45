"""Checks that a DOS program's processor check and its refusal run on an 8086.

usage: startup_8086_check.py OBJDUMP PROGRAM.COM PROGRAM.ELF

DOSBox emulates nothing older than a 386, so the path an 8086 or a 286 takes
is shown on the image instead: every instruction from the entry to the
check's last branch, and the whole refusal, decoded from the .COM (the labels
come from the .ELF), must be one the 8086 has, and every branch among them
must stay among them or go on to cpu_checked. The refusal prints the message
below.
"""
import re
import subprocess
import sys

COM_ORIGIN = 0x100
MESSAGE = b"Needs a 386 or later\r\n$"
PREFIXES_8086 = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}  # segment, lock, repeat
# Opcodes the 186, 286 and 386 added: pusha, popa, bound, arpl, the fs, gs,
# operand- and address-size prefixes, push and imul with an immediate, ins and
# outs; shifts by an immediate; enter and leave; every two-byte opcode.
LATER_OPCODES = set(range(0x60, 0x70)) | {0xC0, 0xC1, 0xC8, 0xC9, 0x0F}
SEGMENT_MOVES = {0x8C, 0x8E}  # with fs or gs (reg field 4 or 5) a 386 instruction
BRANCH = re.compile(r"^(j\w+|loop\w*|call|jcxz)\s+0x([0-9a-f]+)$")


def symbols(elf):
    table = {}
    for line in subprocess.run(["nm", elf], capture_output=True, text=True, check=True).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3:  # defined: address, kind, name
            table[fields[2]] = int(fields[0], 16)
    return table


def instructions(objdump, com, start, stop):
    """(address, bytes, text) of each instruction in [start, stop), as objdump decodes it for the 8086."""
    listing = subprocess.run(
        [objdump, "-D", "-b", "binary", "-m", "i8086", f"--adjust-vma={COM_ORIGIN:#x}",
         f"--start-address={start:#x}", f"--stop-address={stop:#x}", com],
        capture_output=True, text=True, check=True).stdout
    found = []
    for line in listing.splitlines():
        parts = line.split("\t")
        if len(parts) < 2 or not parts[0].strip().endswith(":"):
            continue
        address = int(parts[0].strip()[:-1], 16)
        code = bytes.fromhex(parts[1].strip())
        text = parts[2].strip() if len(parts) > 2 else ""
        if not text and found:  # objdump continues a long instruction on the next line
            found[-1] = (found[-1][0], found[-1][1] + code, found[-1][2])
        else:
            found.append((address, code, text))
    return found


def later_than_8086(code):
    """Why code is not an 8086 instruction, or None."""
    i = 0
    while i < len(code) and code[i] in PREFIXES_8086:
        i += 1
    if i == len(code):
        return "only prefixes"
    opcode = code[i]
    if opcode in LATER_OPCODES:
        return f"opcode {opcode:02X}h"
    if opcode in SEGMENT_MOVES and i + 1 < len(code) and (code[i + 1] >> 3 & 7) >= 4:
        return "fs or gs"
    return None


def problems_in(objdump, com, ranges, way_on):
    problems = []
    for start, stop in ranges:
        decoded = instructions(objdump, com, start, stop)
        if not decoded:
            problems.append(f"no code at {start:#x}")
        for address, code, text in decoded:
            why = later_than_8086(code)
            if why:
                problems.append(f"{address:#x}: {code.hex(' ')} ({text}): {why}")
            branch = BRANCH.match(text)
            target = int(branch.group(2), 16) if branch else None
            if branch and target != way_on and not any(begin <= target < end for begin, end in ranges):
                problems.append(f"{address:#x}: {text} leaves the 8086 code")
    return problems


def main(objdump, com, elf):
    at = symbols(elf)
    ranges = [(at["_start"], at["before_386"]), (at["before_386"], at["needs_386"])]
    problems = problems_in(objdump, com, ranges, at["cpu_checked"])
    image = open(com, "rb").read()
    message_at = at["needs_386"] - COM_ORIGIN
    if image[message_at:message_at + len(MESSAGE)] != MESSAGE:
        problems.append(f"the refusal's text is {image[message_at:message_at + len(MESSAGE)]!r}")
    # The decoding itself must see a 386 instruction where there is one: the
    # stack setup after the check.
    after = problems_in(objdump, com, [(at["cpu_checked"], at["startup_end"])], at["startup_end"])
    if not any("opcode 66h" in p for p in after):
        problems.append("the check found no 386 instruction in the startup after the processor check")
    for problem in problems:
        print(problem)
    print(f"{com}: {'ok' if not problems else 'FAILED'}: 8086 code at "
          + ", ".join(f"{start:#x}-{stop:#x}" for start, stop in ranges))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
