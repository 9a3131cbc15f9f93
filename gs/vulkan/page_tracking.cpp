// Ownership of GS-memory pages and columns between the byte image and the
// render targets: draws mark what a target now owns, CPU-side writes take it
// back, and a rebuild derives the global sets from the targets.

#include <algorithm>
#include <vector>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

// A partialColumns mask has one bit for each byte of a column, set where the CPU has overwritten
// the target's byte. With all 64 set, nothing of the column is the target's any more.
constexpr uint64_t kWholeColumn = ~uint64_t{0};

GSRect targetRect(const RenderTarget& target, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return {target.page * 32, target.fbw, target.psm, x, y, w, h};
}

uint32_t ceilDivide(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

bool contains(const MarkedRect& outer, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  return x0 >= outer.x0 && y0 >= outer.y0 && x1 <= outer.x1 && y1 <= outer.y1;
}

}  // namespace

// With all stamps at 0 and the sequence back at 1, no column looks newer than a target.
// memoryGeneration counts on instead of restarting, so a value remembered from before does not
// match.
void GSMemoryTracking::resetForNewMemory() {
  pageCpuWritten.fill(0);
  std::fill(cpuColumnStamp.begin(), cpuColumnStamp.end(), 0);
  std::fill(gpuColumnStamp.begin(), gpuColumnStamp.end(), 0);
  targetPages.clearAll();
  clearGpuOwnership();
  markCounter = 0;
  memorySequence = 1;
  ++memoryGeneration;
  transferSinceTexflush = 0;
}

// Unlike the reset for new memory, the sequence goes on from its old value and every page is
// flagged as written by the CPU.
void GSMemoryTracking::resetAfterStateLoad() {
  std::fill(cpuColumnStamp.begin(), cpuColumnStamp.end(), 0);
  std::fill(gpuColumnStamp.begin(), gpuColumnStamp.end(), 0);
  targetPages.clearAll();
  clearGpuOwnership();
  markCounter = 0;
  pageCpuWritten.fill(1);
  ++memoryGeneration;
  ++memorySequence;
  transferSinceTexflush = 0;
}

// Clears the global sets but not the ones inside the targets, and leaves targetPages to the
// callers. With lastMarkedTarget null, the next mark discards its target's markedRect, which would
// otherwise vouch for columns cleared here.
void GSMemoryTracking::clearGpuOwnership() {
  dirtyTargetPages.clearAll();
  gpuPages.clearAll();
  gpuColumns.clearAll();
  anyGpuDirty = 0;
  lastMarkedTarget = nullptr;
  oldestUnrecordedSequence = kNoSequence;
}

// Each pair is a word index and a mask of columns in that word. The index wraps at 1024 words, two
// for each page.
bool GSMemoryTracking::anyColumnGpuOwned(const ColumnMaskList& list) const {
  return std::any_of(list.begin(), list.end(), [&](const auto& pair) {
    return (gpuColumns.words[pair.first & 1023] & pair.second) != 0;
  });
}

// contentSequence must already be that of the draw, because the columns are stamped with it. Whole
// pages are marked in bulk and the edges column by column; targets left without a page then become
// clean.
void GSVulkanBackend::Impl::markDrawnRect(RenderTarget& target, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                          bool takeOver) {
  if (!target.dirty() || w == 0 || h == 0) return;
  // markedRect is a shortcut for a run of draws to one target. A mark for another target in
  // between may have taken some of its columns, so it starts afresh.
  if (&target != tracking.lastMarkedTarget) {
    target.markedRect.valid = 0;
    tracking.lastMarkedTarget = &target;
  }
  target.markStamp = ++tracking.markCounter;

  // rows can grow here but not shrink: if frameHeight clamps the result below the current rows,
  // the test below fails and the old value stays.
  const uint32_t newRows = std::min(std::max({target.rows, y + h, kMinimumTargetRows}), target.frameHeight);
  if (newRows > target.rows) {
    target.rows = newRows;
    target.pageCount = pagesForRows(target.fbw, target.rows, target.psm);
    setPageRange(tracking.targetPages, target.page, target.pageCount);
  }
  setPageRange(tracking.dirtyTargetPages, target.page, target.pageCount);
  tracking.anyGpuDirty = 1;

  std::vector<RenderTarget*> others;
  if (takeOver && target.pageCount != 0) {
    for (auto& [key, other] : renderTargets) {
      if (&other != &target && other.dirty() && other.overlaps(target)) others.push_back(&other);
    }
  }
  const MarkedRect& marked = target.markedRect;
  // The area is already marked, so the walk can be skipped. That does not hold while other dirty
  // targets overlap, as columns may still have to be taken from them.
  if (others.empty() && marked.valid != 0 && marked.fbw == target.fbw && marked.psm == target.psm &&
      contains(marked, x, y, x + w, y + h)) {
    return;
  }

  PageSet touched;
  const PageSize pageSize = pageSizeForPsm(target.psm);
  // The start rounds up and the end rounds down, which leaves just the pages covered completely.
  // With 64x32 pages, x=10 and w=200 give columns 1 and 2; y=0 and h=40 give row 0.
  const uint32_t firstColumn = ceilDivide(x, pageSize.width);
  const uint32_t endColumn = (x + w) / pageSize.width;
  const uint32_t firstRow = ceilDivide(y, pageSize.height);
  const uint32_t endRow = (y + h) / pageSize.height;
  // Page numbers can be computed directly only if a buffer row is a whole number of pages. With
  // fbw=1 and pages 128 wide, 64 % 128 is not 0, so the column walk takes the whole rectangle.
  if (firstColumn >= endColumn || firstRow >= endRow || (target.fbw * 64) % pageSize.width != 0) {
    markDrawnColumns(targetRect(target, x, y, w, h), target, others, touched);
  } else {
    const uint32_t pagesPerRow = std::max(target.fbw * 64 / pageSize.width, 1u);
    for (uint32_t row = firstRow; row < endRow; ++row) {
      for (uint32_t column = firstColumn; column < endColumn; ++column) {
        const uint32_t page = (target.page + row * pagesPerRow + column) % kGSPageCount;
        target.ownedColumns.setPage(page);
        tracking.gpuColumns.setPage(page);
        target.ownedPages.set(page);
        tracking.gpuPages.set(page);
        touched.set(page);
        std::fill_n(tracking.gpuColumnStamp.begin() + page * kColumnsPerPage, kColumnsPerPage,
                    target.contentSequence);
        for (auto& [key, other] : renderTargets) {
          if (&other == &target) continue;
          other.ownedColumns.clearPage(page);
          other.ownedPages.clear(page);
        }
        // This loop includes the target itself: a page drawn completely has no CPU bytes left to
        // remember.
        for (auto& [key, owner] : renderTargets) {
          if (owner.partialColumns.empty()) continue;
          for (uint32_t i = 0; i < kColumnsPerPage; ++i) owner.partialColumns.erase(page * kColumnsPerPage + i);
        }
      }
    }
    const uint32_t fullTop = firstRow * pageSize.height;
    const uint32_t fullBottom = endRow * pageSize.height;
    const uint32_t fullLeft = firstColumn * pageSize.width;
    const uint32_t fullRight = endColumn * pageSize.width;
    // Top and bottom strips span the full width, left and right ones just the height between. In
    // the example above they are 0 and 8 rows high, and 54 and 18 pixels wide. The rounding keeps
    // the subtractions from going below zero.
    const GSRect strips[4] = {targetRect(target, x, y, w, fullTop - y),
                              targetRect(target, x, fullBottom, w, y + h - fullBottom),
                              targetRect(target, x, fullTop, fullLeft - x, fullBottom - fullTop),
                              targetRect(target, fullRight, fullTop, x + w - fullRight, fullBottom - fullTop)};
    for (const GSRect& strip : strips) {
      if (strip.w != 0 && strip.h != 0) markDrawnColumns(strip, target, others, touched);
    }
  }

  bool anyBecameClean = false;
  for (RenderTarget* other : others) {
    other->markedRect.valid = 0;
    // The column walk clears columns but no page bits of the other targets, so a page that lost
    // its last column is settled here.
    for (uint32_t page = 0; page < kGSPageCount; ++page) {
      if (touched.test(page) && other->ownedColumns.pageEmpty(page)) other->ownedPages.clear(page);
    }
    if (!other->ownsPageInRange()) {
      other->syncedSequence = other->contentSequence;
      other->partialColumns.clear();
      anyBecameClean = true;
    }
  }
  // dirtyTargetPages merges the ranges of all dirty targets, so one target's range can't be cut
  // out without losing pages it shares. The rebuild also nulls lastMarkedTarget, so the next mark
  // drops the rectangle stored below.
  if (anyBecameClean) rebuildGpuTracking();

  MarkedRect& rect = target.markedRect;
  // The old rectangle is replaced by one that contains it, never joined with it. The box around
  // 0..64 and 128..192 would also claim 64..128, which nobody marked.
  const bool replace = rect.valid == 0 || rect.fbw != target.fbw || rect.psm != target.psm;
  if (replace || (x <= rect.x0 && y <= rect.y0 && x + w >= rect.x1 && y + h >= rect.y1)) {
    rect = {1, x, y, x + w, y + h, target.fbw, target.psm};
  }
}

// Ownership has column granularity: a column the rectangle merely touches becomes the target's as
// a whole. The page bits of the others are left to the caller, which finds the pages in touched.
bool GSVulkanBackend::Impl::markDrawnColumns(const GSRect& rect, RenderTarget& target,
                                             std::span<RenderTarget* const> others, PageSet& touched) {
  return forEachColumn(rect, [&](uint32_t column) {
    const uint32_t page = column / kColumnsPerPage;
    target.ownedColumns.set(column);
    tracking.gpuColumns.set(column);
    target.ownedPages.set(page);
    tracking.gpuPages.set(page);
    touched.set(page);
    tracking.gpuColumnStamp[column] = target.contentSequence;
    target.partialColumns.erase(column);
    for (RenderTarget* other : others) {
      other->ownedColumns.clear(column);
      other->partialColumns.erase(column);
    }
  });
}

// The targets' own sets are the source here, and they are pruned on the way: clean targets lose
// everything, dirty ones the columns the CPU has since overwritten completely.
void GSVulkanBackend::Impl::rebuildGpuTracking() {
  tracking.dirtyTargetPages.clearAll();
  tracking.gpuPages.clearAll();
  tracking.gpuColumns.clearAll();
  tracking.anyGpuDirty = 0;
  tracking.lastMarkedTarget = nullptr;
  for (auto& [key, target] : renderTargets) {
    if (!target.dirty()) {
      target.ownedPages.clearAll();
      target.ownedColumns.clearAll();
      target.partialColumns.clear();
      target.markedRect.valid = 0;
      continue;
    }
    setPageRange(tracking.dirtyTargetPages, target.page, target.pageCount);
    tracking.anyGpuDirty = 1;
    for (uint32_t page = 0; page < kGSPageCount; ++page) {
      if (!target.ownedPages.test(page)) continue;
      for (uint32_t i = 0; i < kColumnsPerPage; ++i) {
        const uint32_t column = page * kColumnsPerPage + i;
        if (!target.ownedColumns.test(column) || tracking.cpuColumnStamp[column] <= target.contentSequence) continue;
        // The CPU wrote the column later; it stays the target's only where
        // some of its bytes are still the target's.
        const auto partial = target.partialColumns.find(column);
        if (partial != target.partialColumns.end() && partial->second != kWholeColumn) continue;
        target.ownedColumns.clear(column);
        if (partial != target.partialColumns.end()) target.partialColumns.erase(partial);
      }
      if (target.ownedColumns.pageEmpty(page)) {
        target.ownedPages.clear(page);
        continue;
      }
      // The two words hold the page's columns. They are ORed in because several targets may own
      // columns of one page.
      tracking.gpuColumns.words[2 * page] |= target.ownedColumns.words[2 * page];
      tracking.gpuColumns.words[2 * page + 1] |= target.ownedColumns.words[2 * page + 1];
      tracking.gpuPages.set(page);
    }
  }
}

// Raising gpuColumnStamp as well makes rectHitsTargetGpuData skip the column for targets with
// older content. clearGpu touches the global column set alone; page bits and the targets' sets
// stay.
bool GSVulkanBackend::Impl::stampCpuColumns(const GSRect& rect, uint64_t sequence, bool clearGpu) {
  return forEachColumn(rect, [&](uint32_t column) {
    tracking.cpuColumnStamp[column] = sequence;
    tracking.gpuColumnStamp[column] = sequence;
    if (clearGpu) tracking.gpuColumns.clear(column);
  });
}

// ownedPages is not updated, so a page bit can outlast its last column until the next rebuild.
bool GSVulkanBackend::Impl::releaseTargetColumns(const GSRect& rect, RenderTarget& target) {
  return forEachColumn(rect, [&](uint32_t column) {
    target.ownedColumns.clear(column);
    target.partialColumns.erase(column);
  });
}

// Errs towards true: a rectangle that can't be walked or turned into byte masks counts as a hit.
bool GSVulkanBackend::Impl::rectHitsTargetGpuData(const RenderTarget& target, const GSRect& rect) const {
  if (!target.dirty() || !target.ownsPageInRange()) return false;
  bool hit = false;
  std::vector<uint32_t> partlyOwned;
  const bool walked = forEachColumn(rect, [&](uint32_t column) {
    // The walk can't be stopped from inside, so after a hit the remaining columns just return.
    if (hit || !target.ownedColumns.test(column) || tracking.gpuColumnStamp[column] > target.contentSequence) return;
    const auto partial = target.partialColumns.find(column);
    if (partial != target.partialColumns.end() && partial->second != 0) {
      partlyOwned.push_back(column);
    } else {
      hit = true;
    }
  });
  if (!walked || hit) return true;
  if (partlyOwned.empty()) return false;
  ColumnByteMasks masks;
  if (!collectByteMasks(rect, masks)) return true;
  return std::any_of(partlyOwned.begin(), partlyOwned.end(), [&](uint32_t column) {
    const auto touched = masks.find(column);
    // With a partial mask of 0x0F, touching bytes 0x03 misses the target's data, while 0x30 hits
    // it because those bytes are still the target's.
    return touched != masks.end() && (touched->second & ~target.partialColumns.at(column)) != 0;
  });
}

// newer means something only when the result is true, that is, when the rectangle could be walked.
// A stamp equal to loadedSequence counts as already loaded.
bool GSVulkanBackend::Impl::targetHasNewerCpuBlocks(const RenderTarget& target, const GSRect& rect,
                                                    bool& newer) const {
  newer = false;
  return forEachColumn(rect, [&](uint32_t column) {
    if (tracking.cpuColumnStamp[column] > target.loadedSequence) newer = true;
  });
}
