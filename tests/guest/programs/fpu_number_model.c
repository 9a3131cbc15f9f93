/* FCR31 as CTC1 writes it and CFC1 reads it back, before and after DIV.S
 * sets its divide flag, and MAX.S and MIN.S of
 * float patterns the host would read as NaN, infinity, denormal or signed
 * zero. Every instruction under test is written in asm on integer operands,
 * so each optimisation level runs the same ones. printf is bound to the host
 * replacement by its name. */
#include "guest_kit.h"

__attribute__((weak, noinline, format(printf, 1, 2))) int printf(const char *format, ...)
{
    (void)format;
    return 0;
}

static u32 write_and_read_fcr31(u32 value)
{
    u32 read;
    __asm__ volatile("ctc1 %1, $31\n\t"
                     "cfc1 %0, $31"
                     : "=r"(read)
                     : "r"(value));
    return read;
}

static u32 read_fcr31(void)
{
    u32 read;
    __asm__ volatile("cfc1 %0, $31" : "=r"(read));
    return read;
}

/* One two-operand COP1 form on raw patterns: fs and ft in, fd out. */
#define PATTERN_FORM(name, instruction)                   \
    static u32 name(u32 fs, u32 ft)                       \
    {                                                     \
        u32 result;                                       \
        __asm__ volatile("mtc1 %1, $f0\n\t"               \
                         "mtc1 %2, $f1\n\t"               \
                         instruction " $f2, $f0, $f1\n\t" \
                         "mfc1 %0, $f2"                   \
                         : "=r"(result)                   \
                         : "r"(fs), "r"(ft)               \
                         : "$f0", "$f1", "$f2");          \
        return result;                                    \
    }

PATTERN_FORM(maximum, "max.s")
PATTERN_FORM(minimum, "min.s")
PATTERN_FORM(divide, "div.s")

static const u32 written[] = {0xFFFFFFFFu, 1u,          0u,          0x7Cu,       0xF80u,      0x1F000u,   0x20000u,
                              0x01000000u, 0x00400000u, 0x00200000u, 0x00800000u, 0xFE000000u, 0x001C0000u};

/* Zero by zero sets the divide flag, a later divide keeps it, and a CTC1
 * clears it whatever it writes. */
static void divide_then_write(u32 value)
{
    write_and_read_fcr31(0u);
    divide(0x00000000u, 0x00000000u);
    printf("div.s 0/0 cfc1 0x%08x\n", read_fcr31());
    divide(0x3F800000u, 0x40000000u);
    printf("div.s 1/2 cfc1 0x%08x\n", read_fcr31());
    printf("ctc1 0x%08x cfc1 0x%08x\n", value, write_and_read_fcr31(value));
}

static const u32 pairs[][2] = {
    {0x7FFFFFFFu, 0x00000000u}, {0x00000000u, 0x7FFFFFFFu}, {0xFFFFFFFFu, 0x80000000u},
    {0x7FFFFFFFu, 0xFFFFFFFFu}, {0x7F800000u, 0x7F7FFFFFu}, {0xFF800000u, 0x3F800000u},
    {0x00000001u, 0x00000000u}, {0x807FFFFFu, 0x80000000u}, {0x00000000u, 0x80000000u},
    {0x80000000u, 0x00000000u}, {0x7FFFFFFFu, 0x7FFFFFFFu}, {0x3F800000u, 0xBF800000u},
};

int main(void)
{
    for (u32 i = 0; i < sizeof written / sizeof written[0]; ++i)
        printf("ctc1 0x%08x cfc1 0x%08x\n", written[i], write_and_read_fcr31(written[i]));
    divide_then_write(0u);
    divide_then_write(0xFFFFFFFFu);
    write_and_read_fcr31(0u);
    for (u32 i = 0; i < sizeof pairs / sizeof pairs[0]; ++i) {
        const u32 fs = pairs[i][0];
        const u32 ft = pairs[i][1];
        printf("0x%08x 0x%08x max 0x%08x min 0x%08x\n", fs, ft, maximum(fs, ft), minimum(fs, ft));
    }
    printf("after max and min cfc1 0x%08x\n", read_fcr31());
    return 0;
}
