/* Read circuit 1 showing one of the frame buffers. */
#ifndef DEMO_DISPLAY_H
#define DEMO_DISPLAY_H

#include "guest_kit.h"

/* NTSC, interlaced, one 640 x 448 PSMCT32 frame read per picture, starting
   with the frame buffer at GS page 0. */
void display_start(void);

/* Shows the frame buffer at the page from the next picture on. */
void display_show_frame(u32 page);

#endif
