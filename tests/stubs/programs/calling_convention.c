/* printf and sprintf with more arguments than a0-a3 hold, and 64-bit division
 * and remainder, on the console's calling convention. printf, sprintf and
 * __divdi3 are bound to the host replacements by name; the other division
 * helpers are the kit's guest code. */
#include "guest_kit.h"
#include "calling_convention_cases.h"

__attribute__((weak, noinline, format(printf, 1, 2))) int printf(const char *format, ...)
{
    (void)format;
    return 0;
}

__attribute__((weak, noinline, format(printf, 2, 3))) int sprintf(char *destination, const char *format, ...)
{
    (void)destination;
    (void)format;
    return 0;
}

#define AS_PAIR(dividend, divisor) {dividend, divisor},
volatile s64 division_inputs[][2] = {DIVISION_PAIRS(AS_PAIR)};
#define PAIR_COUNT (sizeof division_inputs / sizeof division_inputs[0])

/* Per pair: signed quotient and remainder, unsigned quotient and remainder. */
volatile u64 division_results[PAIR_COUNT][4];
volatile s64 division_by_zero[2] = {7, 0};
volatile s64 quotient_by_zero = -1;
char sprintf_text[128];
volatile s32 sprintf_length;

int main(void)
{
#define GUEST_PRINTF(...) printf(__VA_ARGS__);
    PRINTF_CALLS(GUEST_PRINTF)
    sprintf_length = SPRINTF_CALL(sprintf, sprintf_text);

    for (u32 i = 0; i < PAIR_COUNT; ++i) {
        s64 dividend = division_inputs[i][0];
        s64 divisor = division_inputs[i][1];
        division_results[i][0] = (u64)(dividend / divisor);
        division_results[i][1] = (u64)(dividend % divisor);
        division_results[i][2] = (u64)dividend / (u64)divisor;
        division_results[i][3] = (u64)dividend % (u64)divisor;
    }
    quotient_by_zero = division_by_zero[0] / division_by_zero[1];
    return 0;
}
