// The render targets and depth targets that stand for GS frame and depth
// buffers: found by (page, FBW, PSM), enlarged in place, evicted when 64
// exist, and marked stale when GS memory or another target is newer.

#include <algorithm>
#include <vector>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

constexpr VkImageUsageFlags kColorUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
// Without sampled usage a shader cannot read the multisampled image as a texture, so sampling has
// to go through the single-sample colour image.
constexpr VkImageUsageFlags kMsaaUsage =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
constexpr uint32_t kMinimumFrameHeight = 448;
constexpr uint32_t kMaximumFrameHeight = 512;
constexpr uint32_t kMaximumFrameWidth = 1024;
// Rows from which a target may stand for a texture reaching into its unused rows.
constexpr uint32_t kFullFrameRows = 448;

bool isFullColor(uint32_t psm) { return psm == gs_psm::CT32 || psm == gs_psm::CT24; }

// Page numbers wrap at the end of GS memory, so a range that starts on the last page goes on at
// page 0. The second bound stops after one lap, so no page is tested twice.
bool anyPageCpuWritten(const GSMemoryTracking& tracking, uint32_t first, uint32_t end) {
  for (uint32_t page = first; page < end && page < first + kGSPageCount; ++page) {
    if (tracking.pageCpuWritten[page % kGSPageCount] != 0) return true;
  }
  return false;
}

// Puts the target back to "never drawn": with contentSequence at 0 both valid() and dirty() are
// false. Images, page range and guide stay as they are, and a caller that needs cpuInvalidated set
// must set it after this call.
void clearTargetContent(RenderTarget& target) {
  target.initialized = 0;
  target.cpuInvalidated = 0;
  target.validRows = 0;
  target.contentSequence = 0;
  target.recordedSequence = 0;
  target.invalidatedSequence = 0;
  target.syncedSequence = 0;
  target.loadedSequence = 0;
  target.fullInitRows = 0;
  target.maxAlpha = 0;
  target.markedRect = {};
  target.ownedPages.clearAll();
  target.ownedColumns.clearAll();
  target.partialColumns.clear();
}

// Drops the cached framebuffers built on a view and hands them to the current slot for later
// destruction, because commands already recorded may still use them. It needs the live view
// handle, so it has to run before retireImage empties the image.
void retireFramebuffersUsing(Impl& impl, VkImageView view) {
  // A null view would otherwise match entries whose colour or depth view is unset.
  if (view == VK_NULL_HANDLE) return;
  std::vector<VkFramebuffer>& deferred = impl.currentSlot().framebuffersToDestroy;
  std::erase_if(impl.framebuffers, [&](const TargetFramebuffer& entry) {
    if (entry.colorView != view && entry.depthView != view) return false;
    deferred.push_back(entry.framebuffer);
    return true;
  });
}

void retireImage(Impl& impl, VulkanImage& image) {
  if (image.image != VK_NULL_HANDLE) impl.currentSlot().imagesToDestroy.push_back(image);
  // The slot's list now owns the handles; emptying the caller's copy prevents a second
  // destruction.
  image = VulkanImage{};
}

void retireTargetImages(Impl& impl, RenderTarget& target) {
  // Both views are read here, before the retireImage calls below reset them to null.
  retireFramebuffersUsing(impl, target.colorImage.view);
  retireFramebuffersUsing(impl, target.msaaImage.view);
  retireImage(impl, target.colorImage);
  retireImage(impl, target.msaaImage);
  retireImage(impl, target.snapshotImage);
  impl.retireGuide(target);
  target.resetGuide();
}

// All or nothing: on failure no new image is left behind. Sizes come in as GS pixels and are
// scaled here, so 640 x 448 at scale 3 x 2 makes an image of 1920 x 896. With one sample, msaa is
// left untouched.
bool createTargetImages(Impl& impl, uint32_t width, uint32_t height, uint32_t samples, VulkanImage& color,
                        VulkanImage& msaa) {
  const uint32_t pixelsWide = width * impl.settings.scaleX;
  const uint32_t pixelsHigh = height * impl.settings.scaleY;
  if (!impl.createImage(pixelsWide, pixelsHigh, VK_FORMAT_R8G8B8A8_UNORM, kColorUsage, VK_IMAGE_ASPECT_COLOR_BIT,
                        color, 1, 1)) {
    return false;
  }
  if (samples > 1 && !impl.createImage(pixelsWide, pixelsHigh, VK_FORMAT_R8G8B8A8_UNORM, kMsaaUsage,
                                       VK_IMAGE_ASPECT_COLOR_BIT, msaa, samples, 1)) {
    // No command has used the new colour image yet, so it can be destroyed at once rather than
    // through the slot.
    impl.destroyImage(color);
    return false;
  }
  return true;
}

// The old picture goes into the top-left corner of the new colour image, the rest is 0.
void copyIntoLargerImage(Impl& impl, RenderTarget& target, VulkanImage& larger) {
  // While MSAA is on, the newest pixels may exist only in the multisampled image, so they must
  // reach colorImage before it is copied.
  impl.resolveTargetColor(target);
  const VolkDeviceTable& vk = impl.device.vk;
  const VkCommandBuffer commands = impl.currentSlot().commandBuffer;
  impl.transitionImage(larger, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  const VkClearColorValue zero{};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vk.vkCmdClearColorImage(commands, larger.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
  // The copy must see the clear finished.
  VkMemoryBarrier cleared{};
  cleared.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  cleared.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  cleared.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  vk.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &cleared, 0,
                          nullptr, 0, nullptr);
  impl.transitionImage(target.colorImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  VkImageCopy copy{};
  copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.dstSubresource = copy.srcSubresource;
  // Extents are in device pixels; taking the smaller of each keeps the copy inside both images.
  copy.extent = {std::min(target.colorImage.width, larger.width), std::min(target.colorImage.height, larger.height),
                 1};
  vk.vkCmdCopyImage(commands, target.colorImage.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, larger.image,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
}

// Size only has to be large enough, but scale and sample count must match exactly. A change of
// scaleX, scaleY or MSAA therefore makes each target rebuild its images the next time
// getRenderTarget asks for it.
bool imagesFit(const Impl& impl, const RenderTarget& target, uint32_t width, uint32_t height, uint32_t samples) {
  if (target.allocatedWidth < width || target.allocatedHeight < height) return false;
  // A target 640 wide has a 1280 pixel image at scaleX 2; once scaleX is 3 this expects 1920 and
  // reports a misfit.
  if (target.colorImage.width != target.allocatedWidth * impl.settings.scaleX ||
      target.colorImage.height != target.allocatedHeight * impl.settings.scaleY) {
    return false;
  }
  // A leftover MSAA image counts as a misfit too, so switching MSAA off gets rid of it.
  if (samples == 1) return target.msaaImage.image == VK_NULL_HANDLE;
  return target.msaaImage.image != VK_NULL_HANDLE && target.msaaImage.samples == samples &&
         target.msaaImage.width == target.colorImage.width && target.msaaImage.height == target.colorImage.height;
}

// Batched draws name their targets by page, FBW and PSM, the same triple the map is keyed by. A
// target counts as in use both when a record draws to it and when one samples from it.
bool referencedByPendingRecord(const PendingBatch& batch, const RenderTarget& target) {
  return std::any_of(batch.records.begin(), batch.records.end(), [&](const DrawRecord& record) {
    const bool drawsIt = record.page == target.page && record.fbw == target.fbw && record.psm == target.psm;
    const bool samplesIt = record.textureIsTarget != 0 && record.textureTargetPage == target.page &&
                           record.textureTargetFbw == target.fbw && record.textureTargetPsm == target.psm;
    return drawsIt || samplesIt;
  });
}

// Targets may share pages, so clearing only one target's range would also wipe the bits of its
// neighbours. The set is rebuilt from all targets instead.
void rebuildTargetPages(Impl& impl) {
  impl.tracking.targetPages.clearAll();
  for (const auto& [key, target] : impl.renderTargets) {
    setPageRange(impl.tracking.targetPages, target.page, target.pageCount);
  }
}

// A clean target that neither a pending draw nor the cached draw setup refers to, the oldest drawn first.
void evictOneTarget(Impl& impl) {
  auto victim = impl.renderTargets.end();
  // The draw setup keeps a raw pointer to its target, which would dangle if that target were
  // erased.
  const RenderTarget* cached = impl.drawSetup.valid != 0 ? impl.drawSetup.target : nullptr;
  for (auto it = impl.renderTargets.begin(); it != impl.renderTargets.end(); ++it) {
    const RenderTarget& target = it->second;
    // Nothing is downloaded here, so evicting a dirty target would lose pixels that GS memory does
    // not have yet.
    if (target.dirty() || &target == cached || referencedByPendingRecord(impl.batch, target)) continue;
    // A target that was never drawn has sequence 0 and so goes before any drawn one.
    if (victim == impl.renderTargets.end() || target.contentSequence <= victim->second.contentSequence) victim = it;
  }
  // If every target is in use or dirty, none is evicted and the caller still adds its new one, so
  // the limit can be exceeded.
  if (victim == impl.renderTargets.end()) return;
  RenderTarget& evicted = victim->second;
  retireTargetImages(impl, evicted);
  const uint32_t page = evicted.page;
  // Several targets can start on the same page with a different FBW or PSM. The page's slot moves
  // to the most recently drawn one left, or to null, so that it does not keep pointing at the
  // erased entry.
  if (impl.targetByPage[page] == &evicted) {
    RenderTarget* newest = nullptr;
    for (auto& [key, target] : impl.renderTargets) {
      if (&target == &evicted || target.page != page) continue;
      if (newest == nullptr || target.contentSequence > newest->contentSequence) newest = &target;
    }
    impl.targetByPage[page] = newest;
  }
  // The entry goes before the two rebuilds, so that they no longer count its pages.
  impl.renderTargets.erase(victim);
  rebuildTargetPages(impl);
  impl.rebuildGpuTracking();
}

// Swaps in images the caller has already created. If the old picture can be copied, the target
// keeps its content and its range may grow; otherwise it starts over as never drawn, and pages
// written by the CPU mark it for a reload.
void recreateTargetImages(Impl& impl, RenderTarget& target, VulkanImage& color, VulkanImage& msaa, uint32_t width,
                          uint32_t height, uint32_t rows, uint32_t samples) {
  // beginFrameCommands comes last so that it runs only when there is a picture to copy. If it
  // fails, the content is given up.
  const bool kept = target.initialized != 0 && target.colorImage.image != VK_NULL_HANDLE && impl.beginFrameCommands();
  // The copy has to be recorded before retireTargetImages empties target.colorImage.
  if (kept) copyIntoLargerImage(impl, target, color);
  const uint32_t allocatedHeight = std::max(target.allocatedHeight, height);
  // The added height was not part of any earlier load, so that load no longer counts as newer than
  // overlapping targets in invalidateUnderNewerTargets.
  if (allocatedHeight > target.allocatedHeight) target.loadedSequence = 0;
  retireTargetImages(impl, target);
  target.colorImage = color;
  target.msaaImage = msaa;
  target.allocatedWidth = std::max(target.allocatedWidth, width);
  target.allocatedHeight = allocatedHeight;
  target.msaaUnresolved = 0;
  target.msaaNeedsClear = 0;
  // Only the colour image received the old picture, so the new MSAA image still has to be filled
  // from it.
  target.msaaNeedsSeed = samples > 1 && kept;
  target.frameWidth = width;
  target.frameHeight = height;
  if (kept) {
    const uint32_t oldCount = target.pageCount;
    // Rows grow with requests and do not shrink with them: 224 rows asked for 300 become 300, and
    // a later request for 100 leaves 300. Only a lower frame height cuts them.
    target.rows = std::min(height, std::max({kMinimumTargetRows, target.rows, rows}));
    target.pageCount = pagesForRows(target.fbw, target.rows, target.psm);
    // Only the pages just gained are tested; the state of the earlier ones is already recorded in
    // the target.
    if (target.pageCount > oldCount &&
        anyPageCpuWritten(impl.tracking, target.page + oldCount, target.page + target.pageCount)) {
      target.cpuInvalidated = 1;
      target.validRows = 0;
    }
    return;
  }
  clearTargetContent(target);
  target.rows = rows;
  target.pageCount = pagesForRows(target.fbw, rows, target.psm);
  // This must follow clearTargetContent, which resets cpuInvalidated.
  if (anyPageCpuWritten(impl.tracking, target.page, target.endPage())) target.cpuInvalidated = 1;
  // The target has just lost its owned pages and columns, so the shared tracking must stop
  // counting them. The branch that keeps the picture also keeps its ownership and needs no
  // rebuild.
  impl.rebuildGpuTracking();
}

// Used when the images already fit, so only sizes and page range change. New rows may cover pages
// whose memory is newer than the image, which is what the second half looks for.
void growRowsInPlace(Impl& impl, RenderTarget& target, uint32_t width, uint32_t height, uint32_t rows) {
  target.frameWidth = width;
  target.frameHeight = height;
  target.rows = std::min(height, std::max({kMinimumTargetRows, target.rows, rows}));
  target.pageCount = pagesForRows(target.fbw, target.rows, target.psm);
  // Zero means no full overwrite is on record. With 224 overwritten rows and a target grown to
  // 448, the pages behind rows 224 to 447 are tested below.
  if (target.fullInitRows == 0 || target.fullInitRows >= target.rows) return;
  // Rows past a full overwrite were never reloaded from memory.
  const uint32_t overwritten = target.page + pagesForRows(target.fbw, target.fullInitRows, target.psm);
  // Cleared once its page limit has been computed, so the same overwrite is not examined again on
  // the next growth.
  target.fullInitRows = 0;
  if (anyPageCpuWritten(impl.tracking, overwritten, target.endPage()) ||
      testPageRange(impl.tracking.dirtyTargetPages, overwritten, target.endPage())) {
    target.cpuInvalidated = 1;
    target.validRows = 0;
  }
}

// A target drawn or loaded before a newer overlapping target was drawn holds old pixels there.
void invalidateUnderNewerTargets(Impl& impl, RenderTarget& target) {
  // An equal stamp means nothing has been marked since the last check, which spares repeated draws
  // to the same target a walk over all targets.
  if (target.markStamp == impl.tracking.markCounter) return;
  // A load counts like a draw: only targets drawn after the later of the two can hold newer
  // pixels.
  const uint64_t newest = std::max(target.contentSequence, target.loadedSequence);
  for (const auto& [key, other] : impl.renderTargets) {
    if (&other == &target || !other.valid() || other.contentSequence <= newest || !other.overlaps(target)) continue;
    target.cpuInvalidated = 1;
    target.validRows = 0;
    break;
  }
  target.markStamp = impl.tracking.markCounter;
}

// Tells whether a new target would start on pages where a drawn target may hold newer pixels than
// GS memory.
bool overlapsValidTarget(const Impl& impl, uint32_t first, uint32_t end) {
  return std::any_of(impl.renderTargets.begin(), impl.renderTargets.end(),
                     [&](const auto& entry) { return entry.second.valid() && entry.second.overlaps(first, end); });
}

}  // namespace

// Folds the setting to 1, 2 or 4, the counts images are created with; a 3 becomes 2.
uint32_t GSVulkanBackend::Impl::targetSampleCount() const {
  if (settings.msaaSamples < 2) return 1;
  return settings.msaaSamples < 4 ? 2 : 4;
}

// Only looks up and never creates. PSM must match exactly, while FBW 0 and 1 share a key.
RenderTarget* GSVulkanBackend::Impl::findRenderTarget(uint32_t page, uint32_t fbw, uint32_t psm) {
  const auto found = renderTargets.find(renderTargetKeyOf(page, fbw, psm));
  return found != renderTargets.end() ? &found->second : nullptr;
}

// Finds or creates the target for a frame buffer and makes sure it covers the requested size. Null
// means the images could not be created; an existing target then keeps its old images and content,
// because new ones are made before anything is replaced.
RenderTarget* GSVulkanBackend::Impl::getRenderTarget(uint32_t page, uint32_t fbw, uint32_t psm, uint32_t width,
                                                     uint32_t height, uint32_t rows) {
  page &= 0x1FF;
  fbw = std::max(fbw, 1u);
  // The image is at least as wide as the buffer's stride: FBW 10 with a width of 512 gives 640.
  const uint32_t w = std::clamp(std::max(width, fbw * 64), 64u, kMaximumFrameWidth);
  const uint32_t h = std::clamp(height, kMinimumFrameHeight, kMaximumFrameHeight);
  // Zero rows asks for the full height, and small requests are raised: 20 becomes 32.
  const uint32_t r = std::clamp(rows == 0 ? h : rows, kMinimumTargetRows, h);
  const uint32_t samples = targetSampleCount();
  if (RenderTarget* target = findRenderTarget(page, fbw, psm)) {
    targetByPage[page] = target;
    if (!imagesFit(*this, *target, w, h, samples)) {
      VulkanImage color;
      VulkanImage msaa;
      // Taking the larger sizes means a rebuild for a new scale or MSAA level does not shrink what
      // is already allocated.
      if (!createTargetImages(*this, std::max(target->allocatedWidth, w), std::max(target->allocatedHeight, h),
                              samples, color, msaa)) {
        return nullptr;
      }
      recreateTargetImages(*this, *target, color, msaa, w, h, r, samples);
    } else {
      growRowsInPlace(*this, *target, w, h, r);
    }
    setPageRange(tracking.targetPages, target->page, target->pageCount);
    invalidateUnderNewerTargets(*this, *target);
    return target;
  }

  if (renderTargets.size() >= kMaxRenderTargets) evictOneTarget(*this);
  RenderTarget fresh;
  fresh.page = page;
  fresh.fbw = fbw;
  fresh.psm = static_cast<uint8_t>(psm);
  fresh.allocatedWidth = fresh.frameWidth = w;
  fresh.allocatedHeight = fresh.frameHeight = h;
  fresh.rows = r;
  fresh.pageCount = pagesForRows(fbw, r, psm);
  // The overlap test below covers everything marked so far, so the next lookup need not repeat it.
  fresh.markStamp = tracking.markCounter;
  // A new image holds no picture, so it must be loaded first if the CPU wrote any of its pages or
  // another target was drawn there.
  fresh.cpuInvalidated = anyPageCpuWritten(tracking, page, fresh.endPage()) ||
                         overlapsValidTarget(*this, page, fresh.endPage());
  if (!createTargetImages(*this, w, h, samples, fresh.colorImage, fresh.msaaImage)) return nullptr;
  RenderTarget& target = renderTargets.emplace(renderTargetKeyOf(page, fbw, psm), std::move(fresh)).first->second;
  // This pointer, like the one in the draw setup, relies on the map keeping its entries in place
  // when others are added.
  targetByPage[page] = &target;
  setPageRange(tracking.targetPages, target.page, target.pageCount);
  return &target;
}

// There is one depth target per page, whatever its size. When the existing one does not fit it is
// replaced, and its depth values are not carried over.
DepthTarget* GSVulkanBackend::Impl::getDepthTarget(uint32_t page, uint32_t width, uint32_t height) {
  page &= 0x1FF;
  const uint32_t samples = targetSampleCount();
  // The depth guides sample single-sample buffers too.
  const bool sampledForGuides = guidesEnabled != 0 && device.depthSampleable != 0;
  const bool mustSample = samples > 1 || sampledForGuides;
  const uint32_t pixelsWide = width * settings.scaleX;
  const uint32_t pixelsHigh = height * settings.scaleY;
  if (const auto found = depthTargets.find(page); found != depthTargets.end()) {
    DepthTarget& existing = found->second;
    // Larger images are reused for smaller requests, but the sample count must be equal. A
    // sampleable buffer also serves when sampling is not needed, so turning the guides off does
    // not force a new one.
    if (existing.width >= width && existing.height >= height && existing.depthImage.width >= pixelsWide &&
        existing.depthImage.height >= pixelsHigh && existing.depthImage.samples == samples &&
        (existing.sampleable != 0 || !mustSample)) {
      return &existing;
    }
    retireFramebuffersUsing(*this, existing.depthImage.view);
    if (existing.depthCopyFramebuffer != VK_NULL_HANDLE) {
      currentSlot().framebuffersToDestroy.push_back(existing.depthCopyFramebuffer);
    }
    retireImage(*this, existing.depthImage);
    depthTargets.erase(found);
    // The slot is cleared along with the entry, so a failed createImage below leaves null and not
    // a dangling pointer.
    depthTargetByPage[page] = nullptr;
  }
  const VkImageUsageFlags guideUsage = sampledForGuides ? VK_IMAGE_USAGE_SAMPLED_BIT : 0;
  // A multisampled depth image gets no transfer usage, so its contents must be read by a shader; a
  // single-sample one can be copied directly.
  const VkImageUsageFlags usage =
      samples > 1 ? VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                  : VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                        VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | guideUsage;
  DepthTarget fresh;
  fresh.page = page;
  fresh.width = width;
  fresh.height = height;
  fresh.sampleable = mustSample ? 1 : 0;
  if (!createImage(pixelsWide, pixelsHigh, VK_FORMAT_D32_SFLOAT, usage, VK_IMAGE_ASPECT_DEPTH_BIT, fresh.depthImage,
                   samples, 1)) {
    return nullptr;
  }
  DepthTarget& target = depthTargets.emplace(page, fresh).first->second;
  depthTargetByPage[page] = &target;
  return &target;
}

// Returns the target a texture can be sampled from directly. Otherwise it returns null, after
// downloading the targets whose GPU data the texture touches, so that the texture can be read from
// GS memory.
RenderTarget* GSVulkanBackend::Impl::findTextureTarget(const GSTex0& tex0, uint32_t textureWidth,
                                                       uint32_t textureHeight, const GSRect& texels) {
  // An empty texel rectangle stands for the whole texture size, and at least one texel is assumed.
  const uint32_t w = texels.w < 1 ? std::max(textureWidth, 1u) : texels.w;
  const uint32_t h = texels.h < 1 ? std::max(textureHeight, 1u) : texels.h;
  const uint32_t rowsNeeded = texels.y + h;
  const GSPageSpan span = computePageSpan(tex0.tbp0, tex0.tbw, w, h, tex0.psm, texels.x, texels.y);
  // A cheap way out: if no target covers any page of the texture, memory is already the right
  // source.
  if (span.valid == 0 || !testPageRange(tracking.targetPages, span.firstPage, span.endPage)) return nullptr;
  const GSRect rect{tex0.tbp0, tex0.tbw, tex0.psm, texels.x, texels.y, w, h};

  RenderTarget* candidate = nullptr;
  // TBP0 counts blocks, 32 to a page, and targets start on whole pages. 0x1400 is page 160 and can
  // match; 0x1410 lies inside a page and cannot.
  if ((tex0.tbp0 & 0x1F) == 0) {
    const uint32_t page = tex0.tbp0 >> 5;
    candidate = findRenderTarget(page, tex0.tbw, tex0.psm);
    if (candidate == nullptr && isFullColor(tex0.psm)) {
      // CT24 and CT32 lay their pixels out alike and differ only in the use of the top byte, so
      // either can stand for the other.
      candidate = findRenderTarget(page, tex0.tbw, tex0.psm == gs_psm::CT32 ? gs_psm::CT24 : gs_psm::CT32);
    }
    if (candidate == nullptr) candidate = targetByPage[page & 0x1FF];
  }
  if (candidate != nullptr) {
    bool usable = isFullColor(tex0.psm) && isFullColor(candidate->psm) && tex0.tbw == candidate->fbw &&
                  candidate->valid();
    if (usable && candidate->rows < rowsNeeded) {
      // Rows the target never drew stand for memory only while nothing newer was written there;
      // the walk always succeeds for the two formats a candidate can have.
      bool newer = false;
      // A target of 448 rows can serve a texture needing 512 if it is allocated that high and the
      // CPU wrote nothing newer in the 64 rows from 448 on.
      usable = candidate->rows >= kFullFrameRows && candidate->allocatedHeight >= rowsNeeded &&
               targetHasNewerCpuBlocks(*candidate,
                                       {candidate->page * 32, candidate->fbw, candidate->psm, 0, candidate->rows,
                                        candidate->frameWidth, rowsNeeded - candidate->rows},
                                       newer) &&
               !newer;
    }
    // With 256 good rows a texture of 224 rows is still served and one of 300 is not.
    if (usable && candidate->cpuInvalidated != 0) usable = candidate->validRows == 0 || candidate->validRows >= rowsNeeded;
    if (usable) {
      const uint32_t ownEnd = candidate->page + pagesForRows(candidate->fbw, rowsNeeded, candidate->psm);
      // When the texture reaches past the target's rows, other targets on those extra pages can
      // conflict too, so the wider range is tested as well.
      const bool shortRows = candidate->rows < rowsNeeded;
      const bool refused = std::any_of(renderTargets.begin(), renderTargets.end(), [&](const auto& entry) {
        const RenderTarget& other = entry.second;
        if (&other == candidate || !other.valid()) return false;
        const bool overlaps = other.overlaps(span.firstPage, span.endPage) ||
                              (shortRows && other.overlaps(candidate->page, ownEnd));
        // Another target rules the candidate out if it was drawn later, or if it is older but
        // holds pixels of this rectangle that memory lacks.
        return overlaps && (other.contentSequence > candidate->contentSequence ||
                            (other.dirty() && rectHitsTargetGpuData(other, rect)));
      });
      if (!refused) return candidate;
    }
  }

  std::vector<RenderTarget*> holders;
  for (auto& [key, target] : renderTargets) {
    if (target.valid() && target.dirty() && target.overlaps(span.firstPage, span.endPage) &&
        rectHitsTargetGpuData(target, rect)) {
      holders.push_back(&target);
    }
  }
  // Pending draws may still change these targets, so they have to be submitted before the
  // download.
  if (!holders.empty()) flushBatch();
  // Where holders overlap, going from oldest to newest leaves the latest pixels in memory.
  downloadOldestFirst(holders, !isFullColor(tex0.psm));
  return nullptr;
}

// Destroys handles at once, not through the slot's lists, so the GPU must have finished all work
// that uses them. All cached framebuffers go as well, since they may refer to the depth views.
void GSVulkanBackend::Impl::dropDepthTargets() {
  for (const TargetFramebuffer& entry : framebuffers) {
    device.vk.vkDestroyFramebuffer(device.device, entry.framebuffer, nullptr);
  }
  framebuffers.clear();
  for (auto& [page, target] : depthTargets) {
    if (target.depthCopyFramebuffer != VK_NULL_HANDLE) {
      device.vk.vkDestroyFramebuffer(device.device, target.depthCopyFramebuffer, nullptr);
    }
    destroyImage(target.depthImage);
  }
  depthTargets.clear();
  std::fill(std::begin(depthTargetByPage), std::end(depthTargetByPage), nullptr);
}

// Releases all targets and the state derived from them. Dirty targets are not downloaded, so
// pixels held only on the GPU are lost unless they were synced before, and the GPU must be done
// with the images.
void GSVulkanBackend::Impl::dropRenderTargets() {
  // Goes first so that the framebuffers are gone before the colour and MSAA views they were built
  // on.
  dropDepthTargets();
  for (auto& [key, target] : renderTargets) {
    destroyImage(target.colorImage);
    destroyImage(target.msaaImage);
    destroyImage(target.snapshotImage);
    destroyImage(target.guideImage);
    if (target.guideFramebuffer != VK_NULL_HANDLE) {
      device.vk.vkDestroyFramebuffer(device.device, target.guideFramebuffer, nullptr);
    }
  }
  renderTargets.clear();
  std::fill(std::begin(targetByPage), std::end(targetByPage), nullptr);
  guideMasks.clear();
  resetInteropFlags();
  tracking.targetPages.clearAll();
  // Ownership left behind would claim that pages have newer data in targets that no longer exist.
  tracking.clearGpuOwnership();
  destroyImage(scratchImage);
  destroyDisplayImages();
  displayCacheValid = 0;
}
