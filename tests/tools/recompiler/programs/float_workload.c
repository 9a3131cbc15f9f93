/* Float arithmetic, comparisons and conversions inside the range where the
 * console's rules and IEEE agree, so the host build gives the expected words.
 * Constants are exact binary fractions: the cross compiler rounds R5900 float
 * constants toward zero, the host compiler to nearest. */
#include "guest_kit.h"

volatile u32 results[24];
volatile float inputs[6] = {1.5f, -2.25f, 1000.0f, 0.0009765625f, 3.75f, -0.5f};
volatile s32 integers[3] = {-7, 123456, 16777217};

static float polynomial(float x)
{
    return ((x * 0.5f + 1.25f) * x - 3.0f) * x + 0.125f;
}

static float mean(const volatile float *values, s32 count)
{
    float sum = 0.0f;
    for (s32 i = 0; i < count; ++i) {
        sum += values[i];
    }
    return sum / (float)count;
}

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
    float a = inputs[0];
    float b = inputs[1];
    float c = inputs[2];
    float d = inputs[3];
    u32 slot = 0;

    results[slot++] = bits(a + b);
    results[slot++] = bits(a - c);
    results[slot++] = bits(b * c);
    results[slot++] = bits(c / a);
    results[slot++] = bits(polynomial(b));
    results[slot++] = bits(mean(inputs, 6));
    results[slot++] = bits(b < 0.0f ? -b : b);
    results[slot++] = bits(-d);
    results[slot++] = (u32)(a < b) | (u32)(a <= a) << 1 | (u32)(c > d) << 2 | (u32)(c >= b) << 3 |
                      (u32)(a == inputs[0]) << 4 | (u32)(a != b) << 5;
    results[slot++] = (u32)(s32)(c * d * 1000.0f);
    results[slot++] = (u32)(s32)b;
    results[slot++] = (u32)(s32)inputs[4];
    results[slot++] = (u32)(s32)inputs[5];
    results[slot++] = bits((float)integers[0]);
    results[slot++] = bits((float)integers[1] * 0.25f);
    results[slot++] = bits((float)integers[2]);

    float accumulator = 0.0f;
    for (s32 i = 1; i <= 50; ++i) {
        float step = (float)i * a;
        if (step > 30.0f) {
            accumulator -= step / 8.0f;
        } else {
            accumulator += step * b;
        }
    }
    results[slot++] = bits(accumulator);
    return 0;
}
