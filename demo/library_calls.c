/* Stand-in bodies of the bound library calls: they never run. */
#include "library_calls.h"

/* Gives each library call a weak body, so the linker finds every name and a strong definition
   elsewhere takes precedence. The bodies do no work: they discard their arguments, write nothing
   through the pointers they get and, unless void, return a constant. */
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

/* Zero is the answer pad_buttons takes as no report, so it returns no buttons and never looks at
   its unfilled buffer. */
__attribute__((weak)) int scePadRead(int port, int slot, unsigned char *data)
{
    (void)port;
    (void)slot;
    (void)data;
    return 0;
}

__attribute__((weak)) void sceSifInitRpc(int mode)
{
    (void)mode;
}

/* The module load, bind and remote call answer -1, where every other int body here answers 0. */
__attribute__((weak)) int sceSifLoadModule(const char *path, int argumentLength, const char *arguments)
{
    (void)path;
    (void)argumentLength;
    (void)arguments;
    return -1;
}

__attribute__((weak)) int sceSifBindRpc(SifClient *client, unsigned int server, int mode)
{
    (void)client;
    (void)server;
    (void)mode;
    return -1;
}

__attribute__((weak)) int sceSifCallRpc(SifClient *client, unsigned int function, unsigned int mode, void *send,
                                        int sendSize, void *receive, int receiveSize, void (*end)(void *),
                                        void *endArgument)
{
    (void)client;
    (void)function;
    (void)mode;
    (void)send;
    (void)sendSize;
    (void)receive;
    (void)receiveSize;
    (void)end;
    (void)endArgument;
    return -1;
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

/* Leaves *result alone, so card_result would answer the 0 it starts from. With that,
   card_read_frames would get handle 0, then a read length of 0 instead of 16, and answer
   kCardCountUnreadable, while card_save_frames would answer 0. */
__attribute__((weak)) int sceMcSync(int mode, int *command, int *result)
{
    (void)mode;
    (void)command;
    (void)result;
    return 0;
}
