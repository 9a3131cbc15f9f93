#pragma once
// SPU2 test helpers: a small ADPCM block encoder, the register offsets the
// tests write, and a voice set up to play at full level.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "audio/spu2_machine.h"

// One ADPCM block without prediction (filter 0), at the finest shift that holds
// every sample: each decodes to a multiple of 2^(12 - shift).
inline std::array<uint16_t, 8> encodeAdpcmBlock(const std::array<int16_t, 28>& samples, uint8_t flags) {
  uint32_t shift = 12;
  while (shift > 0 && std::any_of(samples.begin(), samples.end(), [&](int16_t s) {
           const int32_t step = 1 << (12 - shift);
           return s < -8 * step || s > 7 * step;
         })) {
    --shift;
  }
  const int32_t step = 1 << (12 - shift);
  std::array<uint16_t, 8> block{};
  block[0] = static_cast<uint16_t>(shift | (flags << 8));
  for (uint32_t i = 0; i < 28; ++i) {
    const int32_t nibble = std::clamp((samples[i] + (samples[i] >= 0 ? step / 2 : -step / 2)) / step, -8, 7);
    block[1 + i / 4] |= static_cast<uint16_t>((nibble & 0xF) << ((i & 3) * 4));
  }
  return block;
}

inline std::array<uint16_t, 8> constantBlock(int16_t sample, uint8_t flags) {
  std::array<int16_t, 28> samples{};
  samples.fill(sample);
  return encodeAdpcmBlock(samples, flags);
}

// Register offsets inside the SPU2 window.
inline uint32_t coreBase(uint32_t core) { return core * 0x400; }
inline uint32_t voiceRegister(uint32_t core, uint32_t voice, uint32_t word) {
  return coreBase(core) + voice * 16 + word;
}
inline uint32_t voiceAddressRegister(uint32_t core, uint32_t voice, uint32_t word) {
  return coreBase(core) + 0x1C0 + voice * 12 + word;
}
inline uint32_t volumeRegister(uint32_t core, uint32_t relative) { return 0x760 + core * 0x28 + relative; }

// Anything with readRegister/writeRegister: the locked Spu2 or the bare machine.
template <typename Spu>
void writeAddress(Spu& spu, uint32_t highRegister, uint32_t address) {
  spu.writeRegister(highRegister, static_cast<uint16_t>(address >> 16));
  spu.writeRegister(highRegister + 2, static_cast<uint16_t>(address & 0xFFFF));
}

template <typename Spu>
uint32_t readAddress(Spu& spu, uint32_t highRegister) {
  return (uint32_t{spu.readRegister(highRegister)} << 16) | spu.readRegister(highRegister + 2);
}

// Through core 0's data port.
template <typename Spu>
void writeSoundRam(Spu& spu, uint32_t address, const std::vector<uint16_t>& words) {
  writeAddress(spu, 0x1A8, address);
  for (uint16_t word : words) spu.writeRegister(0x1AC, word);
}

template <typename Spu>
void writeBlocks(Spu& spu, uint32_t address, const std::vector<std::array<uint16_t, 8>>& blocks) {
  std::vector<uint16_t> words;
  for (const auto& block : blocks) words.insert(words.end(), block.begin(), block.end());
  writeSoundRam(spu, address, words);
}

// Full volume on both sides, a three-frame attack to a held full level.
template <typename Spu>
void setUpVoice(Spu& spu, uint32_t core, uint32_t voice, uint32_t start, uint16_t pitch) {
  spu.writeRegister(voiceRegister(core, voice, 0x0), 0x3FFF);
  spu.writeRegister(voiceRegister(core, voice, 0x2), 0x3FFF);
  spu.writeRegister(voiceRegister(core, voice, 0x4), pitch);
  spu.writeRegister(voiceRegister(core, voice, 0x6), 0x000F);
  spu.writeRegister(voiceRegister(core, voice, 0x8), 0x1F00);
  writeAddress(spu, voiceAddressRegister(core, voice, 0x0), start);
}

template <typename Spu>
void keyOn(Spu& spu, uint32_t core, uint32_t mask) {
  spu.writeRegister(coreBase(core) + 0x1A0, static_cast<uint16_t>(mask & 0xFFFF));
  spu.writeRegister(coreBase(core) + 0x1A2, static_cast<uint16_t>(mask >> 16));
}

inline bool operator==(const Spu2StereoFrame& a, const Spu2StereoFrame& b) {
  return a.left == b.left && a.right == b.right;
}
