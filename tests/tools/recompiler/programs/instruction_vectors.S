# One function per instruction under test: inputs in a0, a1, f12 and f13, the
# result in v0 (float results moved there with mfc1).
#include "vector_macros.inc"

vector vec_addiu
    addiu   $v0, $a0, 1
done vec_addiu
vector vec_sll0
    sll     $v0, $a0, 0
done vec_sll0
vector vec_srl
    srl     $v0, $a0, 4
done vec_srl
vector vec_sra
    sra     $v0, $a0, 4
done vec_sra
vector vec_srav
    srav    $v0, $a0, $a1
done vec_srav
vector vec_lui
    lui     $v0, 0x873E
done vec_lui
vector vec_andi
    andi    $v0, $a0, 0xFFFF
done vec_andi
vector vec_ori
    ori     $v0, $a0, 0xFFFF
done vec_ori
vector vec_sltiu_one
    sltiu   $v0, $a0, 1
done vec_sltiu_one
vector vec_sltiu_all
    sltiu   $v0, $a0, -1
done vec_sltiu_all
vector vec_slt
    slt     $v0, $a0, $a1
done vec_slt
vector vec_sltu_zero
    sltu    $v0, $zero, $a0
done vec_sltu_zero
vector vec_movn
    movn    $v0, $a0, $a1
done vec_movn
vector vec_movz
    movz    $v0, $a0, $a1
done vec_movz
vector vec_move
    or      $v0, $a0, $zero
done vec_move
vector vec_nor
    nor     $v0, $a0, $a1
done vec_nor
vector vec_daddu
    daddu   $v0, $a0, $a1
done vec_daddu
vector vec_dsubu
    dsubu   $v0, $a0, $a1
done vec_dsubu
vector vec_daddiu
    daddiu  $v0, $a0, -2
done vec_daddiu
vector vec_dsll32
    dsll32  $v0, $a0, 4
done vec_dsll32
vector vec_dsrl32
    dsrl32  $v0, $a0, 0
done vec_dsrl32
vector vec_dsra32
    dsra32  $v0, $a0, 0
done vec_dsra32
vector vec_dsra
    dsra    $v0, $a0, 8
done vec_dsra
vector vec_dsllv
    dsllv   $v0, $a0, $a1
done vec_dsllv
vector vec_dsrav
    dsrav   $v0, $a0, $a1
done vec_dsrav
vector vec_mult_lo
    mult    $v0, $a0, $a1
done vec_mult_lo
vector vec_multu_hi
    multu   $a0, $a1
    mfhi    $v0
done vec_multu_hi
vector vec_div_lo
    div     $zero, $a0, $a1
    mflo    $v0
done vec_div_lo
vector vec_div_hi
    div     $zero, $a0, $a1
    mfhi    $v0
done vec_div_hi
vector vec_divu_lo
    divu    $zero, $a0, $a1
    mflo    $v0
done vec_divu_lo
vector vec_mult1_hi1
    mult1   $zero, $a0, $a1
    mfhi1   $v0
done vec_mult1_hi1
vector vec_madd
    mtlo    $a0
    mthi    $zero
    madd    $a1, $a1
    mfhi    $v0
done vec_madd
vector vec_ld
    ld      $v0, 0($a0)
done vec_ld
vector vec_lwu
    lwu     $v0, 0($a0)
done vec_lwu
vector vec_lh
    lh      $v0, 0($a0)
done vec_lh
vector vec_lq
    lq      $v0, 0($a0)
done vec_lq
vector vec_ldl_ldr
    ldl     $v0, 7($a0)
    ldr     $v0, 0($a0)
done vec_ldl_ldr
vector vec_lwl_lwr
    lwl     $v0, 3($a0)
    lwr     $v0, 0($a0)
done vec_lwl_lwr
vector vec_sdl_sdr
    sdl     $a1, 7($a0)
    sdr     $a1, 0($a0)
    ld      $v0, 0($a0)
done vec_sdl_sdr
vector vec_mfc1
    mfc1    $v0, $f12
done vec_mfc1
vector vec_cvt_s_w
    cvt.s.w $f0, $f12
    mfc1    $v0, $f0
done vec_cvt_s_w
vector vec_cvt_w_s
    trunc.w.s $f0, $f12
    mfc1    $v0, $f0
done vec_cvt_w_s
vector vec_add_s
    add.s   $f0, $f12, $f13
    mfc1    $v0, $f0
done vec_add_s
vector vec_mul_s
    mul.s   $f0, $f12, $f13
    mfc1    $v0, $f0
done vec_mul_s
vector vec_div_s
    div.s   $f0, $f12, $f13
    mfc1    $v0, $f0
done vec_div_s
# The R5900 reads the operand of SQRT.S and the divisor's root of RSQRT.S
# from ft, where the cross assembler does not put them.
vector vec_sqrt_s
    .word   0x460D0004              # sqrt.s $f0, $f13
    mfc1    $v0, $f0
done vec_sqrt_s
vector vec_rsqrt_s
    .word   0x460D6016              # rsqrt.s $f0, $f12, $f13
    mfc1    $v0, $f0
done vec_rsqrt_s
vector vec_abs_neg_s
    abs.s   $f0, $f12
    neg.s   $f0, $f0
    mfc1    $v0, $f0
done vec_abs_neg_s
vector vec_madd_s
    mula.s  $f12, $f13
    madd.s  $f0, $f12, $f13
    mfc1    $v0, $f0
done vec_madd_s
vector vec_msub_s
    mula.s  $f12, $f12
    msub.s  $f0, $f13, $f13
    mfc1    $v0, $f0
done vec_msub_s
vector vec_c_lt_bc1t
    li      $v0, 0
    c.lt.s  $f12, $f13
    bc1t    1f
    nop
    li      $v0, 2
1:  jr      $ra
    nop
    .end vec_c_lt_bc1t
vector vec_c_le_bc1fl
    li      $v0, 0
    c.le.s  $f12, $f13
    bc1fl   1f
    li      $v0, 7
1:  jr      $ra
    nop
    .end vec_c_le_bc1fl
vector vec_max_s
    max.s   $f0, $f12, $f13
    mfc1    $v0, $f0
done vec_max_s
vector vec_min_s
    min.s   $f0, $f12, $f13
    mfc1    $v0, $f0
done vec_min_s
vector vec_ctc1_cfc1
    ctc1    $a0, $31
    cfc1    $v0, $31
done vec_ctc1_cfc1
vector vec_ctc1_bc1t
    li      $v0, 0
    ctc1    $a0, $31
    bc1t    1f
    nop
    li      $v0, 2
1:  jr      $ra
    nop
    .end vec_ctc1_bc1t
vector vec_addi_overflow
    addi    $v0, $a0, 1
done vec_addi_overflow
vector vec_teq
    teq     $a0, $a1
done vec_teq
