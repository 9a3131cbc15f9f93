/* A program with its own printf: bound to the host replacement by its name,
 * the guest body below never runs. */
#include "guest_kit.h"

volatile u32 results[3];

__attribute__((noinline)) int printf(const char* format, ...)
{
    (void)format;
    results[2] = 0xBADu;
    return -1;
}

int main(void)
{
    results[0] = 0x600Du;
    results[1] = (u32)printf("bound %d of %s\n", 42, "many");
    return 0;
}
