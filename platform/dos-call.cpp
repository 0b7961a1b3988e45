// The int 21h call itself, which only the DOS build compiles.
#include "platform/dos-call.h"

void dos_call(dos_registers& registers) {
    asm volatile("clc\n\tint $0x21"
                 : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx),
                   "=@ccc"(registers.carry)
                 :
                 : "memory", "cc");
}
