/* A DOS .COM image: one segment, loaded at offset 100h after the PSP. */
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { *(.startup) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
/* Code, data and zeroed data must leave the stack room below 64 KiB. */
ASSERT(__bss_end <= 0xE000, "the program is too large for a .COM image")
