#include "audio/spu2_voice_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "audio/spu2_envelope.h"
#include "audio/spu2_machine.h"
#include "audio/spu2_samples.h"

namespace {

constexpr int32_t kPredictorFirst[] = {0, 60, 115, 98, 122};
constexpr int32_t kPredictorSecond[] = {0, 0, -52, -55, -60};
constexpr uint32_t kHighestPitchStep = 0x3FFF;

// Gate bits of mixControl for the voices.
constexpr uint16_t kVoicesDryLeft = 0x800;
constexpr uint16_t kVoicesDryRight = 0x400;
constexpr uint16_t kVoicesWetLeft = 0x200;
constexpr uint16_t kVoicesWetRight = 0x100;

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

// The pitch step, optionally modulated by the output of the voice before.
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

// The end of a block: a loop end jumps back or stops the voice; otherwise
// the next block is decoded at once, and a loop end in it takes effect now.
// Returns whether the voice reached a loop end.
bool finishBlock(const Spu2SoundRam& ram, Spu2Voice& voice) {
  if ((voice.blockFlags & kLoopEnd) != 0) {
    if ((voice.blockFlags & kLoopRepeat) != 0) {
      voice.nextAddress = voice.loopAddress;
      voice.sampleIndex = kSpu2BlockSamples;
    } else {
      stopVoice(voice);
    }
    return true;
  }
  bool reachedEnd = false;
  while (voice.sampleIndex >= kSpu2BlockSamples) {
    const uint32_t index = voice.sampleIndex - kSpu2BlockSamples;
    decodeBlock(ram, voice);
    voice.sampleIndex = index;
    if ((voice.blockFlags & kLoopEnd) == 0) continue;
    reachedEnd = true;
    if ((voice.blockFlags & kLoopRepeat) == 0) {
      stopVoice(voice);
      break;
    }
    voice.nextAddress = voice.loopAddress;
  }
  return reachedEnd;
}

// One voice through a batch, on a copy of its state that the writes of the
// sums cannot touch.
class VoiceRun {
 public:
  VoiceRun(const Spu2SoundRam& ram, const GaussianTable& gaussian, const std::array<float, kVoiceBatchFrames>& noise,
           Spu2VoiceBatch& batch)
      : ram_(ram), gaussian_(gaussian), noise_(noise), batch_(batch) {}

  struct Voice {
    uint32_t bit;
    __m128 fed;          // all ones in the lanes the voice feeds
    bool modulated;      // by the voice before
    bool modulatesNext;  // the voice after takes its output
    bool noisy;
  };

  // Returns the frames the voice played in; it ends keyed off when it stopped
  // in the last of them.
  uint32_t run(Spu2Voice& state, const Voice& voice, bool outputNeeded,
               const std::array<int32_t, kVoiceBatchFrames>& modulators,
               std::array<int32_t, kVoiceBatchFrames>& outputs, uint32_t frames, bool& reachedEnd) {
    Spu2Voice v = state;
    uint32_t frame = 0;
    for (; frame < frames && v.keyedOn; ++frame) {
      if (v.sampleIndex >= kSpu2BlockSamples) decodeBlock(ram_, v);
      if (outputNeeded || voice.modulatesNext) {
        const float raw = voice.noisy ? noise_[frame] : interpolate(v, gaussian_);
        const float value = raw * v.envelopeLevel;
        if (outputNeeded) batch_.sums[frame] = _mm_add_ps(batch_.sums[frame], routed(value, v, voice.fed));
        if (voice.modulatesNext) outputs[frame] = roundToSample(value);
      }
      stepVolumeSweep(v.volumeLeft, v.currentVolumeLeft);
      stepVolumeSweep(v.volumeRight, v.currentVolumeRight);
      v.stepEnvelope();
      v.pitchCounter += pitchStep(v, voice.modulated, voice.modulated ? modulators[frame] : 0);
      v.sampleIndex += v.pitchCounter >> 12;
      v.pitchCounter &= 0xFFF;
      if (v.sampleIndex >= kSpu2BlockSamples && finishBlock(ram_, v)) reachedEnd = true;
    }
    state = v;
    return frame;
  }

 private:
  // The voice's left sample in the left lanes and its right sample in the
  // right ones, where it feeds them; +0 elsewhere leaves a sum as it is.
  static __m128 routed(float value, const Spu2Voice& v, __m128 fed) {
    static_assert(offsetof(Spu2Voice, currentVolumeRight) == offsetof(Spu2Voice, currentVolumeLeft) + 4);
    const __m128 leftRight =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.currentVolumeLeft)));
    const __m128 volumes = _mm_unpacklo_ps(leftRight, leftRight);
    return _mm_and_ps(_mm_mul_ps(_mm_set1_ps(value), volumes), fed);
  }

  const Spu2SoundRam& ram_;
  const GaussianTable& gaussian_;
  const std::array<float, kVoiceBatchFrames>& noise_;
  Spu2VoiceBatch& batch_;
};

}  // namespace

const GaussianTable& gaussianTable() {
  static const GaussianTable table = buildGaussianTable();
  return table;
}

// The predictor's rounding shift is folded into one sum with the nibble
// (floor((p + 32) / 64) + x is floor((p + 32 + 64x) / 64)), which keeps the
// chain from one sample to the next short.
void decodeBlock(const Spu2SoundRam& ram, Spu2Voice& voice) {
  std::copy_n(voice.sampleRun.end() - kSpu2HistorySamples, kSpu2HistorySamples, voice.sampleRun.begin());
  const int16_t* block = ram.words.data() + (voice.nextAddress & 0xFFFF8);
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

void runVoiceBatch(Spu2Core& core, const Spu2SoundRam& ram, uint32_t playing, uint32_t frames, bool outputNeeded,
                   const std::array<float, kVoiceBatchFrames>& noise, Spu2VoiceBatch& batch) {
  const __m128i routes = _mm_set_epi32(static_cast<int32_t>(gatedMask(core.mixControl, kVoicesWetRight, core.wetRightMask)),
                                       static_cast<int32_t>(gatedMask(core.mixControl, kVoicesDryRight, core.dryRightMask)),
                                       static_cast<int32_t>(gatedMask(core.mixControl, kVoicesWetLeft, core.wetLeftMask)),
                                       static_cast<int32_t>(gatedMask(core.mixControl, kVoicesDryLeft, core.dryLeftMask)));
  std::fill(std::begin(batch.sums), std::end(batch.sums), _mm_setzero_ps());
  batch.playing.fill(playing);
  // The rounded outputs of the voice just run, for a modulated voice after it;
  // frames in which it did not play give 0.
  std::array<int32_t, kVoiceBatchFrames> modulators{};
  std::array<int32_t, kVoiceBatchFrames> outputs{};
  int32_t previousVoice = -2;
  VoiceRun runner(ram, gaussianTable(), noise, batch);
  for (uint32_t pending = playing; pending != 0; pending &= pending - 1) {
    const uint32_t n = static_cast<uint32_t>(std::countr_zero(pending));
    VoiceRun::Voice voice;
    voice.bit = 1u << n;
    const __m128i bits = _mm_set1_epi32(static_cast<int32_t>(voice.bit));
    voice.fed = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(routes, bits), bits));
    voice.modulated = n >= 1 && (core.pitchModMask & voice.bit) != 0;
    voice.modulatesNext = (core.pitchModMask & (voice.bit << 1) & kSpu2VoiceMask) != 0;
    voice.noisy = (core.noiseMask & voice.bit) != 0;
    if (voice.modulated && previousVoice != static_cast<int32_t>(n) - 1) modulators.fill(0);
    if (voice.modulatesNext) outputs.fill(0);
    bool reachedEnd = false;
    Spu2Voice& state = core.voices[n];
    const uint32_t played = runner.run(state, voice, outputNeeded, modulators, outputs, frames, reachedEnd);
    if (reachedEnd) core.endFlags |= voice.bit;
    if (!state.keyedOn) {
      for (uint32_t frame = played; frame <= frames; ++frame) batch.playing[frame] &= ~voice.bit;
    }
    if (voice.modulatesNext) std::swap(modulators, outputs);
    previousVoice = static_cast<int32_t>(n);
  }
}
