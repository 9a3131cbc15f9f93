// The mixer: each batch of frames takes the voices' sums from the voice
// engine, then, frame by frame, adds the auto-DMA input, feeds the reverb,
// combines the two cores and soft-clips the result.

#include <algorithm>
#include <cmath>

#include "audio/spu2_envelope.h"
#include "audio/spu2_machine.h"
#include "audio/spu2_mixer.h"
#include "audio/spu2_samples.h"
#include "audio/spu2_voice_engine.h"

namespace {

constexpr uint32_t kCore1ExternalLeft = 0x2;
constexpr uint32_t kCore1ExternalRight = 0x1;
constexpr int16_t kLoudReverbOutput = 8;

// Gate bits of mixControl for the auto-DMA input.
constexpr uint16_t kInputDryLeft = 0x80;
constexpr uint16_t kInputDryRight = 0x40;
constexpr uint16_t kInputWetLeft = 0x20;
constexpr uint16_t kInputWetRight = 0x10;

// Advances the noise by one frame. The counter gains 4 to 7 per call and the value shifts once
// when the period is reached: clock 0x3F gives a gain of 7 and a period of 0x20000 >> 15 = 4, so
// the value then shifts in every frame.
void stepNoise(Spu2Core& core) {
  const uint32_t clock = (core.attributes >> 8) & 0x3F;
  const uint32_t period = 0x20000u >> (clock >> 2);
  core.noiseCounter += (clock & 3) + 4;
  if (core.noiseCounter < period) return;
  core.noiseCounter -= period;
  // One subtraction can leave more than a period, for example after a higher clock has shortened
  // it. The remainder brings the counter back below the period, while the value still shifts just
  // once.
  if (core.noiseCounter >= period) core.noiseCounter %= period;
  const uint32_t value = core.noiseValue;
  // The constant 1 lets the register leave zero: 0 becomes 1, then 3.
  const uint32_t feedback = ((value >> 15) ^ (value >> 12) ^ (value >> 11) ^ (value >> 10) ^ 1) & 1;
  core.noiseValue = static_cast<uint16_t>((value << 1) | feedback);
}

float noiseSample(const Spu2Core& core) { return static_cast<float>(static_cast<int16_t>(core.noiseValue)); }

// The noise generator runs before the voices in every frame that it feeds.
struct NoiseRun {
  uint16_t value;
  uint32_t counter;
};

// Fills the noise samples of a whole batch ahead of the voices and returns the state from before
// it, which rewindNoise needs if the batch is cut short. While noiseMask is zero the generator
// stands still and one sample repeats.
NoiseRun stepNoiseThroughBatch(Spu2Core& core, uint32_t frames, std::array<float, kVoiceBatchFrames>& samples) {
  const NoiseRun start{core.noiseValue, core.noiseCounter};
  for (uint32_t frame = 0; frame < frames; ++frame) {
    if (core.noiseMask != 0) stepNoise(core);
    samples[frame] = noiseSample(core);
  }
  return start;
}

// A batch cut short: the noise generator goes back to where the batch
// started and runs only through the frames that were mixed.
void rewindNoise(Spu2Core& core, const NoiseRun& start, uint32_t frames) {
  core.noiseValue = start.value;
  core.noiseCounter = start.counter;
  if (core.noiseMask == 0) return;
  for (uint32_t frame = 0; frame < frames; ++frame) stepNoise(core);
}

// Sweeps that only move a held value do not change it any further once it
// stops moving, so an idle stretch can end early.
void sweepIdle(uint16_t volume, float& current, uint64_t frames) {
  if ((volume & 0x8000) == 0) return;
  for (uint64_t frame = 0; frame < frames; ++frame) {
    const float before = current;
    stepVolumeSweep(volume, current);
    // The value stands still at a limit, 0 or 1, or when the rate is too small to change the
    // float. Without this exit a long idle stretch would loop through all its frames.
    if (current == before) return;
  }
}

// Widening to 32 bits before the absolute value lets -32768 count as 32768.
void keepPeak(int32_t& peak, int16_t sample) { peak = std::max(peak, std::abs(static_cast<int32_t>(sample))); }

}  // namespace

int16_t softClipToSample(float sum) {
  constexpr float kKnee = 0.85f;
  constexpr float kHeadroom = 1.0f - kKnee;  // 0.14999998 in single precision
  float x = sum / 65536.0f;
  const float magnitude = std::fabs(x);
  // Dividing by the headroom gives the curve a slope of one at the knee, so it joins the straight
  // part without a corner. A sum of 65536 gives a magnitude of 1.0, tanh(1) = 0.762 and 0.85 +
  // 0.15 * 0.762 = 0.964, about 31595 as a sample.
  if (magnitude > kKnee) x = std::copysign(kKnee + kHeadroom * std::tanh((magnitude - kKnee) / kHeadroom), x);
  return roundToSample(x * 32767.0f);
}

// The left and right fields hold the dry sums after the master volume plus the reverb return. They
// and the returns stay zero in a frame whose output is not needed.
struct Spu2Machine::CoreOutput {
  float dryLeft = 0.0f;
  float dryRight = 0.0f;
  float wetLeft = 0.0f;
  float wetRight = 0.0f;
  float left = 0.0f;
  float right = 0.0f;
  float returnLeft = 0.0f;
  float returnRight = 0.0f;
};

// Core 0 has to be mixed first, because core 1 can take core 0's finished output into its reverb.
// When no output is needed, the state that moves with time still advances: the auto-DMA ring, the
// reverb tail and the master sweeps.
Spu2Machine::CoreOutput Spu2Machine::mixCoreFrame(uint32_t index, const Spu2VoiceBatch& voices, uint32_t frame,
                                                  bool outputNeeded, const CoreOutput& core0) {
  Spu2Core& core = cores[index];
  CoreOutput out;
  alignas(16) float sums[4];
  _mm_store_ps(sums, voices.sums[frame]);
  // The lanes are grouped by side, so lane 1 is wet left and lane 2 is dry right.
  out.dryLeft = sums[0];
  out.wetLeft = sums[1];
  out.dryRight = sums[2];
  out.wetRight = sums[3];
  // Entry frame is the mask before this frame and entry frame + 1 the mask after it, so a voice
  // that ends here no longer counts as a busy source.
  const uint32_t playing = voices.playing[frame + 1];
  if (core.autoDmaCount > 0) {
    if (outputNeeded) {
      const Spu2StereoFrame input = core.autoDmaRing[core.autoDmaRead];
      const float left = input.left * registerGain(core.inputVolumeLeft);
      const float right = input.right * registerGain(core.inputVolumeRight);
      if ((core.mixControl & kInputDryLeft) != 0) out.dryLeft += left;
      if ((core.mixControl & kInputDryRight) != 0) out.dryRight += right;
      if ((core.mixControl & kInputWetLeft) != 0) out.wetLeft += left;
      if ((core.mixControl & kInputWetRight) != 0) out.wetRight += right;
    }
    // The input is used up even when nobody hears it, which keeps it in step with time. Wrapping
    // by mask needs a ring size that is a power of two.
    core.autoDmaRead = (core.autoDmaRead + 1) & (kAutoDmaRingFrames - 1);
    --core.autoDmaCount;
  }
  if (outputNeeded) {
    if (index == 1) {
      if ((core.mixControl & kCore1ExternalLeft) != 0 && core.externalVolumeLeft != 0) {
        out.wetLeft += registerGain(core.externalVolumeLeft) * core0.left;
      }
      if ((core.mixControl & kCore1ExternalRight) != 0 && core.externalVolumeRight != 0) {
        out.wetRight += registerGain(core.externalVolumeRight) * core0.right;
      }
    }
    // The test for input looks at the 16-bit values, so a wet sum that becomes 0 as a sample does
    // not keep the reverb going.
    const int16_t inputLeft = roundToSample(out.wetLeft);
    const int16_t inputRight = roundToSample(out.wetRight);
    const bool hasInput = inputLeft != 0 || inputRight != 0;
    const bool effectOn = core.effectVolumeLeft != 0 || core.effectVolumeRight != 0;
    const bool sourcesBusy = (playing != 0 || core.autoDmaCount != 0) &&
                             (effectOn || (core.attributes & kReverbWritesEnabled) != 0);
    const bool inRange = core.reverbInRange();
    Spu2StereoFrame reverb{};
    if (inRange && (hasInput || core.reverbTail != 0 || sourcesBusy)) {
      reverb = processReverb(core, inputLeft, inputRight);
      out.returnLeft = reverb.left * registerGain(core.effectVolumeLeft);
      out.returnRight = reverb.right * registerGain(core.effectVolumeRight);
      // Bits 0 and 1 record whose reverb ran, bits 2 and 3 whose reverb writes were enabled; they
      // add up until the status snapshot clears them.
      reverbMask |= static_cast<uint8_t>(1u << index);
    }
    if ((core.attributes & kReverbWritesEnabled) != 0) reverbMask |= static_cast<uint8_t>(4u << index);
    const bool loud = std::abs(reverb.left) > kLoudReverbOutput || std::abs(reverb.right) > kLoudReverbOutput;
    // Input or a loud return sets the tail to its full length again; otherwise it loses one frame
    // at a time. The threshold of 8 keeps a faint residue in the reverb from renewing the tail,
    // and with it the work, without end.
    if (inRange && effectOn && (hasInput || loud)) {
      core.reverbTail = kReverbTailFrames;
    } else if (core.reverbTail != 0) {
      --core.reverbTail;
    }
    // The reverb return is added after the master volume and is therefore not scaled by it.
    out.left = out.dryLeft * core.currentMasterLeft + out.returnLeft;
    out.right = out.dryRight * core.currentMasterRight + out.returnRight;
  } else if (core.reverbTail != 0) {
    --core.reverbTail;
  }
  stepVolumeSweep(core.masterVolumeLeft, core.currentMasterLeft);
  stepVolumeSweep(core.masterVolumeRight, core.currentMasterRight);
  return out;
}

// A reverb tail counts as work, so mixing goes on after the last voice has ended.
bool Spu2Machine::hasWork(const std::array<uint32_t, 2>& playing) const {
  return (playing[0] | playing[1]) != 0 || cores[0].autoDmaCount != 0 || cores[1].autoDmaCount != 0 ||
         cores[0].reverbTail != 0 || cores[1].reverbTail != 0;
}

// Works in batches: noise, then the voices of both cores, then the frames one by one with core 0
// before core 1. It stops at the first frame without work and fills the rest of count with
// silence, so the caller's buffer is complete in either case.
bool Spu2Machine::mix(Spu2StereoFrame* destination, uint64_t count) {
  const bool pulled = hostPulled.load(std::memory_order_acquire);
  const bool outputNeeded = destination != nullptr || pulled || dumpEnabled;
  const bool pushToRing = destination == nullptr && pulled;
  std::array<uint32_t, 2> playing{};
  for (uint32_t c = 0; c < 2; ++c) {
    for (uint32_t n = 0; n < kSpu2Voices; ++n) {
      if (cores[c].voices[n].keyedOn) playing[c] |= 1u << n;
    }
  }
  if (!hasWork(playing)) {
    // Master volume sweeps go on while nothing sounds, so the next sound starts at the right
    // volume.
    for (Spu2Core& core : cores) {
      sweepIdle(core.masterVolumeLeft, core.currentMasterLeft, count);
      sweepIdle(core.masterVolumeRight, core.currentMasterRight, count);
    }
    active.store(false, std::memory_order_release);
    emitSilence(destination, count);
    flushWavDumpBuffer();
    return false;
  }
  if (outputNeeded && dumpEnabled && !dryDump.isOpen() && !wetDump.isOpen()) openWavDumps();
  const bool dumping = dryDump.isOpen() || wetDump.isOpen();
  std::array<Spu2VoiceBatch, 2> voices;
  std::array<std::array<float, kVoiceBatchFrames>, 2> noise;
  uint64_t frame = 0;
  bool working = true;
  while (working && frame < count) {
    const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(count - frame, kVoiceBatchFrames));
    std::array<NoiseRun, 2> noiseStart;
    for (uint32_t c = 0; c < 2; ++c) {
      noiseStart[c] = stepNoiseThroughBatch(cores[c], frames, noise[c]);
      runVoiceBatch(cores[c], *soundRam, playing[c], frames, outputNeeded, noise[c], voices[c]);
    }
    uint32_t mixed = 0;
    for (; mixed < frames; ++mixed) {
      if (!hasWork({voices[0].playing[mixed], voices[1].playing[mixed]})) {
        working = false;
        break;
      }
      const CoreOutput core0 = mixCoreFrame(0, voices[0], mixed, outputNeeded, CoreOutput{});
      const CoreOutput core1 = mixCoreFrame(1, voices[1], mixed, outputNeeded, core0);
      if (outputNeeded) emitFrame(destination == nullptr ? nullptr : destination + frame + mixed, pushToRing, dumping,
                                  core0, core1);
    }
    if (!working) {
      // The noise had already been stepped for the whole batch. Keeping the surplus steps would
      // make later noise depend on where the batches happened to fall.
      for (uint32_t c = 0; c < 2; ++c) rewindNoise(cores[c], noiseStart[c], mixed);
    }
    // After a full batch, mixed equals frames, so this is the mask after the last frame and the
    // starting mask of the next batch.
    playing = {voices[0].playing[mixed], voices[1].playing[mixed]};
    frame += mixed;
  }
  emitSilence(destination == nullptr ? nullptr : destination + frame, count - frame);
  flushWavDumpBuffer();
  active.store(hasWork(playing), std::memory_order_release);
  return true;
}

void Spu2Machine::emitFrame(Spu2StereoFrame* destination, bool pushToRing, bool dumping, const CoreOutput& core0,
                            const CoreOutput& core1) {
  const Spu2StereoFrame output{softClipToSample(core0.left + core1.left), softClipToSample(core0.right + core1.right)};
  // The return is already part of the output; it is summed again on its own for the reverb peaks
  // and the wet dump.
  const Spu2StereoFrame returned{roundToSample(core0.returnLeft + core1.returnLeft),
                                 roundToSample(core0.returnRight + core1.returnRight)};
  if (destination != nullptr) {
    *destination = output;
  } else if (pushToRing) {
    pushFrame(output);
  }
  keepPeak(peakLeft, output.left);
  keepPeak(peakRight, output.right);
  keepPeak(reverbPeakLeft, returned.left);
  keepPeak(reverbPeakRight, returned.right);
  if (dumping) stageDumpFrames(output, returned);
}
