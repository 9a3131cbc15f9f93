/* The demo's picture: colour bars over a grey ramp, 640 x 448 PSMCT32 at
   the start of GS memory, sent band by band through GIF DMA. */
#ifndef DEMO_PICTURE_H
#define DEMO_PICTURE_H

#include "guest_kit.h"

enum {
    kPictureWidth = 640,
    kPictureHeight = 448,
    kBandHeight = 32,
    kBandCount = kPictureHeight / kBandHeight,
    kBarCount = 8,
    kBarsHeight = 320
};

/* Fills the band buffer with rows band * kBandHeight onwards. */
void picture_paint_band(u32 band);

/* Uploads the band buffer to its place in GS memory and waits for the DMA. */
void picture_send_band(u32 band);

/* Shows the picture on read circuit 1. */
void picture_show(void);

#endif
