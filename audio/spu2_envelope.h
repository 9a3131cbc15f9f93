#pragma once
// The envelope of a voice and the volume sweeps, stepped once per output
// frame for every playing voice. Their rates depend on a handful of register
// bits only, so they come from tables worked out at compile time with the
// same arithmetic.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "audio/spu2_voice.h"

constexpr float kEnvelopeScale = 32767.0f;

constexpr float slowShiftDivisor(uint32_t shift) { return static_cast<float>(1u << std::min<uint32_t>(shift - 11, 20)); }

constexpr float envelopeRate(uint32_t shift, uint32_t step, bool decreasing) {
  const int32_t steps = (decreasing ? 8 : 7) - static_cast<int32_t>(step);
  if (shift <= 11) return static_cast<float>(steps << (11 - shift)) / kEnvelopeScale;
  return static_cast<float>(steps) / slowShiftDivisor(shift) / kEnvelopeScale;
}

constexpr float envelopeMinimumRate(uint32_t shift) {
  if (shift <= 11) return 1.0f / kEnvelopeScale;
  return 1.0f / (slowShiftDivisor(shift) * kEnvelopeScale);
}

// The decay and release step before it is scaled by 1 / 32767.
constexpr float falloffSteps(uint32_t shift) {
  if (shift <= 11) return static_cast<float>(8u << (11 - shift));
  return 8.0f / slowShiftDivisor(shift);
}

struct EnvelopeRates {
  std::array<std::array<std::array<float, 4>, 32>, 2> rate{};  // [decreasing][shift][step]
  std::array<float, 32> minimum{};
  std::array<float, 32> falloff{};  // falloffSteps
  std::array<float, 32> release{};  // falloffSteps / 32767
};

constexpr EnvelopeRates buildEnvelopeRates() {
  EnvelopeRates rates;
  for (uint32_t shift = 0; shift < 32; ++shift) {
    for (uint32_t step = 0; step < 4; ++step) {
      rates.rate[0][shift][step] = envelopeRate(shift, step, false);
      rates.rate[1][shift][step] = envelopeRate(shift, step, true);
    }
    rates.minimum[shift] = envelopeMinimumRate(shift);
    rates.falloff[shift] = falloffSteps(shift);
    rates.release[shift] = falloffSteps(shift) / kEnvelopeScale;
  }
  return rates;
}

inline constexpr EnvelopeRates kEnvelopeRates = buildEnvelopeRates();

// Exponential attacks and rises slow to a quarter above three quarters.
inline float slowedNearTop(float rate, bool exponential, float level) {
  return exponential && level > 0.75f ? rate * 0.25f : rate;
}

inline void sweepVolume(uint16_t volume, float& current) {
  const bool decreasing = (volume & 0x2000) != 0;
  const bool exponential = (volume & 0x4000) != 0;
  const float rate = kEnvelopeRates.rate[decreasing][(volume >> 2) & 0x1F][volume & 3];
  float magnitude = std::fabs(current);
  if (decreasing) {
    magnitude -= exponential ? rate * std::max(0.02f, magnitude) : rate;
    magnitude = std::max(magnitude, 0.0f);
  } else {
    magnitude = std::min(magnitude + slowedNearTop(rate, exponential, magnitude), 1.0f);
  }
  current = (volume & 0x1000) != 0 ? -magnitude : magnitude;
}

// One frame of a volume sweep (bit 15 of the register set); a plain volume
// keeps its current value.
inline void stepVolumeSweep(uint16_t volume, float& current) {
  if ((volume & 0x8000) != 0) sweepVolume(volume, current);
}

// Sustain is where a held note spends its time, so it is stepped inline; the
// other phases are brief.
inline void Spu2Voice::stepEnvelope() {
  if (envelopePhase != kEnvelopeSustain) {
    stepEnvelopeOutsideSustain();
    return;
  }
  const uint32_t shift = (adsr2 >> 8) & 0x1F;
  if (shift == 31) return;
  const bool decreasing = (adsr2 & 0x4000) != 0;
  const bool exponential = (adsr2 & 0x8000) != 0;
  float rate = kEnvelopeRates.rate[decreasing][shift][(adsr2 >> 6) & 3];
  if (decreasing) {
    if (exponential) rate = std::max(kEnvelopeRates.minimum[shift], rate * envelopeLevel);
    envelopeLevel = std::max(envelopeLevel - rate, 0.0f);
  } else {
    envelopeLevel = std::min(envelopeLevel + slowedNearTop(rate, exponential, envelopeLevel), 1.0f);
  }
}
