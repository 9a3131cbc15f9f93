/* Calls C-library functions by name; the runtime binds each of them to its
 * host replacement, so the trivial bodies below never run. */
#include "guest_kit.h"

typedef unsigned int size_t;

void *memcpy(void *destination, const void *source, size_t count);

__attribute__((weak, noinline)) int printf(const char *format, ...)
{
    (void)format;
    return 0;
}

__attribute__((weak, noinline)) int sprintf(char *destination, const char *format, ...)
{
    (void)destination;
    (void)format;
    return 0;
}

__attribute__((weak, noinline)) size_t strlen(const char *text)
{
    (void)text;
    return 0;
}

__attribute__((weak, noinline)) void *malloc(size_t size)
{
    (void)size;
    return 0;
}

__attribute__((weak, noinline)) void free(void *block)
{
    (void)block;
}

int main(void)
{
    char *buffer = malloc(64);
    char copy[32];
    int written = sprintf(buffer, "%s=%d", "answer", 42);
    memcpy(copy, buffer, strlen(buffer) + 1);
    printf("%s length=%d\n", copy, (int)strlen(copy));
    printf("sprintf wrote %d at a 16-byte boundary: %d\n", written, ((u32)buffer & 15) == 0);
    free(buffer);
    return 0;
}
