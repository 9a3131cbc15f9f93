/* EE kernel calls of the demo and the records they take. */
#ifndef DEMO_EE_KERNEL_H
#define DEMO_EE_KERNEL_H

#include "guest_kit.h"

typedef struct {
    s32 status;
    void (*entry)(void *argument);
    void *stack;
    s32 stackSize;
    void *gp;
    s32 initialPriority;
    s32 currentPriority;
    u32 attr;
    u32 option;
} ThreadParam;

typedef struct {
    s32 count;
    s32 maxCount;
    s32 initialCount;
    s32 waitingThreads;
    u32 attr;
    u32 option;
} SemaParam;

enum {
    kIntcVblankStart = 2
};

s32 SetGsCrt(s32 interlace, s32 mode, s32 frameMode);
s32 AddIntcHandler(s32 cause, s32 (*handler)(s32 cause), s32 atTail, void *argument);
s32 EnableIntc(s32 cause);
s32 CreateThread(ThreadParam *param);
s32 StartThread(s32 thread, void *argument);
void ExitThread(void);
s32 CreateSema(SemaParam *param);
s32 SignalSema(s32 sema);
s32 iSignalSema(s32 sema);
s32 WaitSema(s32 sema);
void FlushCache(s32 mode);

/* Bound to the host's printf; the body in printf.c only links the program. */
int printf(const char *format, ...);

#endif
