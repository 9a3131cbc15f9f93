# Entry of every guest test program: set gp, clear .bss, let the kernel set
# up the main thread and heap, run main and exit with its result.

    .set noreorder
    .section .text.crt0, "ax"
    .globl _start
    .ent _start
_start:
    la      $gp, _gp

    la      $8, _bss_start
    la      $9, _bss_end
1:  sltu    $10, $8, $9
    beq     $10, $0, 2f
    nop
    sw      $0, 0($8)
    b       1b
    addiu   $8, $8, 4
2:
    # SetupThread(gp, stack, stack size, arguments, root): returns the stack pointer.
    move    $4, $gp
    la      $5, _stack
    la      $6, _stack_size
    la      $7, _args
    la      $8, _root
    li      $3, 60
    syscall
    move    $sp, $2

    # SetupHeap(heap start, heap size); -1 takes the rest of memory.
    la      $4, _end
    li      $5, -1
    li      $3, 61
    syscall

    jal     main
    nop

    move    $4, $2
    li      $3, 4
    syscall
3:  b       3b
    nop
    .end _start

    .ent _root
_root:
    li      $3, 4
    syscall
    b       _root
    nop
    .end _root

    .data
    .align 4
_args:
    .word 0
