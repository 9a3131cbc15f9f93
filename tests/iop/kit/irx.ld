/* IOP test modules: linked at 0 in one loadable segment, with the module
   header in a segment of its own that the fix-up tool fills. */
ENTRY(_start)
PHDRS {
  iopmod 0x70000080;
  text PT_LOAD;
}
SECTIONS {
  .iopmod 0 (INFO) : { LONG(0) LONG(0) LONG(0) LONG(0) LONG(0) LONG(0) SHORT(0x0101) SHORT(0) } :iopmod
  . = 0;
  .text : { *(.text .text.*) } :text
  .rodata : { *(.rodata .rodata.*) } :text
  .data : { *(.data .data.*) } :text
  _gp = ALIGN(16) + 0x7FF0;
  .bss : { *(.bss .bss.* COMMON) } :text
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.gnu.attributes) *(.comment) *(.note*) *(.eh_frame*) }
}
