/* Integer, 64-bit and float arithmetic whose results a test reads at the
 * symbol "results". */
#include "guest_kit.h"

volatile s32 results[8];
volatile s64 wide_numbers[2] = {1000000000000ll, -7};
volatile float floats[2] = {1.5f, 2.25f};

int main(void)
{
    s64 numerator = wide_numbers[0];
    s64 denominator = wide_numbers[1];
    results[0] = (s32)(numerator / denominator);
    results[1] = (s32)(numerator % denominator);
    results[2] = (s32)((u64)numerator / 1000u);
    results[3] = (s32)(floats[0] * floats[1] * 100.0f);
    results[4] = 0x12345678;
    return 0;
}
