/* A compute-heavy program for throughput measurement: integer loops, memory
 * traffic through arrays and calls. */
#include "guest_kit.h"

#define ELEMENTS 4096

volatile u32 results[4];
/* Volatile makes each loop test read the count from memory, so the amount of work is not known at
   build time. */
volatile s32 rounds = 40;
static u32 table[ELEMENTS];

static u32 mix(u32 value, u32 salt)
{
    value ^= value >> 15;
    value *= 0x2C1B3C6Du;
    value ^= salt + (value << 7);
    return value;
}

static __attribute__((noinline)) void fill(u32 seed)
{
    for (s32 i = 0; i < ELEMENTS; ++i) {
        seed = mix(seed, (u32)i);
        table[i] = seed;
    }
}

static __attribute__((noinline)) u32 scan(void)
{
    u32 total = 0;
    for (s32 i = 1; i < ELEMENTS; ++i) {
        /* The update is in place: each element takes in its already updated neighbour, so the
           order of the steps matters. Element 0 has no predecessor and stays out of the total. */
        table[i] += table[i - 1] >> 3;
        total += table[i] & 0xFFFF;
    }
    return total;
}

int main(void)
{
    u32 checksum = 0;
    for (s32 round = 0; round < rounds; ++round) {
        fill((u32)round * 2654435761u);
        checksum = mix(checksum, scan());
    }
    results[0] = checksum;
    return 0;
}
