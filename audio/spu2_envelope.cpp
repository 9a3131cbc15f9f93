#include <algorithm>
#include <cmath>

#include "audio/spu2_voice.h"

namespace {

constexpr float kLevelScale = 32767.0f;
// The release ends once the level can no longer be heard in 16 bits.
constexpr float kReleaseFloor = 1.0f / 65534.0f;

float slowShiftDivisor(uint32_t shift) { return static_cast<float>(1u << std::min<uint32_t>(shift - 11, 20)); }

// The decay and release step before it is scaled by 1 / 32767.
float falloffSteps(uint32_t shift) {
  if (shift <= 11) return static_cast<float>(8u << (11 - shift));
  return 8.0f / slowShiftDivisor(shift);
}

// Exponential attacks and rises slow to a quarter above three quarters.
float slowedNearTop(float rate, bool exponential, float level) {
  return exponential && level > 0.75f ? rate * 0.25f : rate;
}

}  // namespace

float envelopeRate(uint32_t shift, uint32_t step, bool decreasing) {
  const int32_t steps = (decreasing ? 8 : 7) - static_cast<int32_t>(step);
  if (shift <= 11) return static_cast<float>(steps << (11 - shift)) / kLevelScale;
  return static_cast<float>(steps) / slowShiftDivisor(shift) / kLevelScale;
}

float envelopeMinimumRate(uint32_t shift) {
  if (shift <= 11) return 1.0f / kLevelScale;
  return 1.0f / (slowShiftDivisor(shift) * kLevelScale);
}

void stepVolumeSweep(uint16_t volume, float& current) {
  if ((volume & 0x8000) == 0) return;
  const uint32_t shift = (volume >> 2) & 0x1F;
  const bool decreasing = (volume & 0x2000) != 0;
  const bool exponential = (volume & 0x4000) != 0;
  const float rate = envelopeRate(shift, volume & 3, decreasing);
  float magnitude = std::fabs(current);
  if (decreasing) {
    magnitude -= exponential ? rate * std::max(0.02f, magnitude) : rate;
    magnitude = std::max(magnitude, 0.0f);
  } else {
    magnitude = std::min(magnitude + slowedNearTop(rate, exponential, magnitude), 1.0f);
  }
  current = (volume & 0x1000) != 0 ? -magnitude : magnitude;
}

void Spu2Voice::stepEnvelope() {
  switch (envelopePhase) {
    case kEnvelopeAttack: {
      const float rate = envelopeRate((adsr1 >> 10) & 0x1F, (adsr1 >> 8) & 3, false);
      envelopeLevel += slowedNearTop(rate, (adsr1 & 0x8000) != 0, envelopeLevel);
      if (envelopeLevel >= 1.0f) {
        envelopeLevel = 1.0f;
        envelopePhase = kEnvelopeDecay;
      }
      return;
    }
    case kEnvelopeDecay: {
      const uint32_t shift = (adsr1 >> 4) & 0xF;
      envelopeLevel -= std::max(envelopeMinimumRate(shift), envelopeLevel * falloffSteps(shift) / kLevelScale);
      const float target = static_cast<float>((adsr1 & 0xF) + 1) * 0.0625f;
      if (envelopeLevel <= target) {
        envelopeLevel = target;
        envelopePhase = kEnvelopeSustain;
      }
      return;
    }
    case kEnvelopeSustain: {
      const uint32_t shift = (adsr2 >> 8) & 0x1F;
      if (shift == 31) return;
      const bool decreasing = (adsr2 & 0x4000) != 0;
      const bool exponential = (adsr2 & 0x8000) != 0;
      float rate = envelopeRate(shift, (adsr2 >> 6) & 3, decreasing);
      if (decreasing) {
        if (exponential) rate = std::max(envelopeMinimumRate(shift), rate * envelopeLevel);
        envelopeLevel = std::max(envelopeLevel - rate, 0.0f);
      } else {
        envelopeLevel = std::min(envelopeLevel + slowedNearTop(rate, exponential, envelopeLevel), 1.0f);
      }
      return;
    }
    case kEnvelopeRelease: {
      const uint32_t shift = adsr2 & 0x1F;
      float rate = falloffSteps(shift) / kLevelScale;
      if ((adsr2 & 0x20) != 0) rate = std::max(envelopeMinimumRate(shift), rate * envelopeLevel);
      envelopeLevel -= rate;
      if (envelopeLevel <= kReleaseFloor) {
        envelopeLevel = 0.0f;
        envelopePhase = kEnvelopeOff;
        keyedOn = false;
      }
      return;
    }
    default:
      envelopeLevel = 0.0f;
      keyedOn = false;
      return;
  }
}
