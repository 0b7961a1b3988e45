#pragma once
// The one int 21h call of the DOS platform file, the program's Ctrl-C
// handler, and the find entry DOS leaves at the program's default transfer
// area. The DOS build defines dos_call and the handler (dos-call.cpp) and
// places the transfer area (dos-com.ld); the host tests link a fake DOS that
// defines all three.
#include <stddef.h>
#include <stdint.h>

// A register of the int 21h call: 16 bits in real mode, where a near address
// is 16 bits too (the DOS build defines DOS_REAL_MODE); on a host that runs
// the platform file against a fake DOS, as wide as an address there.
#ifdef DOS_REAL_MODE
typedef uint16_t dos_word;
#else
typedef uintptr_t dos_word;
#endif

// The registers an int 21h call reads and sets.
struct dos_registers {
    dos_word ax, bx, cx, dx;
};

// Calls int 21h with the carry flag cleared first, as some DOS functions
// leave it untouched on success; true when DOS set it, reporting a failure
// with the error code in ax.
bool dos_call(dos_registers& registers);

// What find first and find next leave in the disk transfer area.
struct __attribute__((packed)) find_entry {
    uint8_t reserved[21];
    uint8_t attribute;
    uint16_t time, date;
    uint32_t size;
    char name[13];  // "NAME.EXT" and a NUL
};
static_assert(offsetof(find_entry, attribute) == 0x15, "DOS puts the attribute at 15h");
static_assert(offsetof(find_entry, size) == 0x1A, "DOS puts the size at 1Ah");
static_assert(offsetof(find_entry, name) == 0x1E, "DOS puts the name at 1Eh");
static_assert(sizeof(find_entry) == 43, "DOS fills 43 bytes");
static_assert(0x80 + sizeof(find_entry) <= 0x100, "the default transfer area's entry stays inside the PSP");

// The program's Ctrl-C handler (int 23h): it returns at once, so DOS goes on
// with the call it was making and the run is never cut short.
extern "C" const char ignore_ctrl_c[];

// The command tail DOS puts at offset 80h of the PSP: its length, then the
// text after the program's name, ended by a CR.
struct command_tail_area {
    uint8_t length;
    char text[127];
};
extern "C" command_tail_area command_tail;

// The disk transfer area DOS gives every program: offset 80h of its PSP,
// over the command tail, which the run reads before its first find.
extern "C" find_entry default_transfer_area;
