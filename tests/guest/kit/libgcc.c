/* The 64-bit division helpers GCC calls on o32. Debian's mipsel libgcc is
 * MIPS32r2 PIC and does not link with R5900 objects, so the kit has its own. */

typedef unsigned long long u64;
typedef long long s64;

static u64 divide_unsigned(u64 numerator, u64 denominator, u64 *remainder)
{
    u64 quotient = 0;
    u64 rest = 0;
    int bit;

    if (denominator == 0) {
        *remainder = numerator;
        return ~0ull;
    }
    for (bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((numerator >> bit) & 1u);
        if (rest >= denominator) {
            rest -= denominator;
            quotient |= 1ull << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

u64 __udivdi3(u64 a, u64 b)
{
    u64 rest;
    return divide_unsigned(a, b, &rest);
}

u64 __umoddi3(u64 a, u64 b)
{
    u64 rest;
    divide_unsigned(a, b, &rest);
    return rest;
}

s64 __divdi3(s64 a, s64 b)
{
    u64 rest;
    u64 magnitude = divide_unsigned(a < 0 ? -(u64)a : (u64)a, b < 0 ? -(u64)b : (u64)b, &rest);
    return ((a < 0) != (b < 0)) ? -(s64)magnitude : (s64)magnitude;
}

s64 __moddi3(s64 a, s64 b)
{
    u64 rest;
    divide_unsigned(a < 0 ? -(u64)a : (u64)a, b < 0 ? -(u64)b : (u64)b, &rest);
    return a < 0 ? -(s64)rest : (s64)rest;
}
