/* Calls an address where no function was translated: guest execution must
 * end with an error, and the program with a failure status. */
#include "guest_kit.h"

volatile u32 target = 0x00300000;

int main(void)
{
    void (*nowhere)(void) = (void (*)(void))target;
    nowhere();
    return 0;
}
