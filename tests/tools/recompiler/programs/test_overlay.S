# A small overlay image as the game's loader leaves it at 0x3F8F00: the
# "MWo3" header with the file name at +32, then code from +0x80.
    .set noreorder
    .set noat
    .set arch=r5900
    .text
    .ascii  "MWo3"
    .space  28
    .ascii  "test.prg"
    .space  0x80 - 40

# v0 = a0 + 111, through a call and a jump to another function's entry.
overlay_entry:
    addiu   $sp, $sp, -16
    sw      $ra, 0($sp)
    jal     overlay_add_ten
    addiu   $a0, $a0, 1
    lw      $ra, 0($sp)
    j       overlay_add_hundred
    addiu   $sp, $sp, 16

overlay_add_ten:
    jr      $ra
    addiu   $v0, $a0, 10

overlay_add_hundred:
    jr      $ra
    addiu   $v0, $v0, 100
