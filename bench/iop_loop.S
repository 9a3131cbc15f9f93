# An IOP workload for the interpreter and the code translator: copy a buffer
# two words at a time, checksum the copy in a called function, add the sum
# up and go round again, forever.
        .set noreorder
        .set noat
        .text

loop_main:
        la      $s0, source
        la      $s1, destination
        addiu   $s2, $zero, 64
copy:
        lw      $t0, 0($s0)
        lw      $t1, 4($s0)
        addiu   $s0, $s0, 8
        sw      $t0, 0($s1)
        sw      $t1, 4($s1)
        addiu   $s2, $s2, -2
        bgtz    $s2, copy
        addiu   $s1, $s1, 8
        la      $a0, destination
        jal     checksum
        addiu   $a1, $zero, 64
        addu    $s3, $s3, $v0
        beq     $zero, $zero, loop_main
        nop

# v0 = the words at a0, a1 of them, each xored into the sum rotated left by one.
checksum:
        move    $v0, $zero
sum:
        lw      $t0, 0($a0)
        addiu   $a1, $a1, -1
        sll     $t1, $v0, 1
        srl     $t2, $v0, 31
        or      $v0, $t1, $t2
        xor     $v0, $v0, $t0
        bne     $a1, $zero, sum
        addiu   $a0, $a0, 4
        jr      $ra
        nop

# Pages of their own, so that the stores never touch a page of code.
        .align  8
source:
        .space  256
destination:
        .space  256
