# System, exception and VU0 macro-mode forms, one function each: inputs in
# a0 and a1, results in v0.
#include "vector_macros.inc"

vector sys_break
    break
done sys_break
vector sys_break_in_delay_slot
    beq     $zero, $zero, 1f
    break
1:
done sys_break_in_delay_slot
vector sys_tge
    tge     $a0, $a1
done sys_tge
vector sys_tlti
    tlti    $a0, 1
done sys_tlti
vector sys_add
    add     $v0, $a0, $a1
done sys_add
vector sys_add_in_delay_slot
    beq     $zero, $zero, 1f
    add     $v0, $a0, $a1
1:
done sys_add_in_delay_slot
vector sys_dadd
    dadd    $v0, $a0, $a1
done sys_dadd

# An unknown call number: the runtime reports it and answers v0 = 0.
vector sys_syscall
    addiu   $v1, $zero, 0x7E
    syscall
    addiu   $v0, $v0, 1
done sys_syscall
vector sys_syscall_in_delay_slot
    beq     $zero, $zero, 1f
    syscall
1:
done sys_syscall_in_delay_slot

vector sys_unhandled_word
    .word   0x4C4C554E
done sys_unhandled_word
vector sys_unhandled_after_work
    addiu   $v0, $zero, 7
    .word   0x00000001
done sys_unhandled_after_work

vector sys_cop0_round_trip
    mtc0    $a0, $14
    mfc0    $v0, $14
done sys_cop0_round_trip
# Returns from the exception to the address in a0.
vector sys_eret
    mtc0    $a0, $14
    eret
    addiu   $v0, $zero, 1
done sys_eret
vector sys_eret_target
    addiu   $v0, $zero, 2
done sys_eret_target

# VU0 control registers: a0 is written, then the register is read back.
vector vu_fbrst
    ctc2    $a0, $vi28
    cfc2    $v0, $vi28
done vu_fbrst
vector vu_vi0
    ctc2    $a0, $vi0
    cfc2    $v0, $vi0
done vu_vi0
vector vu_r
    ctc2    $a0, $vi20
    cfc2    $v0, $vi20
done vu_r
vector vu_status
    ctc2    $a0, $vi16
    cfc2    $v0, $vi16
done vu_status
vector vu_clip
    ctc2    $a0, $vi18
    cfc2    $v0, $vi18
done vu_clip
# Read-only views, set by the test.
vector vu_read_vi1
    cfc2    $v0, $vi1
done vu_read_vi1
vector vu_read_mac
    cfc2    $v0, $vi17
done vu_read_mac
vector vu_read_tpc
    cfc2    $v0, $vi26
done vu_read_tpc
vector vu_mac_is_read_only
    ctc2    $a0, $vi17
    cfc2    $v0, $vi17
done vu_mac_is_read_only

# A quadword from a0 to a1 through vf1 (the low four address bits are ignored), and
# vf1 into v0.
vector vu_vector_memory
    lqc2    $vf1, 0($a0)
    sqc2    $vf1, 0($a1)
    qmfc2   $v0, $vf1
done vu_vector_memory
vector vu_register_moves
    qmtc2   $a0, $vf2
    qmfc2   $v0, $vf2
done vu_register_moves
# Vector arithmetic on a0 (vf1) and a1 (vf2) into vf3, then vf3 into v0.
    .macro vector_form name, operation
vector \name
    qmtc2   $a0, $vf1
    qmtc2   $a1, $vf2
    \operation
    qmfc2   $v0, $vf3
done \name
    .endm

vector_form vu_vadd_xyw, "vadd.xyw $vf3, $vf1, $vf2"
vector_form vu_vsub_all, "vsub.xyzw $vf3, $vf1, $vf2"
vector_form vu_vmul_z, "vmul.z $vf3, $vf1, $vf2"
vector_form vu_vaddw_all, "vaddw.xyzw $vf3, $vf1, $vf2w"
vector_form vu_vsuby_xz, "vsuby.xz $vf3, $vf1, $vf2y"
vector_form vu_vmulx_all, "vmulx.xyzw $vf3, $vf1, $vf2x"
vector_form vu_vadd_to_vf0, "vadd.xyzw $vf0, $vf1, $vf2"
vector_form vu_vnop, "vnop"

vector vu_micro_call
    vcallmsr $vi27
done vu_micro_call
