// What a draw does to its render target before it is recorded: a full
// overwrite needs nothing from memory, a stale target is reloaded, and a
// stale target with GPU data of its own is written back first.

#include <algorithm>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// The rows below a full overwrite stay good when nothing newer than the
// target reached them.
bool remainingPagesAreFresh(const Impl& impl, const RenderTarget& target, uint32_t firstRemaining) {
  // The age of the newest data the target holds, drawn or loaded; another target with later
  // content over the remaining pages makes them stale.
  const uint64_t newest = std::max(target.contentSequence, target.loadedSequence);
  const uint32_t end = target.endPage();
  for (const auto& [key, other] : impl.renderTargets) {
    if (&other != &target && other.valid() && other.contentSequence > newest && other.overlaps(firstRemaining, end)) {
      return false;
    }
  }
  const GSMemoryTracking& tracking = impl.tracking;
  for (uint32_t i = firstRemaining; i < end; ++i) {
    // A target may run past the last page, so page numbers wrap to the start of GS memory.
    const uint32_t page = i % kGSPageCount;
    if (tracking.pageCpuWritten[page] == 0) continue;
    // Two 64-bit words hold a page's column bits. A page not wholly owned needs a load to vouch
    // for its other columns, and loadedSequence 0 means there was none.
    const bool wholeOwned = target.ownedColumns.words[2 * page] == ~uint64_t{0} &&
                            target.ownedColumns.words[2 * page + 1] == ~uint64_t{0};
    if (!wholeOwned && target.loadedSequence == 0) return false;
    for (uint32_t c = 0; c < kColumnsPerPage; ++c) {
      const uint32_t column = page * kColumnsPerPage + c;
      // With content 9 and load 5, a CPU write stamped 7 is older than an owned column but newer
      // than a loaded one, so only the loaded one is stale.
      const uint64_t limit = target.ownedColumns.test(column) ? target.contentSequence : target.loadedSequence;
      if (tracking.cpuColumnStamp[column] > limit) return false;
    }
  }
  return true;
}

}  // namespace

bool GSVulkanBackend::Impl::drawnTargetForcesFlush(const RenderTarget& target, uint32_t drawBottom) const {
  if (target.lastDrawnBatch != batchGeneration) return false;
  // validRows counts rows from the top and drawBottom is the last row drawn, hence the + 1: 64
  // valid rows serve a draw ending at row 63, not one ending at row 64.
  return target.markStamp != tracking.markCounter ||
         (target.cpuInvalidated != 0 && target.validRows != 0 && target.validRows < drawBottom + 1);
}

void GSVulkanBackend::Impl::reinitializeTarget(RenderTarget& target, uint32_t rows, uint8_t maxAlpha) {
  target.rows = rows;
  target.fullInitRows = rows;
  target.pageCount = pagesForRows(target.fbw, rows, target.psm);
  target.cpuInvalidated = 0;
  target.validRows = 0;
  // The old contents are given up without a write-back, so the target counts as synced and owns
  // nothing before the tracking is rebuilt.
  target.syncedSequence = target.contentSequence;
  target.maxAlpha = maxAlpha;
  target.ownedPages.clearAll();
  target.ownedColumns.clearAll();
  target.partialColumns.clear();
  target.markedRect = {};
  rebuildGpuTracking();
}

// Returns true when the target is stale for this draw and its own GPU data must reach memory
// before a reload.
bool GSVulkanBackend::Impl::prepareUndrawnTarget(RenderTarget& target, uint32_t scissorBottom, uint32_t drawBottom,
                                                 bool fullOverwrite, uint8_t drawMaxAlpha) {
  const uint32_t rows = std::min(target.frameHeight, std::max(kMinimumTargetRows, scissorBottom + 1));
  if (fullOverwrite) {
    const uint32_t pageHeight = pageSizeForPsm(target.psm).height;
    const uint32_t coveredPages = pagesForRows(target.fbw, rows, target.psm);
    if (rows >= target.rows || !target.dirty()) {
      reinitializeTarget(target, rows, drawMaxAlpha);
    } else if (rows % pageHeight == 0 && coveredPages < target.pageCount) {
      const uint32_t firstRemaining = target.page + coveredPages;
      if (!testPageRange(target.ownedPages, firstRemaining, target.endPage())) {
        reinitializeTarget(target, rows, drawMaxAlpha);
      } else if (target.initialized != 0 && target.cpuInvalidated != 0) {
        if (remainingPagesAreFresh(*this, target, firstRemaining)) {
          target.cpuInvalidated = 0;
          target.validRows = 0;
        } else if (rows >= drawBottom + 1) {
          // The rows below are stale, but the overwritten ones are good, which lets the check
          // below skip the reload for this draw.
          target.validRows = rows;
        }
      }
    }
  }
  if (target.cpuInvalidated == 0 || (target.validRows != 0 && target.validRows >= drawBottom + 1)) return false;
  target.validRows = 0;
  return target.initialized != 0 && target.dirty();
}
