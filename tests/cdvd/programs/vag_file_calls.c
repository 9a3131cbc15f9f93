/* Reads a VAG file from the host device in 16-byte pieces and closes it,
 * calling the file API by name; the description binds each call to its host
 * replacement, so the trivial bodies below never run. */
#include "guest_kit.h"

u8 clipBuffer[256] __attribute__((aligned(16)));
s32 results[4];

__attribute__((weak, noinline)) int fioOpen(const char *path, int flags)
{
    (void)path;
    (void)flags;
    return -1;
}

__attribute__((weak, noinline)) int fioRead(int fd, void *buffer, int size)
{
    (void)fd;
    (void)buffer;
    (void)size;
    return -1;
}

__attribute__((weak, noinline)) int fioClose(int fd)
{
    (void)fd;
    return -1;
}

int main(void)
{
    const int fd = fioOpen("host0:clip.vag", 1);
    int total = 0;
    int n;
    results[0] = fd;
    while (total < (int)sizeof clipBuffer && (n = fioRead(fd, clipBuffer + total, 16)) > 0)
        total += n;
    results[1] = total;
    results[2] = fioClose(fd);
    results[3] = fioClose(fd);
    return 0;
}
