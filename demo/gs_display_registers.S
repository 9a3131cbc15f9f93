# The GS display registers take 64-bit stores; 32-bit C cannot make them.

    .set noreorder
    .set gp=64
    .text

# gs_set_dispfb1(u64 value): the value in a0, whole.
    .globl gs_set_dispfb1
    .ent gs_set_dispfb1
gs_set_dispfb1:
    lui     $8, 0x1200
    jr      $31
    sd      $4, 0x70($8)
    .end gs_set_dispfb1

# gs_set_display(const GsDisplayRegisters *registers): a0 points at five
# doublewords in the order SMODE2, DISPFB1, DISPLAY1, BGCOLOR, PMODE.
    .globl gs_set_display
    .ent gs_set_display
gs_set_display:
    lui     $8, 0x1200
    ld      $9, 0($4)
    sd      $9, 0x20($8)
    ld      $9, 8($4)
    sd      $9, 0x70($8)
    ld      $9, 16($4)
    sd      $9, 0x80($8)
    ld      $9, 24($4)
    sd      $9, 0xE0($8)
    ld      $9, 32($4)
    jr      $31
    sd      $9, 0x00($8)
    .end gs_set_display
