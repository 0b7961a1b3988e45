// The int 21h call itself, which only the DOS build compiles.
#include "platform/dos-call.h"

bool dos_call(dos_registers& registers) {
    bool carry;
    asm volatile("clc\n\tint $0x21"
                 : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx), "=@ccc"(carry)
                 :
                 : "memory", "cc");
    return carry;
}
