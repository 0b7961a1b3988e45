"""Checks that a DOS program's processor check and its refusal run on an 8086.

usage: startup_8086_check.py OBJDUMP PROGRAM.COM PROGRAM.ELF

DOSBox emulates nothing older than a 386, so the path an 8086 or a 286 takes
is shown on the image instead: every instruction from the entry to the
check's last branch, and the whole refusal, decoded from the .COM (the labels
come from the .ELF), must be one the 8086 has, and every branch among them
must stay among them or go on to cpu_checked. The refusal prints the message
below.

The start-up is then run, from the image, on a small model of each
processor's FLAGS (an 8086 sets bits 12-15 whatever is popped, a 286 in real
mode clears them, a 386 keeps 12-14 and clears 15) and of the memory DOS gives
(the first segment past it, at PSP offset 2): an 8086 and a 286 print the
refusal and end with status 4; a 386 given exactly 64 KiB goes on to the
stack setup, one given a paragraph less prints "Not enough memory" and ends
with status 8. The Ctrl-C handler must be the one byte of iret (CFh), which
returns to DOS whatever the processor.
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


SHORT_OF_MEMORY = b"Not enough memory\r\n$"
FLAGS_READ = {"8086": lambda flags: flags | 0xF000, "286": lambda flags: flags & 0x0FFF,
              "386": lambda flags: flags & 0x7FFF}
CODE_SEGMENT = 0x1000
WORD_REGISTERS = ("ax", "cx", "dx", "bx", "sp", "bp", "si", "di")
BYTE_REGISTERS = ("al", "cl", "dl", "bl", "ah", "ch", "dh", "bh")


class Unmodelled(Exception):
    """An instruction the model of the start-up does not take."""


def run_startup(image, processor, paragraphs):
    """Runs the image from its entry on the processor, with paragraphs of
    memory from the PSP on: ("refused", printed text, status) or ("went on",
    printed text, None) at the first 386 instruction (an operand-size prefix)."""
    words = dict.fromkeys(WORD_REGISTERS, 0)
    words["sp"] = 0xFFFE
    segments = {"es": CODE_SEGMENT, "cs": CODE_SEGMENT, "ss": CODE_SEGMENT, "ds": CODE_SEGMENT}
    flags, stack, printed = 0x0002, [], b""
    zero = sign = carry = False

    def byte(name):
        index = BYTE_REGISTERS.index(name)
        return words[WORD_REGISTERS[index % 4]] >> (8 * (index // 4)) & 0xFF

    def set_byte(name, value):
        index = BYTE_REGISTERS.index(name)
        shift, word = 8 * (index // 4), WORD_REGISTERS[index % 4]
        words[word] = words[word] & ~(0xFF << shift) | (value & 0xFF) << shift

    def word_at(offset):
        return image[offset - COM_ORIGIN] | image[offset - COM_ORIGIN + 1] << 8

    ip = COM_ORIGIN
    for _ in range(200):
        op = image[ip - COM_ORIGIN]
        nxt = image[ip - COM_ORIGIN + 1]
        if op == 0x66:
            return "went on", printed, None
        if op == 0x9C:
            stack.append(FLAGS_READ[processor](flags) | zero << 6 | sign << 7 | carry)
            ip += 1
        elif op == 0x9D:
            flags = FLAGS_READ[processor](stack.pop())
            zero, sign, carry = bool(flags & 0x40), bool(flags & 0x80), bool(flags & 1)
            ip += 1
        elif 0x50 <= op <= 0x57:
            stack.append(words[WORD_REGISTERS[op - 0x50]])
            ip += 1
        elif 0x58 <= op <= 0x5F:
            words[WORD_REGISTERS[op - 0x58]] = stack.pop()
            ip += 1
        elif 0xB0 <= op <= 0xB7:
            set_byte(BYTE_REGISTERS[op - 0xB0], nxt)
            ip += 2
        elif 0xB8 <= op <= 0xBF:
            words[WORD_REGISTERS[op - 0xB8]] = word_at(ip + 1)
            ip += 3
        elif op == 0x80 and nxt >> 6 == 3 and (nxt >> 3 & 7) == 4:  # and r8, imm8
            name = BYTE_REGISTERS[nxt & 7]
            result = byte(name) & image[ip - COM_ORIGIN + 2]
            set_byte(name, result)
            zero, sign, carry = result == 0, bool(result & 0x80), False
            ip += 3
        elif op == 0x88 and nxt >> 6 == 3:  # mov r8, r8
            set_byte(BYTE_REGISTERS[nxt & 7], byte(BYTE_REGISTERS[nxt >> 3 & 7]))
            ip += 2
        elif op == 0x8C and nxt >> 6 == 3:  # mov r16, sreg
            words[WORD_REGISTERS[nxt & 7]] = segments[("es", "cs", "ss", "ds")[nxt >> 3 & 3]]
            ip += 2
        elif op in (0x29, 0x2B) and nxt >> 6 == 3:  # sub
            target, source = WORD_REGISTERS[nxt & 7], WORD_REGISTERS[nxt >> 3 & 7]
            if op == 0x2B:
                target, source = source, target
            result = words[target] - words[source]
            carry = result < 0
            words[target] = result & 0xFFFF
            zero, sign = words[target] == 0, bool(words[target] & 0x8000)
            ip += 2
        elif op == 0x3D:  # cmp ax, imm16
            result = words["ax"] - word_at(ip + 1)
            carry, zero, sign = result < 0, result & 0xFFFF == 0, bool(result & 0x8000)
            ip += 3
        elif op == 0xA1 and word_at(ip + 1) == 2:  # mov ax, [2]: the PSP's first segment past the program's memory
            words["ax"] = CODE_SEGMENT + paragraphs
            ip += 3
        elif op == 0xFC:
            ip += 1
        elif op in (0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0xEB):
            taken = {0x72: carry, 0x73: not carry, 0x74: zero, 0x75: not zero, 0x76: carry or zero,
                     0x77: not carry and not zero, 0x78: sign, 0x79: not sign, 0xEB: True}[op]
            ip += 2 + ((nxt ^ 0x80) - 0x80 if taken else 0)
        elif op == 0xCD and nxt == 0x21:
            function = byte("ah")
            if function == 0x09:
                end = image.index(b"$", words["dx"] - COM_ORIGIN)
                printed += image[words["dx"] - COM_ORIGIN:end + 1]
            elif function == 0x4C:
                return "refused", printed, byte("al")
            else:
                raise Unmodelled(f"int 21h function {function:02X}h")
            ip += 2
        else:
            raise Unmodelled(f"{image[ip - COM_ORIGIN:ip - COM_ORIGIN + 3].hex(' ')} at {ip:#x}")
    raise Unmodelled("no end within 200 instructions")


# (processor, paragraphs of memory DOS gives): what the start-up must do.
STARTUP_RUNS = {
    ("8086", 0x2000): ("refused", MESSAGE, 4),
    ("286", 0x2000): ("refused", MESSAGE, 4),
    ("386", 0x1000): ("went on", b"", None),
    ("386", 0x0FFF): ("refused", SHORT_OF_MEMORY, 8),
}


def startup_run_problems(image):
    problems = []
    for (processor, paragraphs), wanted in STARTUP_RUNS.items():
        try:
            found = run_startup(image, processor, paragraphs)
        except Unmodelled as why:
            problems.append(f"on a {processor} the start-up takes an instruction the model lacks: {why}")
            continue
        if found != wanted:
            problems.append(f"on a {processor} with {paragraphs * 16} bytes: {found}, not {wanted}")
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
    problems += startup_run_problems(image)
    handler = image[at["ignore_ctrl_c"] - COM_ORIGIN:at["ignore_ctrl_c"] - COM_ORIGIN + 1]
    if handler != b"\xcf":
        problems.append(f"the Ctrl-C handler begins {handler.hex()}, not with iret (cf)")
    for problem in problems:
        print(problem)
    print(f"{com}: {'ok' if not problems else 'FAILED'}: 8086 code at "
          + ", ".join(f"{start:#x}-{stop:#x}" for start, stop in ranges))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
