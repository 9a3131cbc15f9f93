/*
 * Checks how guest addresses turn into host pointers into main RAM or the scratchpad, and what the
 * read, write and string helpers do at the ends of those regions. Direct translation depends on
 * the RAM pointer and the published scratchpad, while the helpers can also fall back to the
 * runtime's memory model. Passing a null runtime removes that fallback, and unpublishing the
 * scratchpad removes the direct route, which lets the tests tell the two apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "runtime/guest_c_string.h"
#include "stub_fixture.h"

namespace ps2_stubs {
namespace {

using GuestAccessTest = StubTest;

TEST_F(GuestAccessTest, AddressesLandWhereTheConsoleMapsThem) {
  struct Case {
    uint32_t address;
    bool scratchpadSide;
    uint32_t offset;
    uint32_t bytesLeft;
  };
  // 0x70004000 is the first address past the 16 KiB scratchpad and lands at RAM offset 0.
  // 0x03000010 wraps at 32 MiB to offset 0x1000010, which leaves 0x2000000 - 0x1000010 = 0x0FFFFF0
  // bytes.
  const Case cases[] = {
      {0x00000000, false, 0, 0x2000000},       {0x40000000, false, 0, 0x2000000},
      {0xC0000000, false, 0, 0x2000000},       {0x80001000, false, 0x1000, 0x1FFF000},
      {0xA0001000, false, 0x1000, 0x1FFF000},  {0x20001000, false, 0x1000, 0x1FFF000},
      {0x70003FFF, true, 0x3FFF, 1},           {0xF0003FFF, true, 0x3FFF, 1},
      {0x70004000, false, 0, 0x2000000},       {0x03000010, false, 0x1000010, 0x0FFFFF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const GuestLocation location = translateGuestAddress(rdram, c.address);
    EXPECT_EQ(location.inScratchpad, c.scratchpadSide);
    EXPECT_EQ(location.host, (c.scratchpadSide ? scratchpad : rdram) + c.offset);
    EXPECT_EQ(location.bytesLeft, c.bytesLeft);
    EXPECT_EQ(guestRegionBytesLeft(c.address), c.bytesLeft);
  }
}

TEST_F(GuestAccessTest, NoLocationWithoutMainRamOrScratchpad) {
  EXPECT_EQ(translateGuestAddress(nullptr, 0x1000).host, nullptr);
  runtime.reset();  // tears down the published scratchpad
  uint8_t ram[16] = {};
  EXPECT_EQ(translateGuestAddress(ram, 0x70000000).host, nullptr);
  EXPECT_EQ(translateGuestAddress(ram, 0x00000008).host, ram + 8);
}

TEST_F(GuestAccessTest, WordTwoBytesBeforeRamEndFallsBackToTheMemoryModel) {
  const uint8_t tail[2] = {0x34, 0x12};
  putBytes(0x1FFFFFE, tail, 2);
  uint32_t word = 0xDEADBEEF;
  // Two of the four bytes lie past the end of RAM, so the direct read refuses and must leave the
  // output as it was.
  EXPECT_FALSE(tryReadGuestU32Direct(rdram, 0x1FFFFFE, word));
  EXPECT_EQ(word, 0xDEADBEEFu);
  ASSERT_TRUE(readGuestU32(rdram, runtime.get(), 0x1FFFFFE, word));
  // Bytes 0x34, 0x12 form the little-endian low half 0x1234; the upper half comes from beyond RAM
  // and is left unchecked.
  EXPECT_EQ(word & 0xFFFFu, 0x1234u);
  EXPECT_FALSE(readGuestU32(rdram, nullptr, 0x1FFFFFE, word));
}

TEST_F(GuestAccessTest, WriteGuestBytesCrossesRegionsAndRefusesTheTopOfTheAddressSpace) {
  const std::vector<uint8_t> data(32, 0xAB);
  // A null source or a zero length counts as success and writes nothing.
  EXPECT_TRUE(writeGuestBytes(rdram, runtime.get(), 0x100, nullptr, 4));
  EXPECT_TRUE(writeGuestBytes(rdram, runtime.get(), 0x100, data.data(), 0));
  EXPECT_EQ(rdram[0x100], 0);

  // 16 bytes fit before the scratchpad ends; the other 16 continue at 0x70004000, which maps to
  // RAM 0 to 15.
  ASSERT_TRUE(writeGuestBytes(rdram, runtime.get(), 0x70003FF0, data.data(), data.size()));
  EXPECT_EQ(scratchpad[0x3FFF], 0xAB);
  EXPECT_EQ(rdram[0], 0xAB);
  EXPECT_EQ(rdram[15], 0xAB);
  EXPECT_EQ(rdram[16], 0);

  // 0xFFFFFFF0 + 32 would wrap past the 32-bit address space, so the whole write is refused.
  EXPECT_FALSE(writeGuestBytes(rdram, runtime.get(), 0xFFFFFFF0, data.data(), data.size()));
}

TEST_F(GuestAccessTest, UntranslatableRunsGoThroughTheMemoryModel) {
  // With the scratchpad unpublished only the memory model can reach it.
  unpublishScratchpad(scratchpad);
  const char text[] = "via model";
  EXPECT_TRUE(writeGuestBytes(rdram, runtime.get(), 0x70000200, text, sizeof(text)));
  EXPECT_FALSE(writeGuestBytes(rdram, nullptr, 0x70000200, text, sizeof(text)));
  EXPECT_EQ(readGuestCString(rdram, runtime.get(), 0x70000200, 64), "via model");
  EXPECT_EQ(readGuestCString(rdram, runtime.get(), 0x70000200, 3), "via");
  EXPECT_EQ(readGuestCString(rdram, nullptr, 0x70000200, 64), "");
  publishScratchpad(scratchpad);
  // Looking at the host buffer shows that the model wrote to the same bytes that direct
  // translation reaches.
  EXPECT_STREQ(reinterpret_cast<const char*>(scratchpad + 0x200), "via model");
}

TEST_F(GuestAccessTest, ResultFormsFillTheWholeRegister) {
  // A non-zero upper half makes the clearing visible: a 32-bit result is sign-extended to 64 bits
  // and the rest of the register becomes 0.
  ctx.r[2].u64[1] = 0x1111;
  setResultS32(&ctx, -1);
  EXPECT_EQ(ctx.r[2].u64[0], 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(ctx.r[2].u64[1], 0u);

  ctx.r[4].u64[0] = 0x0123456789ABCDEFull;
  ctx.r[4].u64[1] = 0xFEDCBA9876543210ull;
  setResultFirstArg(&ctx);
  EXPECT_EQ(std::memcmp(&ctx.r[2], &ctx.r[4], 16), 0);

  EXPECT_EQ(hostPtrToPs2Addr(rdram, rdram + 0x1234), 0x1234u);
  EXPECT_EQ(hostPtrToPs2Addr(rdram, nullptr), 0u);
}

}  // namespace
}  // namespace ps2_stubs
