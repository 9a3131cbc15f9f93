/* Stand-in bodies of the bound library calls: they never run. */
#include "library_calls.h"

__attribute__((weak)) int printf(const char *format, ...)
{
    (void)format;
    return 0;
}

__attribute__((weak)) int scePadInit(int mode)
{
    (void)mode;
    return 0;
}

__attribute__((weak)) int scePadPortOpen(int port, int slot, void *dmaBuffer)
{
    (void)port;
    (void)slot;
    (void)dmaBuffer;
    return 0;
}

__attribute__((weak)) int scePadRead(int port, int slot, unsigned char *data)
{
    (void)port;
    (void)slot;
    (void)data;
    return 0;
}
