#pragma once
// The voice engine: the playing voices of a core decode their ADPCM blocks
// and step pitch, envelope and volume sweeps. A voice depends only on itself
// and on the voice before it (pitch modulation), so the engine runs each
// voice through a whole batch of frames before the next one, keeping its
// state at hand; the mixer then takes the batch's sums frame by frame.

#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "audio/spu2_core.h"

struct Spu2SoundRam;

inline constexpr uint32_t kVoiceBatchFrames = 64;

// Row r holds the Gaussian weights of the positions -1, 0, 1 and 2 around
// r / 256; built once per process.
using GaussianTable = std::array<std::array<float, 4>, 256>;
const GaussianTable& gaussianTable();

// What a core's voices leave for each frame of a batch.
struct Spu2VoiceBatch {
  // Lanes: dry left, wet left, dry right, wet right, each summed in voice order.
  __m128 sums[kVoiceBatchFrames];
  // The playing mask before each frame, and after the last one.
  std::array<uint32_t, kVoiceBatchFrames + 1> playing;
};

// Decodes the block at the voice's nextAddress.
void decodeBlock(const Spu2SoundRam& ram, Spu2Voice& voice);

// Runs the playing voices of core through frames frames (at most a batch).
// noise holds the core's noise sample for each of them. Without output
// needed, only what pitch modulation uses is sampled.
void runVoiceBatch(Spu2Core& core, const Spu2SoundRam& ram, uint32_t playing, uint32_t frames, bool outputNeeded,
                   const std::array<float, kVoiceBatchFrames>& noise, Spu2VoiceBatch& batch);
