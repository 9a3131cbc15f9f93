#pragma once
// One SPU2 voice: its registers, its place in the ADPCM stream and its
// envelope (stepped in audio/spu2_envelope.h).

#include <array>
#include <cstdint>

inline constexpr uint32_t kSpu2BlockSamples = 28;
inline constexpr uint32_t kSpu2HistorySamples = 3;

enum Spu2EnvelopePhase : uint8_t {
  kEnvelopeOff = 0,
  kEnvelopeAttack = 1,
  kEnvelopeDecay = 2,
  kEnvelopeSustain = 3,
  kEnvelopeRelease = 4,
};

struct Spu2Voice {
  uint16_t volumeLeft = 0;
  uint16_t volumeRight = 0;
  // -1..1; side by side, so the mixer loads both at once.
  float currentVolumeLeft = 0.0f;
  float currentVolumeRight = 0.0f;
  uint16_t pitch = 0;  // 0x1000: one source sample per output frame
  uint16_t adsr1 = 0;
  uint16_t adsr2 = 0;
  // Halfword addresses in sound RAM, 20 bits; nextAddress is the next block to decode.
  uint32_t startAddress = 0;
  uint32_t loopAddress = 0;
  uint32_t nextAddress = 0;
  bool loopAddressWritten = false;  // since the last key-on
  bool keyedOn = false;
  uint8_t envelopePhase = kEnvelopeOff;
  float envelopeLevel = 0.0f;  // 0..1
  uint32_t pitchCounter = 0;   // 12-bit fraction of the sample position
  uint32_t sampleIndex = kSpu2BlockSamples;  // 28: decode the block at nextAddress first
  int32_t history1 = 0;
  int32_t history2 = 0;
  uint8_t blockFlags = 0;
  // The last three samples of the previous block, then the current block, so
  // the interpolator can look three samples back from index 0. Each is a
  // 16-bit sample, held as a float for the interpolator.
  std::array<float, kSpu2HistorySamples + kSpu2BlockSamples> sampleRun{};

  float* samples() { return sampleRun.data() + kSpu2HistorySamples; }

  // One output frame of the envelope; the end of the release turns the voice off.
  inline void stepEnvelope();
  // Attack, decay and release.
  void stepEnvelopeOutsideSustain();
};
