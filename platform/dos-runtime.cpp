// What a DOS .COM program needs before and beside the compiled code: the
// startup, and the memory routines that the compiler may call on its own.
#include <stddef.h>

// DOS loads a .COM at offset 100h of one segment, with every segment register
// on it, and may leave the direction flag set and memory unzeroed.
asm(R"(
    .section .startup, "ax"
    .globl _start
_start:
    cld
    movw 2, %ax             # PSP: the first segment past the memory DOS gave
    movw %cs, %bx
    subw %bx, %ax
    cmpw $0x1000, %ax       # a full 64 KiB segment of 16-byte paragraphs
    jb short_of_memory
    movl $0xFFFC, %esp      # gcc addresses locals through all of esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorw %ax, %ax
    rep stosb
    calll main              # -m16 code calls and returns with 32-bit addresses
    movb $0x4C, %ah         # main never returns; end through DOS if it did
    int $0x21
short_of_memory:
    movw $0x4C08, %ax       # exit status 8, DOS's "insufficient memory"
    int $0x21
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
