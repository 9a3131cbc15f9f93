#pragma once
// The player's stream record, shared by its movie-audio and clip halves.

#include <cstdint>
#include <vector>

#include "rl/raylib.h"

struct ClipSound {
  Sound sound{};
  uint32_t guestAddress = 0;
};

struct MovieAudioStream {
  std::vector<ClipSound> sounds;
  std::vector<uint8_t> pendingBytes;
  // Interleaved stereo, not yet handed to the stream.
  std::vector<int16_t> queuedSamples;
  uint32_t sampleRate = 48000;
  uint32_t channels = 2;
  uint32_t interleave = 512;  // bytes of one channel per block
  uint32_t bodyRemaining = 0;
  bool bodySeen = false;
  bool headerAccepted = false;
  bool unsupported = false;
  AudioStream stream{};
  bool streamCreated = false;
  bool streamStarted = false;
  uint64_t bytesSubmitted = 0;
  uint64_t framesSubmitted = 0;
  bool clockValid = false;
  int64_t startTime = 0;  // steady-clock nanoseconds
};

inline uint32_t readLittleEndian32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The player's verbose stage lines (VORLANE_VERBOSE_LOGS, read once).
bool hostAudioTracesOn();

// Releases a clip sound.
void releaseClipSound(ClipSound& clip);
