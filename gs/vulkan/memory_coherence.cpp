// The slots that write GS memory directly, kept coherent with the render
// targets: before a write, GPU data the write only partly replaces is
// written back (or dropped when the write replaces a target whole); after
// it, the written columns are stamped and taken from their owners, and the
// targets whose images no longer match memory become stale. Reads write all
// GPU data back first (syncAllTargets).

#include <algorithm>
#include <vector>

#include "gs/vulkan/vulkan_backend_impl.h"
#include "gs/vulkan/vulkan_profile.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// One bit for each of a column's 64 bytes; all bits set means memory has replaced the whole
// column.
constexpr uint64_t kWholeColumn = ~uint64_t{0};

bool isIndexed(uint32_t psm) {
  return psm == gs_psm::T8 || psm == gs_psm::T4 || psm == gs_psm::T8H || psm == gs_psm::T4HL || psm == gs_psm::T4HH;
}

bool isColourFormat(uint32_t psm) {
  return psm == gs_psm::CT32 || psm == gs_psm::CT24 || psm == gs_psm::CT16 || psm == gs_psm::CT16S;
}

uint32_t bitsPerPixel(uint32_t psm) {
  switch (psm) {
    case gs_psm::CT24:
    case gs_psm::Z24: return 24;
    case gs_psm::CT16:
    case gs_psm::CT16S:
    case gs_psm::Z16:
    case gs_psm::Z16S: return 16;
    case gs_psm::T8:
    case gs_psm::T8H: return 8;
    case gs_psm::T4:
    case gs_psm::T4HL:
    case gs_psm::T4HH: return 4;
    default: return 32;
  }
}

// PSMCT24 writes whole columns in aligned 8 x 2 units without being column aligned.
bool coversPsmct24Units(const GSPageSpan& span) {
  // For example x 8, y 2, w 16, h 4 passes, while x 4 fails because it starts inside a unit.
  return span.psm == gs_psm::CT24 && span.x % 8 == 0 && span.w % 8 == 0 && span.y % 2 == 0 && span.h % 2 == 0;
}

GSPageSpan destinationSpan(const GSTransferRegs& regs) {
  // A buffer width of 0 is raised to 1 before the span is computed, here and in sourceSpan and
  // writePixelLocked.
  return computePageSpan(regs.dbp, std::max<uint32_t>(regs.dbw, 1), regs.rrw, regs.rrh, regs.dpsm, regs.dsax,
                         regs.dsay);
}

GSPageSpan sourceSpan(const GSTransferRegs& regs) {
  return computePageSpan(regs.sbp, std::max<uint32_t>(regs.sbw, 1), regs.rrw, regs.rrh, regs.spsm, regs.ssax,
                         regs.ssay);
}

// A span may run past the last page and wrap to page 0, so loops take the page modulo
// kGSPageCount. The cap keeps such a loop from visiting a page twice. A span from kGSPageCount - 1
// to kGSPageCount + 1 gives 2: the last page and page 0.
uint32_t pagesOf(const GSPageSpan& span) { return std::min(span.endPage - span.firstPage, kGSPageCount); }

// Touches only the sequence and the partial masks; a caller dropping a target that still owns
// pages must clear its ownership sets too.
void makeClean(RenderTarget& target) {
  target.syncedSequence = target.contentSequence;
  target.partialColumns.clear();
}

// The owner's pages among the written ones that it no longer holds a column of.
void clearEmptyOwnedPages(RenderTarget& owner, const GSPageSpan& span) {
  for (uint32_t i = 0; i < pagesOf(span); ++i) {
    const uint32_t page = (span.firstPage + i) % kGSPageCount;
    if (owner.ownedColumns.pageEmpty(page)) owner.ownedPages.clear(page);
  }
}

}  // namespace

void GSVulkanBackend::Impl::flushPendingDraws() {
  if (!batch.records.empty()) flushBatch();
}

void GSVulkanBackend::Impl::writeBackTouchedTargets(const GSPageSpan& span, const GSRect& rect, bool nearest) {
  if (tracking.anyGpuDirty == 0 || span.valid == 0 || !testPageRange(tracking.gpuPages, span.firstPage, span.endPage)) {
    return;
  }
  std::vector<RenderTarget*> touched;
  for (auto& [key, target] : renderTargets) {
    if (target.dirty() && target.overlaps(span.firstPage, span.endPage) && rectHitsTargetGpuData(target, rect)) {
      touched.push_back(&target);
    }
  }
  if (touched.empty()) return;
  // Draws still waiting in the batch are issued before the download, so that the data written back
  // includes them.
  flushPendingDraws();
  downloadOldestFirst(touched, nearest);
}

// Only a TEX0 that loads a palette reaches memory or the CPU backend at all.
void GSVulkanBackend::Impl::loadClutLocked(const GSTex0& tex0, const GSTexClut& texclut) {
  if (!isIndexed(tex0.psm) || tex0.cld < 1 || tex0.cld > 5) return;
  if (!isReady()) {
    cpu.loadClut(tex0, texclut);
    return;
  }
  releasePendingTriangle();
  const GSPageSpan clut = clutPageSpan(tex0, texclut);
  // The palette is read from GS memory, so GPU data lying over it has to be written back before
  // the CPU backend loads it.
  writeBackTouchedTargets(clut, rectOf(clut), true);
  cpu.loadClut(tex0, texclut);
  ++tracking.memoryGeneration;
}

void GSVulkanBackend::Impl::beginTransferLocked(const GSTransferRegs& regs) {
  releasePendingTriangle();
  // The data arrives in later calls, and writeTransferLocked works from this copy of the
  // registers.
  latchedTransfer = regs;
  const GSPageSpan source = sourceSpan(regs);
  // The source must be written back before the destination is prepared: beforeGsMemoryWrite may
  // drop a target the copy covers, and if the source lies in that target its pixels would be lost.
  if (regs.trxdir == 1 || regs.trxdir == 2) writeBackTouchedTargets(source, rectOf(source), false);
  const GSPageSpan destination = destinationSpan(regs);
  // A local copy is carried out in full by the one CPU call below, so it counts as covering and
  // whole. Direction 0 gets the same before and after steps in writeTransferLocked, when its data
  // comes.
  if (regs.trxdir == 2) beforeGsMemoryWrite(destination, true, true);
  cpu.beginTransfer(regs);
  if (regs.trxdir == 2) {
    ++tracking.memoryGeneration;
    tracking.transferSinceTexflush = 1;
    afterGsMemoryWrite(destination, true, true);
  }
}

void GSVulkanBackend::Impl::writeTransferLocked(const uint8_t* data, uint32_t bytes) {
  const GSTransferRegs& regs = latchedTransfer;
  if (regs.trxdir != 0) {
    cpu.writeTransfer(data, bytes);
    return;
  }
  const GSPageSpan span = destinationSpan(regs);
  // Rounded up to whole bytes in 64 bits: a 5 x 3 transfer at 4 bits is 60 bits, and (60 + 7) / 8
  // gives 8 bytes.
  const uint64_t total = (uint64_t{bitsPerPixel(regs.dpsm)} * regs.rrw * regs.rrh + 7) / 8;
  const uint32_t copied = cpu.transferStatus().copied;
  // Only data arriving whole, or landing in whole columns, can replace what a target owns.
  bool cover = false;
  bool whole = false;
  // A 64 x 32 PSMCT32 transfer needs 8192 bytes. If the first call brings them all, both flags are
  // set; if it brings 4096, whole stays false and cover depends on the rectangle's alignment.
  if (copied == 0 && total != 0 && bytes >= total) {
    cover = true;
    whole = true;
  } else if (total != 0) {
    cover = bytes >= total || isColumnAligned(span.psm, span.x, span.y, span.w, span.h) || coversPsmct24Units(span);
  }
  // The span is the full rectangle and not just this chunk, so the first chunk prepares memory for
  // the entire transfer. The step after the write runs for every chunk.
  if (copied == 0) beforeGsMemoryWrite(span, cover, whole);
  cpu.writeTransfer(data, bytes);
  ++tracking.memoryGeneration;
  tracking.transferSinceTexflush = 1;
  afterGsMemoryWrite(span, cover, whole);
}

void GSVulkanBackend::Impl::writePixelLocked(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                                             uint32_t value) {
  const GSPageSpan span = computePageSpan(bp, std::max(bw, 1u), 1, 1, psm, x, y);
  // One pixel cannot fill a column, so cover is false, but it arrives complete, so whole is true
  // and the write may be tracked by bytes.
  beforeGsMemoryWrite(span, false, true);
  cpu.writePixel(psm, bp, bw, x, y, value);
  ++tracking.memoryGeneration;
  afterGsMemoryWrite(span, false, true);
}

// Decides for each overlapping dirty target whether its GPU data is dropped, written back or left
// in place. Must run before the CPU write, since a later download would overwrite the new bytes,
// and with the same cover and whole as afterGsMemoryWrite.
void GSVulkanBackend::Impl::beforeGsMemoryWrite(const GSPageSpan& span, bool cover, bool whole) {
  releasePendingTriangle();
  if (span.valid == 0) return;
  // Draws issued before the write reach their targets before anything is decided.
  if (!batch.records.empty() && (testPageRange(batch.drawPages, span.firstPage, span.endPage) ||
                                 testPageRange(batch.sampledPages, span.firstPage, span.endPage))) {
    flushBatch();
  }
  if (tracking.anyGpuDirty == 0 || !testPageRange(tracking.gpuPages, span.firstPage, span.endPage)) return;
  const bool aligned = cover && isColumnAligned(span.psm, span.x, span.y, span.w, span.h);
  const bool psmct24Units = cover && coversPsmct24Units(span);
  const bool byteTracked = !aligned && isByteTrackable(span, whole);
  const GSRect rect = rectOf(span);
  bool dropped = false;
  for (auto& [key, target] : renderTargets) {
    if (!target.dirty() || !target.overlaps(span.firstPage, span.endPage)) continue;
    // Both ranges must end within memory, because the plain comparison does not handle wrapping. A
    // write to pages 10 to 20 drops a target on 12 to 18, but not one on 12 to 22, which still
    // holds data outside the write.
    if (cover && span.pageExact != 0 && span.endPage <= kGSPageCount && target.endPage() <= kGSPageCount &&
        span.firstPage <= target.page && span.endPage >= target.endPage()) {
      // The write replaces the target's whole range: its GPU data is obsolete.
      makeClean(target);
      target.ownedPages.clearAll();
      target.ownedColumns.clearAll();
      target.markedRect.valid = 0;
      dropped = true;
      continue;
    }
    // Bytes the write leaves untouched keep the GPU data.
    if (!aligned && !(psmct24Units && target.psm == gs_psm::CT24) && !byteTracked &&
        rectHitsTargetGpuData(target, rect)) {
      downloadTarget(target, false);
    }
  }
  // Dropping cleared only the targets' own sets; the shared page and column tracking still counts
  // them until it is rebuilt.
  if (dropped) rebuildGpuTracking();
}

// Records the write under a new sequence number, takes the written bytes or columns from the
// targets that own them, and marks images that no longer match memory. Runs after the CPU write
// and relies on beforeGsMemoryWrite having saved what had to survive.
void GSVulkanBackend::Impl::afterGsMemoryWrite(const GSPageSpan& span, bool cover, bool whole) {
  if (span.valid == 0) return;
  const uint64_t sequence = ++tracking.memorySequence;
  for (uint32_t i = 0; i < pagesOf(span); ++i) tracking.pageCpuWritten[(span.firstPage + i) % kGSPageCount] = 1;
  const bool overlapGpu =
      tracking.anyGpuDirty != 0 && testPageRange(tracking.gpuPages, span.firstPage, span.endPage);
  const bool aligned = cover && isColumnAligned(span.psm, span.x, span.y, span.w, span.h);
  const GSRect rect = rectOf(span);
  if (overlapGpu) {
    std::vector<RenderTarget*> owners;
    for (auto& [key, target] : renderTargets) {
      if (target.dirty() && target.overlaps(span.firstPage, span.endPage)) owners.push_back(&target);
    }
    ColumnByteMasks masks;
    // Bytes are tracked under the same test that spared the download in beforeGsMemoryWrite, so
    // the two conditions have to change together. If no masks can be collected, whole columns are
    // released instead.
    if (!aligned && isByteTrackable(span, whole) && collectByteMasks(rect, masks)) {
      releaseWrittenBytes(masks, owners, sequence);
    } else {
      releaseWrittenColumns(span, owners, sequence);
    }
    for (uint32_t i = 0; i < pagesOf(span); ++i) {
      const uint32_t page = (span.firstPage + i) % kGSPageCount;
      if (tracking.gpuColumns.pageEmpty(page)) tracking.gpuPages.clear(page);
    }
    bool anyBecameClean = false;
    for (RenderTarget* owner : owners) {
      owner->markedRect.valid = 0;
      // Pages without columns have to go first, or the ownership test below would still count them
      // and the target would stay dirty with nothing left to write back.
      clearEmptyOwnedPages(*owner, span);
      if (!owner->ownsPageInRange()) {
        makeClean(*owner);
        anyBecameClean = true;
      }
    }
    if (anyBecameClean) rebuildGpuTracking();
  } else if (!stampCpuColumns(rect, sequence, false)) {
    stampWrittenPages(span, sequence, false);
  }
  markWrittenTargetsStale(span, sequence);
}

void GSVulkanBackend::Impl::releaseWrittenBytes(const ColumnByteMasks& masks, std::span<RenderTarget* const> owners,
                                                uint64_t sequence) {
  for (const auto& [column, mask] : masks) {
    tracking.cpuColumnStamp[column] = sequence;
    bool stillOwned = false;
    for (RenderTarget* owner : owners) {
      if (!owner->ownedColumns.test(column)) continue;
      // The first partial write to a column creates an empty mask, and later ones add to it. A
      // write of the low 32 bytes followed by one of the high 32 fills the mask, and only then
      // does the target lose the column.
      uint64_t& written = owner->partialColumns[column];
      written |= mask;
      if (written == kWholeColumn) {
        owner->ownedColumns.clear(column);
        owner->partialColumns.erase(column);
      } else {
        stillOwned = true;
      }
    }
    // The column leaves the shared GPU tracking only when none of the owners holds it any more;
    // until then its remaining GPU bytes still have to be written back.
    if (!stillOwned) {
      tracking.gpuColumnStamp[column] = sequence;
      tracking.gpuColumns.clear(column);
    }
  }
}

void GSVulkanBackend::Impl::releaseWrittenColumns(const GSPageSpan& span, std::span<RenderTarget* const> owners,
                                                  uint64_t sequence) {
  const GSRect rect = rectOf(span);
  const bool walked = stampCpuColumns(rect, sequence, true);
  if (!walked) stampWrittenPages(span, sequence, true);
  for (RenderTarget* owner : owners) {
    if (walked) {
      // This path leaves ownedPages alone; afterGsMemoryWrite clears the emptied pages through
      // clearEmptyOwnedPages.
      releaseTargetColumns(rect, *owner);
      continue;
    }
    for (uint32_t i = 0; i < pagesOf(span); ++i) {
      const uint32_t page = (span.firstPage + i) % kGSPageCount;
      owner->ownedColumns.clearPage(page);
      owner->ownedPages.clear(page);
      // Old masks must go with the columns: if the target later drew here again, a leftover mask
      // would count fresh GPU bytes as already replaced.
      for (uint32_t c = 0; c < kColumnsPerPage; ++c) owner->partialColumns.erase(page * kColumnsPerPage + c);
    }
  }
}

// For a format without a column walk every column of the written pages counts as written.
void GSVulkanBackend::Impl::stampWrittenPages(const GSPageSpan& span, uint64_t sequence, bool clearGpu) {
  for (uint32_t i = 0; i < pagesOf(span); ++i) {
    const uint32_t page = (span.firstPage + i) % kGSPageCount;
    std::fill_n(tracking.cpuColumnStamp.begin() + page * kColumnsPerPage, kColumnsPerPage, sequence);
    std::fill_n(tracking.gpuColumnStamp.begin() + page * kColumnsPerPage, kColumnsPerPage, sequence);
    // Cleared only when owners are being released; without GPU data in the span there is nothing
    // to clear.
    if (clearGpu) tracking.gpuColumns.clearPage(page);
  }
}

void GSVulkanBackend::Impl::markWrittenTargetsStale(const GSPageSpan& span, uint64_t sequence) {
  if (!testPageRange(tracking.targetPages, span.firstPage, span.endPage)) return;
  const bool colourWrite = isColourFormat(span.psm);
  for (auto& [key, target] : renderTargets) {
    if (!target.overlaps(span.firstPage, span.endPage)) continue;
    // A write in another format over a target that owns nothing there leaves its image as good as memory.
    if (colourWrite || testPageRange(target.ownedPages, span.firstPage, span.endPage) || target.initialized == 0) {
      target.invalidatedSequence = sequence;
      target.cpuInvalidated = 1;
      // With no valid rows left, none of the old image counts as current.
      target.validRows = 0;
    }
  }
}
