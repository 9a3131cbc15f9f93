/* Control transfers the generator must resolve: a switch large enough for a
 * jump table, calls through a table of function pointers and through a
 * pointer passed as an argument, and tail calls that -O2 turns into plain
 * jumps. The results land in "results"; the host build gives the expected
 * words. */
#include "guest_kit.h"

volatile u32 results[24];
volatile s32 inputs[8] = {0, 5, 11, 17, -3, 9, 23, 2};

/* Every case computes something different, so the compiler keeps a jump
 * table rather than a table of values. */
static __attribute__((noinline)) u32 opcode_cost(s32 opcode)
{
    const u32 x = (u32)opcode * 2654435761u;
    switch (opcode) {
    case 0: return x + 11;
    case 1: return x ^ 0x23u;
    case 2: return x >> 5;
    case 3: return x * 71u;
    case 4: return x - 13u;
    case 5: return x << 2;
    case 6: return ~x;
    case 7: return x | 0x41u;
    case 8: return x & 0xFF00u;
    case 9: return x / 17u;
    case 10: return x % 8u;
    case 11: return (x >> 16) | (x << 16);
    case 12: return x + (x >> 3);
    case 13: return x * x;
    case 14: return x ^ (x >> 7);
    case 15: return 6;
    case 17: return x - 1000u;
    case 19: return x + 1900u;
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
