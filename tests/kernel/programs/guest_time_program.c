/* Kernel time services from guest code: a vertical-blank handler, an alarm
   and the one-shot vertical-blank flag words, on the main thread that the
   kit's start-up set up with the kernel. */
#include "guest_kit.h"

volatile u32 results[12];
volatile u32 vblankTicks;
volatile u32 handlerArgument;
volatile u32 alarmCalls;
volatile u32 alarmWords[3];
volatile u32 vsyncFlag;
volatile u64 vsyncCount __attribute__((aligned(8)));

static s32 kernel_call(s32 number, u32 a0, u32 a1, u32 a2, u32 a3)
{
    register s32 v0 __asm__("$2");
    register s32 v1 __asm__("$3") = number;
    register u32 r4 __asm__("$4") = a0;
    register u32 r5 __asm__("$5") = a1;
    register u32 r6 __asm__("$6") = a2;
    register u32 r7 __asm__("$7") = a3;
    __asm__ volatile("syscall" : "=r"(v0), "+r"(v1) : "r"(r4), "r"(r5), "r"(r6), "r"(r7) : "memory");
    return v0;
}

int __attribute__((noinline)) vblank_handler(int cause, u32 argument)
{
    vblankTicks = vblankTicks + (cause == 2);
    handlerArgument = argument;
    return 0;
}

void __attribute__((noinline)) alarm_handler(s32 id, u32 time, u32 argument)
{
    alarmWords[0] = (u32)id;
    alarmWords[1] = time;
    alarmWords[2] = argument;
    alarmCalls = alarmCalls + 1;
}

/* Replaced by the test's host function, which ends the run. */
void __attribute__((noinline)) program_done(void)
{
    for (;;) {
    }
}

int main(void)
{
    u32 sp;
    __asm__ volatile("move %0, $29" : "=r"(sp));
    results[0] = sp;
    results[1] = (u32)kernel_call(62, 0, 0, 0, 0);
    results[2] = (u32)kernel_call(16, 2, (u32)vblank_handler, 1, 0x1234);
    results[3] = (u32)kernel_call(24, 3, (u32)alarm_handler, 0x55, 0);
    results[4] = (u32)kernel_call(115, (u32)&vsyncFlag, (u32)&vsyncCount, 0, 0);
    while (vblankTicks < 3) {
    }
    results[5] = vblankTicks;
    results[6] = handlerArgument;
    results[7] = vsyncFlag;
    results[8] = (u32)vsyncCount;
    results[9] = alarmCalls;
    results[10] = alarmWords[1];
    results[11] = alarmWords[2];
    program_done();
    return 0;
}
