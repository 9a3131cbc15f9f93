/* The 64-bit helpers GCC still calls by name: the R5900 has no 64-bit
 * multiply or divide. Debian's mipsel libgcc is MIPS32r2 PIC and does not
 * link with R5900 objects, so the kit has its own. A program recompiled with
 * the library replacements runs the host's __divdi3 instead of the one here.
 * Every helper builds its 64-bit work from 32-bit multiplies, shifts and
 * compares, so no level of optimisation turns it into a call of itself. */

typedef unsigned long long u64;
typedef long long s64;

typedef unsigned int u32;

/* The full product of two words from four 16-bit partial products. */
static u64 multiply_words(u32 a, u32 b)
{
    u32 a_low = a & 0xFFFFu, a_high = a >> 16;
    u32 b_low = b & 0xFFFFu, b_high = b >> 16;
    u64 middle = (u64)(a_high * b_low) + (u64)(a_low * b_high);
    return ((u64)(a_high * b_high) << 32) + (middle << 16) + (u64)(a_low * b_low);
}

u64 __muldi3(u64 a, u64 b)
{
    u32 cross = (u32)a * (u32)(b >> 32) + (u32)(a >> 32) * (u32)b;
    return multiply_words((u32)a, (u32)b) + ((u64)cross << 32);
}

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
