/*
 * Checks the CPU backend's memory attachment, pixel access, change tracking and resets. Rectangles
 * are recorded in the dirty sets at once, while single pixels collect in a separate bitmap until a
 * texture flush passes them on. The tests read both bitmaps through two helpers that list pages
 * and count blocks, and one randomised test uses pixel marking as the reference for rectangle
 * marking. The last test follows a sprite page cache from its first request to the destruction of
 * its backend.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "gs/gs_sprite_page_cache.h"
#include "tests/gs/gs_cpu_backend_fixture.h"

namespace {

class GSCpuBackendTest : public GSCpuBackendFixture {
 protected:
  // Pages come out in ascending order, so the result can be compared directly with a sorted list.
  std::vector<uint32_t> dirtyPages(const GSDirtyBitmap& bitmap) const {
    std::vector<uint32_t> pages;
    for (uint32_t page = 0; page < kGSPageCount; ++page) {
      if (bitmap.page(page)) {
        pages.push_back(page);
      }
    }
    return pages;
  }

  // Each set bit in the words stands for one block, so the bit counts add up to the number of
  // marked blocks.
  uint32_t dirtyBlockCount(const GSDirtyBitmap& bitmap) const {
    uint32_t count = 0;
    for (uint32_t word : bitmap.blocks) {
      count += static_cast<uint32_t>(__builtin_popcount(word));
    }
    return count;
  }
};

TEST_F(GSCpuBackendTest, AttachNeedsFourMebibytesAndNullDetaches) {
  // One byte below the minimum, to pin the exact limit.
  std::vector<uint8_t> small(kGSLocalMemoryBytes - 1);
  try {
    backend.attachVram(small.data(), static_cast<uint32_t>(small.size()));
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "GS CPU backend requires at least 4 MiB of VRAM");
  }
  EXPECT_EQ(backend.localMemory(), vram.data()) << "a refused buffer changes nothing";

  // The size is ignored for a null pointer, so this detaches and does not throw.
  backend.attachVram(nullptr, 12345);
  EXPECT_EQ(backend.localMemory(), nullptr);
  // Starts non-empty so that the snapshot visibly clears it. While detached, pixel writes are
  // dropped and reads give 0, and the former buffer must stay untouched.
  std::vector<uint8_t> snapshot(4, 1);
  backend.snapshotVram(snapshot);
  EXPECT_TRUE(snapshot.empty());
  backend.writePixel(gs_psm::CT32, 0, 1, 0, 0, 7);
  EXPECT_EQ(backend.readPixel(gs_psm::CT32, 0, 1, 0, 0), 0u);
  EXPECT_EQ(vram[0], 0u);
}

TEST_F(GSCpuBackendTest, PixelEntryPointsAndSnapshot) {
  backend.writePixel(gs_psm::CT32, 0, 1, 1, 0, 0xDEADBEEFu);
  EXPECT_EQ(backend.readPixel(gs_psm::CT32, 0, 1, 1, 0), 0xDEADBEEFu);
  EXPECT_EQ(backend.readPixel(gs_psm::CT32 | 0x40, 0, 1, 1, 0), 0xDEADBEEFu) << "psm is taken modulo 64";
  std::vector<uint8_t> snapshot;
  backend.snapshotVram(snapshot);
  EXPECT_TRUE(snapshot == vram);
}

TEST_F(GSCpuBackendTest, RectanglesMarkTheirPagesAndBlocks) {
  struct Case {
    uint8_t psm;
    uint32_t bp, bw, x, y, w, h;
    std::vector<uint32_t> pages;
    uint32_t blocks;
  };
  std::vector<uint32_t> pages10x14;
  for (uint32_t row = 0; row < 14; ++row) {
    for (uint32_t column = 0; column < 10; ++column) {
      pages10x14.push_back(row * 10 + column);
    }
  }
  // A CT32 page is 64 x 32 pixels and holds 32 blocks. At width 10, 128 x 64 pixels therefore
  // cover two pages in each of two rows, 0, 1, 10 and 11, or 4 * 32 = 128 blocks. In the phase 31
  // row, x = 8 is block 1 of the page, and 31 + 1 = 32 is the first block of page 1.
  const Case cases[] = {
      {gs_psm::CT32, 0, 10, 0, 0, 128, 64, {0, 1, 10, 11}, 128},
      {gs_psm::CT32, 0, 10, 0, 0, 640, 448, pages10x14, 140 * 32},
      {gs_psm::CT32, 0, 10, 0, 0, 8, 8, {0}, 1},
      {gs_psm::CT32, 1, 10, 0, 0, 8, 8, {0}, 1},
      {gs_psm::CT32, 31, 1, 8, 0, 8, 8, {1}, 1},  // phase 31 spills into the next page
      {gs_psm::T4, 0, 2, 33, 0, 1, 1, {0}, 1},
      {gs_psm::CT32, 0, 63, 0, 0, 2048, 2048, {}, 16384},
  };
  for (const Case& c : cases) {
    backend.reset();
    backend.markDirtyRect(c.psm, c.bp, c.bw, c.x, c.y, c.w, c.h);
    const GSDirtyBitmap& rects = backend.dirtySets().rects;
    // This case covers the whole memory, so only the page count is checked and its page list is
    // left empty.
    if (c.blocks == 16384) {
      EXPECT_EQ(dirtyPages(rects).size(), 512u);
    } else {
      EXPECT_EQ(dirtyPages(rects), c.pages) << c.w << " x " << c.h << " at bp " << c.bp;
    }
    EXPECT_EQ(dirtyBlockCount(rects), c.blocks) << c.w << " x " << c.h << " at bp " << c.bp;
    EXPECT_EQ(backend.dirtySets().dirty, 1u);
  }
  backend.reset();
  // The table only shows that one block of page 0 is marked for base 1; this pins down which one.
  backend.markDirtyRect(gs_psm::CT32, 1, 10, 0, 0, 8, 8);
  EXPECT_TRUE(backend.dirtySets().rects.block(0, 1));

  backend.reset();
  // A rectangle with zero width marks nothing and leaves the dirty flag unset.
  backend.markDirtyRect(gs_psm::CT32, 0, 10, 0, 0, 0, 8);
  EXPECT_EQ(backend.dirtySets().dirty, 0u);
  EXPECT_TRUE(dirtyPages(backend.dirtySets().rects).empty());
}

// A rectangle smaller than two pages each way marks exactly the blocks of its
// pixels, whether its buffer starts on a page or spills into the next one.
TEST_F(GSCpuBackendTest, RectanglesMarkTheBlocksOfTheirPixels) {
  const uint8_t formats[] = {gs_psm::CT32, gs_psm::CT24, gs_psm::CT16, gs_psm::CT16S, gs_psm::T8,
                             gs_psm::T4,   gs_psm::T8H,  gs_psm::T4HL, gs_psm::T4HH,  gs_psm::Z32,
                             gs_psm::Z24,  gs_psm::Z16,  gs_psm::Z16S};
  // The fixed seed makes each run draw the same rectangles, so a failure can be repeated.
  std::mt19937 random(2024);
  for (const uint8_t psm : formats) {
    for (int trial = 0; trial < 24; ++trial) {
      // Every third trial starts at an arbitrary block; the others start on a page boundary, a
      // multiple of 32 blocks.
      const uint32_t bp = trial % 3 == 0 ? random() % 16384 : (random() % 512) * 32;
      const uint32_t bw = 1 + random() % 16;
      const uint32_t x = random() % 2048;
      const uint32_t y = random() % 2048;
      const uint32_t w = 1 + random() % 100;
      const uint32_t h = 1 + random() % 100;
      auto sets = std::make_unique<GSDirtySets>();
      sets->markRect(psm, bp, bw, x, y, w, h);
      // Both results are copied out first because the same object is cleared and reused for the
      // pixel pass. The page set for copies is filled by both kinds of marking, so without the
      // clear the second pass would inherit the first one's bits.
      const GSDirtyBitmap rects = sets->rects;
      const std::vector<uint64_t> copies(std::begin(sets->pagesForCopies), std::end(sets->pagesForCopies));
      sets->clear();
      for (uint32_t row = y; row < y + h; ++row) {
        for (uint32_t column = x; column < x + w; ++column) {
          sets->markPixel(psm, bp, bw, column, row);
        }
      }
      const auto where = [&] {
        return "psm " + std::to_string(psm) + " bp " + std::to_string(bp) + " bw " + std::to_string(bw) + " at " +
               std::to_string(x) + ", " + std::to_string(y) + " " + std::to_string(w) + " x " + std::to_string(h);
      };
      // Rectangles and pixels go to different bitmaps, so one is compared with the other. The
      // assertions stop at the first mismatch, and the message names the rectangle that caused it.
      ASSERT_TRUE(std::equal(std::begin(rects.pages), std::end(rects.pages), std::begin(sets->pixels.pages)))
          << where();
      ASSERT_TRUE(std::equal(std::begin(rects.blocks), std::end(rects.blocks), std::begin(sets->pixels.blocks)))
          << where();
      ASSERT_TRUE(std::equal(copies.begin(), copies.end(), std::begin(sets->pagesForCopies))) << where();
    }
  }
}

TEST_F(GSCpuBackendTest, PixelWritesWaitForTextureFlush) {
  backend.writePixel(gs_psm::T4, 0, 2, 33, 0, 0xF);
  // T4 blocks are 32 x 16 pixels, so x = 33 lies in the second block of the top row, which is
  // number 2 in the T4 block order.
  EXPECT_TRUE(backend.dirtySets().pixels.block(0, 2));
  EXPECT_EQ(dirtyBlockCount(backend.dirtySets().pixels), 1u);
  EXPECT_TRUE(dirtyPages(backend.dirtySets().rects).empty());
  // A pixel alone does not raise the dirty flag, so the texture cache does not learn of it before
  // the flush.
  EXPECT_EQ(backend.dirtySets().dirty, 0u);

  // The flush folds the pixel into set A, and the texture cache consumes it at once.
  backend.textureFlush();
  EXPECT_TRUE(dirtyPages(backend.dirtySets().rects).empty());
  EXPECT_EQ(backend.dirtySets().dirty, 0u);
  EXPECT_TRUE(dirtyPages(backend.dirtySets().pixels).empty());
  EXPECT_EQ(dirtyBlockCount(backend.dirtySets().pixels), 0u);
}

TEST_F(GSCpuBackendTest, ResetClearsAndResetCachesMarksEverything) {
  gsWritePixel(vram.data(), gs_psm::CT32, 0, 1, 0, 0, 0x12345678u);
  GSTex0 tex0;
  tex0.psm = gs_psm::T4;
  tex0.cld = 2;
  tex0.cbp = 0;
  backend.loadClut(tex0, {});
  // Left unfinished on purpose, so that the open transfer shows which reset keeps it and which
  // drops it.
  backend.beginTransfer(uploadRegs(gs_psm::CT32, 0, 1, 0, 0, 4, 4));

  backend.resetCaches();
  EXPECT_EQ(dirtyPages(backend.dirtySets().rects).size(), 512u);
  EXPECT_EQ(backend.dirtySets().dirty, 1u);
  // A 32-bit colour is stored in two halves, and entry 0 holds the low half of 0x12345678.
  EXPECT_EQ(backend.clut().entries[0], 0x5678u) << "the CLUT stays";
  EXPECT_EQ(backend.transferStatus().direction, 0u) << "the transfer stays";

  const uint64_t generation = backend.cacheGeneration();
  // A full reset also empties the CLUT and returns the transfer to direction 3, meaning none is
  // active. The cache generation has to grow, not restart.
  backend.reset();
  EXPECT_TRUE(dirtyPages(backend.dirtySets().rects).empty());
  EXPECT_TRUE(dirtyPages(backend.dirtySets().pixels).empty());
  EXPECT_EQ(backend.clut().entries[0], 0u);
  EXPECT_EQ(backend.clut().cbp0, 0u);
  EXPECT_EQ(backend.transferStatus().direction, 3u);
  EXPECT_EQ(backend.transferStatus().total, 0u);
  EXPECT_GT(backend.cacheGeneration(), generation);
}

TEST(GSCpuBackendLifetime, DestroyedBackendFreesItsSpritePageCache) {
  // Counted relative to the start, since other backends may already own caches.
  const size_t before = gs_sprite_page_cache::cacheCount();
  auto backend = std::make_unique<GSCpuBackend>();
  // The first request creates the cache for this backend; asking again must return the same object
  // and not a second one.
  GSSpritePageCache& cache = gs_sprite_page_cache::cacheFor(backend.get());
  EXPECT_EQ(&gs_sprite_page_cache::cacheFor(backend.get()), &cache);
  EXPECT_EQ(gs_sprite_page_cache::cacheCount(), before + 1);
  cache.slots[7].tag = 8192;
  // The arrow resets the GS backend, which invalidates the slot but keeps the cache. The dot call
  // further down destroys the backend, after which the cache reference must no longer be used.
  backend->reset();
  EXPECT_EQ(cache.slots[7].tag, -1);
  backend.reset();
  EXPECT_EQ(gs_sprite_page_cache::cacheCount(), before);
}

}  // namespace
