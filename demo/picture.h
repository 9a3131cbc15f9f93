/* The demo's picture: colour bars over a grey ramp, PSMCT32 at half the
   screen's height, painted band by band and sent through GIF DMA into the
   bars texture. */
#ifndef DEMO_PICTURE_H
#define DEMO_PICTURE_H

#include "guest_kit.h"

enum {
    kPictureWidth = 640,
    kPictureHeight = 224,
    kBandHeight = 16,
    kBandCount = kPictureHeight / kBandHeight,
    kBarCount = 8,
    kBarsHeight = 160
};

/* Fills the band buffer with rows band * kBandHeight onwards. */
void picture_paint_band(u32 band);

/* Uploads the band buffer to its place in GS memory and waits for the DMA. */
void picture_send_band(u32 band);

#endif
