#pragma once
// One of the two SPU2 cores: 24 voices, their routing masks, the core's
// volumes, noise generator, reverb unit and auto-DMA input.

#include <array>
#include <cstdint>
#include <vector>

#include "audio/spu2.h"
#include "audio/spu2_voice.h"

inline constexpr uint32_t kSpu2Voices = 24;
inline constexpr uint32_t kSpu2VoiceMask = 0xFFFFFF;
inline constexpr uint32_t kSpu2AddressMask = 0xFFFFF;
inline constexpr uint32_t kAutoDmaRingFrames = 0x10000;
inline constexpr uint32_t kReverbAddressRegisters = 22;
inline constexpr uint32_t kReverbCoefficients = 10;
inline constexpr uint32_t kReverbInputTaps = 64;
inline constexpr uint32_t kReverbOutputTaps = 32;

// attributes
inline constexpr uint16_t kReverbWritesEnabled = 0x80;
inline constexpr uint16_t kDmaModeBits = 0x30;
// status
inline constexpr uint16_t kDmaReady = 0x80;

struct Spu2Core {
  std::array<Spu2Voice, kSpu2Voices> voices{};
  // Bit n stands for voice n.
  uint32_t pitchModMask = 0;
  uint32_t noiseMask = 0;
  uint32_t dryLeftMask = 0;
  uint32_t wetLeftMask = 0;
  uint32_t dryRightMask = 0;
  uint32_t wetRightMask = 0;
  uint16_t mixControl = 0;  // gate bits of the mixer
  uint16_t attributes = 0;  // bit 7 reverb writes, bits 4-5 DMA mode, bits 8-13 noise clock
  uint16_t status = 0;
  uint32_t endFlags = 0;  // a voice's bit is set when it reaches a loop-end block
  uint32_t transferAddress = 0;
  uint16_t autoDmaControl = 0;
  uint16_t masterVolumeLeft = 0;
  float currentMasterLeft = 0.0f;
  uint16_t masterVolumeRight = 0;
  float currentMasterRight = 0.0f;
  // Applied as value / 32768.
  int16_t effectVolumeLeft = 0;
  int16_t effectVolumeRight = 0;
  int16_t externalVolumeLeft = 0;
  int16_t externalVolumeRight = 0;
  int16_t inputVolumeLeft = 0;
  int16_t inputVolumeRight = 0;
  uint16_t noiseValue = 0;
  uint32_t noiseCounter = 0;

  // The reverb unit works in sound RAM from reverbStart to the end register's
  // last halfword, at half the output rate.
  uint32_t reverbStart = 0;
  uint16_t reverbEnd = 0;  // only the low 4 bits count
  bool reverbConfigured = false;
  std::array<uint32_t, kReverbAddressRegisters> reverbAddresses{};
  std::array<int16_t, kReverbCoefficients> reverbCoefficients{};
  std::array<int16_t, kReverbInputTaps> reverbInputLeft{};
  std::array<int16_t, kReverbInputTaps> reverbInputRight{};
  std::array<int16_t, kReverbOutputTaps> reverbOutputLeft{};
  std::array<int16_t, kReverbOutputTaps> reverbOutputRight{};
  uint8_t reverbInputPos = 0;
  uint8_t reverbOutputPos = 0;
  bool reverbOddPhase = false;
  uint32_t reverbPosition = 0;  // offset inside the work area
  uint32_t reverbTail = 0;      // frames the unit keeps running after the last loud sample

  std::vector<Spu2StereoFrame> autoDmaRing = std::vector<Spu2StereoFrame>(kAutoDmaRingFrames);
  uint32_t autoDmaRead = 0;
  uint32_t autoDmaWrite = 0;
  uint64_t autoDmaCount = 0;

  uint32_t reverbWorkStart() const { return reverbStart & kSpu2AddressMask; }
  uint32_t reverbWorkEnd() const { return (static_cast<uint32_t>(reverbEnd & 0xF) << 16) | 0xFFFF; }
  // Configured, with its start not above its end.
  bool reverbInRange() const { return reverbConfigured && reverbWorkStart() <= reverbWorkEnd(); }

  void clearAutoDma() {
    autoDmaRead = 0;
    autoDmaWrite = 0;
    autoDmaCount = 0;
  }
  // A push into a full ring drops the oldest frame first.
  void pushAutoDma(Spu2StereoFrame frame);
  // Power-on state; the auto-DMA ring keeps its storage.
  void reset();
};
