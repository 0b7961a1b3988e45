// What a DOS .COM program needs before and beside the compiled code: the
// startup, and the memory routines that the compiler may call on its own.
#include <stddef.h>

// DOS loads a .COM at offset 100h of one segment, with every segment register
// on it, and may leave the direction flag set. The processor check comes
// first and, with the refusal, uses only 8086 instructions: on an 8086 or
// 80186 bits 12-15 of FLAGS cannot be cleared, on a 286 in real mode they
// cannot be set. The startup ends by falling into main, which dos-com.ld
// places next and which never returns. It hands main no arguments, and none
// are read: take_arguments takes none on DOS.
asm(R"(
    .set status_before_386, 4       # exit status: the processor is older than a 386
    .set status_short_of_memory, 8  # exit status: DOS's "insufficient memory"
    .section .startup, "ax"
    .globl _start
_start:
    pushfw                  # DOS's flags, put back after the test
    movw $0x7000, %ax       # bits 12-14 set, bit 15 clear
    pushw %ax
    popfw
    pushfw
    popw %ax
    popfw
    andb $0xF0, %ah         # FLAGS bits 12-15 as they stuck
    jz before_386           # none set: a 286
    jns cpu_checked         # bit 15 clear: a 386 or later; set: an 8086 or 80186
before_386:
    movw $needs_386, %dx
    movb $status_before_386, %bl
refuse:                     # dx: the text, ended by '$'; bl: the exit status
    movb $0x09, %ah         # print the text up to '$'
    int $0x21
    movb $0x4C, %ah
    movb %bl, %al
    int $0x21
needs_386:
    .ascii "Needs a 386 or later\r\n$"
short_of_memory:
    .ascii "Not enough memory\r\n$"
cpu_checked:
    cld
    movw 2, %ax             # PSP: the first segment past the memory DOS gave
    movw %cs, %bx
    subw %bx, %ax
    cmpw $0x1000, %ax       # a full 64 KiB segment of 16-byte paragraphs
    movw $short_of_memory, %dx
    movb $status_short_of_memory, %bl
    jb refuse
    movl $0xFFFC, %esp      # gcc addresses locals through all of esp
)");

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
    char* t = static_cast<char*>(to);
    const char* f = static_cast<const char*>(from);
    while (count-- > 0) *t++ = *f++;
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    char* t = static_cast<char*>(to);
    const char* f = static_cast<const char*>(from);
    if (t <= f) return memcpy(to, from, count);
    while (count-- > 0) t[count] = f[count];
    return to;
}

void* memset(void* to, int value, size_t count) {
    char* t = static_cast<char*>(to);
    while (count-- > 0) *t++ = static_cast<char>(value);
    return to;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; count > 0; --count, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}
}
