/*
 * Checks the VIF1 packet builder by reading back the guest memory it writes. A four-word record at
 * kPacket tracks the packet while calls open tags, append data and terminate; the packet itself
 * grows from kBuffer. init() leaves the record's address in a0, and the later calls of a test rely
 * on it staying there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "stubs/ps2_stubs.h"
#include "stub_fixture.h"

namespace {

constexpr uint32_t kPacket = 0x80000;
constexpr uint32_t kBuffer = 0x100000;

class Vif1PacketTest : public StubTest {
 protected:
  uint32_t word(uint32_t address) const {
    uint32_t value = 0;
    std::memcpy(&value, rdram + address, 4);
    return value;
  }
  uint64_t dword(uint32_t address) const {
    uint64_t value = 0;
    std::memcpy(&value, rdram + address, 8);
    return value;
  }
  // The record holds the write address, the buffer start, the open DMA tag and the open GIF tag,
  // in that order; 0 in the last two means none is open.
  uint32_t current() const { return word(kPacket); }
  uint32_t openDmaTag() const { return word(kPacket + 8); }
  uint32_t openGifTag() const { return word(kPacket + 12); }

  void init() {
    setArg(0, kPacket);
    setArg(1, kBuffer);
    call(ps2_stubs::sceVif1PkInit);
  }
  // 0x11 and 0x22 land in the last two words of the tag; the flags are merged into its first word.
  void cnt(uint32_t flags = 0) {
    setArg(1, 0x11);
    setArg(2, 0x22);
    setArg(3, flags);
    call(ps2_stubs::sceVif1PkCnt);
  }
  // Appends one quadword: the 64-bit data first, then the register number in the upper half.
  void addGsAD(uint32_t reg, uint64_t data) {
    setArg(1, reg);
    setArg64(2, data);
    call(ps2_stubs::sceVif1PkAddGsAD);
  }
};

TEST_F(Vif1PacketTest, CountedTagFollowsTheDataBehindIt) {
  init();
  cnt();
  addGsAD(0x4C, 0x0123456789ABCDEFull);
  EXPECT_EQ(word(kBuffer) & 0xFFFF, 1u) << "QWC follows each step";
  addGsAD(0x4E, 0x42);
  call(ps2_stubs::sceVif1PkTerminate);

  // Tag id 1 (CNT) in bits 28-30 and a count of 2. The tag itself isn't counted, so the packet
  // ends at 3 * 16 = 0x30 bytes.
  EXPECT_EQ(word(kBuffer), 0x10000002u);
  EXPECT_EQ(word(kBuffer + 8), 0x11u);
  EXPECT_EQ(word(kBuffer + 12), 0x22u);
  EXPECT_EQ(dword(kBuffer + 0x10), 0x0123456789ABCDEFull);
  EXPECT_EQ(dword(kBuffer + 0x18), 0x4Cu);
  EXPECT_EQ(dword(kBuffer + 0x20), 0x42u);
  EXPECT_EQ(dword(kBuffer + 0x28), 0x4Eu);
  EXPECT_EQ(current(), kBuffer + 0x30);
  EXPECT_EQ(openDmaTag(), 0u);
  EXPECT_EQ(v0(), static_cast<int64_t>(kBuffer + 0x30));
}

TEST_F(Vif1PacketTest, ReservedWordsCountOnlyWhenAQuadwordIsFull) {
  init();
  cnt();
  setArg(1, 3);
  call(ps2_stubs::sceVif1PkReserve);
  // Reserve returns the start of the reserved words, while the write address moves on by 3 * 4 =
  // 12 bytes, still short of a quadword.
  EXPECT_EQ(v0(), static_cast<int64_t>(kBuffer + 0x10));
  EXPECT_EQ(current(), kBuffer + 0x1C);
  EXPECT_EQ(word(kBuffer) & 0xFFFF, 0u);

  // Garbage in the fourth word makes the zero below proof that Terminate wrote the padding.
  std::memset(rdram + kBuffer + 0x1C, 0xAA, 4);
  call(ps2_stubs::sceVif1PkTerminate);
  EXPECT_EQ(word(kBuffer + 0x1C), 0u) << "padding word";
  EXPECT_EQ(word(kBuffer) & 0xFFFF, 1u);
  EXPECT_EQ(v0(), static_cast<int64_t>(kBuffer + 0x20));
}

TEST_F(Vif1PacketTest, NewTagClosesThePreviousOneAndEndCarriesFlags) {
  init();
  cnt();
  addGsAD(0x00, 6);
  cnt(0x80000000u);  // a second CNT with the guest's IRQ flag
  addGsAD(0x00, 6);
  addGsAD(0x00, 6);
  setArg(1, 0);
  setArg(2, 0);
  setArg(3, 0);
  call(ps2_stubs::sceVif1PkEnd);
  call(ps2_stubs::sceVif1PkTerminate);
  // The first tag covers one quadword, so the second starts at 0x20; that one covers two, which
  // puts the END tag at 0x20 + 0x30 = 0x50.
  EXPECT_EQ(word(kBuffer), 0x10000001u);
  EXPECT_EQ(word(kBuffer + 0x20), 0x90000002u);
  EXPECT_EQ(word(kBuffer + 0x50), 0x70000000u);
}

TEST_F(Vif1PacketTest, RefTagKeepsItsOwnCountAndAddressForm) {
  init();
  cnt();
  setArg(1, 0xB0123450);  // uncached alias with bit 31
  setArg(2, 5);
  setArg(3, 0x33);
  setArg(4, 0x44);
  setArg(5, 0x80000000u);
  call(ps2_stubs::sceVif1PkRef);
  addGsAD(0x00, 1);
  call(ps2_stubs::sceVif1PkTerminate);

  EXPECT_EQ(word(kBuffer) & 0xFFFF, 0u) << "the REF tag closed the CNT tag";
  // Flag bit 31, tag id 3 (REF) and the count of 5 passed by the caller; the quadword added
  // afterwards doesn't change it.
  EXPECT_EQ(word(kBuffer + 0x10), 0xB0000005u);
  // Bit 29 is dropped from the address while bit 31 stays: 0xB0123450 becomes 0x90123450.
  EXPECT_EQ(word(kBuffer + 0x14), 0x90123450u);
  EXPECT_EQ(word(kBuffer + 0x18), 0x33u);
  EXPECT_EQ(word(kBuffer + 0x1C), 0x44u);
}

TEST_F(Vif1PacketTest, CloseGifTagAddsLoopsByFormat) {
  struct Case {
    const char* name;
    uint64_t tagHigh;     // bits 32-63 of the tag: FLG at 26-27, NREG at 28-31
    uint32_t pairs;       // 16-byte pairs written behind the tag
    uint32_t extraWords;  // 4-byte words reserved after them
    uint32_t nloop;
  };
  // Packed data rounds up to whole loops: 3 quadwords over 2 registers give 2, and 17 over 16 give
  // 2. Reglist has one register here, so 3 pairs are 6 loops. For the image, 3 pairs and 2 words
  // are 56 bytes, of which the 3 full quadwords count.
  const Case cases[] = {
      {"packed, nreg 2", 0x20000000, 3, 0, 2},
      {"packed, nreg 0 means 16", 0x00000000, 17, 0, 2},
      {"reglist counts 64-bit words", 0x14000000, 3, 0, 6},
      {"image counts quadwords", 0x08000000, 3, 2, 3},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    init();
    GuestQuadword tag{};
    tag.u64[0] = 0x8000;  // EOP set by the guest, NLOOP left 0
    tag.u64[1] = 0;
    tag.u32[1] = static_cast<uint32_t>(row.tagHigh);
    // The whole 128-bit tag travels in the single register a1.
    ctx.r[5] = tag;
    call(ps2_stubs::sceVif1PkOpenGifTag);
    EXPECT_EQ(openGifTag(), kBuffer);
    for (uint32_t i = 0; i < row.pairs; ++i) addGsAD(0x01, i);
    setArg(1, row.extraWords);
    call(ps2_stubs::sceVif1PkReserve);
    call(ps2_stubs::sceVif1PkCloseGifTag);
    // NLOOP fills the low bits below EOP at bit 15, so adding it to the tag keeps the guest's
    // flag: the first row ends in 0x8002.
    EXPECT_EQ(dword(kBuffer), (row.tagHigh << 32 | 0x8000) + row.nloop);
    EXPECT_EQ(openGifTag(), 0u);
    EXPECT_EQ(current() % 16, 0u);
  }
}

TEST_F(Vif1PacketTest, CloseWithoutOpenTagAndResetLeaveAClearRecord) {
  init();
  addGsAD(0x01, 5);
  call(ps2_stubs::sceVif1PkCloseGifTag);
  // With no GIF tag open the close changes nothing; the address is just past the one quadword
  // added.
  EXPECT_EQ(current(), kBuffer + 0x10);

  cnt();
  ctx.r[5] = GuestQuadword{};
  call(ps2_stubs::sceVif1PkOpenGifTag);
  // Cleared so that the buffer address below must come from Reset.
  ctx.r[2].u64[0] = 0;
  call(ps2_stubs::sceVif1PkReset);
  EXPECT_EQ(v0(), static_cast<int64_t>(kBuffer));
  EXPECT_EQ(current(), kBuffer);
  EXPECT_EQ(word(kPacket + 4), kBuffer);
  EXPECT_EQ(openDmaTag(), 0u);
  EXPECT_EQ(openGifTag(), 0u);
}

TEST_F(Vif1PacketTest, UnreadableRecordGivesZeroResults) {
  // Two bytes before the end of the scratchpad, and no runtime to fall back on.
  setArg(0, 0x70003FFE);
  for (auto stub : {ps2_stubs::sceVif1PkReset, ps2_stubs::sceVif1PkReserve, ps2_stubs::sceVif1PkTerminate}) {
    // A nonzero start value shows that each function really writes the 0.
    ctx.r[2].s64[0] = 99;
    stub(rdram, &ctx, nullptr);
    EXPECT_EQ(v0(), 0);
  }
}

}  // namespace
