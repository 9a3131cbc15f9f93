/*
 * Plays hand-made sample blocks through the mixer and checks both the rendered frames and the
 * voice state left behind. Blocks go into sound RAM first, then the voice registers are set, then
 * key-on starts playback, and each mix call advances the same machine by the frames asked for.
 * Frame counts matter: a block holds 28 samples, so tests at pitch 0x1000 place block ends, stops
 * and loops on exact frames. The remaining tests cover soft clipping, the interpolation table,
 * streamed input, the reverb tail and noise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/spu2_mixer.h"
#include "audio/spu2_voice_engine.h"
#include "tests/audio/spu2_test_support.h"

namespace {

// A halfword address and a multiple of 8, because voice addresses lose their low three bits when
// written.
constexpr uint32_t kSample = 0x1000;

// A machine that renders into caller buffers; voice 0 of core 0 is set up at
// kSample with the given blocks.
class Spu2Mixer : public ::testing::Test {
 protected:
  void playBlocks(const std::vector<std::array<uint16_t, 8>>& blocks, uint16_t pitch = 0x1000) {
    writeBlocks(machine, kSample, blocks);
    setUpVoice(machine, 0, 0, kSample, pitch);
    keyOn(machine, 0, 1);
  }
  // Each call continues where the last one stopped, so render(27) followed by render(1) covers one
  // whole block.
  std::vector<Spu2StereoFrame> render(uint64_t frames) {
    std::vector<Spu2StereoFrame> out(frames);
    machine.mix(out.data(), frames);
    return out;
  }
  Spu2Voice& voice(uint32_t n = 0) { return machine.cores[0].voices[n]; }

  Spu2Machine machine;
};

TEST_F(Spu2Mixer, PitchStepsThroughTheSamplesAndIsCappedAt0x3FFF) {
  struct Case {
    uint16_t pitch;
    uint64_t frames;
    uint32_t sampleIndex;
    uint32_t pitchCounter;
  };
  // 0x1000 is one sample per frame and the counter keeps the fraction: three frames at 0x0800 add
  // up to 0x1800, giving index 1 and counter 0x800. 0xFFFF is capped, so two frames add 2 x 0x3FFF
  // = 0x7FFE, giving index 7 and counter 0xFFE.
  const Case cases[] = {{0x1000, 1, 1, 0}, {0x1000, 27, 27, 0}, {0x0800, 3, 1, 0x800},
                        {0x8000, 1, 3, 0xFFF}, {0xFFFF, 2, 7, 0xFFE}};
  for (const Case& c : cases) {
    // A new machine per case, since the position left by one case would shift the next.
    Spu2Machine fresh;
    writeBlocks(fresh, kSample, {constantBlock(1000, 0), constantBlock(1000, 0)});
    setUpVoice(fresh, 0, 0, kSample, c.pitch);
    keyOn(fresh, 0, 1);
    std::vector<Spu2StereoFrame> out(c.frames);
    fresh.mix(out.data(), c.frames);
    EXPECT_EQ(fresh.cores[0].voices[0].sampleIndex, c.sampleIndex) << std::hex << c.pitch;
    EXPECT_EQ(fresh.cores[0].voices[0].pitchCounter, c.pitchCounter) << std::hex << c.pitch;
  }
}

TEST_F(Spu2Mixer, ABlockEndDecodesTheNextBlockAtOnce) {
  playBlocks({constantBlock(1024, 0), constantBlock(2048, 0)});
  render(28);
  // Both blocks are decoded by now, 8 halfwords each, although no sample of the second has been
  // stepped past.
  EXPECT_EQ(voice().nextAddress, kSample + 16);
  EXPECT_EQ(voice().sampleIndex, 0u);
  EXPECT_EQ(voice().samples()[0], 2048.0f);
  EXPECT_EQ(voice().sampleRun[0], 1024.0f);  // the previous block's tail stays for the interpolator
}

TEST_F(Spu2Mixer, LoopEndWithRepeatJumpsToTheLoopAndRaisesTheEndFlagEachPass) {
  // Block 0 marks the loop start, block 1 ends it with a repeat.
  playBlocks({constantBlock(1000, 0x4), constantBlock(2000, 0x3)});
  for (int pass = 0; pass < 2; ++pass) {
    // Cleared by hand so that the second pass proves the flag is raised again and not merely left
    // over.
    machine.cores[0].endFlags = 0;
    render(56);
    EXPECT_EQ(machine.cores[0].endFlags, 1u) << pass;
    EXPECT_TRUE(voice().keyedOn);
    EXPECT_EQ(voice().loopAddress, kSample);
    // After a jump the loop's first block is not decoded until the next frame. The address
    // therefore still points at it and the index rests at 28, unlike a plain block end, where the
    // index is back at 0.
    EXPECT_EQ(voice().nextAddress, kSample) << pass;
    EXPECT_EQ(voice().sampleIndex, 28u) << pass;
  }
}

TEST_F(Spu2Mixer, LoopEndWithoutRepeatStopsTheVoice) {
  playBlocks({constantBlock(1000, 0x1)});
  EXPECT_EQ(machine.cores[0].endFlags & 1, 0u);  // cleared by the key-on
  // One sample short of the block's 28, so the voice must still be on; the next frame ends it.
  render(27);
  EXPECT_TRUE(voice().keyedOn);
  render(1);
  EXPECT_FALSE(voice().keyedOn);
  EXPECT_EQ(voice().envelopePhase, kEnvelopeOff);
  EXPECT_EQ(machine.cores[0].endFlags & 1, 1u);
  EXPECT_FALSE(machine.active.load());
}

TEST_F(Spu2Mixer, PitchModulationSpeedsVoicesUpByThePreviousVoiceOnlyFromVoiceOne) {
  // Voices 0 and 1 both have their modulation bit; voice 0 has no voice before it.
  writeBlocks(machine, kSample, {constantBlock(16384, 0), constantBlock(16384, 0)});
  for (uint32_t n = 0; n < 2; ++n) setUpVoice(machine, 0, n, kSample, 0x1000);
  machine.writeRegister(0x180, 0b11);
  keyOn(machine, 0, 0b11);
  render(4);  // the attack reaches full level
  // Index and counter joined into one position, 0x1000 per sample. The difference is only valid
  // inside one block, because the index restarts at a block end; five frames stay far below 28
  // samples.
  const uint32_t before0 = voice(0).sampleIndex * 0x1000 + voice(0).pitchCounter;
  const uint32_t before1 = voice(1).sampleIndex * 0x1000 + voice(1).pitchCounter;
  render(1);
  EXPECT_EQ(voice(0).sampleIndex * 0x1000 + voice(0).pitchCounter - before0, 0x1000u);
  // Voice 0 put out 16384: 0x1000 x (16384 + 0x8000) >> 15.
  EXPECT_EQ(voice(1).sampleIndex * 0x1000 + voice(1).pitchCounter - before1, 0x1800u);
}

TEST_F(Spu2Mixer, SilenceRendersZerosAndClearsActive) {
  machine.active.store(true);
  // Filled with 7 so that the zeros checked below must have been written by the mixer.
  std::vector<Spu2StereoFrame> out(64, Spu2StereoFrame{7, 7});
  EXPECT_FALSE(machine.mix(out.data(), out.size()));
  for (const Spu2StereoFrame& frame : out) EXPECT_TRUE(frame == Spu2StereoFrame{});
  EXPECT_FALSE(machine.active.load());
}

TEST_F(Spu2Mixer, AVoiceIsHeardThroughTheMasterVolumeOnTheDryPath) {
  playBlocks({constantBlock(16384, 0), constantBlock(16384, 0)});
  const std::vector<Spu2StereoFrame> out = render(40);
  // Full level: 16384 x (32766/32768) on the voice, again through the master
  // volume, over a full scale of 65536.
  const float expected = 16384.0f * (32766.0f / 32768.0f) * (32766.0f / 32768.0f) / 65536.0f * 32767.0f;
  // Frame 39 lies past the attack and inside the second block. The expected level, about a quarter
  // of full scale, is below the soft clip's knee and so passes unbent.
  EXPECT_EQ(out[39].left, static_cast<int16_t>(std::lround(expected)));
  EXPECT_EQ(out[39].right, out[39].left);
  // Clears bit 10 of the power-on routing value 0x0FFF.
  machine.writeRegister(0x198, 0x0BFF);  // voices no longer reach dry right
  EXPECT_EQ(render(1)[0].right, 0);
}

TEST(Spu2SoftClip, BendsAboveTheKneeOnly) {
  const float headroom = 1.0f - 0.85f;
  // At 0.9 the excess is 0.05 of 0.15 headroom, and tanh(1/3) is about 0.3215, so the result is
  // about 0.8982, or 29432 instead of the straight 29490.
  const float bent = (0.85f + headroom * std::tanh((0.9f - 0.85f) / headroom)) * 32767.0f;
  struct Case {
    float sum;
    int16_t sample;
  };
  const Case cases[] = {
      {0.0f, 0},
      {65536.0f * 0.5f, static_cast<int16_t>(std::lround(0.5f * 32767.0f))},
      {65536.0f * 0.9f, static_cast<int16_t>(std::lround(bent))},
      {-65536.0f * 0.9f, static_cast<int16_t>(-std::lround(bent))},
      {65536.0f * 40.0f, 32767},
  };
  for (const Case& c : cases) EXPECT_EQ(softClipToSample(c.sum), c.sample) << c.sum;
  // Fails if the curve were a plain scale, for which 0.9 would come out unbent.
  EXPECT_NE(softClipToSample(65536.0f * 0.9f), static_cast<int16_t>(std::lround(0.9f * 32767.0f)));
}

TEST(Spu2Gaussian, RowsAreNormalisedAndCentredOnTheirPosition) {
  const GaussianTable& table = gaussianTable();
  for (size_t row : {size_t{0}, size_t{128}, size_t{255}}) {
    // Weights that sum to 1 keep a constant signal at its level wherever the position falls
    // between samples.
    EXPECT_NEAR(table[row][0] + table[row][1] + table[row][2] + table[row][3], 1.0f, 1e-6f) << row;
  }
  EXPECT_GT(table[0][1], table[0][2]);  // at 0 the weight sits on position 0
  EXPECT_FLOAT_EQ(table[128][1], table[128][2]);
}

TEST_F(Spu2Mixer, AutoDmaInputIsConsumedOneFramePerFrameEvenUnheard) {
  Spu2Core& core = machine.cores[1];
  for (int16_t i = 0; i < 10; ++i) core.pushAutoDma({i, i});
  // Time still passes without an output buffer, so four of the ten queued frames must be used up.
  machine.mix(nullptr, 4);  // nobody pulls and no dump: nothing is needed
  EXPECT_EQ(core.autoDmaCount, 6u);
  EXPECT_EQ(core.autoDmaRead, 4u);
  const std::vector<Spu2StereoFrame> out = render(6);
  EXPECT_EQ(core.autoDmaCount, 0u);
  EXPECT_NE(out[5].left, 0);  // core 1's input goes to dry left and right at power-on
  EXPECT_FALSE(machine.active.load());
}

TEST_F(Spu2Mixer, TheReverbTailKeepsTheMixerRunningFor144000Frames) {
  Spu2Core& core = machine.cores[0];
  writeAddress(machine, 0x2E0, 0x80000);
  machine.writeRegister(volumeRegister(0, 0x4), 0x4000);
  machine.writeRegister(0x18C, 1);  // voice 0 into wet left
  playBlocks({constantBlock(16384, 0x1)});
  render(28);
  // The one-block voice has ended, so from here only the tail keeps the mixer going.
  ASSERT_FALSE(voice().keyedOn);
  EXPECT_EQ(core.reverbTail, 144000u);
  std::vector<Spu2StereoFrame> out(143999);
  // Stops one frame before the tail runs out. The return value tells whether this call had
  // anything to render, while active tells whether anything is left, so the tail's last frame
  // returns true and clears active.
  EXPECT_TRUE(machine.mix(out.data(), out.size()));
  EXPECT_TRUE(machine.active.load());
  EXPECT_TRUE(machine.mix(out.data(), 1));
  EXPECT_FALSE(machine.active.load());
  EXPECT_FALSE(machine.mix(out.data(), 1));
}

TEST_F(Spu2Mixer, NoiseVoicesPlayTheShiftRegister) {
  // The samples are all zero, so a nonzero output can only come from the noise.
  playBlocks({constantBlock(0, 0), constantBlock(0, 0)});
  machine.writeRegister(0x184, 1);
  machine.writeRegister(0x19A, 0x3F00);  // the fastest noise clock
  const std::vector<Spu2StereoFrame> out = render(16);
  EXPECT_NE(machine.cores[0].noiseValue, 1);
  EXPECT_NE(out[15].left, 0);
}

}  // namespace
