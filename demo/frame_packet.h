/* One frame as a VIF1 DMA chain: the GS set-up and the background through
   DIRECT, the VU1 constants, then every torus batch unpacked by reference
   into VU1's double buffer and drawn by the program it starts. */
#ifndef DEMO_FRAME_PACKET_H
#define DEMO_FRAME_PACKET_H

#include "guest_kit.h"
#include "scene.h"

/* The VU1 program, encoded at build time. */
extern const unsigned int vu1_torus_pairs;
extern const unsigned int vu1_torus_words[];

/* Sends the VU1 program to micro memory and links the chain's batch tags;
   once, after torus_build and before the first frame. */
void frame_start(void);

/* Draws the frame into the frame buffer at the page and waits for the DMA. */
void frame_draw(u32 framePage, const VuConstants *constants);

#endif
