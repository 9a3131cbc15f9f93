/* Calls VU0 math, VIF1 packet and DMA library functions by name; the runtime
 * binds each of them to its host replacement, so the bodies below never run. */
#include "guest_kit.h"

typedef float Vector[4] __attribute__((aligned(16)));
typedef Vector Matrix[4];

volatile u32 results[12];
/* Volatile, so the compiler must load 0.5 and pass it in a float register instead of folding it
   into the call. */
volatile float scale = 0.5f;

/* The 99 marks a call that ran this body: results[0] would then differ from the bits of 1.0. */
__attribute__((weak, noinline)) void sceVu0UnitMatrix(Matrix m) { m[0][0] = 99.0f; }
__attribute__((weak, noinline)) void sceVu0AddVector(Vector out, Vector u, Vector v)
{
    (void)out;
    (void)u;
    (void)v;
}
__attribute__((weak, noinline)) void sceVu0ScaleVector(Vector out, Vector v, float scale)
{
    (void)out;
    (void)v;
    (void)scale;
}
__attribute__((weak, noinline)) float sceVu0InnerProduct(Vector u, Vector v)
{
    (void)u;
    (void)v;
    return -1.0f;
}
__attribute__((weak, noinline)) void sceVif1PkInit(u32 *packet, u32 *buffer)
{
    (void)packet;
    (void)buffer;
}
__attribute__((weak, noinline)) void sceVif1PkCnt(u32 *packet, u32 code0, u32 code1, u32 flags)
{
    (void)packet;
    (void)code0;
    (void)code1;
    (void)flags;
}
__attribute__((weak, noinline)) void sceVif1PkAddGsAD(u32 *packet, u32 reg, u64 data)
{
    (void)packet;
    (void)reg;
    (void)data;
}
__attribute__((weak, noinline)) u32 *sceVif1PkTerminate(u32 *packet)
{
    (void)packet;
    return 0;
}
__attribute__((weak, noinline)) void *sceDmaGetChan(u32 channel)
{
    (void)channel;
    return 0;
}

static u32 floatBits(float value)
{
    /* The union hands over the stored bits unchanged, where a cast would convert: 1.0f gives
       0x3F800000, not 1. */
    union {
        float f;
        u32 u;
    } bits;
    bits.f = value;
    return bits.u;
}

int main(void)
{
    static Matrix unit;
    static Vector v = {1.0f, 2.0f, 3.0f, 4.0f};
    static Vector sum;
    static u32 packet[4] __attribute__((aligned(16)));
    static u32 buffer[16] __attribute__((aligned(16)));

    sceVu0UnitMatrix(unit);
    /* XOR of three equal words yields that word, so three diagonal entries of 1.0 give 0x3F800000
       and a single wrong one changes the result. */
    results[0] = floatBits(unit[0][0]) ^ floatBits(unit[1][1]) ^ floatBits(unit[3][3]);
    results[1] = floatBits(unit[0][1]);
    sceVu0AddVector(sum, v, v);
    results[2] = floatBits(sum[3]);
    /* The w components stay out of the product: 1 + 4 + 9 = 14, not 30. */
    results[3] = floatBits(sceVu0InnerProduct(v, v));
    sceVu0ScaleVector(sum, v, scale);
    results[9] = floatBits(sum[3]);

    sceVif1PkInit(packet, buffer);
    sceVif1PkCnt(packet, 0, 0, 0);
    sceVif1PkAddGsAD(packet, 0x4C, 0x12345678000A0000ull);
    /* One quadword of DMA tag plus one of register data makes 0x20 bytes. */
    results[4] = (u32)sceVif1PkTerminate(packet) - (u32)buffer;
    /* Word 0 is the DMA tag; words 4 and 5 hold the low and high half of the 64-bit data, and word
       6 the register number. */
    results[5] = buffer[0];
    results[6] = buffer[4];
    results[10] = buffer[5];
    results[7] = buffer[6];
    results[8] = (u32)sceDmaGetChan(2);
    return 0;
}
