/* The demo's sound, played by its IOP module over SIF remote calls: the
   module is loaded and its server bound at start, the sound bank sent to
   sound RAM, and voices keyed on and off from then on. */
#ifndef DEMO_SOUND_H
#define DEMO_SOUND_H

#include "guest_kit.h"

/* The sound bank, generated at build time. */
extern const unsigned int demo_tone_hertz;
extern const unsigned int demo_tone_offset;
extern const unsigned int demo_tone_pitch;
extern const unsigned int demo_chirp_offset;
extern const unsigned int demo_chirp_pitch;
extern const unsigned int demo_blip_hertz;
extern const unsigned int demo_blip_offset;
extern const unsigned int demo_blip_pitch;
extern const unsigned int demo_sound_bank_size;
extern const unsigned char demo_sound_bank[];

/* 0, or the first step's error: a module that did not load or a server
   that never came. */
s32 sound_start(void);

/* What is heard frame by frame: the tone, the chirp, then after half a
   second of silence a short blip. Nothing plays when sound_start failed. */
void sound_follow_frame(u32 frame);

#endif
