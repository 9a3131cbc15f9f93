/*
 * Drives the guest-facing GS stubs as a guest program would: arguments go into registers, stack
 * words or a 12-byte record in RAM, and the outcome is read from v0, the transfer registers and GS
 * local memory. The image tests go through upload(), which rewrites the record at kRecord and the
 * first two arguments on each call, while registers and pixels from earlier uploads stay in place
 * within a test. The last two tests need no record; they cover path synchronisation and the
 * replacement of a vertical-sync handler.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gs/gs_local_memory.h"
#include "stubs/ps2_stubs.h"
#include "stub_fixture.h"

namespace {

constexpr uint32_t kRecord = 0x10000;
constexpr uint32_t kPixels = 0x200000;

#pragma pack(push, 1)
// Five halfwords at offsets 0 to 8 and two bytes at 10 and 11. The struct is copied raw to and
// from guest RAM, so field order and packing must match what the stubs read and write.
struct LoadImage {
  uint16_t x, y, w, h, dbp;
  uint8_t dbw, dpsm;
};
#pragma pack(pop)
static_assert(sizeof(LoadImage) == 12);

class GsImageUploadTest : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test uses the GS after a
    // failed sync.
    ASSERT_TRUE(runtime->syncCoreSubsystems());
  }

  int64_t upload(const LoadImage& image, uint32_t pixels = kPixels) {
    putBytes(kRecord, &image, sizeof(image));
    setArg(0, kRecord);
    setArg(1, pixels);
    call(ps2_stubs::sceGsExecLoadImage);
    return v0();
  }
  LoadImage record() const {
    LoadImage image{};
    std::memcpy(&image, rdram + kRecord, sizeof(image));
    return image;
  }
  uint32_t pixel(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const {
    return gsReadPixel(runtime->memory.gsLocalMemory(), 0, bp, bw, x, y);
  }
  const GSTransferRegs& transfer() const { return runtime->gs.registers().transfer; }
};

// The stub gets no flag for the layout, so it must tell the rows apart by their values. In the
// last row t0 and t1 hold 77, and the expected height 448 and dbp 0x1000 show that the stack words
// are used instead.
TEST_F(GsImageUploadTest, SetDefLoadImageGathersItsArgumentsThreeWays) {
  struct Case {
    const char* name;
    uint32_t registers[7];  // a1, a2, a3, t0, t1, t2, t3
    uint32_t stack[4];      // sp + 16 .. sp + 28
    uint8_t dbw;
    uint8_t dpsm;
  };
  // Each describes x 8, y 16, w 640, h 448 at dbp 0x1000.
  const Case cases[] = {
      {"all in t0-t3 with the buffer in a1-a3", {0x1000, 10, 2, 8, 16, 640, 448}, {}, 10, 2},
      {"on the stack", {0x1000, 10, 2, 0, 0, 0, 0}, {8, 16, 640, 448}, 10, 2},
      {"in a1-a3 and t0/t1, without dbw and dpsm", {8, 16, 640, 448, 0x1000, 0, 0}, {}, 0, 0},
      {"in a1-a3 and the first stack words", {8, 16, 640, 77, 77, 0, 0}, {448, 0x1000}, 0, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Starting from 0xFF exposes a field the stub leaves unwritten, including dbw and dpsm where 0
    // is expected.
    std::memset(rdram + kRecord, 0xFF, sizeof(LoadImage));
    setArg(0, kRecord);
    for (uint32_t i = 0; i < 7; ++i) setArg(1 + i, row.registers[i]);
    for (uint32_t i = 0; i < 4; ++i) setStackWord(16 + 4 * i, row.stack[i]);
    call(ps2_stubs::sceGsSetDefLoadImage);
    EXPECT_EQ(v0(), 0);
    const LoadImage image = record();
    EXPECT_EQ(image.x, 8);
    EXPECT_EQ(image.y, 16);
    EXPECT_EQ(image.w, 640);
    EXPECT_EQ(image.h, 448);
    EXPECT_EQ(image.dbp, 0x1000);
    EXPECT_EQ(image.dbw, row.dbw);
    EXPECT_EQ(image.dpsm, row.dpsm);
  }
}

TEST_F(GsImageUploadTest, SmallImageLandsAtItsPosition) {
  // Row-major with three pixels to a row, so 0x44 (index 3) opens the second row at y 5.
  const uint32_t pixels[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  putBytes(kPixels, pixels, sizeof(pixels));
  EXPECT_EQ(upload({8, 4, 3, 2, 0, 1, 0}), 0);
  EXPECT_EQ(pixel(0, 1, 8, 4), 0x11u);
  EXPECT_EQ(pixel(0, 1, 10, 4), 0x33u);
  EXPECT_EQ(pixel(0, 1, 8, 5), 0x44u);
  EXPECT_EQ(pixel(0, 1, 10, 5), 0x66u);
  EXPECT_EQ(transfer().dbw, 1);
  EXPECT_EQ(transfer().dsax, 8);
  EXPECT_EQ(transfer().dsay, 4);
}

TEST_F(GsImageUploadTest, FrameSizedImageArrivesWholeAcrossChunks) {
  std::vector<uint32_t> image(640 * 448);
  // Each pixel holds its own index, so a shifted or swapped chunk shows up as a wrong value.
  for (uint32_t i = 0; i < image.size(); ++i) image[i] = i;
  putBytes(kPixels, image.data(), image.size() * 4);
  EXPECT_EQ(upload({0, 0, 640, 448, 0, 0, 0}), 0);
  // The record's dbw is 0 here, and the register ends up with 640 / 64 = 10.
  EXPECT_EQ(transfer().dbw, 10) << "derived from the width";
  // The first chunk ends after 0x7FFF quadwords, the second after twice that.
  for (uint32_t index : {0u, 4u * 0x7FFF - 1, 4u * 0x7FFF, 8u * 0x7FFF, 640u * 448 - 1}) {
    // Four 32-bit pixels fill a quadword, so the second chunk starts at index 131068, which is x
    // 508, y 204. The seam falls inside a row, and the pixels on both sides of it are checked.
    EXPECT_EQ(pixel(0, 10, index % 640, index / 640), index) << index;
  }

  // A width of 64 would derive 1, so reading back 4 proves that a non-zero dbw in the record is
  // kept.
  putBytes(kPixels, image.data(), 64 * 4);
  EXPECT_EQ(upload({0, 0, 64, 1, 0, 4, 0}), 0);
  EXPECT_EQ(transfer().dbw, 4) << "the record's own dbw";
}

TEST_F(GsImageUploadTest, RefusedUploadsSendNothing) {
  const uint32_t marker = 0xABCDEF01;
  putBytes(kPixels, &marker, 4);
  EXPECT_EQ(upload({0, 0, 1, 1, 0, 1, 0}), 0);
  // This must be a copy: transfer() returns a reference to the live registers, and holding that
  // would compare the value with itself later.
  const GSTransferRegs before = transfer();

  EXPECT_EQ(upload({5, 5, 0, 4, 0, 1, 0}), -1) << "no width";
  // 64 x 64 pixels of 4 bytes take 0x4000 bytes, and 0x01FFFF00 + 0x4000 lies beyond 0x02000000.
  EXPECT_EQ(upload({5, 5, 64, 64, 0, 1, 0}, 0x01FFFF00), -1) << "the image would pass the end of main RAM";
  // Just 8 bytes of the scratchpad remain from here, too few for the 12-byte record.
  setArg(0, 0x70003FF8);
  call(ps2_stubs::sceGsExecLoadImage);
  EXPECT_EQ(v0(), -1) << "a record outside its region";
  // The refused records asked for x 5 while the accepted one had x 0, so an unchanged dsax shows
  // they stopped before the registers.
  EXPECT_EQ(transfer().dsax, before.dsax);

  EXPECT_EQ(upload({7, 9, 4, 0, 0, 1, 0}), 0) << "no rows: only the registers";
  EXPECT_EQ(transfer().dsax, 7);
  EXPECT_EQ(pixel(0, 1, 0, 0), marker);
}

// With argument 1, v0 is a mask of busy paths: 4 for VIF1, then 4 + 16 = 20 once the GIF is active
// too. With argument 0 the same busy state yields -1, and clearing both registers brings back 0.
TEST_F(GsImageUploadTest, SyncPathReportsBusyPathsAndTimesOut) {
  setArg(0, 1);
  call(ps2_stubs::sceGsSyncPath);
  EXPECT_EQ(v0(), 0);

  runtime->memory.writeRegisterRaw(0x10003C00, 0x01000000);  // a VIF1 FIFO count
  call(ps2_stubs::sceGsSyncPath);
  EXPECT_EQ(v0(), 4);
  runtime->memory.writeRegisterRaw(0x10003020, 0xC00);  // an active GIF path
  call(ps2_stubs::sceGsSyncPath);
  EXPECT_EQ(v0(), 20);

  setArg(0, 0);
  call(ps2_stubs::sceGsSyncPath);
  EXPECT_EQ(v0(), -1);
  runtime->memory.writeRegisterRaw(0x10003C00, 0);
  runtime->memory.writeRegisterRaw(0x10003020, 0);
  call(ps2_stubs::sceGsSyncPath);
  EXPECT_EQ(v0(), 0);
}

TEST_F(GsImageUploadTest, SyncVCallbackAnswersThePreviousHandler) {
  ctx.r[28].u32[0] = 0x00200000;
  setArg(0, 0x00101000);
  call(ps2_stubs::sceGsSyncVCallback);
  EXPECT_EQ(v0(), 0);
  setArg(0, 0x00102000);
  call(ps2_stubs::sceGsSyncVCallback);
  EXPECT_EQ(v0(), 0x00101000);
  // Handler 0 is also answered with its predecessor, so the chain reads 0, 0x00101000, 0x00102000.
  setArg(0, 0);
  call(ps2_stubs::sceGsSyncVCallback);
  EXPECT_EQ(v0(), 0x00102000);
}

}  // namespace
