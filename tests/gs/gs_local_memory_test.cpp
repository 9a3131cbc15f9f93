/*
 * Checks how pixel coordinates map to addresses in GS local memory, and how reads and writes
 * behave on top of that mapping. The addressing tests call gsPixelAddress without any memory
 * behind it: against fixed examples, over one whole page, and along the first row of blocks. The
 * pixel tests take a fresh zeroed buffer from a fixture and compare what one format stores with
 * what another reads from the same bytes. The last test takes gsReadPixel as the reference for the
 * per-format and cached readers.
 */
#include "gs/gs_local_memory.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The address counts units of the format's own pixel size, not bytes: block 1 starts at 64 in
// CT32, while T4 pixel (0, 2) is nibble 65, which lies in byte 32.
struct AddressCase {
  uint8_t psm;
  uint32_t bp;
  uint32_t bw;
  uint32_t x;
  uint32_t y;
  uint32_t address;
};

TEST(GSLocalMemoryAddressing, KnownPixelsLandAtTheirAddresses) {
  // With bw 10, CT32 pixel (64, 32) is one page right and one page row down, so it lies in page
  // 11, and 11 * 2048 gives 22528. In the wrapping case, block 16383 + 31 comes round to block 30,
  // and 30 * 64 + 63 is 1983.
  const AddressCase cases[] = {
      {gs_psm::CT32, 0, 1, 8, 0, 64},
      {gs_psm::CT32, 0, 1, 0, 8, 128},
      {gs_psm::CT32, 0, 1, 32, 0, 1024},
      {gs_psm::CT32, 0, 1, 63, 31, 2047},
      {gs_psm::CT32, 0, 1, 2, 1, 6},
      {gs_psm::CT32, 1, 1, 0, 0, 64},
      {gs_psm::CT32, 1, 1, 63, 31, 2047 + 64},
      {gs_psm::CT32, 0, 10, 64, 32, 22528},
      {gs_psm::CT32, 16383, 1, 63, 31, 4031 - 2048},  // last page, phase 31: wraps to the start
      {gs_psm::Z32, 0, 1, 0, 0, 24 * 64},
      {gs_psm::CT16, 0, 1, 1, 0, 2},
      {gs_psm::CT16, 0, 1, 8, 0, 1},
      {gs_psm::CT16, 0, 1, 16, 0, 256},
      {gs_psm::CT16, 0, 1, 0, 8, 128},
      {gs_psm::CT16S, 0, 1, 32, 0, 16 * 128},
      {gs_psm::Z16, 0, 1, 0, 0, 24 * 128},
      {gs_psm::Z16S, 0, 1, 32, 0, (16 ^ 24) * 128},
      {gs_psm::T8, 0, 2, 1, 0, 4},
      {gs_psm::T8, 0, 2, 0, 2, 33},
      {gs_psm::T8, 0, 2, 16, 0, 256},
      {gs_psm::T8, 0, 2, 0, 4, 64 + 32},  // second column: groups of four swapped
      {gs_psm::T4, 0, 2, 1, 0, 8},
      {gs_psm::T4, 0, 2, 0, 2, 65},
      {gs_psm::T4, 0, 2, 32, 0, 1024},
      {gs_psm::T4, 0, 2, 128, 0, 16384},
      {gs_psm::T4, 0, 4, 0, 128, 2 * 16384},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(gsPixelAddress(c.psm, c.bp, c.bw, c.x, c.y), c.address)
        << "psm " << int(c.psm) << " bp " << c.bp << " (" << c.x << ", " << c.y << ")";
  }
}

TEST(GSLocalMemoryAddressing, EveryPageLayoutIsAPermutationOfItsPage) {
  const uint8_t formats[] = {gs_psm::CT32, gs_psm::Z32, gs_psm::CT16, gs_psm::CT16S,
                             gs_psm::Z16, gs_psm::Z16S, gs_psm::T8, gs_psm::T4};
  for (uint8_t psm : formats) {
    const GSFormatLayout& layout = gsFormatLayout(psm);
    const uint32_t units = layout.pageWidth * layout.pageHeight;
    std::vector<int> hits(units, 0);
    for (uint32_t y = 0; y < layout.pageHeight; ++y) {
      for (uint32_t x = 0; x < layout.pageWidth; ++x) {
        // A bw of 2 covers the 128-pixel pages of T8 and T4; for the narrower pages it has no
        // effect, as y stays inside the first page row.
        const uint32_t address = gsPixelAddress(psm, 0, 2, x, y);
        // This has to stop the test before the increment below, which would otherwise index past
        // the vector.
        ASSERT_LT(address, units) << "psm " << int(psm);
        ++hits[address];
      }
    }
    for (uint32_t unit = 0; unit < units; ++unit) {
      ASSERT_EQ(hits[unit], 1) << "psm " << int(psm) << " unit " << unit;
    }
  }
}

TEST(GSLocalMemoryAddressing, BlockOrderOfTheFirstRow) {
  const uint32_t ct32Row[] = {0, 1, 4, 5, 16, 17, 20, 21};
  const uint32_t ct16Row[] = {0, 2, 8, 10};
  const uint32_t ct16sRow[] = {0, 2, 16, 18};
  for (uint32_t bx = 0; bx < 8; ++bx) {
    // Each divisor is the number of pixels in a block of that format, so the quotient is the block
    // number. For bx 2, CT32 x is 16, its address is 256, and 256 / 64 gives block 4.
    EXPECT_EQ(gsPixelAddress(gs_psm::CT32, 0, 1, bx * 8, 0) / 64, ct32Row[bx]);
    EXPECT_EQ(gsPixelAddress(gs_psm::Z32, 0, 1, bx * 8, 0) / 64, ct32Row[bx] ^ 24);
    EXPECT_EQ(gsPixelAddress(gs_psm::T8, 0, 2, bx * 16, 0) / 256, ct32Row[bx]);
  }
  for (uint32_t bx = 0; bx < 4; ++bx) {
    EXPECT_EQ(gsPixelAddress(gs_psm::CT16, 0, 1, bx * 16, 0) / 128, ct16Row[bx]);
    EXPECT_EQ(gsPixelAddress(gs_psm::CT16S, 0, 1, bx * 16, 0) / 128, ct16sRow[bx]);
    EXPECT_EQ(gsPixelAddress(gs_psm::T4, 0, 2, bx * 32, 0) / 512, ct16Row[bx]);
  }
}

class GSLocalMemoryPixels : public ::testing::Test {
 protected:
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
};

TEST_F(GSLocalMemoryPixels, SharedStorageOfTheTopByteFormats) {
  uint8_t* m = vram.data();
  gsWritePixel(m, gs_psm::CT32, 0, 1, 3, 2, 0xAABBCCDDu);
  // The 24-bit write must leave the top byte alone, so 0xAA survives and 0x11 is dropped. T4HH
  // then keeps only the 5 of 0x15 and replaces the high nibble of that byte, giving 0x5A; T4HL
  // replaces the low one, giving 0x57.
  gsWritePixel(m, gs_psm::CT24, 0, 1, 3, 2, 0x11223344u);
  EXPECT_EQ(gsReadPixel(m, gs_psm::CT32, 0, 1, 3, 2), 0xAA223344u);
  EXPECT_EQ(gsReadPixel(m, gs_psm::CT24, 0, 1, 3, 2), 0x223344u);
  EXPECT_EQ(gsReadPixel(m, gs_psm::T8H, 0, 1, 3, 2), 0xAAu);
  EXPECT_EQ(gsReadPixel(m, gs_psm::T4HL, 0, 1, 3, 2), 0xAu);
  gsWritePixel(m, gs_psm::T4HH, 0, 1, 3, 2, 0x15);
  EXPECT_EQ(gsReadPixel(m, gs_psm::CT32, 0, 1, 3, 2), 0x5A223344u);
  gsWritePixel(m, gs_psm::T4HL, 0, 1, 3, 2, 0x7);
  EXPECT_EQ(gsReadPixel(m, gs_psm::T8H, 0, 1, 3, 2), 0x57u);
}

TEST_F(GSLocalMemoryPixels, NibblesKeepTheirNeighbour) {
  uint8_t* m = vram.data();
  gsWritePixel(m, gs_psm::T4, 0, 2, 1, 0, 0x3C);
  EXPECT_EQ(m[4], 0x0Cu);
  gsWritePixel(m, gs_psm::T4, 0, 2, 0, 2, 0x9);  // nibble 65: high nibble of byte 32
  EXPECT_EQ(m[32], 0x90u);
  // Overwriting 0xC with 0x5 shows that the old nibble is cleared first; merely combining the bits
  // would leave 0xD.
  gsWritePixel(m, gs_psm::T4, 0, 2, 1, 0, 0x5);
  EXPECT_EQ(m[4], 0x05u);
  EXPECT_EQ(gsReadPixel(m, gs_psm::T4, 0, 2, 0, 2), 0x9u);
}

TEST_F(GSLocalMemoryPixels, UnsupportedFormatReadsZeroAndWritesNothing) {
  // A non-zero fill lets the zero results below show that the reader did not simply return what
  // was in memory.
  std::fill(vram.begin(), vram.end(), uint8_t{0x5A});
  const std::vector<uint8_t> before = vram;
  gsWritePixel(vram.data(), 0x07, 0, 1, 0, 0, 0xFFFFFFFFu);
  gsPixelWriterFor(0x07)(vram.data(), 0, 1, 0, 0, 0xFFFFFFFFu);
  EXPECT_EQ(vram, before);
  EXPECT_EQ(gsReadPixel(vram.data(), 0x07, 0, 1, 0, 0), 0u);
  EXPECT_EQ(gsPixelReaderFor(0x07)(vram.data(), 0, 1, 0, 0), 0u);
  EXPECT_EQ(gsPixelRowAddress(0x07, 0, 1, 0, 0).row, nullptr);
}

TEST_F(GSLocalMemoryPixels, TablesAndCachedReaderAgreeWithTheDirectReader) {
  std::mt19937 random(7);
  for (auto& byte : vram) {
    byte = static_cast<uint8_t>(random());
  }
  const uint8_t formats[] = {gs_psm::CT32, gs_psm::CT24, gs_psm::CT16, gs_psm::CT16S, gs_psm::T8,
                             gs_psm::T4, gs_psm::T8H, gs_psm::T4HL, gs_psm::T4HH, gs_psm::Z32,
                             gs_psm::Z24, gs_psm::Z16, gs_psm::Z16S};
  // One cache serves all the formats and buffer settings, so an entry reused for the wrong page
  // shows up as a mismatch. The memory does not change after the random fill.
  GSPageCache cache;
  for (uint8_t psm : formats) {
    for (int i = 0; i < 2000; ++i) {
      // The ranges include a bw of 0 and coordinates beyond the buffer width, where the readers
      // must still agree.
      const uint32_t bp = random() % 16384, bw = random() % 64, x = random() % 2048, y = random() % 2048;
      const uint32_t direct = gsReadPixel(vram.data(), psm, bp, bw, x, y);
      ASSERT_EQ(gsPixelReaderFor(psm)(vram.data(), bp, bw, x, y), direct);
      ASSERT_EQ(gsReadPixelCached(&cache, vram.data(), psm, bp, bw, x, y), direct);
      ASSERT_EQ(gsReadPixelCached(nullptr, vram.data(), psm, bp, bw, x, y), direct);
    }
  }
}

}  // namespace
