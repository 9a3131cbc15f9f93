/* The edge-case functions are entered one by one by the test. */
#include "guest_kit.h"

int main(void)
{
    return 0;
}
