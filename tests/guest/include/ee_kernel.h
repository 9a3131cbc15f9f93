/* The EE kernel calls of tests/guest/kit/kernel_calls.S and the records
 * they take. */
#ifndef EE_KERNEL_H
#define EE_KERNEL_H

#include "guest_kit.h"

/* Lays out the records passed by pointer to the kernel calls and declares those calls for C
   programs. Field order and width are the contract: with 32-bit pointers every ThreadParam member
   is one word, so it takes 36 bytes without padding. */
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

/* The first nine words sit at the same offsets as in ThreadParam; the wait fields follow from byte
   36. */
typedef struct {
    s32 status;
    void *entry;
    void *stack;
    s32 stackSize;
    void *gp;
    s32 initialPriority;
    s32 currentPriority;
    u32 attr;
    u32 option;
    u32 waitType;
    u32 waitId;
    u32 wakeupCount;
} ThreadStatus;

typedef struct {
    s32 count;
    s32 maxCount;
    s32 initialCount;
    s32 waitingThreads;
    u32 attr;
    u32 option;
} SemaParam;

typedef struct {
    u32 attr;
    u32 option;
    u32 initialBits;
} EventFlagParam;

/* Event-flag wait modes. */
enum {
    /* Zero, so it cannot be tested with a mask: it is the absence of kWaitOr. Clear bits are ORed
       in, as in kWaitOr | kClearWaitBits = 0x11. */
    kWaitAnd = 0x00,
    kWaitOr = 0x01,
    kClearWaitBits = 0x10,
    kClearAll = 0x20
};

enum {
    kIntcVblankStart = 2
};

s32 SetGsCrt(s32 interlace, s32 mode, s32 frameMode);
/* The handler type takes only the cause, while a SetAlarm handler also declares the argument. */
s32 AddIntcHandler(s32 cause, s32 (*handler)(s32 cause), s32 atTail, void *argument);
s32 EnableIntc(s32 cause);
s32 SetAlarm(u16 time, void (*handler)(s32 id, u16 time, void *argument), void *argument);
s32 CreateThread(ThreadParam *param);
s32 StartThread(s32 thread, void *argument);
void ExitThread(void);
s32 ChangeThreadPriority(s32 thread, s32 priority);
s32 GetThreadId(void);
s32 iGetThreadId(void);
s32 ReferThreadStatus(s32 thread, ThreadStatus *status);
s32 SleepThread(void);
s32 WakeupThread(s32 thread);
s32 iWakeupThread(s32 thread);
s32 CreateSema(SemaParam *param);
s32 SignalSema(s32 sema);
s32 iSignalSema(s32 sema);
s32 WaitSema(s32 sema);
s32 PollSema(s32 sema);
s32 CreateEventFlag(EventFlagParam *param);
s32 SetEventFlag(s32 flag, u32 bits);
s32 WaitEventFlag(s32 flag, u32 bits, u32 mode, volatile u32 *pattern);
s32 PollEventFlag(s32 flag, u32 bits, u32 mode, volatile u32 *pattern);
void FlushCache(s32 mode);

#endif
