/* The host binds printf by name and prints for the guest. */
#include "printf.h"

__attribute__((weak)) int printf(const char *format, ...)
{
    (void)format;
    return 0;
}
