/*
 * Checks the sceGs stubs that build display and draw environments in guest memory and those that
 * apply them to the GS. The SetDef calls write records of 64-bit words at kRecord; the Put and
 * Swap calls read them back from there, so their order matters. Results are checked in the record,
 * in the privileged registers, in drawing context 0 or in a pixel of GS memory. The four mode
 * bytes set by sceGsResetGraph are shared by the process, so SetUp zeroes them through the state
 * record.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gs/gs_local_memory.h"
#include "stubs/ps2_stubs.h"
#include "stub_fixture.h"

namespace {

constexpr uint32_t kRecord = 0x10000;

using Words = std::vector<uint64_t>;

class GsEnvironmentTest : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    ASSERT_TRUE(runtime->syncCoreSubsystems());
    setGParam({0, 0, 0, 0});
  }

  // The mode bytes are process-wide; a restore sets them without side effects.
  static void setGParam(std::array<uint8_t, 4> bytes) {
    // The record is a 4-byte little-endian version, 1, followed by the mode bytes.
    std::vector<uint8_t> record = {1, 0, 0, 0, bytes[0], bytes[1], bytes[2], bytes[3]};
    size_t offset = 0;
    ASSERT_TRUE(ps2_stubs::restoreGsStubState(record.data(), record.size(), offset));
  }
  static std::vector<uint8_t> savedGParam() {
    std::vector<uint8_t> out;
    ps2_stubs::saveGsStubState(out);
    // Skips the version, so callers compare the mode bytes alone.
    return std::vector<uint8_t>(out.begin() + 4, out.end());
  }

  Words words(uint32_t address, size_t count) const {
    Words out(count);
    std::memcpy(out.data(), rdram + address, count * 8);
    return out;
  }
  void putWords(uint32_t address, const Words& values) { putBytes(address, values.data(), values.size() * 8); }
  // The values go to arguments 0, 1, 2 and so on; arguments not listed keep what an earlier call
  // left there.
  void setArgs(std::initializer_list<uint32_t> values) {
    uint32_t index = 0;
    for (uint32_t value : values) setArg(index++, value);
  }
  const GSPrivilegedRegs& privileged() const { return runtime->memory.gsPrivileged; }
  const GSContext& context0() const { return runtime->gs.registers().contexts[0]; }
};

TEST_F(GsEnvironmentTest, ResetGraphStoresTheModeAndSetsA640x448Display) {
  setArgs({1, 3, 2, 1});
  call(ps2_stubs::sceGsResetGraph);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(savedGParam(), (std::vector<uint8_t>{0, 0, 0, 0})) << "a0 != 0 changes nothing";

  setArgs({0, 3, 2, 1});
  call(ps2_stubs::sceGsResetGraph);
  EXPECT_EQ(v0(), 0);
  // The second argument, 3, is stored as 1; the other two are stored as given.
  EXPECT_EQ(savedGParam(), (std::vector<uint8_t>{1, 2, 1, 0}));
  EXPECT_EQ(std::memcmp(scratchpad + 0x100, savedGParam().data(), 4), 0);
  EXPECT_EQ(privileged().pmode, 0x8005u);
  EXPECT_EQ(privileged().smode2, 3u);
  // 0x1400 is 10 << 9, a buffer width of 10 * 64 = 640 pixels. In display2 the upper half holds
  // 0x27F = 639 and 0x1BF = 447, each one less than the size.
  EXPECT_EQ(privileged().dispfb1, 0x1400u);
  EXPECT_EQ(privileged().display2, 0x001BF27F00000000ull);

  // Wiping the scratchpad copy shows that sceGsGetGParam writes the bytes again before it returns
  // their address.
  std::memset(scratchpad + 0x100, 0, 4);
  call(ps2_stubs::sceGsGetGParam);
  EXPECT_EQ(v0(), 0x70000100);
  EXPECT_EQ(scratchpad[0x101], 2);
}

TEST_F(GsEnvironmentTest, ZBufferPageOffsetCountsOneOrTwoFrames) {
  struct Case {
    uint32_t psm;
    uint64_t scratchpadWord;
    int64_t pages;
  };
  // A 640x448 frame takes 10 x 14 = 140 pages of 64x32 in 32 bits and 10 x 7 = 70 pages of 64x64
  // in 16 bits. The word is put at scratchpad 0x100, and the offset covers one frame when just bit
  // 0 is set within the mask, otherwise two.
  const Case cases[] = {
      {0, 0, 280},
      {0, 1, 140},
      {2, 0, 140},
      {2, 1, 70},
      {0, 0x0001000000010001ull, 140},  // the field byte and bytes 0x106-0x107 lie outside the mask
      {0, 0x0000000000000101ull, 280},  // an output mode selects two frames
      {0, 0x0000000100000001ull, 280},  // as does a byte at 0x104
  };
  for (const Case& row : cases) {
    std::memcpy(scratchpad + 0x100, &row.scratchpadWord, 8);
    setArgs({row.psm, 0, 640, 448});
    call(ps2_stubs::gsZBufferPageOffset);
    EXPECT_EQ(v0(), row.pages) << row.psm << " " << row.scratchpadWord;
  }
}

TEST_F(GsEnvironmentTest, DefaultDrawEnvironmentFromRegisterOrStackArguments) {
  setArgs({kRecord, 0, 0, 0, 0, 0});
  setStackWord(16, 2);  // ztest GEQUAL, taken from the stack since t0 and t1 are 0
  setStackWord(20, 1);
  call(ps2_stubs::sceGsSetDefDrawEnv);
  EXPECT_EQ(v0(), 8);
  const Words env = words(kRecord, 16);
  // Eight pairs of data and register number, hence the result 8. Width and height 0 stand for
  // 640x448, and the offset centres that on 2048: (2048 - 320) << 4 is 0x6C00 and (2048 - 224) <<
  // 4 is 0x7200.
  EXPECT_EQ(env, (Words{10ull << 16, 0x4C, 1ull << 24, 0x4E, 0x6C00 | 0x7200ull << 32, 0x18,
                        639ull << 16 | 447ull << 48, 0x40, 1, 0x1A, 1, 0x46, 0, 0x45, 0x10000 | 2 << 17, 0x47}))
      << "640x448 drawn, zbp from 0 x 0";

  setStackWord(16, 0);
  setStackWord(20, 0);
  setArgs({kRecord, 2, 320, 224, 0, 1});  // ztest 0 masks z writes; psm bit 1 turns dither on
  call(ps2_stubs::sceGsSetDefDrawEnv);
  const Words small = words(kRecord, 16);
  EXPECT_EQ(small[0], 5ull << 16 | 2ull << 24);
  // 320x224 in 16 bits is 5 pages wide and 3.5 high, rounded up to 4, so two frames take 40 pages.
  // Bit 32 is the z write mask.
  EXPECT_EQ(small[2], 40u | 1ull << 24 | 1ull << 32) << "zbp: 5 x 4 pages, doubled";
  EXPECT_EQ(small[12], 1u);
  // Bit 16 enables the z test and the 1 in bits 17-18 lets every pixel pass, which goes with the
  // masked z writes.
  EXPECT_EQ(small[14], 0x30000u);

  // The 128-byte record would end 16 bytes past the scratchpad.
  setArg(0, 0x70003F90);
  call(ps2_stubs::sceGsSetDefDrawEnv);
  EXPECT_EQ(v0(), 8) << "also when the record does not fit";
}

TEST_F(GsEnvironmentTest, DefaultDisplayEnvironmentKeepsTheGuestWords) {
  // The stub fills words 2 and 3 only. Words 0, 1 and 4 carry marks to show that what the guest
  // put there survives.
  putWords(kRecord, {0xAA, 0xBB, 0, 0, 0xCC});
  setArgs({kRecord, 2, 0, 0, 5, 6});
  call(ps2_stubs::sceGsSetDefDispEnv);
  EXPECT_EQ(v0(), 0);
  const Words env = words(kRecord, 5);
  EXPECT_EQ(env[0], 0xAAu);
  EXPECT_EQ(env[1], 0xBBu);
  EXPECT_EQ(env[4], 0xCCu);
  EXPECT_EQ(env[2], 10u << 9 | 2u << 15) << "FBW 10, PSM 2";
  EXPECT_EQ(env[3], 5u | 6u << 12 | 639ull << 32 | 447ull << 44);
}

TEST_F(GsEnvironmentTest, DoubleBufferRecordWithAndWithoutClearPackets) {
  for (uint32_t clear : {0u, 1u}) {
    SCOPED_TRACE(clear);
    // The record is 70 words: two display environments of 5, then for each half a GIF tag of 2, a
    // draw environment of 16 and a clear packet of 12. The fill exposes words the stub leaves
    // unwritten.
    std::memset(rdram + kRecord, 0xEE, 560);
    setArgs({kRecord, 0, 640, 448, 1, 0, clear});
    call(ps2_stubs::sceGsSetDefDBuff);
    EXPECT_EQ(v0(), 0);
    const Words all = words(kRecord, 70);
    const uint64_t loops = clear ? 14 : 8;
    // The tag counts the 8 draw registers, plus 6 for the clear packet. Bit 15 marks the end of
    // the packet, and one register descriptor, 0xE, means address and data pairs.
    EXPECT_EQ(all[10], loops | 1ull << 15 | 1ull << 60);
    EXPECT_EQ(all[11], 0xEu);
    EXPECT_EQ(all[40], all[10]);
    EXPECT_EQ(all[0], 0x8007u);
    EXPECT_EQ(all[2], 10u << 9 | 140u) << "half 0 shows the frame at page 140";
    EXPECT_EQ(all[7], 10u << 9);
    // 0x2027C is a horizontal start of 636 and a vertical start of 32.
    EXPECT_EQ(all[3], 447ull << 44 | 639ull << 32 | 0x2027C);
    EXPECT_EQ(all[12], 10ull << 16) << "half 0 draws into page 0";
    EXPECT_EQ(all[42], 140u | 10ull << 16);
    EXPECT_EQ(all[14], 280u) << "z buffer after two frames";
    // Half 0's clear packet follows its draw environment at 12 + 16 = 28, half 1's at 42 + 16 =
    // 58.
    const uint32_t clearWords[2] = {28, 58};
    for (uint32_t start : clearWords) {
      if (clear) {
        EXPECT_EQ(all[start], 0x30000u);
        EXPECT_EQ(all[start + 1], 0x47u);
        EXPECT_EQ(all[start + 2], 6u);
        EXPECT_EQ(all[start + 2 * 3 + 1], 0x05u);
        // Pairs 3 and 4 are the corners of a sprite (primitive 6) covering the frame, in 1/16
        // pixels: x starts at 2048 - 320 and ends at 2048 + 320.
        EXPECT_EQ(all[start + 2 * 3], (2048u - 320u) << 4 | (2048ull - 224u) << 20);
        EXPECT_EQ(all[start + 2 * 4], (2048u + 320u) << 4 | (2048ull + 224u) << 20);
      } else {
        EXPECT_EQ(all[start], 0u);
        EXPECT_EQ(all[start + 11], 0u);
      }
    }
  }
  // 560 bytes do not fit into the 512 left at this address.
  setArg(0, 0x70003E00);
  call(ps2_stubs::sceGsSetDefDBuff);
  EXPECT_EQ(v0(), -1);
}

TEST_F(GsEnvironmentTest, PutEnvironmentsReachThePrivilegedBlockAndTheRegisters) {
  // The words are pmode, smode2, dispfb, display and bgcolor; the one dispfb value has to reach
  // both display circuits.
  putWords(kRecord, {0x8001, 2, 0x1400, 0x00DF9FF0000000ull, 0x123456});
  setArg(0, kRecord);
  call(ps2_stubs::sceGsPutDispEnv);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(privileged().pmode, 0x8001u);
  EXPECT_EQ(privileged().dispfb1, 0x1400u);
  EXPECT_EQ(privileged().dispfb2, 0x1400u);
  EXPECT_EQ(privileged().display1, 0x00DF9FF0000000ull);
  EXPECT_EQ(privileged().bgcolor, 0x123456u);

  setArgs({kRecord, 0, 320, 240, 0, 0});
  call(ps2_stubs::sceGsSetDefDrawEnv);
  // Argument 0 is still kRecord, so this applies the environment just built there.
  call(ps2_stubs::sceGsPutDrawEnv);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(context0().frame.fbw, 5u);
  EXPECT_EQ(context0().scissor.scax1, 319u);
  EXPECT_EQ(context0().scissor.scay1, 239u);
  EXPECT_EQ(context0().xyoffset.ofx, (2048u - 160u) << 4);

  for (auto stub : {ps2_stubs::sceGsPutDispEnv, ps2_stubs::sceGsPutDrawEnv}) {
    setArg(0, 0x70003FF0);
    call(stub);
    EXPECT_EQ(v0(), -1);
  }
}

TEST_F(GsEnvironmentTest, SwapAppliesTheChosenHalfAndClearsOnlyWithAClearPacket) {
  setArgs({kRecord, 0, 64, 32, 0, 0, 0});
  call(ps2_stubs::sceGsSetDefDBuff);
  gsWritePixel(runtime->memory.gsLocalMemory(), 0, 0, 1, 3, 3, 0x55555555);
  // The low bit of the second argument picks the half: 3 means half 1. A 64x32 frame in 32 bits is
  // exactly one page, so the two frames are pages 0 and 1.
  setArgs({kRecord, 3});
  call(ps2_stubs::sceGsSwapDBuff);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(privileged().dispfb1, 1u << 9) << "half 1 shows page 0";
  EXPECT_EQ(context0().frame.fbp, 1u) << "and draws into page 1";
  EXPECT_EQ(gsReadPixel(runtime->memory.gsLocalMemory(), 0, 0, 1, 3, 3), 0x55555555u) << "no clear packet, no fill";

  setArgs({kRecord, 0, 64, 32, 0, 0, 1});
  call(ps2_stubs::sceGsSetDefDBuff);
  const uint64_t colour = 0x11223344;
  // Byte 224 is word 28, where half 0's clear packet starts, and the colour is its third pair. It
  // has to be set after sceGsSetDefDBuff, which rewrites the record.
  putBytes(kRecord + 224 + 2 * 16, &colour, 8);  // the RGBAQ data of half 0's clear packet
  setArgs({kRecord, 0});
  call(ps2_stubs::sceGsSwapDBuff);
  EXPECT_EQ(v0(), 1);
  EXPECT_EQ(context0().frame.fbp, 0u);
  EXPECT_EQ(gsReadPixel(runtime->memory.gsLocalMemory(), 0, 0, 1, 3, 3), 0x11223344u);

  setArg(0, 0x70003E00);
  call(ps2_stubs::sceGsSwapDBuff);
  EXPECT_EQ(v0(), -1);
}

TEST_F(GsEnvironmentTest, StateRecordOfTheModeBytes) {
  setGParam({1, 2, 1, 0});
  std::vector<uint8_t> saved;
  ps2_stubs::saveGsStubState(saved);
  ASSERT_EQ(saved.size(), 8u);
  setGParam({0, 0, 0, 0});
  size_t offset = 0;
  ASSERT_TRUE(ps2_stubs::restoreGsStubState(saved.data(), saved.size(), offset));
  EXPECT_EQ(offset, 8u);
  EXPECT_EQ(savedGParam(), (std::vector<uint8_t>{1, 2, 1, 0}));

  std::vector<uint8_t> version2 = saved;
  version2[0] = 2;
  // With a changed mode byte, a restore that stored anything before refusing the version would
  // show in the final comparison.
  version2[4] = 0;
  offset = 0;
  EXPECT_FALSE(ps2_stubs::restoreGsStubState(version2.data(), version2.size(), offset));
  offset = 1;
  EXPECT_FALSE(ps2_stubs::restoreGsStubState(saved.data(), saved.size(), offset)) << "seven bytes left";
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(savedGParam(), (std::vector<uint8_t>{1, 2, 1, 0}));
}

}  // namespace
