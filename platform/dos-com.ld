/* A DOS .COM image: one segment, loaded at offset 100h after the PSP. */
ENTRY(_start)
EXTERN(main)  /* the startup reaches it by falling into it, not by name */
SECTIONS
{
    default_transfer_area = 0x80;  /* in the PSP, where DOS puts it */
    command_tail = 0x80;           /* read before the first find fills the transfer area */
    . = 0x100;
    .text : {
        *(.startup)
        startup_end = .;
        *(.text.startup.main)  /* main's name under link-time optimisation */
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : { *(.bss .bss.* COMMON) }
    .noinit (NOLOAD) : { *(.noinit) }  /* past the image: data set before it is read */
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
/* The startup zeroes nothing and ends by falling into main. */
ASSERT(main == startup_end, "main must follow the startup, which falls into it")
ASSERT(SIZEOF(.bss) == 0, "zeroed data: the startup does not clear it")
/* Code and data must leave the stack room below 64 KiB. */
ASSERT(. <= 0xE000, "the program is too large for a .COM image")
