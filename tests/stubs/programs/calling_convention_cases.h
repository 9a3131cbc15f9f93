/* The calls of calling_convention.c, listed once: the guest program makes
 * them through the bound replacements, the test makes them on the host. */
#ifndef CALLING_CONVENTION_CASES_H
#define CALLING_CONVENTION_CASES_H

/* Seven mixed arguments filling a1-t3; a double and a long long between
 * 32-bit values; ten integers, the last three on the stack; a long long, a
 * double and a string in the 8-byte stack words. */
#define PRINTF_CALLS(CALL)                                                                   \
    CALL("%d %u %x %c %s %d %x|\n", -42, 4000000000u, 0xBEEFu, 'q', "seven", 2147483647,      \
         0x80000000u)                                                                        \
    CALL("%f %lld %d|%s\n", 1.5, -5LL, 3, "x")                                               \
    CALL("%d %d %d %d %d %d %d %d %d %d\n", 1, -2, 3, -4, 5, -6, 7, -8, 9, -10)             \
    CALL("%d %d %d %d %d %d %d %lld %.3f %s\n", 1, 2, 3, 4, 5, 6, 7, -1234567890123LL, -0.125, \
         "stack")

/* Six arguments after the format, filling a2-t3. */
#define SPRINTF_CALL(CALL, destination) \
    CALL(destination, "%s:%d:%u:%x:%c:%d", "six", -1, 3000000000u, 0xCAFEu, 'z', 123456)

/* Dividends and divisors, divided as signed and as unsigned 64-bit numbers. */
#define DIVISION_PAIRS(PAIR)                                                                 \
    PAIR(-7LL, 2LL)                                                                          \
    PAIR(7LL, -2LL)                                                                          \
    PAIR(-7LL, -2LL)                                                                         \
    PAIR(1000000000000LL, -7LL)                                                              \
    PAIR(-0x123456789ABCDLL, 0x12345LL)                                                      \
    PAIR(-0x7FFFFFFFFFFFFFFFLL, -3LL)                                                        \
    PAIR(0x7FFFFFFFFFFFFFFFLL, 0x100000001LL)

#endif
