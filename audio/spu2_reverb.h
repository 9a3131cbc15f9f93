#pragma once
// Pieces of the reverb unit that stand on their own: the work-area address
// rule and the two half-band resampling filters.

#include <array>
#include <cstdint>

#include "audio/spu2_core.h"

// The sound-RAM address of a work-area offset: the start plus the offset and
// the current position, wrapped into the work area of size halfwords
// (negative offsets too).
inline uint32_t wrapIntoWorkArea(uint32_t start, uint32_t size, uint32_t position, int64_t value) {
  int64_t offset = value + position;
  if (offset < 0 || offset >= size) {
    offset %= size;
    if (offset < 0) offset += size;
  }
  return static_cast<uint32_t>(start + offset) & kSpu2AddressMask;
}

// The same for a core's work area, which must not be empty (start not above end).
inline uint32_t reverbAddress(const Spu2Core& core, int64_t value) {
  return wrapIntoWorkArea(core.reverbWorkStart(), core.reverbWorkEnd() - core.reverbWorkStart() + 1,
                          core.reverbPosition, value);
}

// 48 kHz to 24 kHz: the 39-tap half-band filter over the ring ending at position.
int16_t reverbDownsample(const std::array<int16_t, kReverbInputTaps>& ring, uint8_t position);
// 24 kHz to 48 kHz: the 20-tap interpolator over the ring ending at position.
int16_t reverbUpsample(const std::array<int16_t, kReverbOutputTaps>& ring, uint8_t position);
