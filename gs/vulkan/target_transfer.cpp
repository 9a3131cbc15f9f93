// Pixels between render targets and GS memory: downloads write a target's
// GPU data back (un-scaled, keeping bytes that are newer in memory), uploads
// load a target from memory before it is drawn. Every conversion between GS
// and upscaled resolution is one blit through the scratch image, so the
// readback and the CPU work stay at GS resolution.

#include <algorithm>
#include <cstring>
#include <vector>

#include "gs/vulkan/vulkan_backend_impl.h"
#include "gs/vulkan/vulkan_profile.h"

namespace {

using Impl = GSVulkanBackend::Impl;

constexpr uint32_t kScratchMinimumWidth = 1024;
constexpr uint32_t kScratchMinimumHeight = 512;
// A byte mask has one bit for each byte of a column; all ones keeps the column entire.
constexpr uint64_t kWholeColumn = ~uint64_t{0};

// The far corner of a blit region has depth 1, as a 2D image must span z from 0 to 1.
VkOffset3D corner(uint32_t x, uint32_t y) { return {static_cast<int32_t>(x), static_cast<int32_t>(y), 1}; }

// Scales the top left area of one image onto another. The caller must already have put the source
// in the transfer source layout and the destination in the transfer destination layout.
void blit(Impl& impl, const VulkanImage& from, uint32_t fromWidth, uint32_t fromHeight, const VulkanImage& to,
          uint32_t toWidth, uint32_t toHeight, VkFilter filter) {
  VkImageBlit region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.srcOffsets[1] = corner(fromWidth, fromHeight);
  region.dstSubresource = region.srcSubresource;
  region.dstOffsets[1] = corner(toWidth, toHeight);
  impl.device.vk.vkCmdBlitImage(impl.currentSlot().commandBuffer, from.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                to.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, filter);
}

// The zeroed buffer fields mean tightly packed rows from offset 0, so each copy overwrites the
// last. The caller must check that width * height * 4 bytes fit the readback buffer.
void copyToReadback(Impl& impl, const VulkanImage& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
  copy.imageExtent = {width, height, 1};
  impl.device.vk.vkCmdCopyImageToBuffer(impl.currentSlot().commandBuffer, image.image,
                                        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, impl.readbackBuffer.buffer, 1, &copy);
}

uint8_t* columnBytes(Impl& impl, uint32_t column) { return impl.vram + size_t{column} * kColumnBytes; }

// The columns of the target's range that the download must not overwrite,
// whole or in the bytes the CPU wrote; true when the CPU wrote any later.
bool collectPreservedColumns(Impl& impl, const RenderTarget& target) {
  impl.preservedColumns.clear();
  bool cpuWroteLater = false;
  // The cap keeps a target that wraps round GS memory from visiting a column twice.
  const uint32_t count = std::min(target.pageCount * kColumnsPerPage, kColumnCount);
  const uint32_t attachedColumns = impl.vramSize / kColumnBytes;
  const GSMemoryTracking& tracking = impl.tracking;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t column = (target.page * kColumnsPerPage + i) % kColumnCount;
    // Columns past the attached memory have no bytes to save.
    if (column >= attachedColumns) continue;
    const uint64_t gpuStamp = tracking.gpuColumnStamp[column];
    // Another target has recorded later draws over this column, so these older pixels must not
    // land there. With content 10 and oldest unrecorded sequence 20, a GPU stamp of 14 counts as a
    // newer owner, while 25 does not because that draw is not recorded yet.
    const bool newerOwner =
        target.contentSequence < gpuStamp && gpuStamp < tracking.oldestUnrecordedSequence;
    const bool owned = target.ownedColumns.test(column) && !newerOwner;
    if (tracking.cpuColumnStamp[column] > target.contentSequence) cpuWroteLater = true;
    // A column the target does not own is kept whole. An owned one keeps just the bytes in its
    // partial mask, or none when it has no such entry.
    uint64_t keep = kWholeColumn;
    if (owned) {
      const auto partial = target.partialColumns.find(column);
      keep = partial != target.partialColumns.end() ? partial->second : 0;
    }
    if (keep == 0) continue;
    PreservedColumn& saved = impl.preservedColumns.emplace_back();
    saved.column = column;
    saved.byteMask = keep;
    std::memcpy(saved.bytes, columnBytes(impl, column), kColumnBytes);
  }
  return cpuWroteLater;
}

// Undoes the part of the rectangle write that should not have reached memory. A mask of 0x0F puts
// back bytes 0 to 3 of its column and leaves the rest as downloaded.
void restorePreservedColumns(Impl& impl) {
  for (const PreservedColumn& saved : impl.preservedColumns) {
    uint8_t* bytes = columnBytes(impl, saved.column);
    if (saved.byteMask == kWholeColumn) {
      std::memcpy(bytes, saved.bytes, kColumnBytes);
      continue;
    }
    for (uint32_t i = 0; i < kColumnBytes; ++i) {
      if ((saved.byteMask >> i) & 1) bytes[i] = saved.bytes[i];
    }
  }
}

void markDownloaded(Impl& impl, RenderTarget& target) {
  // Pages that receive the target's pixels are flagged as written in memory. This has to read
  // ownedPages before the release below clears it.
  for (uint32_t i = 0; i < target.pageCount && i < kGSPageCount; ++i) {
    const uint32_t page = (target.page + i) % kGSPageCount;
    if (target.ownedPages.test(page)) impl.tracking.pageCpuWritten[page] = 1;
  }
  // Memory holds no more than the recorded draws. With recorded 12 and content 15 the target is
  // synced to 12, and it keeps its ownership because the later draws are still to come.
  target.syncedSequence = target.recordedSequence == 0
                              ? target.contentSequence
                              : std::min(target.recordedSequence, target.contentSequence);
  if (target.recordedSequence == 0 || target.recordedSequence >= target.contentSequence) {
    target.ownedPages.clearAll();
    target.ownedColumns.clearAll();
    target.partialColumns.clear();
    target.markedRect.valid = 0;
    impl.rebuildGpuTracking();
  }
}

// Decides whether the image still matches memory after a write-back. validRows ends at 0 on each
// path, so where cpuInvalidated stays set the next uploadTarget reloads the target. The mark is
// lifted just when nothing newer exists on either side and the target was not partly valid before.
void updateValidityAfterDownload(RenderTarget& target, bool cpuWroteLater) {
  if (cpuWroteLater || target.syncedSequence < target.invalidatedSequence ||
      target.syncedSequence < target.contentSequence) {
    target.validRows = 0;
  } else if (target.validRows == 0) {
    target.invalidatedSequence = target.syncedSequence;
    target.cpuInvalidated = 0;
  } else {
    target.validRows = 0;
  }
}

// An upper bound for the alpha of loaded pixels. Only CT32 is scanned, by the top byte of each
// pixel; the 16-bit formats give 128 and the others 255.
uint8_t maxAlphaOf(uint8_t psm, const std::vector<uint32_t>& pixels) {
  if (psm == gs_psm::CT16 || psm == gs_psm::CT16S) return 128;
  if (psm != gs_psm::CT32) return 255;
  uint32_t largest = 0;
  for (const uint32_t pixel : pixels) largest = std::max(largest, pixel >> 24);
  return static_cast<uint8_t>(largest);
}

// Targets whose recorded draws are not yet in memory and that overlap the target.
std::vector<RenderTarget*> unsyncedOverlapping(Impl& impl, RenderTarget& target) {
  std::vector<RenderTarget*> pending;
  // The target itself counts too: its recorded draws must reach memory before a reload reads that
  // memory over them.
  if (target.initialized != 0 && target.syncedSequence < target.recordedSequence) pending.push_back(&target);
  // The page test spares the walk over the targets when no dirty page lies in the range.
  if (impl.tracking.anyGpuDirty != 0 &&
      testPageRange(impl.tracking.dirtyTargetPages, target.page, target.endPage())) {
    for (auto& [key, other] : impl.renderTargets) {
      if (&other != &target && other.syncedSequence < other.recordedSequence && other.overlaps(target)) {
        pending.push_back(&other);
      }
    }
  }
  // Oldest first, so that where targets overlap the later draws are written last.
  std::sort(pending.begin(), pending.end(),
            [](const RenderTarget* a, const RenderTarget* b) { return a->recordedSequence < b->recordedSequence; });
  return pending;
}

}  // namespace

// Copies whole pixels, dropping up to three trailing bytes; forceAlpha sets the top byte of each
// to 255.
void copyPixels(uint32_t* destination, const uint32_t* source, size_t bytes, bool forceAlpha) {
  const size_t count = bytes / 4;
  if (!forceAlpha) {
    std::memcpy(destination, source, count * 4);
    return;
  }
  for (size_t i = 0; i < count; ++i) destination[i] = source[i] | 0xFF000000u;
}

// Brings the colour image up to date with multisampled draws. It does nothing when no draw is
// unresolved, so callers can run it before any read of the colour image. On success the image is
// left in the transfer destination layout, and readers must transition it themselves.
void GSVulkanBackend::Impl::resolveTargetColor(RenderTarget& target) {
  if (settings.msaaSamples <= 1 || target.msaaUnresolved == 0 || target.msaaImage.image == VK_NULL_HANDLE ||
      target.colorImage.image == VK_NULL_HANDLE || !beginFrameCommands()) {
    return;
  }
  transitionImage(target.msaaImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  barrierImage(target.colorImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  VkImageResolve resolve{};
  resolve.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  resolve.dstSubresource = resolve.srcSubresource;
  resolve.extent = {target.colorImage.width, target.colorImage.height, 1};
  device.vk.vkCmdResolveImage(currentSlot().commandBuffer, target.msaaImage.image,
                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.colorImage.image,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &resolve);
  target.msaaUnresolved = 0;
}

bool GSVulkanBackend::Impl::ensureScratchImage(uint32_t width, uint32_t height) {
  if (scratchImage.image != VK_NULL_HANDLE && scratchImage.width >= width && scratchImage.height >= height) {
    return true;
  }
  // Commands already recorded may still use the old image, so the frame slot takes it for later
  // destruction.
  if (scratchImage.image != VK_NULL_HANDLE) currentSlot().imagesToDestroy.push_back(scratchImage);
  scratchImage = VulkanImage{};
  // A request for 640 by 448 creates 1024 by 512, which later requests up to that size reuse.
  return createImage(std::max(width, kScratchMinimumWidth), std::max(height, kScratchMinimumHeight),
                     VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                     VK_IMAGE_ASPECT_COLOR_BIT, scratchImage, 1, 1);
}

// Writes the target back to GS memory. The columns to keep are saved first, the pixels are copied
// at GS resolution and waited for, the whole rectangle is written, and the saved bytes are then
// put back over it. Returns false without touching memory when there is nothing to write, the size
// does not fit or a step fails.
bool GSVulkanBackend::Impl::downloadTarget(RenderTarget& target, bool nearest) {
  if (vram == nullptr || target.initialized == 0 || !target.dirty()) return false;
  const VulkanProfileScope profile(VulkanProfileCounters::Readback);
  if (!beginFrameCommands()) return false;
  const uint32_t width = target.frameWidth;
  const uint32_t rows = std::min(std::max(target.rows, kMinimumTargetRows), target.frameHeight);
  const uint64_t bytes = uint64_t{width} * rows * 4;
  if (bytes == 0 || bytes > kReadbackBufferBytes) return false;
  // Must come before writeFrameRect, which overwrites the bytes saved here.
  const bool cpuWroteLater = collectPreservedColumns(*this, target);
  resolveTargetColor(target);
  VulkanImage& image = target.colorImage;
  transitionImage(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  // At native scale the colour image can be copied directly, provided it covers the whole area.
  if (settings.scaleX == 1 && settings.scaleY == 1 && image.width >= width && image.height >= rows) {
    copyToReadback(*this, image, 0, 0, width, rows);
  } else {
    if (!ensureScratchImage(width, rows)) return false;
    transitionImage(scratchImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // The source area is clamped to the image because a blit may not read outside it.
    blit(*this, image, std::min(image.width, width * settings.scaleX), std::min(image.height, rows * settings.scaleY),
         scratchImage, width, rows, nearest ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
    transitionImage(scratchImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    copyToReadback(*this, scratchImage, 0, 0, width, rows);
  }
  // The mapped buffer is read right below, so the GPU copy has to be finished by then.
  submitFrame(true);
  scratchPixels.resize(size_t{width} * rows);
  std::memcpy(scratchPixels.data(), readbackBuffer.mapped, bytes);
  cpu.writeFrameRect(target.page, target.fbw, target.psm, width, rows, scratchPixels.data());
  restorePreservedColumns(*this);
  cpu.textureFlush();
  markDownloaded(*this, target);
  // resolveDrawTexture compares this counter, so texture bindings remembered from before the write
  // stop matching and are decoded again.
  ++tracking.memoryGeneration;
  // Relies on the syncedSequence that markDownloaded has just set.
  updateValidityAfterDownload(target, cpuWroteLater);
  return true;
}

// Fills the target's image before it is drawn: cleared if memory has nothing for it, loaded from
// memory otherwise. An initialised target is left alone unless it is stale with no valid rows;
// partly valid rows are kept.
void GSVulkanBackend::Impl::uploadTarget(RenderTarget& target) {
  if (target.initialized != 0 && (target.cpuInvalidated == 0 || target.validRows != 0)) return;
  if (!beginFrameCommands()) return;
  if (target.initialized == 0 && target.cpuInvalidated == 0) {
    // Nothing in memory is newer than a target no CPU write touched: it starts transparent.
    barrierImage(target.colorImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    device.vk.vkCmdClearColorImage(currentSlot().commandBuffer, target.colorImage.image,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    target.initialized = 1;
    target.msaaUnresolved = 0;
    target.msaaNeedsSeed = 0;
    // The clear reached just the colour image, so a multisampled target still needs its own.
    target.msaaNeedsClear = settings.msaaSamples > 1 ? 1 : 0;
    return;
  }
  // Overlapping targets, and this one's own draws, go to memory first, or the load would read old
  // pixels. Each download submits the frame, so recording has to be started again after the loop.
  for (RenderTarget* pending : unsyncedOverlapping(*this, target)) downloadTarget(*pending, false);
  if (!beginFrameCommands()) return;
  target.initialized = 1;
  target.cpuInvalidated = 0;
  target.validRows = 0;
  if (vram == nullptr) return;
  const uint32_t width = target.frameWidth;
  const uint32_t height = target.frameHeight;
  scratchPixels.resize(size_t{width} * height);
  cpu.readFrameRect(target.page, target.fbw, target.psm, width, height, scratchPixels.data());
  // remainingPagesAreFresh later compares CPU writes against this value for columns the target has
  // loaded but not drawn.
  target.loadedSequence = tracking.memorySequence;
  target.maxAlpha = maxAlphaOf(target.psm, scratchPixels);
  VulkanImage& image = target.colorImage;
  if (settings.scaleX == 1 && settings.scaleY == 1) {
    stagingUpload(image, scratchPixels.data(), width, height, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  } else if (ensureScratchImage(width, height) &&
             stagingUpload(scratchImage, scratchPixels.data(), width, height, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)) {
    transitionImage(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // Nearest keeps loaded pixels exact: at scale 2 each GS pixel becomes a block of two by two
    // equal ones.
    blit(*this, scratchImage, width, height, image, std::min(image.width, width * settings.scaleX),
         std::min(image.height, height * settings.scaleY), VK_FILTER_NEAREST);
  }
  // The load replaced whatever was unresolved and filled just the colour image, so a multisampled
  // image must be seeded from it before use.
  target.msaaUnresolved = 0;
  target.msaaNeedsClear = 0;
  target.msaaNeedsSeed = settings.msaaSamples > 1 ? 1 : 0;
}

// Reads a rectangle given in GS pixels and returns it at the upscaled resolution, with the size in
// outWidth and outHeight. GS memory and the target's sync state are not changed. The sizes may
// already be set when it returns false, so callers should go by the result.
bool GSVulkanBackend::Impl::readTargetRect(RenderTarget& target, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                                           bool forceAlpha, std::vector<uint32_t>& pixels, uint32_t& outWidth,
                                           uint32_t& outHeight) {
  if (target.initialized == 0 || !target.valid() || !beginFrameCommands()) return false;
  resolveTargetColor(target);
  VulkanImage& image = target.colorImage;
  // The origin is held to the last pixel, so at least one column remains. At scale 4 with an image
  // 2560 wide, x 100 and w 50 give x0 400 and width 200. The test for less than 2 also keeps width
  // - 1 from wrapping at 0.
  const uint32_t x0 = image.width < 2 ? 0 : std::min(image.width - 1, x * settings.scaleX);
  const uint32_t y0 = image.height < 2 ? 0 : std::min(image.height - 1, y * settings.scaleY);
  outWidth = std::min(image.width - x0, w * settings.scaleX);
  outHeight = std::min(image.height - y0, h * settings.scaleY);
  const uint64_t bytes = uint64_t{outWidth} * outHeight * 4;
  if (bytes == 0 || bytes > kReadbackBufferBytes) return false;
  transitionImage(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  copyToReadback(*this, image, x0, y0, outWidth, outHeight);
  // Remembered before the submit so that the wait is on this very slot even if currentFrame moves
  // on.
  const uint32_t submitted = currentFrame;
  submitFrame(false);
  waitFrameSlot(submitted, true);
  pixels.resize(bytes / 4);
  copyPixels(pixels.data(), static_cast<const uint32_t*>(readbackBuffer.mapped), bytes, forceAlpha);
  return true;
}

void GSVulkanBackend::Impl::syncAllTargets() {
  // Queued draws are flushed first, so that the downloads include them.
  flushBatch();
  if (tracking.anyGpuDirty != 0) {
    std::vector<RenderTarget*> dirty;
    for (auto& [key, target] : renderTargets) {
      if (target.dirty()) dirty.push_back(&target);
    }
    downloadOldestFirst(dirty, false);
  }
  // Runs even when no target was dirty, so the flushed commands are submitted either way.
  submitFrame(true);
}

// Sorts the caller's list in place and writes it back by age. Where a target with content 5
// overlaps one with content 9, the later one is written last and its pixels remain. Failed
// downloads are skipped without notice.
void GSVulkanBackend::Impl::downloadOldestFirst(std::vector<RenderTarget*>& targets, bool nearest) {
  std::sort(targets.begin(), targets.end(),
            [](const RenderTarget* a, const RenderTarget* b) { return a->contentSequence < b->contentSequence; });
  for (RenderTarget* target : targets) downloadTarget(*target, nearest);
}
