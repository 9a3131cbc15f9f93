// The voice engine and mixer: ADPCM decoding, pitch, envelopes and sweeps,
// the gate bits, auto-DMA input, the reverb send and the soft clip.

#include <algorithm>
#include <bit>
#include <cmath>

#include "audio/spu2_machine.h"
#include "audio/spu2_mixer.h"
#include "audio/spu2_samples.h"

namespace {

constexpr int32_t kPredictorFirst[] = {0, 60, 115, 98, 122};
constexpr int32_t kPredictorSecond[] = {0, 0, -52, -55, -60};
constexpr uint32_t kHighestPitchStep = 0x3FFF;
constexpr uint32_t kCore1ExternalLeft = 0x2;
constexpr uint32_t kCore1ExternalRight = 0x1;
constexpr int16_t kLoudReverbOutput = 8;

// Gate bits of mixControl.
constexpr uint16_t kVoicesDryLeft = 0x800;
constexpr uint16_t kVoicesDryRight = 0x400;
constexpr uint16_t kVoicesWetLeft = 0x200;
constexpr uint16_t kVoicesWetRight = 0x100;
constexpr uint16_t kInputDryLeft = 0x80;
constexpr uint16_t kInputDryRight = 0x40;
constexpr uint16_t kInputWetLeft = 0x20;
constexpr uint16_t kInputWetRight = 0x10;

// Block flags.
constexpr uint8_t kLoopEnd = 0x1;
constexpr uint8_t kLoopRepeat = 0x2;
constexpr uint8_t kLoopStart = 0x4;

GaussianTable buildGaussianTable() {
  constexpr double kSpread = 1.1834319526627217;  // 1 / (2 x 0.65^2)
  GaussianTable table;
  for (uint32_t row = 0; row < table.size(); ++row) {
    const double centre = static_cast<double>(row) / 256.0;
    std::array<double, 4> weights{};
    double sum = 0.0;
    for (int position = -1; position <= 2; ++position) {
      const double distance = position - centre;
      weights[position + 1] = std::exp(-distance * distance * kSpread);
      sum += weights[position + 1];
    }
    for (size_t tap = 0; tap < weights.size(); ++tap) table[row][tap] = static_cast<float>(weights[tap] / sum);
  }
  return table;
}

uint32_t gatedMask(uint16_t mixControl, uint16_t gate, uint32_t mask) { return (mixControl & gate) != 0 ? mask : 0; }

float interpolate(const Spu2Voice& voice, const GaussianTable& gaussian) {
  const std::array<float, 4>& weight = gaussian[(voice.pitchCounter >> 4) & 0xFF];
  const int16_t* run = voice.sampleRun.data() + voice.sampleIndex;
  return weight[0] * run[0] + weight[1] * run[1] + weight[2] * run[2] + weight[3] * run[3];
}

void stepNoise(Spu2Core& core) {
  const uint32_t clock = (core.attributes >> 8) & 0x3F;
  const uint32_t period = 0x20000u >> (clock >> 2);
  core.noiseCounter += (clock & 3) + 4;
  if (core.noiseCounter < period) return;
  core.noiseCounter -= period;
  if (core.noiseCounter >= period) core.noiseCounter %= period;
  const uint32_t value = core.noiseValue;
  const uint32_t feedback = ((value >> 15) ^ (value >> 12) ^ (value >> 11) ^ (value >> 10) ^ 1) & 1;
  core.noiseValue = static_cast<uint16_t>((value << 1) | feedback);
}

// The pitch step of voice n, optionally modulated by the output of voice n - 1.
uint32_t pitchStep(const Spu2Voice& voice, bool modulated, int32_t modulator) {
  if (!modulated) return std::min<uint32_t>(voice.pitch, kHighestPitchStep);
  const uint64_t scaled = (uint64_t{voice.pitch} * static_cast<uint64_t>(modulator + 0x8000)) >> 15;
  return static_cast<uint32_t>(std::min<uint64_t>(scaled, kHighestPitchStep));
}

void stopVoice(Spu2Voice& voice) {
  voice.keyedOn = false;
  voice.envelopePhase = kEnvelopeOff;
  voice.envelopeLevel = 0.0f;
}

// Sweeps that only move a held value do not change it any further once it
// stops moving, so an idle stretch can end early.
void sweepIdle(uint16_t volume, float& current, uint64_t frames) {
  if ((volume & 0x8000) == 0) return;
  for (uint64_t frame = 0; frame < frames; ++frame) {
    const float before = current;
    stepVolumeSweep(volume, current);
    if (current == before) return;
  }
}

void keepPeak(int32_t& peak, int16_t sample) { peak = std::max(peak, std::abs(static_cast<int32_t>(sample))); }

}  // namespace

const GaussianTable& gaussianTable() {
  static const GaussianTable table = buildGaussianTable();
  return table;
}

int16_t softClipToSample(float sum) {
  constexpr float kKnee = 0.85f;
  constexpr float kHeadroom = 1.0f - kKnee;  // 0.14999998 in single precision
  float x = sum / 65536.0f;
  const float magnitude = std::fabs(x);
  if (magnitude > kKnee) x = std::copysign(kKnee + kHeadroom * std::tanh((magnitude - kKnee) / kHeadroom), x);
  return roundToSample(x * 32767.0f);
}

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

void Spu2Machine::decodeBlock(Spu2Voice& voice) {
  std::copy_n(voice.sampleRun.end() - kSpu2HistorySamples, kSpu2HistorySamples, voice.sampleRun.begin());
  const int16_t* block = soundRam->words.data() + (voice.nextAddress & 0xFFFF8);
  const uint16_t header = static_cast<uint16_t>(block[0]);
  uint32_t shift = header & 0xF;
  if (shift > 12) shift = 9;
  const uint32_t filter = std::min<uint32_t>((header >> 4) & 7, 4);
  voice.blockFlags = static_cast<uint8_t>(header >> 8);
  if ((voice.blockFlags & kLoopStart) != 0) voice.loopAddress = voice.nextAddress;
  int16_t* samples = voice.samples();
  for (uint32_t i = 0; i < kSpu2BlockSamples; ++i) {
    const uint16_t word = static_cast<uint16_t>(block[1 + i / 4]);
    const uint16_t nibble = (word >> ((i & 3) * 4)) & 0xF;
    const int32_t scaled = static_cast<int16_t>(nibble << 12) >> shift;
    const int64_t predicted =
        (int64_t{kPredictorFirst[filter]} * voice.history1 + int64_t{kPredictorSecond[filter]} * voice.history2 + 32) >>
        6;
    const int16_t sample = clampToSample(scaled + predicted);
    voice.history2 = voice.history1;
    voice.history1 = sample;
    samples[i] = sample;
  }
  voice.nextAddress = (voice.nextAddress + 8) & kSpu2AddressMask;
  voice.sampleIndex = 0;
}

void Spu2Machine::finishBlock(Spu2Core& core, Spu2Voice& voice, uint32_t bit) {
  if ((voice.blockFlags & kLoopEnd) != 0) {
    core.endFlags |= bit;
    if ((voice.blockFlags & kLoopRepeat) != 0) {
      voice.nextAddress = voice.loopAddress;
      voice.sampleIndex = kSpu2BlockSamples;
    } else {
      stopVoice(voice);
    }
    return;
  }
  while (voice.sampleIndex >= kSpu2BlockSamples) {
    const uint32_t index = voice.sampleIndex - kSpu2BlockSamples;
    decodeBlock(voice);
    voice.sampleIndex = index;
    if ((voice.blockFlags & kLoopEnd) == 0) continue;
    core.endFlags |= bit;
    if ((voice.blockFlags & kLoopRepeat) == 0) {
      stopVoice(voice);
      return;
    }
    voice.nextAddress = voice.loopAddress;
  }
}

void Spu2Machine::mixVoices(Spu2Core& core, uint32_t& playing, bool outputNeeded, CoreOutput& sums) {
  const GaussianTable& gaussian = gaussianTable();
  const uint32_t dryLeft = gatedMask(core.mixControl, kVoicesDryLeft, core.dryLeftMask);
  const uint32_t dryRight = gatedMask(core.mixControl, kVoicesDryRight, core.dryRightMask);
  const uint32_t wetLeft = gatedMask(core.mixControl, kVoicesWetLeft, core.wetLeftMask);
  const uint32_t wetRight = gatedMask(core.mixControl, kVoicesWetRight, core.wetRightMask);
  int32_t previousVoice = -2;
  int32_t previousOutput = 0;
  for (uint32_t pending = playing; pending != 0; pending &= pending - 1) {
    const uint32_t n = static_cast<uint32_t>(std::countr_zero(pending));
    const uint32_t bit = 1u << n;
    Spu2Voice& voice = core.voices[n];
    if (!voice.keyedOn) {
      playing &= ~bit;
      continue;
    }
    const int32_t modulator = previousVoice == static_cast<int32_t>(n) - 1 ? previousOutput : 0;
    if (voice.sampleIndex >= kSpu2BlockSamples) decodeBlock(voice);
    const bool modulatesNext = (core.pitchModMask & playing & (bit << 1) & kSpu2VoiceMask) != 0;
    int32_t output = 0;
    if (outputNeeded || modulatesNext) {
      const float raw = (core.noiseMask & bit) != 0 ? static_cast<float>(static_cast<int16_t>(core.noiseValue))
                                                    : interpolate(voice, gaussian);
      const float value = raw * voice.envelopeLevel;
      if (outputNeeded) {
        const float left = value * voice.currentVolumeLeft;
        const float right = value * voice.currentVolumeRight;
        if ((dryLeft & bit) != 0) sums.dryLeft += left;
        if ((wetLeft & bit) != 0) sums.wetLeft += left;
        if ((dryRight & bit) != 0) sums.dryRight += right;
        if ((wetRight & bit) != 0) sums.wetRight += right;
      }
      output = roundToSample(value);
    }
    stepVolumeSweep(voice.volumeLeft, voice.currentVolumeLeft);
    stepVolumeSweep(voice.volumeRight, voice.currentVolumeRight);
    voice.stepEnvelope();
    voice.pitchCounter += pitchStep(voice, n >= 1 && (core.pitchModMask & bit) != 0, modulator);
    voice.sampleIndex += voice.pitchCounter >> 12;
    voice.pitchCounter &= 0xFFF;
    if (voice.sampleIndex >= kSpu2BlockSamples) finishBlock(core, voice, bit);
    if (!voice.keyedOn) playing &= ~bit;
    previousVoice = static_cast<int32_t>(n);
    previousOutput = output;
  }
}

Spu2Machine::CoreOutput Spu2Machine::mixCoreFrame(uint32_t index, uint32_t& playing, bool outputNeeded,
                                                  const CoreOutput& core0) {
  Spu2Core& core = cores[index];
  CoreOutput out;
  if (core.noiseMask != 0) stepNoise(core);
  mixVoices(core, playing, outputNeeded, out);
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
      reverbMask |= static_cast<uint8_t>(1u << index);
    }
    if ((core.attributes & kReverbWritesEnabled) != 0) reverbMask |= static_cast<uint8_t>(4u << index);
    const bool loud = std::abs(reverb.left) > kLoudReverbOutput || std::abs(reverb.right) > kLoudReverbOutput;
    if (inRange && effectOn && (hasInput || loud)) {
      core.reverbTail = kReverbTailFrames;
    } else if (core.reverbTail != 0) {
      --core.reverbTail;
    }
    out.left = out.dryLeft * core.currentMasterLeft + out.returnLeft;
    out.right = out.dryRight * core.currentMasterRight + out.returnRight;
  } else if (core.reverbTail != 0) {
    --core.reverbTail;
  }
  stepVolumeSweep(core.masterVolumeLeft, core.currentMasterLeft);
  stepVolumeSweep(core.masterVolumeRight, core.currentMasterRight);
  return out;
}

bool Spu2Machine::hasWork(const std::array<uint32_t, 2>& playing) const {
  return (playing[0] | playing[1]) != 0 || cores[0].autoDmaCount != 0 || cores[1].autoDmaCount != 0 ||
         cores[0].reverbTail != 0 || cores[1].reverbTail != 0;
}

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
    for (Spu2Core& core : cores) {
      sweepIdle(core.masterVolumeLeft, core.currentMasterLeft, count);
      sweepIdle(core.masterVolumeRight, core.currentMasterRight, count);
    }
    active.store(false, std::memory_order_release);
    if (destination != nullptr) std::fill_n(destination, count, Spu2StereoFrame{});
    return false;
  }
  if (outputNeeded && dumpEnabled && !dryDump.isOpen() && !wetDump.isOpen()) openWavDumps();
  const bool dumping = dryDump.isOpen() || wetDump.isOpen();
  for (uint64_t frame = 0; frame < count; ++frame) {
    if (!hasWork(playing)) {
      if (destination != nullptr) std::fill(destination + frame, destination + count, Spu2StereoFrame{});
      break;
    }
    const CoreOutput core0 = mixCoreFrame(0, playing[0], outputNeeded, CoreOutput{});
    const CoreOutput core1 = mixCoreFrame(1, playing[1], outputNeeded, core0);
    if (!outputNeeded) continue;
    const Spu2StereoFrame output{softClipToSample(core0.left + core1.left),
                                 softClipToSample(core0.right + core1.right)};
    const Spu2StereoFrame returned{roundToSample(core0.returnLeft + core1.returnLeft),
                                   roundToSample(core0.returnRight + core1.returnRight)};
    if (destination != nullptr) {
      destination[frame] = output;
    } else if (pushToRing) {
      pushFrame(output);
    }
    keepPeak(peakLeft, output.left);
    keepPeak(peakRight, output.right);
    keepPeak(reverbPeakLeft, returned.left);
    keepPeak(reverbPeakRight, returned.right);
    if (dumping) stageDumpFrames(output, returned);
  }
  flushWavDumpBuffer();
  active.store(hasWork(playing), std::memory_order_release);
  return true;
}
