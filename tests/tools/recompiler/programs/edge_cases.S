# Small hand-written functions for the control-flow edge cases of generated code.
    .set noreorder
    .set noat
    .text

    .globl edge_fall_through
    .ent edge_fall_through
edge_fall_through:
    addiu   $v0, $a0, 5
    .end edge_fall_through

    .globl edge_leaf
    .ent edge_leaf
edge_leaf:
    jr      $ra
    addiu   $v0, $a0, 1
    .end edge_leaf

    .globl edge_caller
    .ent edge_caller
edge_caller:
    addiu   $sp, $sp, -16
    sw      $ra, 0($sp)
    jal     edge_leaf
    move    $a0, $a1
    addiu   $v0, $v0, 100
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 16
    .end edge_caller

    .globl edge_tail_call
    .ent edge_tail_call
edge_tail_call:
    j       edge_leaf
    addiu   $a0, $a0, 2
    .end edge_tail_call

    .globl edge_link_in_slot
    .ent edge_link_in_slot
edge_link_in_slot:
    addiu   $sp, $sp, -16
    sw      $ra, 0($sp)
    jal     edge_leaf
    move    $a0, $ra
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 16
    .end edge_link_in_slot

    .globl edge_into_slot
    .ent edge_into_slot
edge_into_slot:
    beq     $a0, $zero, 2f
    nop
    b       3f
2:  addiu   $v0, $a0, 7
3:  jr      $ra
    nop
    .end edge_into_slot

    .globl edge_reload_ra
    .ent edge_reload_ra
edge_reload_ra:
    lui     $t0, %hi(edge_saved_ra)
    addiu   $t0, $t0, %lo(edge_saved_ra)
    jr      $ra
    lw      $ra, 0($t0)
    .end edge_reload_ra

    .globl edge_likely
    .ent edge_likely
edge_likely:
    li      $v0, 5
    beql    $a0, $zero, 1f
    lw      $v0, 0($a1)
1:  jr      $ra
    nop
    .end edge_likely

    .globl edge_nop_slot
    .ent edge_nop_slot
edge_nop_slot:
    beq     $a0, $zero, 1f
    nop
    li      $v0, 1
1:  jr      $ra
    nop
    .end edge_nop_slot

    .globl edge_loop
    .ent edge_loop
edge_loop:
    move    $v0, $zero
1:  addiu   $v0, $v0, 1
    bne     $v0, $a0, 1b
    nop
    jr      $ra
    nop
    .end edge_loop

    .globl edge_indirect
    .ent edge_indirect
edge_indirect:
    addiu   $sp, $sp, -16
    sw      $ra, 0($sp)
    lui     $t9, %hi(edge_leaf)
    addiu   $t9, $t9, %lo(edge_leaf)
    jalr    $t9
    addiu   $a0, $a0, 10
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 16
    .end edge_indirect

    .globl edge_unhandled
    .ent edge_unhandled
edge_unhandled:
    .word   0x4C4C554E
    jr      $ra
    nop
    .end edge_unhandled

    .globl edge_switch
    .ent edge_switch
edge_switch:
    sltiu   $t0, $a0, 3
    beq     $t0, $zero, 9f
    sll     $t1, $a0, 2
    lui     $t2, %hi(edge_switch_table)
    addiu   $t2, $t2, %lo(edge_switch_table)
    addu    $t1, $t2, $t1
    lw      $t1, 0($t1)
    jr      $t1
    nop
1:  jr      $ra
    li      $v0, 10
2:  jr      $ra
    li      $v0, 20
3:  jr      $ra
    li      $v0, 30
9:  jr      $ra
    li      $v0, -1
    .end edge_switch

    .globl edge_link_loop
    .ent edge_link_loop
edge_link_loop:
    move    $t0, $ra
    move    $v0, $zero
edge_link_loop_head:
    addiu   $v0, $v0, 1
    subu    $t1, $v0, $a0
    bltzal  $t1, edge_link_loop_head
    nop
    move    $v1, $ra
    move    $ra, $t0
    jr      $ra
    nop
    .end edge_link_loop

    .globl edge_link_call
    .ent edge_link_call
edge_link_call:
    move    $t0, $ra
    bal     edge_leaf
    addiu   $a0, $a0, 2
    move    $v1, $ra
    move    $ra, $t0
    jr      $ra
    nop
    .end edge_link_call

    .data
    .align 4
edge_switch_table:
    .word   1b, 2b, 3b
    .globl edge_saved_ra
edge_saved_ra:
    .word   0x00006000
