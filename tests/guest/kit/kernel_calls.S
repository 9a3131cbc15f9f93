# EE kernel entry points for guest programs that list this file in their
# sources: the call number goes in v1, the arguments stay in a0-a3 and
# t0-t3, and the kernel answers in v0. Negative numbers are the forms called
# from interrupt handlers.

    .set noreorder
    .text

    .macro KERNEL_CALL name, number
    .globl \name
    .ent \name
\name:
    li      $3, \number
    syscall
    jr      $31
    nop
    .end \name
    .endm

    KERNEL_CALL SetGsCrt, 2
    KERNEL_CALL AddIntcHandler, 16
    KERNEL_CALL EnableIntc, 20
    KERNEL_CALL SetAlarm, 24
    KERNEL_CALL CreateThread, 32
    KERNEL_CALL StartThread, 34
    KERNEL_CALL ExitThread, 35
    KERNEL_CALL ChangeThreadPriority, 41
    KERNEL_CALL GetThreadId, 47
    KERNEL_CALL iGetThreadId, -47
    KERNEL_CALL ReferThreadStatus, 48
    KERNEL_CALL SleepThread, 50
    KERNEL_CALL WakeupThread, 51
    KERNEL_CALL iWakeupThread, -52
    KERNEL_CALL CreateSema, 64
    KERNEL_CALL SignalSema, 66
    KERNEL_CALL iSignalSema, -67
    KERNEL_CALL WaitSema, 68
    KERNEL_CALL PollSema, 69
    KERNEL_CALL CreateEventFlag, 80
    KERNEL_CALL SetEventFlag, 82
    KERNEL_CALL WaitEventFlag, 86
    KERNEL_CALL PollEventFlag, 87
    KERNEL_CALL FlushCache, 100
