/* Integer code of the kinds GCC emits most: loops, 64-bit
 * arithmetic, unsigned division, shifts, switch statements and structure
 * copies. The results land in "results"; the same file built for the host
 * gives the expected words. */
#include "guest_kit.h"

volatile u32 results[32];
/* Volatile forces the reads to happen at run time, so the results below cannot be folded into
   constants. The smallest s32 is written as a subtraction because 2147483648 does not fit in an
   int. */
volatile s32 inputs[8] = {7, -13, 100000, 3, -2147483647 - 1, 255, 40, -1};
volatile s64 wide_inputs[4] = {123456789012345ll, -987654321ll, 0x7FFFFFFFFFFFll, 3};

struct record {
    s32 key;
    u8 tag;
    u16 weight;
    s64 total;
    char name[11];
};

/* Without padding, value sits at offset 1 and small at offset 5, so both are reached through
   unaligned accesses. */
struct __attribute__((packed)) packed_record {
    u8 flag;
    u32 value;
    u16 small;
};

static u32 fold(u32 hash, u32 value)
{
    return (hash ^ value) * 16777619u;
}

static s32 classify(s32 value)
{
    /* The mask gives 0 to 15 for negative values too. From main, v = -40 gives -1600, whose low
       four bits are 0, so the result is -4800; v = -37 gives -1480, low bits 8, which falls to the
       default. */
    switch (value & 15) {
    case 0: return value * 3;
    case 1: return value - 17;
    case 2: return value ^ 0x5A5A;
    case 3: return value << 2;
    case 4: return value >> 1;
    case 5: return -value;
    case 6: return value / 7;
    case 7: return value % 11;
    case 9: return 99;
    case 12: return value & 0xFF;
    default: return 1;
    }
}

static u32 sum_loop(s32 count)
{
    u32 sum = 0;
    for (s32 i = 0; i < count; ++i) {
        sum += (u32)(i * i) ^ (sum >> 3);
    }
    return sum;
}

static void copy_records(struct record *to, const struct record *from, s32 count)
{
    for (s32 i = 0; i < count; ++i) {
        /* The assignment copies the whole structure, name array included; only then is the weight
           changed, so the source keeps its own. */
        to[i] = from[i];
        to[i].weight = (u16)(to[i].weight + i);
    }
}

int main(void)
{
    s32 a = inputs[0];
    s32 b = inputs[1];
    s32 big = inputs[2];
    s64 wa = wide_inputs[0];
    s64 wb = wide_inputs[1];
    u64 ua = (u64)wide_inputs[2];
    u32 slot = 0;

    results[slot++] = sum_loop(a * 100);
    /* Signed division truncates toward zero and the remainder takes the dividend's sign: 100000 /
       -13 is -7692, remainder 4. */
    results[slot++] = (u32)(big / b);
    results[slot++] = (u32)(big % b);
    results[slot++] = (u32)big / (u32)inputs[3];
    results[slot++] = (u32)inputs[4] / (u32)inputs[5];
    /* The same bits shifted both ways: the signed shift copies the sign and gives 0xFC000000, the
       unsigned one gives 0x04000000. */
    results[slot++] = (u32)(inputs[4] >> 5);
    results[slot++] = (u32)inputs[4] >> 5;
    results[slot++] = (u32)(b << (a & 31));

    s64 product = wa * wb;
    results[slot++] = (u32)product;
    results[slot++] = (u32)(product >> 32);
    results[slot++] = (u32)(wa / wb);
    results[slot++] = (u32)(wa % 1000003);
    results[slot++] = (u32)(ua / 12345u);
    /* The 47 set bits move up to bits 13 to 59, and the right shift leaves the top 20 of them:
       0xFFFFF. */
    results[slot++] = (u32)((ua << 13) >> 40);
    results[slot++] = (u32)((u64)(-wa) >> (a + 20));
    results[slot++] = (u32)((s64)wb >> 40);

    u32 hash = 2166136261u;
    for (s32 v = -40; v < 40; v += 3) {
        hash = fold(hash, (u32)classify(v * inputs[6]));
    }
    results[slot++] = hash;

    struct record from[3];
    struct record to[3];
    for (s32 i = 0; i < 3; ++i) {
        from[i].key = i * b;
        /* The third tag, 260, does not fit in a byte and is stored as 4. */
        from[i].tag = (u8)(200 + i * 30);
        from[i].weight = (u16)(60000 + i);
        from[i].total = wa + i;
        for (s32 j = 0; j < 11; ++j) {
            from[i].name[j] = (char)('a' + i + j);
        }
    }
    copy_records(to, from, 3);
    hash = 2166136261u;
    for (s32 i = 0; i < 3; ++i) {
        hash = fold(hash, (u32)to[i].key);
        hash = fold(hash, to[i].tag);
        hash = fold(hash, to[i].weight);
        hash = fold(hash, (u32)(to[i].total >> 7));
        hash = fold(hash, (u32)(s32)to[i].name[i + 5]);
    }
    results[slot++] = hash;

    volatile struct packed_record packed[2];
    packed[0].flag = 1;
    packed[0].value = (u32)big * 977u;
    packed[0].small = (u16)b;
    packed[1] = packed[0];
    results[slot++] = packed[1].value + packed[1].small;

    /* Both casts drop high bits and change the sign: 99987 becomes -109 and 300000 becomes -27680.
       Read as unsigned they are 147 and 37856, which add up to 38003. */
    signed char narrow = (signed char)(big + b);
    short medium = (short)(big * 3);
    results[slot++] = (u32)(s32)narrow;
    results[slot++] = (u32)(s32)medium;
    results[slot++] = (u32)((u16)medium + (u8)narrow);
    /* -1 is below 7 as a signed value but is the largest u32, so only the first comparison holds
       and the word is 1. */
    results[slot++] = (u32)(inputs[7] < a) + ((u32)inputs[7] < (u32)a) * 2u;
    return 0;
}
