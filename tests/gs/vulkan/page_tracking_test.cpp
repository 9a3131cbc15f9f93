/*
 * Checks the arithmetic that maps rectangles to pages, 64-byte columns and bytes of GS memory,
 * then the records of who holds the newest copy of each column. The geometry tests call free
 * functions; the tracking tests put target records straight into the backend's map and drive its
 * methods without a Vulkan driver. Those methods share one tracking state, where a rising
 * memorySequence orders draws and CPU writes. A test therefore takes a new number after the draw
 * that a write is meant to supersede, and calls markDrawnRect before it asks about ownership.
 */
#include <gtest/gtest.h>

#include <bit>

#include "gs/gs_local_memory.h"
#include "tests/gs/vulkan/vulkan_backend_fixture.h"

namespace {

// Each bit stands for one 64-byte column, which is 8 x 2 pixels in PSMCT32, so a count can be
// worked out from a rectangle: 16 x 16 pixels give 2 x 8 = 16 columns.
uint32_t countBits(const ColumnSet& set) {
  uint32_t count = 0;
  for (const uint64_t word : set.words) count += static_cast<uint32_t>(std::popcount(word));
  return count;
}

std::vector<uint32_t> pagesOf(const PageSet& set) {
  std::vector<uint32_t> pages;
  for (uint32_t page = 0; page < kGSPageCount; ++page) {
    if (set.test(page)) pages.push_back(page);
  }
  return pages;
}

TEST(GSMemoryGeometryTest, PageRangesWrapAtTheEndOfMemory) {
  PageSet set;
  // setPageRange takes a first page and a count, while testPageRange below takes a first page and
  // an exclusive end. Four pages from 510 are 510, 511, 0 and 1.
  setPageRange(set, 510, 4);
  EXPECT_EQ(pagesOf(set), (std::vector<uint32_t>{0, 1, 510, 511}));
  setPageRange(set, 3, 0);
  EXPECT_EQ(pagesOf(set).size(), 4u);
  PageSet all;
  // A count above the 512 pages of memory sets each page once instead of failing or running past
  // the set.
  setPageRange(all, 0, 600);
  EXPECT_EQ(pagesOf(all).size(), 512u);

  struct Range {
    uint32_t first, end;
    bool hit;
  };
  // Ends may lie past 512 and wrap: 512..513 is page 0, which is set. 2..510 stops just short of
  // page 510, and 7..7 is empty and hits nothing.
  const Range ranges[] = {{510, 514, true}, {512, 513, true}, {2, 510, false}, {7, 7, false}, {0, 600, true}};
  for (const Range& range : ranges) {
    EXPECT_EQ(testPageRange(set, range.first, range.end), range.hit) << range.first << ".." << range.end;
  }
  EXPECT_FALSE(testPageRange(PageSet{}, 0, 600));

  struct Overlap {
    uint32_t aFirst, aEnd, bFirst, bEnd;
    bool overlaps;
  };
  // The end is exclusive and either range may wrap. 500..514 reaches pages 0 and 1, so it meets
  // 1..3 but not 2..3; 500..530 reaches pages 0 to 17, so it meets 10..30 but not 20..30.
  const Overlap overlaps[] = {{0, 10, 9, 12, true},    {0, 10, 10, 12, false}, {500, 514, 1, 3, true},
                              {500, 514, 2, 3, false}, {1, 3, 500, 514, true}, {10, 30, 500, 530, true}, {20, 30, 500, 530, false}};
  for (const Overlap& o : overlaps) {
    EXPECT_EQ(pageRangesOverlap(o.aFirst, o.aEnd, o.bFirst, o.bEnd), o.overlaps)
        << o.aFirst << ".." << o.aEnd << " with " << o.bFirst << ".." << o.bEnd;
  }
}

TEST(GSMemoryGeometryTest, SpansAndAlignmentByFormat) {
  // Rows are rounded up to whole page rows and multiplied by the buffer width: 448 / 32 = 14 rows
  // of 10 pages. A width of 0 counts as 1, and 130 rows of PSMT4 need two page rows of 128, giving
  // 4 x 2.
  EXPECT_EQ(pagesForRows(10, 448, gs_psm::CT32), 140u);
  EXPECT_EQ(pagesForRows(0, 5, gs_psm::CT16), 1u);
  EXPECT_EQ(pagesForRows(4, 130, gs_psm::T4), 8u);

  struct SpanRow {
    uint32_t bp, bw, w, h, psm, x, y;
    uint32_t first, end;
    bool exact;
  };
  // Exact means that the rectangle fills its pages completely; PSMCT24 can't, because it leaves
  // the high byte of each word alone. At (70, 40) with two pages across, the page is 1 x 2 + 1 =
  // 3. Rows 20 to 59 touch two page rows, so that span widens to both whole rows, pages 0 to 3.
  const SpanRow spans[] = {
      {0, 10, 640, 448, gs_psm::CT32, 0, 0, 0, 140, true},
      {32 * 5, 1, 64, 64, gs_psm::CT16, 0, 0, 5, 6, true},
      {0, 10, 640, 448, gs_psm::CT24, 0, 0, 0, 140, false},
      {0, 2, 8, 8, gs_psm::CT32, 70, 40, 3, 4, false},  // one page row: starts at its column
      {0, 2, 8, 40, gs_psm::CT32, 70, 20, 0, 4, false},
      {100, 1, 64, 32, gs_psm::CT32, 0, 0, 3, 4, false},
  };
  for (const SpanRow& row : spans) {
    const GSPageSpan span = computePageSpan(row.bp, row.bw, row.w, row.h, row.psm, row.x, row.y);
    EXPECT_EQ(span.valid, 1);
    EXPECT_EQ(span.firstPage, row.first) << row.bp << " " << row.x << "," << row.y;
    EXPECT_EQ(span.endPage, row.end) << row.bp << " " << row.x << "," << row.y;
    EXPECT_EQ(span.pageExact != 0, row.exact) << row.bp << " " << row.x << "," << row.y;
  }
  EXPECT_EQ(computePageSpan(0, 1, 0, 4, gs_psm::CT32, 0, 0).valid, 0);

  GSTex0 tex0;
  tex0.psm = gs_psm::T8;
  tex0.cbp = 64 * 32;
  tex0.cpsm = gs_psm::CT32;
  const GSPageSpan clut = clutPageSpan(tex0, {});
  // 64 * 32 blocks is page 64, and an 8-bit index needs 256 entries. A PSMCT32 texture uses no
  // palette, so its span is invalid even though cbp is still set.
  EXPECT_EQ(clut.firstPage, 64u);
  EXPECT_EQ(clut.w * clut.h, 256u);
  tex0.psm = gs_psm::CT32;
  EXPECT_EQ(clutPageSpan(tex0, {}).valid, 0);

  // A column is 8 x 2 pixels in PSMCT32, 16 x 4 in PSMT8 and 32 x 4 in PSMT4, so x = 4 and the
  // PSMT4 x = 16 both start inside one. PSMCT24 fails at a good position because it doesn't cover
  // the column's high bytes.
  EXPECT_TRUE(isColumnAligned(gs_psm::CT32, 8, 2, 16, 4));
  EXPECT_FALSE(isColumnAligned(gs_psm::CT32, 4, 2, 16, 4));
  EXPECT_FALSE(isColumnAligned(gs_psm::CT24, 8, 2, 16, 4));
  EXPECT_TRUE(isColumnAligned(gs_psm::T8, 16, 4, 16, 4));
  EXPECT_FALSE(isColumnAligned(gs_psm::T4, 16, 4, 16, 4));
}

TEST(GSMemoryGeometryTest, ByteMasksFollowEachFormatsBytes) {
  ColumnByteMasks masks;
  // The masks map a column number to one bit per byte. Pixel 0 in PSMCT32 is bytes 0 to 3, or 0xF;
  // pixel 1 in PSMCT24 is bytes 4 to 6, or 0x70; 8 x 2 pixels of 4 bytes fill all 64 bits.
  ASSERT_TRUE(collectByteMasks({0, 1, gs_psm::CT32, 0, 0, 1, 1}, masks));
  EXPECT_EQ(masks, (ColumnByteMasks{{0, 0xF}}));
  ASSERT_TRUE(collectByteMasks({0, 1, gs_psm::CT24, 1, 0, 1, 1}, masks));
  EXPECT_EQ(masks, (ColumnByteMasks{{0, 0x7u << 4}}));
  ASSERT_TRUE(collectByteMasks({0, 1, gs_psm::T8H, 0, 0, 1, 1}, masks));
  EXPECT_EQ(masks, (ColumnByteMasks{{0, 0x8}})) << "the high byte of the word";
  ASSERT_TRUE(collectByteMasks({0, 1, gs_psm::CT32, 0, 0, 8, 2}, masks));
  EXPECT_EQ(masks, (ColumnByteMasks{{0, ~uint64_t{0}}}));
  // An empty rectangle succeeds with no masks, whereas PSMT4 fails with no masks. Callers have to
  // look at the return value, as an empty result alone doesn't say that nothing is touched.
  ASSERT_TRUE(collectByteMasks({0, 1, gs_psm::CT32, 0, 0, 0, 0}, masks));
  EXPECT_TRUE(masks.empty());
  EXPECT_FALSE(collectByteMasks({0, 1, gs_psm::T4, 0, 0, 1, 1}, masks));
  EXPECT_TRUE(masks.empty());

  ColumnMaskList list;
  ASSERT_TRUE(collectColumnMasks({0, 1, gs_psm::CT32, 0, 0, 64, 32}, list));
  EXPECT_EQ(list, (ColumnMaskList{{0, ~uint64_t{0}}, {1, ~uint64_t{0}}})) << "one page is two whole words";
  // A format without a column layout fails and also clears the two words left in the list by the
  // call before.
  EXPECT_FALSE(collectColumnMasks({0, 1, 0x07, 0, 0, 4, 4}, list));
  EXPECT_TRUE(list.empty());
}

class PageTrackingTest : public VulkanBackendTest {
 protected:
  PageTrackingTest() {
    // The drivers have to be hidden before the backend is made, so that these tests run on its
    // bookkeeping alone, whatever the machine has installed.
    hideVulkanDrivers();
    backend = makeBackend();
  }

  GSVulkanBackend::Impl& impl() { return *backend->impl(); }

  // A drawn target record; tracking needs no images.
  RenderTarget& drawnTarget(uint32_t page, uint32_t fbw, uint8_t psm = gs_psm::CT32) {
    RenderTarget& target = impl().renderTargets[renderTargetKeyOf(page, fbw, psm)];
    target.page = page;
    target.fbw = fbw;
    target.psm = psm;
    target.frameWidth = fbw * 64;
    target.frameHeight = 512;
    target.rows = 32;
    target.pageCount = pagesForRows(fbw, 32, psm);
    target.initialized = 1;
    // Taking the next number makes this target newer than each draw and CPU write recorded so far,
    // so the order in which a test creates its targets decides which one wins.
    target.contentSequence = ++impl().tracking.memorySequence;
    return target;
  }

  std::unique_ptr<GSVulkanBackend> backend;
};

TEST_F(PageTrackingTest, ADrawOwnsTheColumnsItCoversOrWholePages) {
  RenderTarget& target = drawnTarget(0, 1);
  impl().markDrawnRect(target, 8, 8, 16, 16, false);
  EXPECT_EQ(countBits(target.ownedColumns), 16u);
  EXPECT_EQ(pagesOf(target.ownedPages), std::vector<uint32_t>{0});
  EXPECT_EQ(countBits(impl().tracking.gpuColumns), 16u);
  EXPECT_EQ(impl().tracking.anyGpuDirty, 1);
  EXPECT_EQ(pagesOf(impl().tracking.dirtyTargetPages), std::vector<uint32_t>{0});
  ColumnMaskList list;
  // This rectangle is on the drawn page but in another column, so ownership is told apart below
  // page level. The 2 x 2 rectangle at (20, 20) is smaller than a column and counts through the
  // column that holds it.
  ASSERT_TRUE(collectColumnMasks({0, 1, gs_psm::CT32, 0, 0, 8, 2}, list));
  EXPECT_FALSE(impl().tracking.anyColumnGpuOwned(list)) << "outside the draw";
  ASSERT_TRUE(collectColumnMasks({0, 1, gs_psm::CT32, 20, 20, 2, 2}, list));
  EXPECT_TRUE(impl().tracking.anyColumnGpuOwned(list));

  RenderTarget& second = drawnTarget(3, 1);
  // Rows 32 to 63 of a one-page-wide target at page 3 are page 4, and the target grows from 32 to
  // 64 rows to hold them. Column sets are indexed by absolute page, two 64-bit words each, hence
  // words 8 and 9.
  impl().markDrawnRect(second, 0, 32, 64, 32, false);
  EXPECT_EQ(second.rows, 64u);
  EXPECT_EQ(second.pageCount, 2u);
  EXPECT_TRUE(second.ownedColumns.words[2 * 4] == ~uint64_t{0} && second.ownedColumns.words[2 * 4 + 1] == ~uint64_t{0});
  EXPECT_EQ(countBits(second.ownedColumns), kColumnsPerPage);
  EXPECT_EQ(impl().tracking.gpuColumnStamp[4 * kColumnsPerPage + 127], second.contentSequence);
  EXPECT_EQ(pagesOf(impl().tracking.targetPages), (std::vector<uint32_t>{3, 4}));
}

TEST_F(PageTrackingTest, ARepeatedDrawInsideTheMarkedRectangleTouchesNoColumn) {
  RenderTarget& target = drawnTarget(0, 1);
  impl().markDrawnRect(target, 0, 0, 32, 16, false);
  // Emptying the set by hand shows whether the next call marks columns again. That call lies
  // inside the marked rectangle and must skip the column work, yet still advance the mark counter
  // and stamp, which drawnTargetForcesFlush compares.
  target.ownedColumns.clearAll();
  const uint64_t marks = impl().tracking.markCounter;
  impl().markDrawnRect(target, 8, 2, 8, 8, false);
  EXPECT_EQ(countBits(target.ownedColumns), 0u);
  EXPECT_EQ(impl().tracking.markCounter, marks + 1);
  EXPECT_EQ(target.markStamp, marks + 1);
  impl().markDrawnRect(target, 8, 2, 32, 8, false);
  EXPECT_GT(countBits(target.ownedColumns), 0u) << "outside the marked rectangle";
  EXPECT_EQ(target.markedRect.x1, 32u) << "a rectangle that does not contain it leaves it";
}

TEST_F(PageTrackingTest, TakingOverStripsOtherTargetsAndCleansThem) {
  RenderTarget& old = drawnTarget(0, 1, gs_psm::CT32);
  impl().markDrawnRect(old, 0, 0, 64, 32, false);
  RenderTarget& newer = drawnTarget(0, 1, gs_psm::CT24);
  impl().markDrawnRect(newer, 0, 0, 64, 32, false);
  EXPECT_EQ(countBits(old.ownedColumns), 0u) << "a whole page leaves every other target";
  // Losing its columns to a whole-page draw doesn't clean the old target by itself; in the second
  // half the takeOver call does that.
  EXPECT_TRUE(old.dirty());

  RenderTarget& partial = drawnTarget(10, 1);
  impl().markDrawnRect(partial, 0, 0, 16, 4, false);
  RenderTarget& over = drawnTarget(10, 1, gs_psm::CT24);
  impl().markDrawnRect(over, 0, 0, 16, 4, false);
  EXPECT_EQ(countBits(partial.ownedColumns), 4u) << "columns stay with the old owner without takeOver";
  // The same rectangle as the call before. With takeOver the columns must still be taken from the
  // other target, even though this one has already marked them.
  impl().markDrawnRect(over, 0, 0, 16, 4, true);
  EXPECT_EQ(countBits(partial.ownedColumns), 0u);
  EXPECT_FALSE(partial.dirty()) << "it owns nothing any more";
  EXPECT_FALSE(partial.ownsPageInRange());
}

TEST_F(PageTrackingTest, RebuildDropsColumnsTheCpuRewroteWhole) {
  RenderTarget& target = drawnTarget(0, 1);
  impl().markDrawnRect(target, 0, 0, 24, 2, false);
  ASSERT_EQ(countBits(target.ownedColumns), 3u);
  std::vector<uint32_t> columns;
  forEachColumn({0, 1, gs_psm::CT32, 0, 0, 24, 2}, [&](uint32_t column) { columns.push_back(column); });
  // A number later than the target's contentSequence makes the CPU the last writer of all three
  // columns. What happens to each then depends on its byte record: full, partial or absent.
  const uint64_t later = ++impl().tracking.memorySequence;
  for (const uint32_t column : columns) impl().tracking.cpuColumnStamp[column] = later;
  target.partialColumns[columns[0]] = ~uint64_t{0};
  target.partialColumns[columns[1]] = 0xF0;
  impl().rebuildGpuTracking();
  EXPECT_FALSE(target.ownedColumns.test(columns[0])) << "all 64 bytes rewritten";
  EXPECT_TRUE(target.ownedColumns.test(columns[1])) << "some bytes are still the target's";
  EXPECT_FALSE(target.ownedColumns.test(columns[2])) << "rewritten with no byte record";
  EXPECT_EQ(countBits(impl().tracking.gpuColumns), 1u);
  EXPECT_EQ(impl().tracking.anyGpuDirty, 1);
}

TEST_F(PageTrackingTest, RectanglesHitOnlyBytesTheTargetStillOwns) {
  RenderTarget& target = drawnTarget(0, 1);
  impl().markDrawnRect(target, 0, 0, 8, 2, false);
  const GSRect firstPixel{0, 1, gs_psm::CT32, 0, 0, 1, 1};
  EXPECT_TRUE(impl().rectHitsTargetGpuData(target, firstPixel));
  target.partialColumns[0] = 0xF;  // the CPU wrote pixel (0, 0)
  EXPECT_FALSE(impl().rectHitsTargetGpuData(target, firstPixel));
  EXPECT_TRUE(impl().rectHitsTargetGpuData(target, {0, 1, gs_psm::CT32, 1, 0, 1, 1}));
  EXPECT_TRUE(impl().rectHitsTargetGpuData(target, {0, 1, gs_psm::T4, 0, 0, 1, 1})) << "PSMT4 bytes are not tracked";
  // Makes the column's last GPU writer newer than this target's content, so the target no longer
  // counts as holding it although its own bit is still set.
  impl().tracking.gpuColumnStamp[0] = target.contentSequence + 1;
  EXPECT_FALSE(impl().rectHitsTargetGpuData(target, {0, 1, gs_psm::CT32, 1, 0, 1, 1})) << "a newer target drew it";
  EXPECT_FALSE(impl().rectHitsTargetGpuData(target, {0, 1, gs_psm::CT32, 0, 8, 8, 2}));

  const uint64_t write = ++impl().tracking.memorySequence;
  // Stamping takes the column out of the shared GPU set; releaseTargetColumns then takes it from
  // the target and drops its byte record. A leftover record would describe bytes that the target
  // no longer owns.
  EXPECT_TRUE(impl().stampCpuColumns({0, 1, gs_psm::CT32, 0, 0, 8, 2}, write, true));
  EXPECT_EQ(impl().tracking.cpuColumnStamp[0], write);
  EXPECT_FALSE(impl().tracking.gpuColumns.test(0));
  EXPECT_TRUE(impl().releaseTargetColumns({0, 1, gs_psm::CT32, 0, 0, 8, 2}, target));
  EXPECT_FALSE(target.ownedColumns.test(0));
  EXPECT_TRUE(target.partialColumns.empty());
  EXPECT_FALSE(impl().stampCpuColumns({0, 1, 0x07, 0, 0, 8, 2}, write, false));
}

TEST_F(PageTrackingTest, AFullOverwriteNeedsNothingFromMemory) {
  RenderTarget& target = drawnTarget(0, 1);
  impl().markDrawnRect(target, 0, 0, 64, 64, false);
  target.cpuInvalidated = 1;
  // Rows 0 to 100 are about to be overwritten, which covers all 64 drawn rows, so the old GPU data
  // is dropped instead of saved. The first number is the last row, so the height becomes 101. A
  // true result would mean that a write-back is needed first.
  EXPECT_FALSE(impl().prepareUndrawnTarget(target, 100, 100, true, 0x80));
  EXPECT_EQ(target.rows, 101u);
  EXPECT_EQ(target.fullInitRows, 101u);
  EXPECT_EQ(target.cpuInvalidated, 0);
  EXPECT_EQ(target.maxAlpha, 0x80);
  EXPECT_FALSE(target.dirty());
  EXPECT_FALSE(target.ownsPageInRange());
  EXPECT_EQ(impl().tracking.anyGpuDirty, 0);
}

TEST_F(PageTrackingTest, AStaleTargetIsWrittenBackOrLimitedToItsGoodRows) {
  RenderTarget& stale = drawnTarget(0, 1);
  impl().markDrawnRect(stale, 0, 0, 64, 64, false);
  stale.cpuInvalidated = 1;
  stale.validRows = 16;
  EXPECT_TRUE(impl().prepareUndrawnTarget(stale, 63, 40, false, 0)) << "its own GPU data must reach memory first";
  EXPECT_EQ(stale.validRows, 0u);
  // Stands in for the write-back: once the synced number equals the content number the target is
  // clean, and reloading it from memory loses nothing.
  stale.syncedSequence = stale.contentSequence;
  stale.validRows = 0;
  EXPECT_FALSE(impl().prepareUndrawnTarget(stale, 63, 40, false, 0)) << "clean: only reloaded";

  // Overwriting the first of two pages: the second is still the target's own.
  RenderTarget& partly = drawnTarget(10, 1);
  impl().markDrawnRect(partly, 0, 0, 64, 64, false);
  // Says that the image was loaded at its current content number, so only CPU writes stamped later
  // than this count as newer for page 11.
  partly.loadedSequence = partly.contentSequence;
  partly.cpuInvalidated = 1;
  EXPECT_FALSE(impl().prepareUndrawnTarget(partly, 31, 20, true, 0));
  EXPECT_EQ(partly.cpuInvalidated, 0) << "nothing newer reached page 11";
  EXPECT_EQ(partly.rows, 64u);

  partly.cpuInvalidated = 1;
  impl().tracking.pageCpuWritten[11] = 1;
  // Page 11 now holds a CPU write newer than the image, so overwriting rows 0 to 31 can't clear
  // the flag. The good part ends at row 32, where page 11 begins.
  impl().tracking.cpuColumnStamp[11 * kColumnsPerPage] = ++impl().tracking.memorySequence;
  EXPECT_FALSE(impl().prepareUndrawnTarget(partly, 31, 20, true, 0));
  EXPECT_EQ(partly.cpuInvalidated, 1);
  EXPECT_EQ(partly.validRows, 32u) << "the overwritten rows stay good";
  EXPECT_TRUE(impl().prepareUndrawnTarget(partly, 63, 40, false, 0)) << "a draw below them";
}

TEST_F(PageTrackingTest, ATargetDrawnInThisBatchFlushesWhenAnotherWasMarkedSince) {
  RenderTarget& first = drawnTarget(0, 1);
  impl().markDrawnRect(first, 0, 0, 8, 2, false);
  first.lastDrawnBatch = impl().batchGeneration;
  EXPECT_FALSE(impl().drawnTargetForcesFlush(first, 10));
  RenderTarget& second = drawnTarget(20, 1);
  // Marking another target moves the shared counter past the first target's stamp, and that alone
  // forces the flush.
  impl().markDrawnRect(second, 0, 0, 8, 2, false);
  EXPECT_TRUE(impl().drawnTargetForcesFlush(first, 10));
  // Brings the stamp level again, so the next checks depend only on the good rows: row 10 is past
  // the first 8, row 5 is within them.
  first.markStamp = impl().tracking.markCounter;
  first.cpuInvalidated = 1;
  first.validRows = 8;
  EXPECT_TRUE(impl().drawnTargetForcesFlush(first, 10)) << "below its good rows";
  EXPECT_FALSE(impl().drawnTargetForcesFlush(first, 5));
  impl().resetBatchState();
  EXPECT_FALSE(impl().drawnTargetForcesFlush(first, 10)) << "drawn in an earlier batch";
}

}  // namespace
