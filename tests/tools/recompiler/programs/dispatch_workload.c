/* Control transfers the generator must resolve: a switch large enough for a
 * jump table, calls through a table of function pointers and through a
 * pointer passed as an argument, and tail calls that -O2 turns into plain
 * jumps. The results land in "results"; the host build gives the expected
 * words. */
#include "guest_kit.h"

volatile u32 results[24];
volatile s32 inputs[8] = {0, 5, 11, 17, -3, 9, 23, 2};

static __attribute__((noinline)) u32 opcode_cost(s32 opcode)
{
    switch (opcode) {
    case 0: return 11;
    case 1: return 23;
    case 2: return 5;
    case 3: return 71;
    case 4: return 13;
    case 5: return 2;
    case 6: return 99;
    case 7: return 41;
    case 8: return 3;
    case 9: return 17;
    case 10: return 8;
    case 11: return 64;
    case 12: return 1;
    case 13: return 30;
    case 14: return 77;
    case 15: return 6;
    case 17: return 1000;
    case 19: return 1900;
    default: return 0xFFFF;
    }
}

static __attribute__((noinline)) u32 add_three(u32 value) { return value + 3; }
static __attribute__((noinline)) u32 double_it(u32 value) { return value * 2; }
static __attribute__((noinline)) u32 square(u32 value) { return value * value; }
static __attribute__((noinline)) u32 invert(u32 value) { return ~value; }

typedef u32 (*transform)(u32);
static transform const transforms[4] = {add_three, double_it, square, invert};

static __attribute__((noinline)) u32 apply_twice(transform first, transform second, u32 value)
{
    return second(first(value));
}

/* At -O2 the call at the end of each of these becomes a jump. */
__attribute__((noinline)) u32 scaled_cost(s32 opcode)
{
    return opcode_cost(opcode + 1);
}

__attribute__((noinline)) u32 chained_cost(s32 opcode)
{
    return scaled_cost(opcode * 2);
}

int main(void)
{
    for (u32 i = 0; i < 8; ++i) {
        results[i] = opcode_cost(inputs[i]);
    }
    for (u32 i = 0; i < 8; ++i) {
        const transform chosen = transforms[i & 3];
        results[8 + i] = apply_twice(chosen, transforms[(i + 1) & 3], (u32)inputs[i]);
    }
    for (u32 i = 0; i < 8; ++i) {
        results[16 + i] = chained_cost(inputs[i] & 7);
    }
    return 0;
}
