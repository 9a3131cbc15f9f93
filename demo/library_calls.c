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

__attribute__((weak)) int sceMcInit(void)
{
    return 0;
}

__attribute__((weak)) int sceMcOpen(int port, int slot, const char *name, int mode)
{
    (void)port;
    (void)slot;
    (void)name;
    (void)mode;
    return 0;
}

__attribute__((weak)) int sceMcClose(int handle)
{
    (void)handle;
    return 0;
}

__attribute__((weak)) int sceMcRead(int handle, void *buffer, int size)
{
    (void)handle;
    (void)buffer;
    (void)size;
    return 0;
}

__attribute__((weak)) int sceMcWrite(int handle, const void *buffer, int size)
{
    (void)handle;
    (void)buffer;
    (void)size;
    return 0;
}

__attribute__((weak)) int sceMcMkdir(int port, int slot, const char *name)
{
    (void)port;
    (void)slot;
    (void)name;
    return 0;
}

__attribute__((weak)) int sceMcSync(int mode, int *command, int *result)
{
    (void)mode;
    (void)command;
    (void)result;
    return 0;
}
