/* The frame count on memory card 1: read once at start, saved as the demo
   runs, since a program learns nothing of the window closing. */
#ifndef DEMO_CARD_H
#define DEMO_CARD_H

#include "guest_kit.h"

typedef enum {
    kCardCountRead,
    kCardNoCount,
    kCardCountUnreadable
} CardReadOutcome;

void card_open(void);

CardReadOutcome card_read_frames(u32 *frames);

/* 0, or the card's error for the first step that failed. */
s32 card_save_frames(u32 frames);

#endif
