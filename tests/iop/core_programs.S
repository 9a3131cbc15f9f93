# IOP programs for the emulator core: two threads that hand values over
# through a semaphore with delays between, an SPU2 DMA start whose
# completion interrupt runs a handler, a longjmp back to its setjmp, and a
# root-counter handler.
        .set noreorder
        .set noat
        .text

        .word   0x41E00000, 0
        .half   0x0101, 0
        .ascii  "thbase\0\0"
CreateThread:
        jr      $ra
        addiu   $zero, $zero, 4
StartThread:
        jr      $ra
        addiu   $zero, $zero, 6
DelayThread:
        jr      $ra
        addiu   $zero, $zero, 33
        .word   0, 0

        .word   0x41E00000, 0
        .half   0x0101, 0
        .ascii  "sysclib\0"
setjmp:
        jr      $ra
        addiu   $zero, $zero, 4
longjmp:
        jr      $ra
        addiu   $zero, $zero, 5
        .word   0, 0

        .word   0x41E00000, 0
        .half   0x0101, 0
        .ascii  "thsemap\0"
CreateSema:
        jr      $ra
        addiu   $zero, $zero, 4
SignalSema:
        jr      $ra
        addiu   $zero, $zero, 6
WaitSema:
        jr      $ra
        addiu   $zero, $zero, 8
        .word   0, 0

# Run as a guest call: creates the semaphore and starts both threads, each
# with the number of values to pass.
hand_over_main:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        la      $a0, semaphore_parameter
        jal     CreateSema
        nop
        la      $t0, semaphore_id
        sw      $v0, 0($t0)
        la      $a0, producer_parameter
        jal     CreateThread
        nop
        move    $a0, $v0
        jal     StartThread
        addiu   $a1, $zero, 4
        la      $a0, consumer_parameter
        jal     CreateThread
        nop
        move    $a0, $v0
        jal     StartThread
        addiu   $a1, $zero, 4
        lw      $ra, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Writes 1, 2, ... into shared_value, signals, and waits 1000 us each time.
producer:
        move    $s0, $ra
        move    $s1, $a0
        addiu   $s2, $zero, 1
producer_loop:
        la      $t0, shared_value
        sw      $s2, 0($t0)
        la      $t0, semaphore_id
        lw      $a0, 0($t0)
        jal     SignalSema
        nop
        jal     DelayThread
        addiu   $a0, $zero, 1000
        addiu   $s2, $s2, 1
        addiu   $s1, $s1, -1
        bnez    $s1, producer_loop
        nop
        jr      $s0
        nop

# Appends each value it is signalled for to received.
consumer:
        move    $s0, $ra
        move    $s1, $a0
        la      $s2, received
consumer_loop:
        la      $t0, semaphore_id
        lw      $a0, 0($t0)
        jal     WaitSema
        nop
        la      $t0, shared_value
        lw      $t1, 0($t0)
        nop
        sw      $t1, 0($s2)
        addiu   $s2, $s2, 4
        addiu   $s1, $s1, -1
        bnez    $s1, consumer_loop
        nop
        jr      $s0
        nop

# Copies 16 words to sound memory on DMA channel 4.
spu2_dma_start:
        lui     $t0, 0x1F80
        addiu   $t1, $zero, 0x4000
        sw      $t1, 0x10C0($t0)
        addiu   $t1, $zero, 16
        sw      $t1, 0x10C4($t0)
        lui     $t1, 0x0100
        ori     $t1, $t1, 0x0201
        sw      $t1, 0x10C8($t0)
        jr      $ra
        nop

# The completion's handler keeps its argument.
spu2_dma_handler:
        la      $t0, handler_argument
        jr      $ra
        sw      $a0, 0($t0)

# Run as a guest call: setjmp, then a deeper call that changes s0 and sp and
# longjmps back with 7; the second return from setjmp keeps its value and s0.
jump_main:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        addiu   $s0, $zero, 0x1234
        la      $a0, jump_buffer
        jal     setjmp
        nop
        bnez    $v0, jump_back
        nop
        jal     jump_deeper
        addiu   $s0, $zero, 0x999
        b       jump_done
        nop
jump_back:
        la      $t0, jump_result
        sw      $v0, 0($t0)
        sw      $s0, 4($t0)
jump_done:
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

jump_deeper:
        addiu   $sp, $sp, -64
        la      $a0, jump_buffer
        jal     longjmp
        addiu   $a1, $zero, 7
        jr      $ra
        addiu   $sp, $sp, 64

# A root-counter handler: counts its calls and answers its argument.
timer_handler:
        la      $t0, timer_calls
        lw      $t1, 0($t0)
        nop
        addiu   $t1, $t1, 1
        sw      $t1, 0($t0)
        jr      $ra
        move    $v0, $a0

        .align  2
semaphore_parameter:
        .word   0, 0, 0, 1
producer_parameter:
        .word   0, 0, producer, 0x400, 20
consumer_parameter:
        .word   0, 0, consumer, 0x400, 30
semaphore_id:
        .word   0
shared_value:
        .word   0
received:
        .word   0, 0, 0, 0
handler_argument:
        .word   0
jump_buffer:
        .word   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
jump_result:
        .word   0, 0
timer_calls:
        .word   0
