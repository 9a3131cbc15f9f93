/* Runs the MMI routine on two fixed quadwords. */
#include "guest_kit.h"

void mmi_add_and_pack(const u32 *input, u32 *output);

u32 mmi_input[8] __attribute__((aligned(16))) = {1, 2, 3, 4, 10, 20, 30, 40};
u32 mmi_output[8] __attribute__((aligned(16)));

int main(void)
{
    mmi_add_and_pack(mmi_input, mmi_output);
    return 0;
}
