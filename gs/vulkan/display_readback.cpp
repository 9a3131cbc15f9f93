// The displayed picture as readDisplay returns it: straight from the render
// targets at the upscaled resolution where they hold it, merged on the GPU
// when both circuits show, and otherwise composed on the CPU from memory
// after the GPU data the circuits show was written back. An unchanged
// display is answered from the last result.

#include <algorithm>
#include <cstring>
#include <vector>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// The two formats findDisplayTarget lets stand for each other; they hold the same 24 colour bits
// and differ in the alpha byte.
bool isFullColor(uint32_t psm) { return psm == gs_psm::CT32 || psm == gs_psm::CT24; }

// pixels must hold at least width * height words, since four bytes are copied for each: 640 by 448
// makes 1,146,880 bytes.
GSDisplayImage imageOf(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
  GSDisplayImage image;
  image.pixels.resize(size_t{width} * height * 4);
  std::memcpy(image.pixels.data(), pixels.data(), image.pixels.size());
  image.width = width;
  image.height = height;
  return image;
}

}  // namespace

// Goes from the exact match to the loosest: the same page, width and format, then the other full
// colour format, then whatever target is noted for the page. The page wraps at 512, and a width of
// 0 is looked up as 1.
RenderTarget* GSVulkanBackend::Impl::findDisplayTarget(uint32_t fbp, uint32_t fbw, uint32_t psm) {
  const uint32_t page = fbp & 0x1FF;
  if (RenderTarget* target = findRenderTarget(page, std::max(fbw, 1u), psm)) return target;
  if (isFullColor(psm)) {
    const uint32_t other = psm == gs_psm::CT32 ? gs_psm::CT24 : gs_psm::CT32;
    if (RenderTarget* target = findRenderTarget(page, std::max(fbw, 1u), other)) return target;
  }
  RenderTarget* byPage = targetByPage[page];
  // The format is no longer compared here, but the width must still match, unless the circuit
  // gives 0, which accepts any width.
  return byPage != nullptr && (fbw == 0 || byPage->fbw == fbw) ? byPage : nullptr;
}

bool GSVulkanBackend::Impl::targetServes(const RenderTarget* target, uint32_t dby, uint32_t height) const {
  if (target == nullptr || !target->valid()) return false;
  // After a CPU write the rows shown must lie within validRows: with 448 valid rows, dby 0 and
  // height 448 pass, while dby 1 needs 449 and fails. A validRows of 0 sets no limit.
  return target->cpuInvalidated == 0 || target->validRows == 0 || target->validRows >= dby + height;
}

// Both pointers are written even when the result is false, and buildDisplayKey relies on that.
// With SLBG set second is null and does not count against the result.
bool GSVulkanBackend::Impl::findMergedTargets(const DisplayPlan& plan, RenderTarget*& first, RenderTarget*& second) {
  const GSDisplayCircuit& circuit1 = plan.circuits[0];
  const GSDisplayCircuit& circuit2 = plan.circuits[1];
  first = findDisplayTarget(circuit1.fbp, circuit1.fbw, circuit1.psm);
  second = plan.slbg ? nullptr : findDisplayTarget(circuit2.fbp, circuit2.fbw, circuit2.psm);
  return targetServes(first, circuit1.dby, circuit1.height) &&
         (plan.slbg || targetServes(second, circuit2.dby, circuit2.height));
}

// The common start of both caches' keys, naming the picture by memory and registers. The target
// words stay zero here; buildDisplayKey fills them in for the export.
DisplayKey GSVulkanBackend::Impl::readDisplayKey(const GSDisplayState& display) const {
  DisplayKey key;
  key.memorySequence = tracking.memorySequence;
  key.memoryGeneration = tracking.memoryGeneration;
  key.scaleY = settings.scaleY;
  key.scaleX = settings.scaleX;
  key.msaaSamples = settings.msaaSamples;
  key.mipmapsEnabled = settings.mipmapsEnabled;
  key.anisotropy = settings.anisotropy;
  key.packGeneration = textures.packGeneration;
  key.guidesEnabled = guidesEnabled;
  key.pmode = display.pmode;
  key.dispfb1 = display.dispfb1;
  key.dispfb2 = display.dispfb2;
  key.display1 = display.display1;
  key.display2 = display.display2;
  key.bgcolor = display.bgcolor;
  key.preferred = display.preferred;
  key.frames[0] = display.frame[0];
  key.frames[1] = display.frame[1];
  return key;
}

// Tries the cache, then the targets, then the CPU composer. The flush comes before the key is
// read, so that batched draws are counted in it and a stale picture is not returned.
GSDisplayImage GSVulkanBackend::Impl::readDisplayLocked(const GSDisplayState& display) {
  flushBatch();
  const DisplayKey key = readDisplayKey(display);
  if (displayCacheValid != 0 && displayCacheKey == key) return displayCache;
  const DisplayPlan plan = planDisplay(display);
  GSDisplayImage image;
  if (plan.layout == DisplayLayout::Single &&
      readDisplayFromTarget(plan.circuits[plan.single], plan.allowPreferred ? &display.preferred : nullptr, image)) {
    return storeDisplayResult(key, std::move(image));
  }
  RenderTarget* first = nullptr;
  RenderTarget* second = nullptr;
  // The order matters: first may be dereferenced only after findMergedTargets has succeeded.
  if (plan.layout == DisplayLayout::Merge && findMergedTargets(plan, first, second) &&
      readComposedDisplay(*first, second, plan, image)) {
    return storeDisplayResult(key, std::move(image));
  }
  // The composer reads GS memory, so GPU results have to be written back before it runs.
  writeBackDisplayedTargets(plan, display);
  return storeDisplayResult(key, cpu.composeDisplay(display));
}

// width and height come back from readTargetRect and are those of the pixels returned, not the
// circuit's own size.
bool GSVulkanBackend::Impl::readDisplayFromTarget(const GSDisplayCircuit& circuit, const GSPreferredSource* preferred,
                                                  GSDisplayImage& image) {
  const DisplaySource source = displaySourceOf(circuit, preferred);
  RenderTarget* target = findDisplayTarget(source.page, source.fbw, source.psm);
  if (!targetServes(target, source.dby, circuit.height)) return false;
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!readTargetRect(*target, circuit.width, circuit.height, source.dbx, source.dby, true, pixels, width, height)) {
    return false;
  }
  image = imageOf(pixels, width, height);
  image.displayFbp = circuit.fbp;
  image.sourceFbp = source.sourceFbp;
  image.preferred = source.preferred ? 1 : 0;
  return true;
}

bool GSVulkanBackend::Impl::readComposedDisplay(RenderTarget& first, RenderTarget* second, const DisplayPlan& plan,
                                                GSDisplayImage& image) {
  uint32_t width = 0;
  uint32_t height = 0;
  if (!composeDisplayOnGpu(first, second, plan, width, height)) return false;
  transitionImage(displayColor, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  // The buffer row length stays 0, so rows are packed tightly at width pixels. composedDisplaySize
  // has already checked that they fit the readback buffer.
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {width, height, 1};
  device.vk.vkCmdCopyImageToBuffer(currentSlot().commandBuffer, displayColor.image,
                                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readbackBuffer.buffer, 1, &copy);
  // Noted before the submit, which can move currentFrame on. The mapped buffer may be read only
  // after this very slot has finished.
  const uint32_t submitted = currentFrame;
  submitFrame(false);
  waitFrameSlot(submitted, true);
  std::vector<uint32_t> pixels(size_t{width} * height);
  copyPixels(pixels.data(), static_cast<const uint32_t*>(readbackBuffer.mapped), pixels.size() * 4, true);
  image = imageOf(pixels, width, height);
  image.displayFbp = plan.circuits[0].fbp;
  image.sourceFbp = plan.circuits[0].fbp;
  image.preferred = 0;
  return true;
}

// What the CPU composer will read: the shown rectangles and the preferred source's buffer.
void GSVulkanBackend::Impl::writeBackDisplayedTargets(const DisplayPlan& plan, const GSDisplayState& display) {
  // With no GPU data newer than memory there is nothing to write back.
  if (tracking.anyGpuDirty == 0) return;
  std::vector<GSPageSpan> spans;
  for (const GSDisplayCircuit& circuit : plan.circuits) {
    if (!circuit.enabled) continue;
    // A circuit's FBP counts pages and the span takes blocks, 32 to a page: FBP 0x70 becomes block
    // 0xE00. The preferred frame below is already in blocks.
    spans.push_back(computePageSpan(circuit.fbp * 32, std::max(circuit.fbw, 1u), circuit.width, circuit.height,
                                    circuit.psm, circuit.dbx, circuit.dby));
  }
  if (display.preferred.valid != 0) {
    // The preferred source has no size of its own, so it takes that of the first enabled circuit.
    const GSDisplayCircuit& sized = plan.circuits[0].enabled ? plan.circuits[0] : plan.circuits[1];
    spans.push_back(computePageSpan(display.preferred.frame.fbp, display.preferred.frame.fbw, sized.width,
                                    sized.height, display.preferred.frame.psm, 0, 0));
  }
  std::vector<RenderTarget*> shown;
  for (auto& entry : renderTargets) {
    RenderTarget& target = entry.second;
    // The page range is tested first, then whether the rectangle touches data that the GPU holds;
    // targets outside the picture are not downloaded.
    const bool hit = std::any_of(spans.begin(), spans.end(), [&](const GSPageSpan& span) {
      return span.valid != 0 && target.overlaps(span.firstPage, span.endPage) &&
             rectHitsTargetGpuData(target, rectOf(span));
    });
    if (hit) shown.push_back(&target);
  }
  // Where shown targets share memory, the newest must be written last so that its pixels remain.
  downloadOldestFirst(shown, false);
}

// The memory words are read again because a write-back may have moved them on since the key was
// built; with the old ones the next call would miss the cache for an unchanged display.
GSDisplayImage GSVulkanBackend::Impl::storeDisplayResult(DisplayKey key, GSDisplayImage image) {
  key.memorySequence = tracking.memorySequence;
  key.memoryGeneration = tracking.memoryGeneration;
  displayCacheKey = key;
  displayCache = image;
  displayCacheValid = 1;
  return image;
}
