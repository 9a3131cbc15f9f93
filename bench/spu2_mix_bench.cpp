// The SPU2 mixer runs on the game thread beside everything else the IOP does:
// with all 48 voices playing and both reverb units on, it should mix at least
// 20 times faster than the 48,000 frames a second it produces.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/spu2.h"
#include "tests/audio/spu2_test_support.h"

namespace {

constexpr uint64_t kFramesPerSecond = 48000;
// Each benchmark iteration mixes ten seconds of sound, 480,000 frames.
constexpr uint64_t kFrames = 10 * kFramesPerSecond;
constexpr uint32_t kBlocksPerSample = 4;

// A looping sine of its own for each voice, four blocks long.
std::vector<std::array<uint16_t, 8>> sineLoop(uint32_t voice) {
  std::vector<std::array<uint16_t, 8>> blocks;
  for (uint32_t block = 0; block < kBlocksPerSample; ++block) {
    std::array<int16_t, 28> samples{};
    for (uint32_t i = 0; i < samples.size(); ++i) {
      // Each voice runs voice + 1 whole cycles over the 112 samples of the loop, so the jump back
      // to the start joins without a step. Voice 47 has 48 cycles, still under the limit of 56.
      const double phase = 2.0 * std::numbers::pi * (voice + 1) * (block * 28 + i) / (28.0 * kBlocksPerSample);
      samples[i] = static_cast<int16_t>(12000.0 * std::sin(phase));
    }
    // 0x4 marks the loop start on the first block, and 0x3 on the last one ends the sample and
    // repeats it. Without them a voice would run on into its neighbour's blocks.
    const uint8_t flags = block == 0 ? 0x4 : block + 1 == kBlocksPerSample ? 0x3 : 0x0;
    blocks.push_back(encodeAdpcmBlock(samples, flags));
  }
  return blocks;
}

void setUpReverb(Spu2& spu2, uint32_t core) {
  writeAddress(spu2, coreBase(core) + 0x2E0, core == 0 ? 0x70000 : 0xC0000);
  spu2.writeRegister(coreBase(core) + 0x33C, core == 0 ? 0xB : 0xF);
  const uint32_t addresses[22] = {0x3E4, 0x31C, 0x3A4, 0x2A4, 0x1D14, 0x1B54, 0x1A74, 0x1704, 0x1D04, 0x1A64, 0x2A0,
                                  0x2A8, 0x1594, 0x13D4, 0x1A34, 0x1474, 0x1070, 0x11B0, 0x0E94, 0x0B94, 0x0870, 0x0570};
  // The 22 address registers lie 4 bytes apart, from 0x2E4 up to 0x338, just below the one at
  // 0x33C written above.
  for (uint32_t reg = 0; reg < 22; ++reg) writeAddress(spu2, coreBase(core) + 0x2E4 + 4 * reg, addresses[reg]);
  const uint16_t coefficients[10] = {0x6D80, 0x54B8, 0xBED0, 0xBA80, 0x5800, 0x5300, 0x4FA8, 0xB4C0, 0x7000, 0x7000};
  for (uint32_t k = 0; k < 10; ++k) spu2.writeRegister(volumeRegister(core, 0x14 + 2 * k), coefficients[k]);
  spu2.writeRegister(volumeRegister(core, 0x4), 0x3000);
  spu2.writeRegister(volumeRegister(core, 0x6), 0x3000);
  spu2.writeRegister(coreBase(core) + 0x19A, kReverbWritesEnabled);
  // Each mask takes two registers: the low 16 voices, then the upper 8 in the next one, so all 24
  // voices of the core are set.
  for (uint32_t wet : {0x18Cu, 0x194u}) {
    spu2.writeRegister(coreBase(core) + wet, 0xFFFF);
    spu2.writeRegister(coreBase(core) + wet + 2, 0x00FF);
  }
}

// 48 voices at assorted pitches, each on a slowly falling exponential sustain.
void keyAllVoices(Spu2& spu2) {
  for (uint32_t core = 0; core < 2; ++core) {
    for (uint32_t voice = 0; voice < kSpu2Voices; ++voice) {
      const uint32_t index = core * kSpu2Voices + voice;
      // A block fills 8 halfwords, so each loop takes 32. Voice 47 starts at 0x15E0, far below the
      // reverb areas.
      const uint32_t start = 0x1000 + index * kBlocksPerSample * 8;
      writeBlocks(spu2, start, sineLoop(index));
      setUpVoice(spu2, core, voice, start, static_cast<uint16_t>(0x0800 + index * 0x90));
      spu2.writeRegister(voiceRegister(core, voice, 0x0), 0x1800);
      spu2.writeRegister(voiceRegister(core, voice, 0x2), 0x1400);
      spu2.writeRegister(voiceRegister(core, voice, 0x8), 0xDE00);
    }
    setUpReverb(spu2, core);
    keyOn(spu2, core, kSpu2VoiceMask);
  }
}

void mixFortyEightVoicesWithReverb(benchmark::State& state) {
  Spu2 spu2;
  keyAllVoices(spu2);
  Spu2StereoFrame first;
  spu2.pullFrames(&first, 1);  // the host pulls, so the IOP's frames go to the ring
  std::chrono::nanoseconds mixing{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The IOP runs 768 cycles for each frame at 48,000 frames a second.
    spu2.advanceCycles(kFrames * 768);
    mixing += std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(spu2.bufferedFrames());
  }
  // Voices that fell silent would cost less to mix and make the figures look too good, so such a
  // run is reported as an error.
  if (spu2.takeStatusSnapshot().activeVoices != 48) state.SkipWithError("voices stopped during the run");
  const double frames = static_cast<double>(state.iterations() * kFrames);
  const double nanosecondsPerFrame = static_cast<double>(mixing.count()) / frames;
  state.counters["ns_per_frame"] = nanosecondsPerFrame;
  // Real time leaves about 20,833 ns for a frame, so 1,000 ns per frame shows as about 20.8.
  state.counters["x_real_time"] = 1e9 / kFramesPerSecond / nanosecondsPerFrame;
}

}  // namespace

BENCHMARK(mixFortyEightVoicesWithReverb)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
