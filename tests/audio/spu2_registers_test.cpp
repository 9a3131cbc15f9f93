/*
 * Writes SPU2 registers and checks what reads back and what changes inside the machine. Tests on
 * Spu2 stay at the register interface, while those on Spu2Machine also look into the cores, masks
 * and sound RAM. Addresses of 20 bits and masks of 24 voices are spread over two 16-bit registers,
 * so several tests check that each half is trimmed and kept apart from the other. Some writes act
 * at once, such as key-on, key-off and the data port, and there the order of writes is part of
 * what is tested.
 */
#include <gtest/gtest.h>

#include "audio/spu2.h"
#include "tests/audio/spu2_test_support.h"

namespace {

TEST(Spu2Registers, VolumeWritesSetTheCurrentVolumeUnlessTheyAreSweeps) {
  struct Case {
    uint16_t value;
    // For 0x3FFF this is 32766/32768 x 32767, which gives 32765.
    uint16_t currentRead;  // current volume x 32767, as the read-back word shows it
  };
  // 0x3FFF is 32766/32768, 0x4000 is -1.0; from 0x8000 on the write is a sweep
  // and leaves the current value (here 0x3FFF's) alone.
  const Case cases[] = {{0x3FFF, 32765}, {0x4000, static_cast<uint16_t>(-32767)}, {0x8000, 32765}, {0xFFFF, 32765}};
  for (const Case& c : cases) {
    Spu2 spu2;
    // Both volumes get a known level first, so a sweep that wrongly changed the current value
    // would show.
    spu2.writeRegister(voiceRegister(1, 5, 0x0), 0x3FFF);
    spu2.writeRegister(volumeRegister(0, 0x2), 0x3FFF);
    spu2.writeRegister(voiceRegister(1, 5, 0x0), c.value);
    spu2.writeRegister(volumeRegister(0, 0x2), c.value);
    // The written word reads back unchanged even when it is a sweep; only the separate
    // current-volume register keeps the old level.
    EXPECT_EQ(spu2.readRegister(voiceRegister(1, 5, 0x0)), c.value);
    EXPECT_EQ(spu2.readRegister(voiceRegister(1, 5, 0xC)), c.currentRead) << std::hex << c.value;
    EXPECT_EQ(spu2.readRegister(volumeRegister(0, 0x12)), c.currentRead) << std::hex << c.value;
  }
}

TEST(Spu2Registers, VoiceAddressesStayBlockAlignedAndTwentyBitsWide) {
  Spu2 spu2;
  // The low half drops its bottom three bits, since a block is 8 halfwords: 0x1237 becomes 0x1230.
  // The high half keeps four bits, which makes 20 in all.
  spu2.writeRegister(voiceAddressRegister(0, 3, 0x2), 0x1237);
  EXPECT_EQ(spu2.readRegister(voiceAddressRegister(0, 3, 0x2)), 0x1230);
  spu2.writeRegister(voiceAddressRegister(0, 3, 0x0), 0xFFFF);
  EXPECT_EQ(spu2.readRegister(voiceAddressRegister(0, 3, 0x0)), 0x000F);
  spu2.writeRegister(voiceAddressRegister(0, 3, 0x1), 0x5555);  // odd words of the range are not registers
  EXPECT_EQ(spu2.readRegister(voiceAddressRegister(0, 3, 0x1)), 0);
  writeAddress(spu2, 0x1A8, 0xABCDE);  // the transfer address is not block-aligned
  EXPECT_EQ(readAddress(spu2, 0x1A8), 0xABCDEu);
}

TEST(Spu2Registers, AttributesWithADmaModeRaiseTheDmaReadyBit) {
  Spu2 spu2;
  spu2.writeRegister(0x19A, 0x0030);
  // The mode bits 0x30 add 0x80 to the status. Below, 0x0085 has no mode bits, so the 0x80 written
  // with it does not reach the status, though the attribute register itself returns it.
  EXPECT_EQ(spu2.readRegister(0x344), 0x00B0);
  spu2.writeRegister(0x19A, 0x0085);
  EXPECT_EQ(spu2.readRegister(0x344), 0x0005);
  EXPECT_EQ(spu2.readRegister(0x19A), 0x0085);
}

TEST(Spu2Registers, KeyOnTakesAWrittenLoopAddressOnceThenTheStart) {
  Spu2 spu2;
  writeAddress(spu2, voiceAddressRegister(0, 2, 0x0), 0x2000);
  // A loop address written before key-on survives that one key-on. The second key-on has no new
  // write before it, so the loop falls back to the start address, 0x2000.
  writeAddress(spu2, voiceAddressRegister(0, 2, 0x4), 0x3000);
  keyOn(spu2, 0, 1u << 2);
  EXPECT_EQ(readAddress(spu2, voiceAddressRegister(0, 2, 0x4)), 0x3000u);
  // Key-on only sets the next address to the start; nothing has been rendered, so it has not moved
  // on.
  EXPECT_EQ(readAddress(spu2, voiceAddressRegister(0, 2, 0x8)), 0x2000u);
  keyOn(spu2, 0, 1u << 2);
  EXPECT_EQ(readAddress(spu2, voiceAddressRegister(0, 2, 0x4)), 0x2000u);
  EXPECT_EQ(spu2.takeStatusSnapshot().keyOnCount, 2u);
}

TEST(Spu2Registers, KeyOnStartsTheAttackAndKeyOffOnlyReleasesPlayingVoices) {
  Spu2Machine machine;
  Spu2Core& core = machine.cores[1];
  keyOn(machine, 1, 1u << 20);
  EXPECT_TRUE(machine.active.load());
  EXPECT_TRUE(core.voices[20].keyedOn);
  EXPECT_EQ(core.voices[20].envelopePhase, kEnvelopeAttack);
  EXPECT_EQ(core.endFlags & (1u << 20), 0u);
  // Copied before the key-off, because voice 3 was never keyed on and must keep the phase it had.
  const Spu2Voice idle = core.voices[3];
  machine.writeRegister(coreBase(1) + 0x1A4, 1u << 3);
  // The second key-off register holds voices 16 and up, so bit 4 is voice 20.
  machine.writeRegister(coreBase(1) + 0x1A6, 1u << 4);
  EXPECT_EQ(core.voices[3].envelopePhase, idle.envelopePhase);
  EXPECT_FALSE(core.voices[3].keyedOn);
  EXPECT_EQ(core.voices[20].envelopePhase, kEnvelopeRelease);
}

TEST(Spu2Registers, ResetGivesThePowerOnState) {
  Spu2 spu2;
  spu2.writeRegister(0x340, 0);
  spu2.writeRegister(0x198, 0);
  spu2.writeRegister(0x7F0, 0x1234);
  spu2.reset();
  EXPECT_EQ(spu2.readRegister(0x340), 0xFFFF);
  // The upper half has 8 bits, as 16 + 8 makes the core's 24 voices.
  EXPECT_EQ(spu2.readRegister(0x342), 0x00FF);
  EXPECT_EQ(spu2.readRegister(0x198), 0x0FFF);
  EXPECT_EQ(spu2.readRegister(volumeRegister(1, 0x0)), 0x3FFF);
  EXPECT_EQ(spu2.readRegister(volumeRegister(1, 0x10)), 32765);
  EXPECT_EQ(spu2.readRegister(volumeRegister(0, 0xC)), 0x7FFF);
  EXPECT_EQ(spu2.readRegister(0x33C), 0x000F);
  EXPECT_EQ(spu2.readRegister(0x7F0), 0);
  EXPECT_EQ(spu2.readRegister(0x188 + 2), 0x00FF);  // dry masks take every voice
}

TEST(Spu2Registers, RoutingMasksAreSplitIntoTwentyFourBits) {
  Spu2Machine machine;
  machine.writeRegister(coreBase(1) + 0x184, 0xBEEF);
  // Only the low byte counts in the upper half: 0x12AB leaves 0xAB above 0xBEEF. Rewriting the
  // lower half later must leave that byte in place.
  machine.writeRegister(coreBase(1) + 0x186, 0x12AB);
  EXPECT_EQ(machine.cores[1].noiseMask, 0xABBEEFu);
  EXPECT_EQ(machine.readRegister(coreBase(1) + 0x186), 0x00AB);
  machine.writeRegister(coreBase(1) + 0x184, 0x0001);
  EXPECT_EQ(machine.cores[1].noiseMask, 0xAB0001u);
  EXPECT_EQ(machine.cores[0].noiseMask, 0u);
}

TEST(Spu2Registers, DataPortWritesSoundRamAndWrapsTheTransferAddress) {
  Spu2Machine machine;
  // Starts at the last halfword of sound RAM, so the second word lands at 0 and the transfer
  // address ends at 1. The two halfwords count as 4 bytes of transfer.
  writeSoundRam(machine, 0xFFFFF, {0x1111, 0x2222});
  EXPECT_EQ(machine.soundRam->words[0xFFFFF], 0x1111);
  EXPECT_EQ(machine.soundRam->words[0], 0x2222);
  EXPECT_EQ(readAddress(machine, 0x1A8), 1u);
  EXPECT_EQ(machine.takeStatusSnapshot().dmaBytes, 4u);
}

TEST(Spu2Registers, UnmodelledAndOddOffsetsReadBackTheRawValue) {
  Spu2 spu2;
  for (uint32_t offset : {0x19Cu, 0x2E5u, 0x775u, 0x7B0u, 0x7FEu}) {
    spu2.writeRegister(offset, 0xC0DE);
    EXPECT_EQ(spu2.readRegister(offset), 0xC0DE) << std::hex << offset;
  }
  // 0x99C and 0x7FF leave 0x19C, so this write replaces the value stored in the loop above.
  spu2.writeRegister(0x800 + 0x19C, 0x0F0F);  // only the low 11 bits of the offset count
  EXPECT_EQ(spu2.readRegister(0x19C), 0x0F0F);
  spu2.writeRegister(0x340, 0x1234);  // end flags are read-only
  EXPECT_EQ(spu2.readRegister(0x340), 0xFFFF);
}

TEST(Spu2Registers, ReverbRegistersAndCoefficients) {
  Spu2Machine machine;
  Spu2Core& core = machine.cores[1];
  // Set to a nonzero value so that the return to 0 on writing the start address can be seen.
  core.reverbPosition = 77;
  writeAddress(machine, coreBase(1) + 0x2E0, 0x12345);
  EXPECT_TRUE(core.reverbConfigured);
  EXPECT_EQ(core.reverbStart, 0x12345u);  // not block-aligned
  EXPECT_EQ(core.reverbPosition, 0u);
  // Each reverb address takes two 16-bit registers, hence the step of 4 bytes; the coefficients
  // below take one each and step by 2.
  writeAddress(machine, coreBase(1) + 0x2E4 + 4 * 21, 0xFEDCB);
  EXPECT_EQ(core.reverbAddresses[21], 0xFEDCBu);
  machine.writeRegister(volumeRegister(1, 0x14 + 2 * 9), 0x8001);
  // The same 16 bits read as a signed number: 0x8001 - 0x10000 = -32767.
  EXPECT_EQ(core.reverbCoefficients[9], -32767);
  EXPECT_EQ(machine.readRegister(volumeRegister(1, 0x14 + 2 * 9)), 0x8001);
}

TEST(Spu2Registers, StatusSnapshotReportsOnceAndClearsThePeaks) {
  Spu2Machine machine;
  // Two voices here and one on core 1 make the three active voices expected below.
  keyOn(machine, 0, 0b101);
  keyOn(machine, 1, 1);
  machine.peakLeft = 900;
  machine.reverbMask = 1;
  machine.cores[1].attributes = kReverbWritesEnabled;
  const Spu2Status first = machine.takeStatusSnapshot();
  EXPECT_EQ(first.activeVoices, 3u);
  EXPECT_EQ(first.peakLeft, 900u);
  // Bit 0 was set by hand and is gone after one snapshot. Bit 3 comes from core 1's attributes,
  // which still enable reverb writes, so it appears again in the second.
  EXPECT_EQ(first.reverbMask, 1 | 8);
  const Spu2Status second = machine.takeStatusSnapshot();
  EXPECT_EQ(second.peakLeft, 0u);
  EXPECT_EQ(second.reverbMask, 8);
}

}  // namespace
