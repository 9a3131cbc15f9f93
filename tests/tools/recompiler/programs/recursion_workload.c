/* Direct, mutual and tail recursion. */
#include "guest_kit.h"

volatile u32 results[4];
volatile s32 inputs[2] = {15, 100000};

static s32 fibonacci(s32 n)
{
    return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2);
}

static u32 gcd(u32 a, u32 b)
{
    /* When a is smaller than b, the first step just swaps them. 100000 % 3125 is 0, so main gets
       3125. */
    return b == 0 ? a : gcd(b, a % b);
}

static s32 is_odd(u32 n);

static s32 is_even(u32 n)
{
    return n == 0 ? 1 : is_odd(n - 1);
}

static s32 is_odd(u32 n)
{
    return n == 0 ? 0 : is_even(n - 1);
}

int main(void)
{
    results[0] = (u32)fibonacci(inputs[0]);
    results[1] = gcd((u32)inputs[1], 3125u);
    /* 45 steps alternate between the two functions and end in is_odd(0), so the result is 0. */
    results[2] = (u32)is_even((u32)inputs[0] * 3u);
    results[3] = (u32)is_odd(77u);
    return 0;
}
