/* Bound to the host's printf; the body in printf.c only links the program. */
#ifndef DEMO_PRINTF_H
#define DEMO_PRINTF_H

int printf(const char *format, ...);

#endif
