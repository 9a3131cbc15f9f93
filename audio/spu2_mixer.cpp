// The voice engine and mixer: ADPCM decoding, pitch, envelopes and sweeps,
// the gate bits, auto-DMA input, the reverb send and the soft clip.

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "audio/spu2_envelope.h"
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
  const float* run = voice.sampleRun.data() + voice.sampleIndex;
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

namespace {

// The four sums a voice can feed, as lanes: dry left, wet left, dry right,
// wet right. A voice adds its left or right sample to the lanes whose gated
// mask holds its bit; a lane it does not feed gets +0, which leaves it as it is.
class VoiceRouting {
 public:
  explicit VoiceRouting(const Spu2Core& core)
      : masks_(_mm_set_epi32(static_cast<int32_t>(gatedMask(core.mixControl, kVoicesWetRight, core.wetRightMask)),
                             static_cast<int32_t>(gatedMask(core.mixControl, kVoicesDryRight, core.dryRightMask)),
                             static_cast<int32_t>(gatedMask(core.mixControl, kVoicesWetLeft, core.wetLeftMask)),
                             static_cast<int32_t>(gatedMask(core.mixControl, kVoicesDryLeft, core.dryLeftMask)))) {}

  void add(uint32_t bit, float value, const Spu2Voice& voice) {
    const __m128i bits = _mm_set1_epi32(static_cast<int32_t>(bit));
    const __m128 fed = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(masks_, bits), bits));
    static_assert(offsetof(Spu2Voice, currentVolumeRight) == offsetof(Spu2Voice, currentVolumeLeft) + 4);
    const __m128 leftRight =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&voice.currentVolumeLeft)));
    const __m128 volumes = _mm_unpacklo_ps(leftRight, leftRight);
    sums_ = _mm_add_ps(sums_, _mm_and_ps(_mm_mul_ps(_mm_set1_ps(value), volumes), fed));
  }

  void store(Spu2Machine::CoreOutput& out) const {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sums_);
    out.dryLeft = lanes[0];
    out.wetLeft = lanes[1];
    out.dryRight = lanes[2];
    out.wetRight = lanes[3];
  }

 private:
  __m128i masks_;
  __m128 sums_ = _mm_setzero_ps();
};

}  // namespace

// The predictor's rounding shift is folded into one sum with the nibble
// (floor((p + 32) / 64) + x is floor((p + 32 + 64x) / 64)), which keeps the
// chain from one sample to the next short.
void Spu2Machine::decodeBlock(Spu2Voice& voice) {
  std::copy_n(voice.sampleRun.end() - kSpu2HistorySamples, kSpu2HistorySamples, voice.sampleRun.begin());
  const int16_t* block = soundRam->words.data() + (voice.nextAddress & 0xFFFF8);
  const uint16_t header = static_cast<uint16_t>(block[0]);
  uint32_t shift = header & 0xF;
  if (shift > 12) shift = 9;
  const uint32_t filter = std::min<uint32_t>((header >> 4) & 7, 4);
  const int64_t first = kPredictorFirst[filter];
  const int64_t second = kPredictorSecond[filter];
  voice.blockFlags = static_cast<uint8_t>(header >> 8);
  if ((voice.blockFlags & kLoopStart) != 0) voice.loopAddress = voice.nextAddress;
  int64_t history1 = voice.history1;
  int64_t history2 = voice.history2;
  float* samples = voice.samples();
  for (uint32_t word = 1; word < 8; ++word) {
    const uint16_t nibbles = static_cast<uint16_t>(block[word]);
    for (uint32_t place = 0; place < 16; place += 4) {
      const int64_t scaled = static_cast<int16_t>(((nibbles >> place) & 0xF) << 12) >> shift;
      const int64_t offPath = second * history2 + 32 + scaled * 64;
      const int64_t sample = clampToSample((first * history1 + offPath) >> 6);
      history2 = history1;
      history1 = sample;
      *samples++ = static_cast<float>(sample);
    }
  }
  voice.history1 = static_cast<int32_t>(history1);
  voice.history2 = static_cast<int32_t>(history2);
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

// The core's registers live in locals for the whole walk, so that the voice
// writes cannot make the compiler reload them.
void Spu2Machine::mixVoices(Spu2Core& core, uint32_t& playing, bool outputNeeded, CoreOutput& sums) {
  const GaussianTable& gaussian = gaussianTable();
  VoiceRouting routing(core);
  const uint32_t modulatedMask = core.pitchModMask;
  const uint32_t noiseMask = core.noiseMask;
  const float noise = static_cast<float>(static_cast<int16_t>(core.noiseValue));
  uint32_t stillPlaying = playing;
  int32_t previousVoice = -2;
  int32_t previousOutput = 0;
  for (uint32_t pending = playing; pending != 0; pending &= pending - 1) {
    const uint32_t n = static_cast<uint32_t>(std::countr_zero(pending));
    const uint32_t bit = 1u << n;
    Spu2Voice& voice = core.voices[n];
    if (!voice.keyedOn) {
      stillPlaying &= ~bit;
      continue;
    }
    const int32_t modulator = previousVoice == static_cast<int32_t>(n) - 1 ? previousOutput : 0;
    if (voice.sampleIndex >= kSpu2BlockSamples) decodeBlock(voice);
    // The rounded output only matters to a modulated voice right after this one.
    const bool nextModulated = (modulatedMask & (bit << 1) & kSpu2VoiceMask) != 0;
    int32_t output = 0;
    if (outputNeeded || (nextModulated && (stillPlaying & (bit << 1)) != 0)) {
      const float raw = (noiseMask & bit) != 0 ? noise : interpolate(voice, gaussian);
      const float value = raw * voice.envelopeLevel;
      if (outputNeeded) routing.add(bit, value, voice);
      if (nextModulated) output = roundToSample(value);
    }
    stepVolumeSweep(voice.volumeLeft, voice.currentVolumeLeft);
    stepVolumeSweep(voice.volumeRight, voice.currentVolumeRight);
    voice.stepEnvelope();
    voice.pitchCounter += pitchStep(voice, n >= 1 && (modulatedMask & bit) != 0, modulator);
    voice.sampleIndex += voice.pitchCounter >> 12;
    voice.pitchCounter &= 0xFFF;
    if (voice.sampleIndex >= kSpu2BlockSamples) finishBlock(core, voice, bit);
    if (!voice.keyedOn) stillPlaying &= ~bit;
    previousVoice = static_cast<int32_t>(n);
    previousOutput = output;
  }
  routing.store(sums);
  playing = stillPlaying;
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
