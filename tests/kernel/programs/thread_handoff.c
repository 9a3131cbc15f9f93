/* Threads of three priorities hand work to each other through an event
   flag, SleepThread/WakeupThread, a semaphore and an alarm whose handler
   wakes one thread and signals another. Every step appends
   (code << 16) | (low 16 bits of a value) to results, so the order of the
   entries shows who ran when and what each kernel call answered. A second
   alarm then interrupts main while it runs and wakes a thread of higher
   priority, which takes over as soon as the handler has returned. */
#include "ee_kernel.h"

enum {
    kPriorityHigh = 10,
    kPriorityMiddle = 20,
    kPriorityLow = 30,
    kPriorityMainLast = 40,
    kAlarmLines = 100,
    kAlarmArgument = 0x77,
    kStackSize = 0x1000,
    kMaxResults = 64,
    kSpinLimit = 10000000
};

extern char _gp[];

/* Volatile: an interrupt handler appends too, between main's own steps. */
volatile u32 results[kMaxResults];
volatile u32 result_count;

static s32 mainDone;
static s32 workReady;
static s32 flag;
static s32 threadHigh;
static s32 threadMiddle;
static s32 threadLow;
static s32 threadSleeper;
static volatile s32 interruptSeen;
/* Written by the kernel when a flag wait ends. */
static volatile u32 highPattern;
static volatile u32 lowPattern;

static u8 stackHigh[kStackSize] __attribute__((aligned(16)));
static u8 stackMiddle[kStackSize] __attribute__((aligned(16)));
static u8 stackLow[kStackSize] __attribute__((aligned(16)));
static u8 stackSleeper[kStackSize] __attribute__((aligned(16)));

static void step(u32 code, s32 value)
{
    if (result_count < kMaxResults) {
        results[result_count] = (code << 16) | ((u32)value & 0xFFFF);
    }
    result_count = result_count + 1;
}

/* Runs in interrupt context, on top of whatever ran when the alarm came. */
static void alarm_handler(s32 id, u16 time, void *argument)
{
    (void)id;
    step(0xD1, time);
    step(0xD2, (s32)(u32)argument);
    step(0xD3, iWakeupThread(threadHigh));
    step(0xD4, iSignalSema(workReady));
}

/* Interrupts main, the only thread running at that moment. */
static void interrupting_handler(s32 id, u16 time, void *argument)
{
    (void)id;
    (void)time;
    (void)argument;
    step(0xE2, iGetThreadId());
    interruptSeen = 1;
    iWakeupThread(threadSleeper);
}

static void sleeper_thread(void *argument)
{
    step(0xE1, (s32)(u32)argument);
    step(0xE3, SleepThread());
    step(0xE4, interruptSeen);
}

static void high_thread(void *argument)
{
    step(0xA1, (s32)(u32)argument);
    step(0xA2, WaitEventFlag(flag, 0x3, kWaitAnd | kClearWaitBits, &highPattern));
    step(0xA3, (s32)highPattern);
    step(0xA4, WakeupThread(threadMiddle));
    step(0xA5, SetAlarm(kAlarmLines, alarm_handler, (void *)kAlarmArgument));
    step(0xA6, SleepThread());
    step(0xA7, SetEventFlag(flag, 0x18));
    ExitThread();
}

static void middle_thread(void *argument)
{
    step(0xB1, (s32)(u32)argument);
    step(0xB2, SetEventFlag(flag, 0x41));
    step(0xB3, SleepThread());
    step(0xB4, WaitSema(workReady));
    step(0xB5, SignalSema(mainDone));
}

static void low_thread(void *argument)
{
    step(0xC1, (s32)(u32)argument);
    step(0xC2, SleepThread());
    step(0xC3, SetEventFlag(flag, 0x2));
    step(0xC4, WaitEventFlag(flag, 0xC, kWaitOr | kClearAll, &lowPattern));
    step(0xC5, (s32)lowPattern);
}

static s32 create_thread(void (*entry)(void *), u8 *stack, s32 priority)
{
    ThreadParam param;
    param.status = 0;
    param.entry = entry;
    param.stack = stack;
    param.stackSize = kStackSize;
    param.gp = _gp;
    param.initialPriority = priority;
    param.currentPriority = priority;
    param.attr = 0;
    param.option = 0;
    return CreateThread(&param);
}

static s32 create_sema(void)
{
    SemaParam param;
    param.count = 0;
    param.maxCount = 1;
    param.initialCount = 0;
    param.waitingThreads = 0;
    param.attr = 0;
    param.option = 0;
    return CreateSema(&param);
}

int main(void)
{
    EventFlagParam flagParam;
    ThreadStatus status;
    volatile u32 pattern = 0;
    s32 alarm;

    step(0x11, GetThreadId());
    mainDone = create_sema();
    workReady = create_sema();
    flagParam.attr = 0;
    flagParam.option = 0;
    flagParam.initialBits = 0;
    flag = CreateEventFlag(&flagParam);
    step(0x12, mainDone);
    step(0x13, workReady);
    step(0x14, flag);

    threadHigh = create_thread(high_thread, stackHigh, kPriorityHigh);
    threadMiddle = create_thread(middle_thread, stackMiddle, kPriorityMiddle);
    threadLow = create_thread(low_thread, stackLow, kPriorityLow);
    step(0x15, threadHigh);
    step(0x16, threadMiddle);
    step(0x17, threadLow);

    /* Started lowest first: the order they run in comes from their priorities. */
    step(0x18, StartThread(threadLow, (void *)0xC));
    step(0x19, StartThread(threadMiddle, (void *)0xB));
    step(0x1A, StartThread(threadHigh, (void *)0xA));
    /* The low thread is ready, not asleep: the wake-up is kept for its SleepThread. */
    step(0x1B, WakeupThread(threadLow));

    step(0x1C, WaitSema(mainDone));
    step(0x1D, ChangeThreadPriority(0, kPriorityMainLast));
    step(0x1E, PollEventFlag(flag, 0xFF, kWaitOr, &pattern));
    step(0x1F, ReferThreadStatus(threadHigh, &status));
    step(0x20, status.status);

    threadSleeper = create_thread(sleeper_thread, stackSleeper, kPriorityHigh);
    step(0x21, StartThread(threadSleeper, (void *)0xE));
    /* No step of main's own until the handler has run: it may come at any
       instruction from here on. */
    alarm = SetAlarm(1, interrupting_handler, 0);
    for (s32 spins = 0; !interruptSeen && spins < kSpinLimit; ++spins) {
    }
    step(0x22, alarm);
    step(0x23, interruptSeen);
    return 0;
}
