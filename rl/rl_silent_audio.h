// The silent audio device stands in for a sound card when none opens: it consumes
// every playing stream and sound at the device rate and discards the mix. Tests
// can force it and drive its clock by hand.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Takes effect at the next InitAudioDevice. With a manual clock nothing is consumed
// until rlAdvanceSilentAudioDevice is called.
void rlForceSilentAudioDevice(bool manualClock);
bool rlIsSilentAudioDevice(void);
// Consumes the given number of device frames now (manual clock only).
void rlAdvanceSilentAudioDevice(int frames);
// The same, handing back the mix: frames interleaved stereo floats.
void rlMixSilentAudioDevice(float* mixed, int frames);
// Stream buffers that playing streams have left to refill: a test waits for
// 0 to know that a producer has refilled what the device took.
int rlFreeAudioStreamBuffers(void);
unsigned int rlGetAudioDeviceSampleRate(void);

#ifdef __cplusplus
}
#endif
