/* A call chain whose innermost function calls a kernel service that the
   host replaces; the service hands its work to a guest handler as a nested
   call, so the kernel unwinds through the chain and resumes it afterwards. */
#include "guest_kit.h"

volatile int handlerCalls;
volatile int frameMark;

/* Both replaced by the test's host functions. */
int __attribute__((noinline)) kernel_service(int argument)
{
    return argument;
}

void __attribute__((noinline)) kernel_done(int result)
{
    frameMark = result;
}

static int __attribute__((noinline)) triple(int value)
{
    return value * 3;
}

int __attribute__((noinline)) service_handler(int argument)
{
    handlerCalls = handlerCalls + 1;
    return triple(argument) + 1;
}

static int __attribute__((noinline)) depth2(int value)
{
    return kernel_service(value) + 1;
}

static int __attribute__((noinline)) depth1(int value)
{
    volatile int onStack[4];
    onStack[0] = value * 2;
    onStack[3] = 0x5A5A;
    int result = depth2(onStack[0]);
    frameMark = onStack[3];
    return result + onStack[0];
}

int kernel_main(void)
{
    kernel_done(depth1(5));
    for (;;) {
    }
}

int main(void)
{
    return kernel_main();
}
