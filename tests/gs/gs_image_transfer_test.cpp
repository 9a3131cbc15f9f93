/*
 * Exercises the three kinds of image transfer: host to local, local to host, and local to local. A
 * transfer begins with beginTransfer, which takes the registers; writeTransfer or readTransfer
 * then moves the data in as many calls as needed, and transferStatus reports progress. Direction 3
 * in the status means idle, reached once the whole rectangle has moved. Uploads are checked both
 * by reading them back and against a per-pixel model of memory.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/gs/gs_cpu_backend_fixture.h"

namespace {

const uint8_t kSupportedFormats[] = {gs_psm::CT32, gs_psm::CT24, gs_psm::CT16, gs_psm::CT16S, gs_psm::T8,
                                     gs_psm::T4, gs_psm::T8H, gs_psm::T4HL, gs_psm::T4HH, gs_psm::Z32,
                                     gs_psm::Z24, gs_psm::Z16, gs_psm::Z16S};

// Rounds up to whole bytes: 3 pixels of 4 bits are 12 bits and need 2 bytes.
uint32_t hostBytes(uint8_t psm, uint32_t pixels) { return (gsFormatLayout(psm).hostBits * pixels + 7) / 8; }

std::vector<uint8_t> randomBytes(std::mt19937& random, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (auto& byte : bytes) {
    byte = static_cast<uint8_t>(random());
  }
  return bytes;
}

class GSImageTransfer : public GSCpuBackendFixture {};

TEST_F(GSImageTransfer, RandomUploadReadsBackTheSameBytesInEveryFormat) {
  std::mt19937 random(1234);
  struct Rect {
    uint32_t bp;
    uint8_t bw;
    uint16_t x, y, w, h;
  };
  // The last rectangle starts at block 16352, the final page of the 16384 blocks in local memory,
  // so it runs past the end and has to wrap.
  const Rect rects[] = {{0, 4, 0, 0, 256, 130}, {37, 3, 5, 3, 70, 38}, {16352, 2, 100, 60, 96, 80}};
  for (uint8_t psm : kSupportedFormats) {
    for (const Rect& r : rects) {
      const std::vector<uint8_t> data = randomBytes(random, hostBytes(psm, uint32_t{r.w} * r.h));
      const GSTransferRegs regs = uploadRegs(psm, r.bp, r.bw, r.x, r.y, r.w, r.h);
      backend.beginTransfer(regs);
      // Pieces of whole pixels, as GIF IMAGE data arrives.
      const size_t piece = gsFormatLayout(psm).hostBits == 24 ? 48 * 3 : 1000;
      for (size_t offset = 0; offset < data.size(); offset += piece) {
        const size_t length = std::min(piece, data.size() - offset);
        backend.writeTransfer(data.data() + offset, static_cast<uint32_t>(length));
      }
      EXPECT_EQ(backend.transferStatus().direction, 3u) << "psm " << int(psm);
      EXPECT_EQ(readBack(readbackRegs(psm, r.bp, r.bw, r.x, r.y, r.w, r.h)), data)
          << "psm " << int(psm) << " bp " << r.bp;
    }
  }
}

TEST_F(GSImageTransfer, WidenedStoresEqualThePerPixelRule) {
  std::mt19937 random(99);
  struct Case {
    uint8_t psm;
    uint32_t bp;
    uint8_t bw;
    uint16_t x, y, w, h;
    uint32_t piece;  // bytes per writeTransfer call, 0 = all at once
  };
  // The rectangles mix aligned and ragged edges, and some reach past the end of memory. Two
  // entries stop calls in mid-row: 4 * 224 + 5 bytes is four T8 rows plus 5 pixels, and 2 * 128 +
  // 3 bytes is 518 T4 pixels, four rows plus 6. The next call must resume at that column.
  const Case cases[] = {
      {gs_psm::CT32, 0, 10, 0, 0, 640, 64, 0},    {gs_psm::CT32, 0, 10, 3, 1, 77, 9, 0},
      {gs_psm::CT32, 5, 2, 8, 31, 120, 3, 0},     {gs_psm::Z32, 64, 4, 16, 0, 200, 33, 0},
      {gs_psm::Z32, 31, 1, 1, 2, 63, 5, 0},       {gs_psm::CT32, 16383, 1, 0, 0, 64, 64, 0},
      {gs_psm::CT24, 0, 2, 4, 4, 100, 7, 0},      {gs_psm::CT16, 32, 4, 3, 5, 130, 9, 0},
      {gs_psm::T8, 0, 4, 16, 4, 224, 12, 0},      {gs_psm::T8, 32, 2, 0, 2, 128, 14, 0},
      {gs_psm::T8, 0, 4, 32, 0, 224, 16, 4 * 224 + 5}, {gs_psm::T8, 16352, 2, 112, 60, 32, 8, 0},
      {gs_psm::T8, 7, 3, 5, 1, 77, 6, 0},         {gs_psm::T8, 0, 3, 16, 0, 64, 8, 0},
      {gs_psm::T4, 0, 4, 32, 0, 256, 20, 0},      {gs_psm::T4, 64, 2, 0, 6, 128, 30, 2 * 128 + 3},
      {gs_psm::T4, 16352, 2, 96, 124, 32, 8, 0},  {gs_psm::T4, 0, 2, 16, 0, 64, 8, 0},
      {gs_psm::T4HH, 0, 2, 1, 1, 65, 3, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> expected = randomBytes(random, vram.size());
    // Both buffers start with the same random content, so a store that touches neighbouring
    // pixels, or bits its format doesn't own, makes them differ.
    vram = expected;
    const uint32_t pixels = uint32_t{c.w} * c.h;
    const std::vector<uint8_t> data = randomBytes(random, hostBytes(c.psm, pixels));
    backend.beginTransfer(uploadRegs(c.psm, c.bp, c.bw, c.x, c.y, c.w, c.h));
    const size_t piece = c.piece == 0 ? data.size() : c.piece;
    for (size_t offset = 0; offset < data.size(); offset += piece) {
      backend.writeTransfer(data.data() + offset, static_cast<uint32_t>(std::min(piece, data.size() - offset)));
    }

    for (uint32_t i = 0; i < pixels; ++i) {
      uint32_t value = 0;
      // Host pixels are little-endian. For 4-bit formats the low half of a byte is the earlier
      // pixel. The top byte is widened to unsigned before shifting by 24, which could overflow a
      // signed int.
      switch (gsFormatLayout(c.psm).hostBits) {
        case 32: value = data[4 * i] | data[4 * i + 1] << 8 | data[4 * i + 2] << 16 | uint32_t{data[4 * i + 3]} << 24; break;
        case 24: value = data[3 * i] | data[3 * i + 1] << 8 | data[3 * i + 2] << 16; break;
        case 16: value = data[2 * i] | data[2 * i + 1] << 8; break;
        case 8: value = data[i]; break;
        default: value = (data[i / 2] >> (4 * (i & 1))) & 0xF; break;
      }
      gsWritePixel(expected.data(), c.psm, c.bp, c.bw, c.x + i % c.w, c.y + i / c.w, value);
    }
    ASSERT_TRUE(vram == expected) << "psm " << int(c.psm) << " bp " << c.bp << " at (" << c.x << ", " << c.y << ")";
  }
}

TEST_F(GSImageTransfer, PartialPixelsAreDroppedAtTheEndOfEachCall) {
  // 16 bytes are five 3-byte pixels and one spare byte. The spare is discarded, not joined to the
  // next call's data, which therefore fills pixel 5.
  upload(uploadRegs(gs_psm::CT24, 0, 1, 0, 0, 8, 1), std::vector<uint8_t>(16, 0x11));
  EXPECT_EQ(backend.transferStatus().copied, 5u);
  backend.writeTransfer(std::vector<uint8_t>{0x21, 0x22, 0x23}.data(), 3);
  EXPECT_EQ(backend.readPixel(gs_psm::CT24, 0, 1, 5, 0), 0x232221u) << "the next call starts a new pixel";

  // Five 4-bit pixels take 3 bytes, with the last half-byte unused: pixel 4 is the low half of
  // 0x65. Seven pixels would need 4 bytes, so after 3 the transfer stands at 6 and stays active.
  upload(uploadRegs(gs_psm::T4, 0, 2, 0, 0, 5, 1), {0x21, 0x43, 0x65});
  EXPECT_EQ(backend.transferStatus().copied, 5u);
  EXPECT_EQ(backend.transferStatus().direction, 3u);
  EXPECT_EQ(backend.readPixel(gs_psm::T4, 0, 2, 4, 0), 5u);
  upload(uploadRegs(gs_psm::T4, 0, 2, 0, 1, 7, 1), {0x21, 0x43, 0x65});
  EXPECT_EQ(backend.transferStatus().copied, 6u);
  EXPECT_EQ(backend.transferStatus().direction, 0u);
}

TEST_F(GSImageTransfer, ProgressFollowsTheRectangle) {
  const std::vector<uint8_t> fourPixels(16, 0xAB);
  backend.beginTransfer(uploadRegs(gs_psm::CT32, 0, 1, 10, 20, 4, 2));
  EXPECT_EQ(backend.transferStatus().total, 8u);
  backend.writeTransfer(fourPixels.data(), 16);
  GSTransferStatus status = backend.transferStatus();
  // Four pixels finish the first row, so x returns to the rectangle's left edge, 10, and y moves
  // from 20 to 21.
  EXPECT_EQ(status.x, 10u);
  EXPECT_EQ(status.y, 21u);
  EXPECT_EQ(status.copied, 4u);
  backend.writeTransfer(fourPixels.data(), 16);
  status = backend.transferStatus();
  EXPECT_EQ(status.direction, 3u);
  // Completion resets the total but leaves the copied count readable.
  EXPECT_EQ(status.total, 0u);
  EXPECT_EQ(status.copied, 8u);

  const std::vector<uint8_t> before = vram;
  // Data written after completion is ignored, as it is when the direction is 1 or 3.
  backend.writeTransfer(fourPixels.data(), 16);
  for (uint32_t trxdir : {1u, 3u}) {
    GSTransferRegs regs = uploadRegs(gs_psm::CT32, 0, 1, 0, 0, 4, 1);
    regs.trxdir = trxdir;
    backend.beginTransfer(regs);
    backend.writeTransfer(fourPixels.data(), 16);
  }
  EXPECT_TRUE(vram == before) << "no upload is in progress";
}

TEST_F(GSImageTransfer, LocalToHostPacksFourBitPairsAndCountsWhatIsPending) {
  upload(uploadRegs(gs_psm::T4, 0, 2, 0, 0, 4, 1), {0x21, 0x43});
  // Three pixels fill one and a half bytes. The spare half is zero and not the neighbouring stored
  // pixel, which is 4.
  EXPECT_EQ(readBack(readbackRegs(gs_psm::T4, 0, 2, 0, 0, 3, 1)), (std::vector<uint8_t>{0x21, 0x03}));

  EXPECT_EQ(readBack(readbackRegs(0x07, 0, 1, 0, 0, 2, 1)), std::vector<uint8_t>(8, 0)) << "unknown formats read 32-bit zeros";

  backend.beginTransfer(readbackRegs(gs_psm::CT32, 0, 1, 0, 0, 4, 1));
  uint8_t out[10];
  // Reads, unlike uploads, may stop inside a pixel: 10 of 16 bytes leave 6, and the next call
  // continues from there. Once drained, a read returns 0.
  EXPECT_EQ(backend.readTransfer(out, 10), 10u);
  EXPECT_EQ(backend.transferStatus().pending, 6u);
  EXPECT_EQ(backend.transferStatus().direction, 1u);
  EXPECT_EQ(backend.readTransfer(out, 10), 6u);
  EXPECT_EQ(backend.readTransfer(out, 10), 0u);
}

TEST_F(GSImageTransfer, LocalToLocalCopiesInTheOrderDirGives) {
  // Row 0 holds 1 2 3 4 5; a copy of columns 0-3 to 1-4 overlaps itself.
  upload(uploadRegs(gs_psm::CT32, 0, 1, 0, 0, 5, 1),
         {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0});
  const std::vector<uint8_t> original = vram;
  // Memory is restored first, so that each direction starts from the same row.
  auto copyRow = [&](uint8_t dir) {
    vram = original;
    GSTransferRegs regs;
    regs.sbw = regs.dbw = 1;
    regs.ssax = 0;
    regs.dsax = 1;
    regs.rrw = 4;
    regs.rrh = 1;
    regs.dir = dir;
    regs.trxdir = 2;
    backend.beginTransfer(regs);
    std::vector<uint32_t> row;
    for (uint32_t x = 0; x < 5; ++x) {
      row.push_back(backend.readPixel(gs_psm::CT32, 0, 1, x, 0));
    }
    return row;
  };
  // Direction 0 copies column 0 to 1, then reads that 1 again for column 2, and so on. Direction 3
  // starts with column 3 to 4, so sources are read before they are overwritten and the row shifts
  // intact.
  EXPECT_EQ(copyRow(0), (std::vector<uint32_t>{1, 1, 1, 1, 1})) << "left to right reads what it just wrote";
  EXPECT_EQ(copyRow(3), (std::vector<uint32_t>{1, 1, 2, 3, 4})) << "from the lower right";
  EXPECT_EQ(backend.transferStatus().direction, 3u);
  EXPECT_TRUE(backend.dirtySets().pixels.block(0, 0));
}

}  // namespace
