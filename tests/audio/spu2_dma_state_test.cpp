/*
 * Checks the SPU2's DMA paths and its saved state. DMA either fills a core's auto-DMA queue with
 * stereo frames or moves words to and from sound RAM at the core's transfer address, and the
 * return value is true for the queue only. The state tests set up a playing machine, save it, and
 * load the record whole, converted to an older version or damaged at known offsets. Those offsets
 * restate the record's layout, so a change to the layout has to be followed here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/audio/spu2_test_support.h"

namespace {

constexpr uint32_t kIopRamSize = 0x200000;
constexpr uint32_t kSample = 0x3000;

// Byte offsets inside a record whose auto-DMA queues are empty.
constexpr size_t kCore0Start = 12 + kSoundRamBytes + kRegisterBlockBytes;
constexpr size_t kVoiceBytes = 116;
// The four bytes of the reverb start lie 6 bytes before this flag. The sum comes to 2854.
constexpr size_t kReverbFlagInCore = 24 * kVoiceBytes + 24 + 6 + 8 + 2 + 12 + 12 + 4 + 2;
// 3362 bytes, the last four being the auto-DMA queue's length. Queued frames would follow that
// length and shift everything after it, which is why tests using these offsets save with empty
// queues.
constexpr size_t kCoreBytes = kReverbFlagInCore + 1 + 88 + 20 + 384 + 3 + 8 + 4;
constexpr size_t kNoiseBytes = 12;

// Copies bytes, because fields in the record are not aligned to their size. The caller must keep
// offset + 4 within the record.
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Each block is 1024 bytes, 256 left samples followed by 256 right ones. Sample 3 of block 1 is
// 259 on the left, at byte 1024 + 6, and -259 on the right, at byte 1024 + 518.
void fillAutoDmaBlock(std::vector<uint8_t>& ram, uint32_t address, uint32_t blocks) {
  for (uint32_t block = 0; block < blocks; ++block) {
    for (int16_t i = 0; i < 256; ++i) {
      const int16_t left = static_cast<int16_t>(block * 256 + i);
      const int16_t right = static_cast<int16_t>(-left);
      std::memcpy(&ram[address + block * 1024 + i * 2], &left, 2);
      std::memcpy(&ram[address + block * 1024 + 512 + i * 2], &right, 2);
    }
  }
}

TEST(Spu2Dma, AutoDmaQueuesWholeBlocksAndCountsEveryByte) {
  Spu2Machine machine;
  std::vector<uint8_t> ram(kIopRamSize);
  fillAutoDmaBlock(ram, 0x1000, 2);
  machine.writeRegister(0x1B0, 1);
  // 1536 bytes are one and a half blocks. Only the whole block becomes frames, 256 of them, while
  // the byte count takes in all 1536.
  EXPECT_TRUE(machine.dmaTransfer(0, ram.data(), kIopRamSize, 0x1000, 1536, true));
  const Spu2Core& core = machine.cores[0];
  EXPECT_EQ(core.autoDmaCount, 256u);
  // Left and right lie 512 bytes apart in the source, so this pair shows that the two halves are
  // joined into one frame.
  EXPECT_TRUE(core.autoDmaRing[5] == (Spu2StereoFrame{5, -5}));
  EXPECT_TRUE(core.autoDmaRing[255] == (Spu2StereoFrame{255, -255}));
  EXPECT_EQ(machine.autoDmaBytes, 1536u);
  EXPECT_NE(core.status & kDmaReady, 0);
  EXPECT_TRUE(machine.active.load());

  // Core 1 listens to bit 1 only: with bit 0 its DMA goes to sound RAM.
  machine.writeRegister(0x400 + 0x1B0, 1);
  EXPECT_FALSE(machine.dmaTransfer(1, ram.data(), kIopRamSize, 0x1000, 1024, true));
  EXPECT_EQ(machine.cores[1].autoDmaCount, 0u);
}

TEST(Spu2Dma, ClearingTheAutoDmaBitDropsTheQueue) {
  Spu2Machine machine;
  std::vector<uint8_t> ram(kIopRamSize);
  machine.writeRegister(0x400 + 0x1B0, 2);
  // 4096 bytes are four blocks, hence 1024 frames in the queue.
  machine.dmaTransfer(1, ram.data(), kIopRamSize, 0, 4096, true);
  ASSERT_EQ(machine.cores[1].autoDmaCount, 1024u);
  // The value is not zero, but it lacks bit 1, the one that counts for core 1.
  machine.writeRegister(0x400 + 0x1B0, 1);
  EXPECT_EQ(machine.cores[1].autoDmaCount, 0u);
  EXPECT_EQ(machine.cores[1].autoDmaRead, 0u);
}

TEST(Spu2Dma, PlainTransfersWrapAtTheEndOfSoundRam) {
  Spu2Machine machine;
  std::vector<uint8_t> ram(kIopRamSize);
  for (uint8_t i = 0; i < 16; ++i) ram[0x100 + i] = static_cast<uint8_t>(0xA0 + i);
  // Sound RAM has 0x100000 words, so four words fit before the end and the other four of the 16
  // bytes go to words 0 to 3.
  writeAddress(machine, 0x1A8, 0xFFFFC);
  // The high bit of the IOP address is ignored: 0x80000100 reads the bytes filled in at 0x100.
  EXPECT_FALSE(machine.dmaTransfer(0, ram.data(), kIopRamSize, 0x80000100, 16, true));
  EXPECT_EQ(readAddress(machine, 0x1A8), 0x00004u);
  EXPECT_EQ(static_cast<uint16_t>(machine.soundRam->words[0xFFFFC]), 0xA1A0);
  EXPECT_EQ(static_cast<uint16_t>(machine.soundRam->words[0xFFFFF]), 0xA7A6);
  EXPECT_EQ(static_cast<uint16_t>(machine.soundRam->words[0]), 0xA9A8);
  EXPECT_EQ(static_cast<uint16_t>(machine.soundRam->words[3]), 0xAFAE);
  EXPECT_EQ(machine.dmaBytes, 16u);

  // The first transfer moved the address on to 4, so it is set back before the same words are read
  // out across the end.
  writeAddress(machine, 0x1A8, 0xFFFFC);
  EXPECT_FALSE(machine.dmaTransfer(0, ram.data(), kIopRamSize, 0x200, 16, false));
  EXPECT_EQ(std::memcmp(ram.data() + 0x200, ram.data() + 0x100, 16), 0);
  EXPECT_EQ(machine.dmaBytes, 16u);  // reads from sound RAM are not counted
}

TEST(Spu2Dma, TransfersStopAtTheEndOfIopRam) {
  Spu2 spu2;
  std::vector<uint8_t> ram(0x2000, 0x11);
  EXPECT_FALSE(spu2.dmaTransfer(0, ram.data(), 0x2000, 0x2000, 64, true));  // outside: nothing moves
  // A transfer that starts outside IOP RAM still reports ready although nothing moved, unlike the
  // refused calls at the end of this test.
  EXPECT_EQ(spu2.readRegister(0x344) & kDmaReady, kDmaReady);
  EXPECT_EQ(readAddress(spu2, 0x1A8), 0u);
  spu2.dmaTransfer(0, ram.data(), 0x2000, 0x1FF8, 64, true);
  EXPECT_EQ(readAddress(spu2, 0x1A8), 4u);  // the 8 bytes up to the end
  EXPECT_EQ(spu2.takeStatusSnapshot().dmaBytes, 8u);

  Spu2 untouched;
  // Null memory, a size of zero and a core number of 2 are each turned away before the ready bit
  // is set.
  EXPECT_FALSE(untouched.dmaTransfer(0, nullptr, 0x2000, 0, 64, true));
  EXPECT_FALSE(untouched.dmaTransfer(0, ram.data(), 0x2000, 0, 0, true));
  EXPECT_FALSE(untouched.dmaTransfer(2, ram.data(), 0x2000, 0, 64, true));
  EXPECT_EQ(untouched.readRegister(0x344) & kDmaReady, 0);
}

// A running SPU2 with something in every part of the record.
void makeBusy(Spu2& spu2, bool withAutoDma) {
  writeBlocks(spu2, kSample, {constantBlock(12288, 0x4), constantBlock(-8192, 0x3)});
  // Both cores get the same voice, reverb start and volumes, so neither core's part of the record
  // is just its reset state.
  for (uint32_t core = 0; core < 2; ++core) {
    setUpVoice(spu2, core, 7, kSample, 0x0C00);
    writeAddress(spu2, coreBase(core) + 0x2E0, 0x90000);
    spu2.writeRegister(coreBase(core) + 0x18C, 1u << 7);
    spu2.writeRegister(volumeRegister(core, 0x4), 0x3000);
    spu2.writeRegister(volumeRegister(core, 0x14), 0x2000);
    keyOn(spu2, core, 1u << 7);
  }
  spu2.writeRegister(0x184, 1u << 7);
  spu2.writeRegister(0x19A, 0x1280);
  // Left out for tests that patch the record by offset, since queued frames would move the later
  // fields.
  if (withAutoDma) {
    std::vector<uint8_t> ram(kIopRamSize);
    fillAutoDmaBlock(ram, 0, 3);
    spu2.writeRegister(0x400 + 0x1B0, 2);
    spu2.dmaTransfer(1, ram.data(), kIopRamSize, 0, 3 * 1024, true);
  }
  std::vector<Spu2StereoFrame> frames(300);
  spu2.pullFrames(frames.data(), frames.size());
  // A frame takes 768 cycles, so this runs 40 frames and leaves 11 cycles over, a partial count
  // that the record has to carry too.
  spu2.advanceCycles(768 * 40 + 11);
}

std::vector<uint8_t> saved(Spu2& spu2) {
  std::vector<uint8_t> out;
  spu2.saveState(out);
  return out;
}

TEST(Spu2State, SaveLoadSaveGivesTheSameRecordAndMovesTheCursorPastIt) {
  Spu2 original;
  makeBusy(original, true);
  // Makes sure the original holds finished frames; otherwise the check for none after loading
  // would prove nothing.
  ASSERT_GT(original.bufferedFrames(), 0u);
  const std::vector<uint8_t> record = saved(original);
  // Bytes before and after the record show that loading starts at the given offset and stops at
  // the record's own end.
  std::vector<uint8_t> framed = {1, 2, 3};
  framed.insert(framed.end(), record.begin(), record.end());
  framed.push_back(9);

  Spu2 restored;
  size_t offset = 3;
  ASSERT_TRUE(restored.loadState(framed.data(), framed.size(), offset));
  EXPECT_EQ(offset, 3 + record.size());
  // Compared before any frame is pulled or cycle run, as both would change the state.
  EXPECT_EQ(saved(restored), record);
  EXPECT_EQ(restored.bufferedFrames(), 0u);  // the host hears nothing until new frames are mixed
  Spu2StereoFrame frame;
  restored.pullFrames(&frame, 1);
  restored.advanceCycles(768 * 2);
  EXPECT_EQ(restored.bufferedFrames(), 2u);  // still driven and playing after the load
}

// A record of an older version: without the noise fields (2), and also
// without the reverb flag of each core (1).
std::vector<uint8_t> asVersion(std::vector<uint8_t> record, uint32_t version) {
  putU32(record, 4, version);
  // The noise fields are the last 12 bytes of the record, so cutting the end removes them for both
  // cores.
  if (version <= 2) record.resize(record.size() - kNoiseBytes);
  if (version == 1) {
    // Core 1's flag goes first: erasing core 0's moves all later bytes down by one and would make
    // this offset wrong.
    record.erase(record.begin() + kCore0Start + kCoreBytes + kReverbFlagInCore);
    record.erase(record.begin() + kCore0Start + kReverbFlagInCore);
  }
  return record;
}

TEST(Spu2State, OlderVersionsFillInWhatTheyLack) {
  Spu2 original;
  makeBusy(original, false);
  original.writeRegister(0x400 + 0x2E2, 0);  // core 1's reverb: configured by the write, start 0
  original.writeRegister(0x400 + 0x2E0, 0);
  // With the start and this volume at zero, version 1 has nothing left to guess core 1's reverb
  // from, while version 2 still stores the flag set by the write.
  original.writeRegister(volumeRegister(1, 0x4), 0);
  const std::vector<uint8_t> record = saved(original);
  for (uint32_t version : {1u, 2u}) {
    const std::vector<uint8_t> old = asVersion(record, version);
    Spu2Machine restored;
    size_t offset = 0;
    ASSERT_TRUE(restored.loadState(old.data(), old.size(), offset)) << version;
    EXPECT_EQ(offset, old.size());
    EXPECT_EQ(restored.cores[0].noiseValue, 1) << version;
    EXPECT_EQ(restored.cores[0].noiseCounter, 0u) << version;
    // Core 0 kept its start of 0x90000 and its volumes, so the guess made for version 1 agrees
    // with the flag stored in version 2.
    EXPECT_TRUE(restored.cores[0].reverbConfigured) << version;
    // Version 1 guesses the flag from the start, the write bit and the effect volumes.
    EXPECT_EQ(restored.cores[1].reverbConfigured, version == 2) << version;
  }
}

TEST(Spu2State, ABadRecordIsRefusedWholeAndChangesNothing) {
  Spu2 original;
  makeBusy(original, false);
  const std::vector<uint8_t> record = saved(original);
  const size_t voice0 = kCore0Start;
  // Changes one field in a fresh copy of the good record, so each case has a single reason to be
  // refused. The low bytes of the value are used when the width is below 4.
  const auto patched = [&](size_t offset, uint32_t value, size_t width) {
    std::vector<uint8_t> bad = record;
    std::memcpy(bad.data() + offset, &value, width);
    return bad;
  };
  // The three shortened records end inside the leading 12 bytes, right after sound RAM, and one
  // byte before the end, so even a loss found last must refuse the whole.
  const std::vector<std::vector<uint8_t>> cases = {
      patched(0, 0x53505533, 4),                       // tag
      patched(4, 4, 4),                                // version 4
      patched(4, 0, 4),                                // version 0
      patched(8, 0x100000, 4),                         // sound RAM size
      patched(voice0 + 41, 29, 4),                     // sampleIndex 29
      patched(voice0 + 32, 5, 1),                      // envelope phase 5
      patched(kCore0Start + kCoreBytes - 4, 0x10001, 4),  // auto-DMA queue longer than its ring
      patched(kCore0Start + kCoreBytes - 4, 1, 4),     // a queued frame that is not there
      std::vector<uint8_t>(record.begin(), record.begin() + 11),
      std::vector<uint8_t>(record.begin(), record.begin() + 12 + kSoundRamBytes),
      std::vector<uint8_t>(record.begin(), record.end() - 1),
  };
  Spu2 target;
  // The target has its own playing voices and queued frames, so a load that wrote some fields
  // before failing would show in the comparison after the loop.
  makeBusy(target, true);
  const std::vector<uint8_t> before = saved(target);
  for (size_t i = 0; i < cases.size(); ++i) {
    size_t offset = 0;
    EXPECT_FALSE(target.loadState(cases[i].data(), cases[i].size(), offset)) << "case " << i;
    EXPECT_EQ(offset, 0u) << "case " << i;
  }
  EXPECT_EQ(saved(target), before);
  // An offset past the end of the data must be refused before anything is read.
  size_t beyond = record.size() + 1;
  EXPECT_FALSE(target.loadState(record.data(), record.size(), beyond));
  size_t start = 0;
  EXPECT_FALSE(target.loadState(nullptr, record.size(), start));
}

TEST(Spu2State, AddressesOutOfRangeAreMaskedToTwentyBits) {
  Spu2 original;
  // Taken from an idle SPU2, whose queues are empty, so the offsets hold.
  const std::vector<uint8_t> record = saved(original);
  std::vector<uint8_t> wide = record;
  // Addresses are cut to range, where the bad fields in the previous test make the load fail.
  // 0xFFFFFFFF becomes 0xFFFFF, and 0xABCDEF12 becomes 0xDEF12.
  putU32(wide, kCore0Start + 18, 0xFFFFFFFF);  // voice 0's start address
  putU32(wide, kCore0Start + kCoreBytes + kReverbFlagInCore - 6, 0xABCDEF12);  // core 1's reverb start
  Spu2 restored;
  size_t offset = 0;
  ASSERT_TRUE(restored.loadState(wide.data(), wide.size(), offset));
  EXPECT_EQ(readAddress(restored, voiceAddressRegister(0, 0, 0x0)), 0xFFFFFu);
  EXPECT_EQ(readAddress(restored, 0x400 + 0x2E0), 0xDEF12u);
}

}  // namespace
