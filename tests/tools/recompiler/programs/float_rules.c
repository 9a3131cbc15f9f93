/* Float results where the console's rules differ from IEEE: no infinities,
 * saturating overflow, and conversions that truncate and saturate. */
#include "guest_kit.h"

volatile u32 results[8];
volatile float inputs[5] = {3.0e38f, 10.0f, 0.0f, 3.0e9f, -2.75f};

static u32 bits(float value)
{
    union {
        float f;
        u32 u;
    } pun;
    pun.f = value;
    return pun.u;
}

int main(void)
{
    results[0] = bits(inputs[0] * inputs[1]);
    results[1] = bits(-inputs[0] * inputs[1]);
    results[2] = bits(inputs[1] / inputs[2]);
    results[3] = (u32)(s32)inputs[3];
    results[4] = (u32)(s32)-inputs[3];
    results[5] = (u32)(s32)inputs[4];
    results[6] = (u32)(s32)(inputs[0] * inputs[1]);
    return 0;
}
