/*
 * Moves a voice's envelope by one frame while it attacks, decays, releases or is off; stepEnvelope
 * hands over here when the phase is not sustain. The level stays between 0 and 1, and a phase that
 * reaches its end point clamps the level there before it names the next phase.
 */
#include "audio/spu2_envelope.h"

void Spu2Voice::stepEnvelopeOutsideSustain() {
  // The release ends once the level can no longer be heard in 16 bits.
  constexpr float kReleaseFloor = 1.0f / 65534.0f;
  switch (envelopePhase) {
    case kEnvelopeAttack: {
      const float rate = kEnvelopeRates.rate[0][(adsr1 >> 10) & 0x1F][(adsr1 >> 8) & 3];
      envelopeLevel += slowedNearTop(rate, (adsr1 & 0x8000) != 0, envelopeLevel);
      if (envelopeLevel >= 1.0f) {
        envelopeLevel = 1.0f;
        envelopePhase = kEnvelopeDecay;
      }
      return;
    }
    case kEnvelopeDecay: {
      const uint32_t shift = (adsr1 >> 4) & 0xF;
      envelopeLevel -=
          std::max(kEnvelopeRates.minimum[shift], envelopeLevel * kEnvelopeRates.falloff[shift] / kEnvelopeScale);
      // A field of 0 gives a target of 1/16 and 15 gives 1.0, so with 15 the decay ends on its
      // first frame.
      const float target = static_cast<float>((adsr1 & 0xF) + 1) * 0.0625f;
      if (envelopeLevel <= target) {
        envelopeLevel = target;
        envelopePhase = kEnvelopeSustain;
      }
      return;
    }
    case kEnvelopeRelease: {
      const uint32_t shift = adsr2 & 0x1F;
      float rate = kEnvelopeRates.release[shift];
      if ((adsr2 & 0x20) != 0) rate = std::max(kEnvelopeRates.minimum[shift], rate * envelopeLevel);
      envelopeLevel -= rate;
      if (envelopeLevel <= kReleaseFloor) {
        envelopeLevel = 0.0f;
        envelopePhase = kEnvelopeOff;
        // Until this point a released voice still counts as playing in the mixer.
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
