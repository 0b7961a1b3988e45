// The int 21h call itself and the Ctrl-C handler, which only the DOS build
// compiles.
#include "platform/dos-call.h"

bool dos_call(dos_registers& registers) {
    bool carry;
    asm volatile("clc\n\tint $0x21"
                 : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx), "=@ccc"(carry)
                 :
                 : "memory", "cc");
    return carry;
}

asm(R"(
    .section .text.ignore_ctrl_c, "ax"
    .globl ignore_ctrl_c
ignore_ctrl_c:
    iretw
)");
