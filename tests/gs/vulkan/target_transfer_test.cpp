/*
 * Follows pixels between GS memory and render targets in both directions, and down the mip levels
 * of an image. The tests fill the fixture's memory, have a target load it with uploadTarget, then
 * read the image or write it back with downloadTarget and compare. Marking pages as CPU-written
 * has to come before a target is requested, because that decides whether it loads from memory or
 * is cleared. Memory is often overwritten between upload and download, so that matching pixels can
 * only have come from the image.
 */
#include <gtest/gtest.h>

#include "tests/gs/vulkan/render_target_fixture.h"

namespace {

// Well away from page 0, so there is memory in front of the frame in which a stray write would
// show.
constexpr uint32_t kFramePage = 20;

// The frame's pixels as the format stores them.
std::vector<uint32_t> framePixels(const std::vector<uint8_t>& vram, uint8_t psm, uint32_t width, uint32_t rows) {
  // Reads with a buffer width of 1, so width may be at most 64.
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < width; ++x) pixels.push_back(gsReadPixel(vram.data(), psm, kFramePage * 32, 1, x, y));
  }
  return pixels;
}

TEST_F(RenderTargetTest, TargetsLoadedFromMemoryWriteBackTheSamePixels) {
  struct Row {
    uint8_t psm;
    uint32_t scale;
  };
  const Row rows[] = {{gs_psm::CT32, 1}, {gs_psm::CT24, 1}, {gs_psm::CT16, 1}, {gs_psm::CT32, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "psm " << int{row.psm} << " scale " << row.scale);
    // start replaces the backend, and the mutex goes with the old one. Dropping the lock first
    // keeps the mutex from being destroyed while held and the lock from pointing at it afterwards.
    lock = {};
    GSVulkanBackend::Impl& impl = start(row.scale, 1);
    fillRandom(row.psm + row.scale);
    if (row.scale > 1) {
      // Upscaled pictures survive the round trip where neighbours agree.
      for (uint32_t y = 0; y < 448; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
          // Bands of four equal rows, so scaling up and down again gives the same colours. The
          // largest band value, 111 * 0x010305, stays within 24 bits and leaves alpha at 0xFF.
          gsWritePixel(vram.data(), gs_psm::CT32, kFramePage * 32, 1, x, y, 0xFF000000u | ((y / 4) * 0x010305u));
        }
      }
    }
    // Has to precede getRenderTarget, which notes in cpuInvalidated that there is memory to load.
    markMemoryWritten();
    RenderTarget* target = impl.getRenderTarget(kFramePage, 1, row.psm, 64, 448, 0);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->cpuInvalidated, 1);
    impl.uploadTarget(*target);
    EXPECT_EQ(target->initialized, 1);
    EXPECT_EQ(target->cpuInvalidated, 0);
    EXPECT_EQ(target->loadedSequence, impl.tracking.memorySequence);
    // Only an upscaled target needs the scratch image as a step between memory size and image
    // size.
    EXPECT_EQ(impl.scratchImage.image != VK_NULL_HANDLE, row.scale > 1);
    const std::vector<uint32_t> loaded = framePixels(vram, row.psm, 64, 448);
    markDrawn(*target, 448);

    const std::vector<uint8_t> before = vram;
    // New random bytes cover the whole memory without the tracking knowing, so the download has to
    // restore the frame and leave the rest as it is here.
    fillRandom(99);
    const std::vector<uint8_t> overwritten = vram;
    ASSERT_TRUE(impl.downloadTarget(*target, false));
    EXPECT_EQ(framePixels(vram, row.psm, 64, 448), loaded);
    // For CT32 at FBW 1 this is 448 / 32 = 14 pages.
    const size_t frameBytes = size_t{pagesForRows(1, 448, row.psm)} * kGSPageBytes;
    const size_t frameStart = size_t{kFramePage} * kGSPageBytes;
    EXPECT_TRUE(std::equal(vram.begin(), vram.begin() + frameStart, overwritten.begin())) << "memory before the frame";
    EXPECT_TRUE(std::equal(vram.begin() + frameStart + frameBytes, vram.end(),
                           overwritten.begin() + frameStart + frameBytes))
        << "memory after the frame";
    // A 24-bit pixel sits in a 32-bit word whose top byte isn't part of it. A byte-for-byte
    // comparison with the old frame would therefore fail here, so that byte is checked against the
    // overwritten memory instead.
    if (row.psm == gs_psm::CT24) {
      EXPECT_EQ(vram[frameStart + 3], overwritten[frameStart + 3]) << "the unused top byte is memory's";
    } else {
      EXPECT_TRUE(std::equal(vram.begin() + frameStart, vram.begin() + frameStart + frameBytes,
                             before.begin() + frameStart));
    }
    EXPECT_FALSE(target->dirty());
    EXPECT_FALSE(target->ownsPageInRange());
    EXPECT_EQ(impl.tracking.anyGpuDirty, 0);
  }
}

TEST_F(RenderTargetTest, ADownloadKeepsBytesThatAreNewerInMemory) {
  GSVulkanBackend::Impl& impl = start(1, 1);
  RenderTarget* target = impl.getRenderTarget(kFramePage, 1, gs_psm::CT32, 64, 448, 10);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->rows, 32u);
  impl.uploadTarget(*target);  // nothing written there: transparent
  markDrawn(*target, 10);
  // The target is transparent, so this fill tells bytes the download wrote, now 0, from bytes it
  // left alone.
  std::fill(vram.begin(), vram.end(), 0x5A);
  const uint32_t bp = kFramePage * 32;
  const uint32_t cpuPixel = 0x11223344u;
  gsWritePixel(vram.data(), gs_psm::CT32, bp, 1, 0, 0, cpuPixel);
  const uint32_t cpuColumn = gsPixelAddress(gs_psm::CT32, bp, 1, 0, 0) / 16;
  ColumnByteMasks written;
  ASSERT_TRUE(collectByteMasks({bp, 1, gs_psm::CT32, 0, 0, 1, 1}, written));
  // Marks the four bytes of pixel (0, 0) as newer in memory. Its neighbour (1, 0) must still be
  // written, which shows that the protection works by byte and not by column.
  target->partialColumns[cpuColumn] = written.at(cpuColumn);
  const uint32_t laterColumn = gsPixelAddress(gs_psm::CT32, bp, 1, 8, 4) / 16;
  // A stamp above the target's own sequence gives the whole column to a later target, so (8, 4)
  // and (9, 5) both keep the fill.
  impl.tracking.gpuColumnStamp[laterColumn] = target->contentSequence + 1;  // recorded by a newer target

  // Pretends that the latest draw isn't in a command buffer yet. The download may then count as
  // synced only up to the recorded sequence, and the target stays dirty.
  target->recordedSequence = target->contentSequence - 1;
  ASSERT_TRUE(impl.downloadTarget(*target, false));
  // Ten rows were drawn, but the read-back covers 32; row 10 is read from the image and still must
  // not reach memory.
  EXPECT_EQ(impl.scratchPixels.size(), 64u * 32u) << "at least 32 rows";
  EXPECT_EQ(gsReadPixel(vram.data(), gs_psm::CT32, bp, 1, 0, 0), cpuPixel);
  EXPECT_EQ(gsReadPixel(vram.data(), gs_psm::CT32, bp, 1, 1, 0), 0u) << "the target's transparent pixel";
  EXPECT_EQ(gsReadPixel(vram.data(), gs_psm::CT32, bp, 1, 8, 4), 0x5A5A5A5Au) << "a newer target's column";
  EXPECT_EQ(gsReadPixel(vram.data(), gs_psm::CT32, bp, 1, 9, 5), 0x5A5A5A5Au);
  EXPECT_EQ(gsReadPixel(vram.data(), gs_psm::CT32, bp, 1, 0, 10), 0x5A5A5A5Au) << "a row never drawn";
  EXPECT_TRUE(target->dirty()) << "its latest draw is not recorded yet";
  EXPECT_EQ(target->syncedSequence, target->recordedSequence);

  target->recordedSequence = target->contentSequence;
  const uint64_t generation = impl.tracking.memoryGeneration;
  ASSERT_TRUE(impl.downloadTarget(*target, false));
  EXPECT_FALSE(target->dirty());
  // A write-back changes memory, so the generation rises and the page counts as written, as it
  // would after a CPU write.
  EXPECT_EQ(impl.tracking.memoryGeneration, generation + 1);
  EXPECT_EQ(impl.tracking.pageCpuWritten[kFramePage], 1);
  // False here means there was nothing to do, since the target is clean after the second download.
  EXPECT_FALSE(impl.downloadTarget(*target, false)) << "nothing left to write";
}

TEST_F(RenderTargetTest, UploadsClearFreshTargetsAndMeasureTheirAlpha) {
  GSVulkanBackend::Impl& impl = start(1, 1);
  RenderTarget* fresh = impl.getRenderTarget(0, 1, gs_psm::CT32, 64, 448, 0);
  ASSERT_NE(fresh, nullptr);
  const std::vector<uint32_t> leftover(64 * 448, 0xFFFFFFFFu);
  ASSERT_TRUE(impl.beginFrameCommands());
  // White pixels stand in for what an image may hold before first use; the upload must clear them
  // because no CPU write is on record.
  ASSERT_TRUE(impl.stagingUpload(fresh->colorImage, leftover.data(), 64, 448, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
  impl.uploadTarget(*fresh);
  fresh->contentSequence = ++impl.tracking.memorySequence;
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(impl.readTargetRect(*fresh, 64, 448, 0, 0, false, pixels, width, height));
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 448u);
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t pixel) { return pixel == 0; }));
  ASSERT_TRUE(impl.readTargetRect(*fresh, 2, 2, 0, 0, true, pixels, width, height));
  // Colour stays zero and alpha alone is raised to 0xFF.
  EXPECT_EQ(pixels, std::vector<uint32_t>(4, 0xFF000000u)) << "forced opaque";

  struct Row {
    uint8_t psm;
    uint32_t memory;
    uint8_t maxAlpha;
  };
  // CT32 reports the alpha found in memory. CT16 has a single alpha bit, which counts as 128 when
  // set. CT24 stores no alpha and reports 255, even over zeros.
  const Row rows[] = {{gs_psm::CT32, 0x40102030u, 0x40}, {gs_psm::CT16, 0xFFFFFFFFu, 128}, {gs_psm::CT24, 0, 255}};
  uint32_t page = 100;
  for (const Row& row : rows) {
    // 14 pages hold 448 rows of a 32-bit format at FBW 1. Targets start 20 pages apart, so one
    // row's data doesn't run into the next.
    for (uint32_t word = 0; word < kGSPageBytes * 14 / 4; ++word) {
      std::memcpy(vram.data() + size_t{page} * kGSPageBytes + word * 4, &row.memory, 4);
    }
    impl.tracking.pageCpuWritten[page] = 1;
    RenderTarget* target = impl.getRenderTarget(page, 1, row.psm, 64, 448, 0);
    ASSERT_NE(target, nullptr);
    impl.uploadTarget(*target);
    EXPECT_EQ(target->maxAlpha, row.maxAlpha) << "psm " << int{row.psm};
    page += 20;
  }
}

TEST_F(RenderTargetTest, UpscaledReadsAndUploadsGoThroughTheScratchImage) {
  GSVulkanBackend::Impl& impl = start(2, 1);
  for (uint32_t y = 0; y < 448; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      // Each pixel carries its own position, x from bit 8 up and y below, so a shifted or swapped
      // read shows which pixel it took.
      gsWritePixel(vram.data(), gs_psm::CT32, 0, 1, x, y, 0x80000000u | (x << 8) | y);
    }
  }
  markMemoryWritten();
  RenderTarget* target = impl.getRenderTarget(0, 1, gs_psm::CT32, 64, 448, 0);
  ASSERT_NE(target, nullptr);
  impl.uploadTarget(*target);
  EXPECT_GE(impl.scratchImage.width, 1024u);
  EXPECT_GE(impl.scratchImage.height, 512u);
  target->contentSequence = ++impl.tracking.memorySequence;
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  // Size and origin are in GS pixels, but the result is in image pixels: 4 x 2 at scale 2 gives 8
  // x 4.
  ASSERT_TRUE(impl.readTargetRect(*target, 4, 2, 3, 5, false, pixels, width, height));
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(height, 4u);
  EXPECT_EQ(pixels[0], 0x80000000u | (3 << 8) | 5);
  EXPECT_EQ(pixels[1], pixels[0]) << "each GS pixel is a 2 x 2 block";
  // The last pixel of the result, index 31, belongs to GS pixel (3 + 3, 5 + 1) = (6, 6).
  EXPECT_EQ(pixels[8 * 3 + 7], 0x80000000u | (6 << 8) | 6);
  // An empty width is refused.
  EXPECT_FALSE(impl.readTargetRect(*target, 0, 2, 0, 0, false, pixels, width, height));
}

TEST_F(RenderTargetTest, MipLevelsAreBlittedFromTheLevelAbove) {
  GSVulkanBackend::Impl& impl = start(1, 1);
  VulkanImage image;
  ASSERT_TRUE(impl.createImage(4, 4, VK_FORMAT_R8G8B8A8_UNORM,
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                               image, 1, 3));
  // Four flat 2 x 2 quadrants of red 0x00, 0x40, 0x80 and 0xC0.
  std::vector<uint32_t> texels(16);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) texels[y * 4 + x] = 0xFF000000u | ((y / 2) * 2 + x / 2) * 0x40;
  }
  ASSERT_TRUE(impl.beginFrameCommands());
  // The upload supplies level 0 alone; the 2 x 2 and 1 x 1 levels are made from it.
  ASSERT_TRUE(impl.stagingUpload(image, texels.data(), 4, 4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  EXPECT_EQ(readLevel(image, 0), texels);
  // Each texel here averages one flat quadrant, so the values are exact.
  EXPECT_EQ(readLevel(image, 1), (std::vector<uint32_t>{0xFF000000u, 0xFF000040u, 0xFF000080u, 0xFF0000C0u}));
  const std::vector<uint32_t> last = readLevel(image, 2);
  ASSERT_EQ(last.size(), 1u);
  // The mean of 0x00, 0x40, 0x80 and 0xC0 is 0x60, with one step left for the filter's rounding.
  EXPECT_NEAR(static_cast<int>(last[0] & 0xFF), 0x60, 1);
  EXPECT_EQ(last[0] >> 24, 0xFFu);
  // The test made this image itself, outside the backend's targets, so it has to destroy it while
  // the backend still exists.
  impl.destroyImage(image);
}

}  // namespace
