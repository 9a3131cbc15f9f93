/* Guest test programs load at 0x100000, like the game's own ELF. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips:5900)
ENTRY(_start)

_stack = -1;
_stack_size = 0x20000;

SECTIONS
{
    . = 0x100000;
    .text : {
        *(.text.crt0)
        *(.text .text.*)
    }
    .rodata : ALIGN(16) { *(.rodata .rodata.*) }
    .data : ALIGN(16) { *(.data .data.*) }
    _gp = ALIGN(16) + 0x7ff0;
    .sdata : { *(.sdata .sdata.*) }
    .bss : ALIGN(16) {
        _bss_start = .;
        *(.sbss .sbss.* .bss .bss.* COMMON)
        . = ALIGN(16);
        _bss_end = .;
    }
    _end = .;
    /DISCARD/ : { *(.comment) *(.pdr) *(.gnu.attributes) *(.mdebug*) }
}
