/* Opens pad port 0 in analog mode and reads one report, calling libpad by
 * name; the runtime binds each call to its host replacement, so the trivial
 * bodies below never run. */
#include "guest_kit.h"

u8 padBuffer[32] __attribute__((aligned(64)));
s32 results[4];

static u8 padDmaBuffer[256] __attribute__((aligned(64)));

__attribute__((weak, noinline)) int scePadInit(int mode)
{
    (void)mode;
    return 0;
}

__attribute__((weak, noinline)) int scePadPortOpen(int port, int slot, void *dmaBuffer)
{
    (void)port;
    (void)slot;
    (void)dmaBuffer;
    return 0;
}

__attribute__((weak, noinline)) int scePadSetMainMode(int port, int slot, int mode, int lock)
{
    (void)port;
    (void)slot;
    (void)mode;
    (void)lock;
    return 0;
}

__attribute__((weak, noinline)) int scePadRead(int port, int slot, u8 *data)
{
    (void)port;
    (void)slot;
    (void)data;
    return 0;
}

int main(void)
{
    results[0] = scePadInit(0);
    results[1] = scePadPortOpen(0, 0, padDmaBuffer);
    results[2] = scePadSetMainMode(0, 0, 1, 3);
    results[3] = scePadRead(0, 0, padBuffer);
    return 0;
}
