/* The pad in port 1, read once a frame through the pad library. */
#ifndef DEMO_PAD_H
#define DEMO_PAD_H

#include "guest_kit.h"

/* Bits of the pressed buttons, as pad_buttons answers them. */
enum {
    kPadUp = 1 << 4,
    kPadRight = 1 << 5,
    kPadDown = 1 << 6,
    kPadLeft = 1 << 7
};

void pad_open(void);

/* The buttons held now; none when no pad answers. */
u32 pad_buttons(void);

#endif
