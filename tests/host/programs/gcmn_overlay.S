# A small "gcmn.prg" as the game's loader leaves it at 0x3F8F00: the "MWo3"
# header with the file name at +32, then the routines a game profile hooks.
    .set noreorder
    .text
    .ascii  "MWo3"
    .space  28
    .ascii  "gcmn.prg"
    .space  0x80 - 40

anchor_x2_routine:              # 0x3F8F80
    jr      $ra
    nop
anchor_x1_routine:              # 0x3F8F88
    jr      $ra
    nop
draw_nesting_routine:           # 0x3F8F90
    jr      $ra
    nop
object_x_routine:               # 0x3F8F98
    jr      $ra
    nop
