#include <gtest/gtest.h>

#include <vector>

#include "audio/spu2_reverb.h"
#include "tests/audio/spu2_test_support.h"

namespace {

constexpr uint32_t kWorkStart = 0x80000;

// Core 0's reverb over the upper half of sound RAM, wired so that one even
// step is easy to follow: comb 1 reads 1000 at offset 50 at half volume, the
// all-pass filters pass their delayed samples straight through.
void wireReverb(Spu2Machine& spu) {
  Spu2Core& core = spu.cores[0];
  writeAddress(spu, 0x2E0, kWorkStart);
  core.reverbAddresses[0] = 2;
  core.reverbAddresses[1] = 3;
  core.reverbAddresses[4] = 50;
  core.reverbAddresses[18] = 100;
  core.reverbAddresses[20] = 200;
  core.reverbCoefficients[1] = 0x4000;
  spu.soundRam->words[kWorkStart + 50] = 1000;
  spu.soundRam->words[kWorkStart + 98] = 1111;
  spu.soundRam->words[kWorkStart + 197] = 2222;
}

class Spu2Reverb : public ::testing::Test {
 protected:
  void SetUp() override { wireReverb(machine); }
  Spu2Core& core() { return machine.cores[0]; }

  Spu2Machine machine;
};

TEST(Spu2ReverbNetwork, OneEvenStepRunsTheNetworkAndWritesOnlyWhenEnabled) {
  for (bool writes : {false, true}) {
    Spu2Machine machine;
    wireReverb(machine);
    Spu2Core& core = machine.cores[0];
    core.attributes = writes ? kReverbWritesEnabled : 0;
    const std::vector<int16_t> before(machine.soundRam->words.begin(), machine.soundRam->words.end());
    machine.processReverb(core, 0, 0);
    EXPECT_EQ(core.reverbOutputLeft[1], 2222) << writes;  // read through the second all-pass delay
    EXPECT_EQ(core.reverbPosition, 1u);
    const int16_t* work = machine.soundRam->words.data() + kWorkStart;
    if (writes) {
      EXPECT_EQ(work[100], 500);   // comb 1 at half volume into the first all-pass
      EXPECT_EQ(work[200], 1111);  // its delayed sample into the second
    } else {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), machine.soundRam->words.begin()));
    }
  }
}

TEST_F(Spu2Reverb, TheFirstOutputIsEvenAndZeroThenThePhasesAlternate) {
  EXPECT_EQ(machine.processReverb(core(), 0, 0).left, 0);  // the delayed ring is still empty
  EXPECT_TRUE(core().reverbOddPhase);
  for (uint32_t i = 0; i < kReverbOutputTaps; ++i) core().reverbOutputLeft[i] = static_cast<int16_t>(i * 100);
  const uint8_t position = core().reverbOutputPos;
  EXPECT_EQ(machine.processReverb(core(), 0, 0).left, reverbUpsample(core().reverbOutputLeft, position));
  EXPECT_FALSE(core().reverbOddPhase);
  // Even: the new result goes in and the sample ten places back comes out.
  EXPECT_EQ(machine.processReverb(core(), 0, 0).left, static_cast<int16_t>(((position + 1 - 10) & 31) * 100));
  EXPECT_EQ(core().reverbOutputPos, position + 1);
}

TEST(Spu2ReverbFilters, AConstantFullScaleInputComesOutTwoBelow) {
  std::array<int16_t, kReverbInputTaps> ring{};
  ring.fill(32767);
  for (uint8_t position : {uint8_t{0}, uint8_t{17}, uint8_t{63}}) EXPECT_EQ(reverbDownsample(ring, position), 32765);
  ring.fill(0);
  ring[19] = 100;  // the centre tap is one half
  EXPECT_EQ(reverbDownsample(ring, 38), 50);
}

TEST(Spu2ReverbAddresses, WrapIntoTheWorkAreaBothWays) {
  struct Case {
    uint32_t start;
    uint16_t end;
    uint32_t position;
    int64_t value;
    uint32_t address;
  };
  const Case cases[] = {
      {0x80000, 0xF, 0, 5, 0x80005},          {0x80000, 0xF, 0x7FFFF, 1, 0x80000},
      {0x80000, 0xF, 0, -1, 0xFFFFF},         {0x80000, 0xF, 3, -0x80005, 0xFFFFE},
      {0xFFFF, 0x0, 0, 12345, 0xFFFF},        {0xFFFF, 0x0, 0, -7, 0xFFFF},  // one halfword: always the start
      {0x10, 0x0, 4, int64_t{1} << 40, 0x10 + ((4 + (int64_t{1} << 40)) % 0xFFF0)},
  };
  for (const Case& c : cases) {
    Spu2Core core;
    core.reverbStart = c.start;
    core.reverbEnd = c.end;
    core.reverbPosition = c.position;
    EXPECT_EQ(reverbAddress(core, c.value), c.address) << std::hex << c.start << " " << c.value;
  }
}

TEST(Spu2ReverbRange, AStartAboveTheEndLeavesTheUnitSilentAndStill) {
  for (uint16_t end : {uint16_t{0x0}, uint16_t{0xF}}) {
    Spu2Machine machine;
    writeBlocks(machine, 0x1000, {constantBlock(16384, 0), constantBlock(16384, 0)});
    setUpVoice(machine, 0, 0, 0x1000, 0x1000);
    machine.writeRegister(0x18C, 1);
    machine.writeRegister(volumeRegister(0, 0x4), 0x4000);
    writeAddress(machine, 0x2E0, 0x10000);
    machine.writeRegister(0x33C, end);
    keyOn(machine, 0, 1);
    std::vector<Spu2StereoFrame> out(16);
    machine.mix(out.data(), out.size());
    const bool ran = end != 0;
    EXPECT_EQ((machine.takeStatusSnapshot().reverbMask & 1) != 0, ran) << end;
    EXPECT_EQ(machine.cores[0].reverbInputPos != 0, ran) << end;
  }
}

}  // namespace
