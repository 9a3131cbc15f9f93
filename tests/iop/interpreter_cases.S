# Single cases for the R3000 interpreter; each label starts one, the tests
# set registers, step a counted number of instructions and compare.
        .set noreorder
        .set noat
        .text

load_delay_copy:                # t1 still sees the old t0
        lw      $t0, 0($a0)
        addu    $t1, $t0, $zero
        nop

load_delay_overwrite:           # the loaded value loses against a direct write
        lw      $t0, 0($a0)
        addiu   $t0, $zero, 5
        nop

branch_in_delay:                # the second branch only links
        beq     $zero, $zero, branch_in_delay_first
        jal     branch_in_delay_second
        addiu   $v0, $zero, 3
branch_in_delay_first:
        addiu   $v0, $zero, 1
        nop
branch_in_delay_second:
        addiu   $v0, $zero, 2

bltzal_link:                    # links whether or not it branches
        bltzal  $a0, bltzal_link_taken
        nop
        addiu   $v0, $zero, 1
bltzal_link_taken:
        addiu   $v0, $zero, 2

jalr_without_rd:                # rd 0 links ra
        .word   0x03200009      # jalr t9 with an rd field of 0
        nop

divide_signed:
        div     $zero, $a0, $a1
        mfhi    $v0
        mflo    $v1

divide_unsigned:
        divu    $zero, $a0, $a1
        mfhi    $v0
        mflo    $v1

add_overflow:
        add     $v0, $a0, $a1

add_overflow_in_delay:
        beq     $zero, $zero, add_overflow_in_delay_after
        add     $v0, $a0, $a1
add_overflow_in_delay_after:
        nop

load_word_unaligned:
        lw      $v0, 2($a0)

load_word_left_unaligned:
        lwl     $v0, 2($a0)
        nop

store_byte:
        sb      $a1, 0($a0)

move_from_cop0:                 # MFC0 goes through the load delay as well
        mfc0    $t0, $12
        addu    $t1, $t0, $zero
        nop
