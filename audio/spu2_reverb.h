#pragma once
// Pieces of the reverb unit that stand on their own: the work-area address
// rule and the two half-band resampling filters.

#include <array>
#include <cstdint>

#include "audio/spu2_core.h"

// The sound-RAM address of a work-area offset: the core's start plus the
// offset and the current position, wrapped into the work area (negative
// offsets too). The work area must not be empty (start not above end).
uint32_t reverbAddress(const Spu2Core& core, int64_t value);

// 48 kHz to 24 kHz: the 39-tap half-band filter over the ring ending at position.
int16_t reverbDownsample(const std::array<int16_t, kReverbInputTaps>& ring, uint8_t position);
// 24 kHz to 48 kHz: the 20-tap interpolator over the ring ending at position.
int16_t reverbUpsample(const std::array<int16_t, kReverbOutputTaps>& ring, uint8_t position);
