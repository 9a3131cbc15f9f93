// The hand-off of the displayed picture to OpenGL without a copy through the
// CPU: once per presented frame the shown picture is copied, or merged, on
// the GPU into the slot OpenGL is not reading, with its guide, and the frame
// record says what to import and sample. An unchanged display is handed back
// from the last publication without any GPU work.

#include <algorithm>
#include <mutex>

#include "gs/vulkan/interop_exporter.h"
#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// The top bit of the invalidated word in a display key, used to carry a flag beside the sequence
// number.
constexpr uint64_t kCpuInvalidatedMark = uint64_t{1} << 63;

// A null target leaves both words as they are, which is zero in a fresh key. A sequence of 5 is
// stored as 5, or as 0x8000000000000005 while cpuInvalidated is set, so a change of the flag alone
// changes the key.
void keyTarget(const RenderTarget* target, uint64_t& content, uint64_t& invalidated) {
  if (target == nullptr) return;
  content = target->contentSequence;
  invalidated = target->invalidatedSequence ^ (target->cpuInvalidated != 0 ? kCpuInvalidatedMark : 0);
}

}  // namespace

// Needs a ready backend and a capable device. setGlInteropEnabled plays no part here: it switches
// the guides only.
bool GSVulkanBackend::isGlInteropActive() const {
  const Impl* impl = impl_.get();
  return impl != nullptr && impl->isReady() && impl->device.interopCapable != 0;
}

// The record is emptied first, so a false return never leaves an earlier frame in it. After a
// failure recreatePending can still be 1, which means the slots had to be made again but were
// busy.
bool GSVulkanBackend::exportDisplayFrame(const GSDisplayState& display, GSInteropFrame& frame) {
  frame = GSInteropFrame{};
  if (impl() == nullptr) return false;
  std::lock_guard lock(impl()->mutex);
  return impl()->exportDisplayFrameLocked(display, frame);
}

// Call this once OpenGL has been told to signal the slot's glDone semaphore: the next publication
// into that slot will wait for it, and without a signal that wait would not end. The call also
// records that OpenGL holds imports again.
void GSVulkanBackend::markInteropSlotConsumed(uint32_t slot) {
  if (impl() == nullptr) return;
  std::lock_guard lock(impl()->mutex);
  InteropState& interop = impl()->interop;
  // A slot number of 2 or more stands for the slot published last.
  const uint32_t index = slot >= 2 ? interop.currentSlot : slot;
  if (index >= 2 || interop.slots[index].glDone.semaphore == VK_NULL_HANDLE) return;
  interop.slots[index].glSignalPending = 1;
  interop.importsReleased = 0;
}

// Once OpenGL has let go of its imports no signal can be counted on, so the pending marks are
// dropped and the next publication does not wait. The flag also lets applyGlInteropEnabled destroy
// the slots.
void GSVulkanBackend::markInteropImportsReleased() {
  if (impl() == nullptr) return;
  std::lock_guard lock(impl()->mutex);
  InteropState& interop = impl()->interop;
  interop.importsReleased = 1;
  for (InteropSlot& slot : interop.slots) slot.glSignalPending = 0;
}

// The caller vouches that OpenGL no longer uses the shared images; the flag is set before the
// slots are torn down.
void GSVulkanBackend::destroyInteropImages() {
  if (impl() == nullptr) return;
  std::lock_guard lock(impl()->mutex);
  impl()->interop.importsReleased = 1;
  impl()->destroyInteropSlots();
}

void GSVulkanBackend::setGlInteropEnabled(bool enabled) {
  if (impl() == nullptr) return;
  std::lock_guard lock(impl()->mutex);
  impl()->applyGlInteropEnabled(enabled);
}

// The cache is tried before the batch is flushed, which is what keeps an unchanged display free of
// GPU work. The key is compared last, after the cheap tests and the check that the slots are still
// complete.
bool GSVulkanBackend::Impl::exportDisplayFrameLocked(const GSDisplayState& display, GSInteropFrame& out) {
  if (!isReady() || device.interopCapable == 0) return false;
  const DisplayPlan plan = planDisplay(display);
  if (interop.cacheValid != 0 && interop.cachedFrame.valid != 0 && interopSlotsComplete(guidesEnabled != 0) &&
      interop.cacheKey == buildDisplayKey(display, plan)) {
    return reexportCachedFrame(display, out);
  }
  // Batched draws have to be in the targets before one of them is copied.
  flushBatch();
  bool published = false;
  if (plan.layout == DisplayLayout::Single) {
    published = exportCircuitFromTarget(plan.circuits[plan.single], plan.allowPreferred ? &display.preferred : nullptr,
                                        display, out);
  } else if (plan.layout == DisplayLayout::Merge) {
    published = exportMergedCircuits(plan, display, out);
  }
  // A display with nothing to show ends here as well, since neither branch above set published.
  // The cache keeps its earlier key and frame.
  if (!published) return false;
  // The flush may have moved the targets' sequences on.
  interop.cacheKey = buildDisplayKey(display, plan);
  interop.cachedFrame = out;
  interop.cacheValid = 1;
  return true;
}

// The last publication again, with fresh descriptors and nothing for OpenGL to signal.
bool GSVulkanBackend::Impl::reexportCachedFrame(const GSDisplayState& display, GSInteropFrame& out) {
  // Fields that belong to the moment of the call are refreshed below; size, source and guide
  // fields stay as published.
  out = interop.cachedFrame;
  out.slot = interop.currentSlot;
  out.prevSlot = interop.previousSlot;
  out.prevValid = interop.previousValid;
  out.releasePrev = 0;
  // Nothing is submitted on this path, so there is no new use of the slot for the next publication
  // to wait on.
  out.needsGlSignal = 0;
  out.recreatePending = 0;
  // vblankCount is not part of the key, so it can move on while the picture stays the same.
  out.passthrough = display.vblankCount;
  out.currentGeneration = interop.generation;
  return handOutDescriptors(out, out.guideValid != 0);
}

// Starts from the register and settings key. When the shown targets are found, their content
// sequences replace the memory words, so a write to GS memory that leaves those targets alone does
// not end the cached picture. The lookup must stay in step with exportCircuitFromTarget and
// exportMergedCircuits, or the key would name another target than the one copied.
DisplayKey GSVulkanBackend::Impl::buildDisplayKey(const GSDisplayState& display, const DisplayPlan& plan) {
  DisplayKey key = readDisplayKey(display);
  RenderTarget* first = nullptr;
  RenderTarget* second = nullptr;
  if (plan.layout == DisplayLayout::Single) {
    const DisplaySource source =
        displaySourceOf(plan.circuits[plan.single], plan.allowPreferred ? &display.preferred : nullptr);
    first = findDisplayTarget(source.page, source.fbw, source.psm);
  } else if (plan.layout == DisplayLayout::Merge) {
    findMergedTargets(plan, first, second);
  }
  // Without found targets the picture is named by memory, as the CPU composes it.
  if (pendingTriangle.held != 0 || first == nullptr || (plan.layout == DisplayLayout::Merge && !plan.slbg &&
                                                         second == nullptr)) {
    return key;
  }
  // The drawing frames are cleared too: a game that turns to another buffer does not change what
  // these targets show.
  key.memorySequence = 0;
  key.memoryGeneration = 0;
  key.frames[0] = GSFrame{};
  key.frames[1] = GSFrame{};
  keyTarget(first, key.firstContent, key.firstInvalidated);
  // second is null for a single circuit or with SLBG set, and its words then stay zero.
  keyTarget(second, key.secondContent, key.secondInvalidated);
  return key;
}

// Returns false when no target can serve the rows, and the caller publishes nothing. The slots are
// sized before any command is recorded, so a busy slot costs no GPU work.
bool GSVulkanBackend::Impl::exportCircuitFromTarget(const GSDisplayCircuit& circuit,
                                                    const GSPreferredSource* preferred, const GSDisplayState& display,
                                                    GSInteropFrame& out) {
  const DisplaySource source = displaySourceOf(circuit, preferred);
  RenderTarget* target = findDisplayTarget(source.page, source.fbw, source.psm);
  // targetServes turns null away first, so the target can be read after it. The row tested is
  // source.dby, which is 0 for a preferred source, not the circuit's own.
  if (!targetServes(target, source.dby, circuit.height) || target->initialized == 0) return false;
  const SourceRect rect = circuitSourceRect(source.dbx, source.dby, circuit.width, circuit.height,
                                            target->colorImage.width, target->colorImage.height, settings.scaleX,
                                            settings.scaleY);
  bool busy = false;
  if (!ensureInteropSlots(rect.w, rect.h, guideSizeFor(guidesEnabled != 0, circuit.width, circuit.height), busy)) {
    out.recreatePending = busy ? 1 : 0;
    return false;
  }
  if (!beginFrameCommands()) return false;
  // The copy reads colorImage, so the target's samples have to be resolved into it first.
  resolveTargetColor(*target);
  // Guides are at GS resolution: their offsets are not scaled.
  const PublishedPicture picture{.source = &target->colorImage,
                                 .x = rect.x0,
                                 .y = rect.y0,
                                 .width = rect.w,
                                 .height = rect.h,
                                 .displayWidth = circuit.width,
                                 .displayHeight = circuit.height,
                                 .displayFbp = circuit.fbp,
                                 .sourceFbp = source.sourceFbp,
                                 .preferred = source.preferred,
                                 .guideTarget = target,
                                 .guideX = source.dbx,
                                 .guideY = source.dby,
                                 .guideWidth = circuit.width,
                                 .guideHeight = circuit.height};
  return publishInteropFrame(picture, display, out);
}

bool GSVulkanBackend::Impl::exportMergedCircuits(const DisplayPlan& plan, const GSDisplayState& display,
                                                 GSInteropFrame& out) {
  const GSDisplayCircuit& circuit1 = plan.circuits[0];
  const GSDisplayCircuit& circuit2 = plan.circuits[1];
  RenderTarget* first = nullptr;
  RenderTarget* second = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  // findMergedTargets succeeds only with a first target, and with a second unless SLBG is set, so
  // first can be dereferenced in the size test.
  if (!findMergedTargets(plan, first, second) || !composedDisplaySize(*first, second, plan, width, height)) {
    return false;
  }
  bool busy = false;
  if (!ensureInteropSlots(width, height, guideSizeFor(guidesEnabled != 0, circuit1.width, circuit1.height), busy)) {
    out.recreatePending = busy ? 1 : 0;
    return false;
  }
  if (!composeDisplayOnGpu(*first, second, plan, width, height)) return false;
  // Over the background colour only circuit 1's size counts.
  const GSDisplayCircuit& other = plan.slbg ? circuit1 : circuit2;
  // x and y are left at their defaults because the composed picture starts at the origin of
  // displayColor. The guide comes from circuit 1 alone, even where circuit 2 makes the picture
  // larger.
  const PublishedPicture picture{.source = &displayColor,
                                 .width = width,
                                 .height = height,
                                 .displayWidth = std::max(circuit1.width, other.width),
                                 .displayHeight = std::max(circuit1.height, other.height),
                                 .displayFbp = circuit1.fbp,
                                 .sourceFbp = circuit1.fbp,
                                 .guideTarget = first,
                                 .guideX = circuit1.dbx,
                                 .guideY = circuit1.dby,
                                 .guideWidth = circuit1.width,
                                 .guideHeight = circuit1.height};
  return publishInteropFrame(picture, display, out);
}

// Records the copies into the slot OpenGL is not reading, submits them, and only then moves the
// slot state on and fills the record. A failed submit leaves currentSlot, previousSlot and the
// pending signal as they were.
bool GSVulkanBackend::Impl::publishInteropFrame(const PublishedPicture& picture, const GSDisplayState& display,
                                                GSInteropFrame& out) {
  // Multiplied in 64 bits, so the size test cannot wrap.
  if (picture.width == 0 || picture.height == 0 ||
      uint64_t{picture.width} * picture.height * 4 > kReadbackBufferBytes) {
    return false;
  }
  // The caller has sized the slots for this picture before recording its work.
  const GuideSize guide = guideSizeFor(guidesEnabled != 0, picture.guideWidth, picture.guideHeight);
  if (!beginFrameCommands()) return false;
  if (guide.width != 0 && picture.guideTarget != nullptr) {
    renderGuideForExport(*picture.guideTarget);
    // Opened again so the copies below have a command buffer whatever the guide rendering did with
    // the last one.
    if (!beginFrameCommands()) return false;
  }
  // With two slots this is always the other one: 1 when currentSlot is 0, 0 when it is 1.
  const uint32_t written = 1 - interop.currentSlot;
  InteropSlot& slot = interop.slots[written];
  copyPictureIntoSlot(picture, slot);
  const bool guides = guide.width != 0 && slot.guide.image.image != VK_NULL_HANDLE;
  if (guides) copyGuideIntoSlot(picture, guide, slot);
  SubmitSemaphores semaphores;
  semaphores.signal = slot.vulkanDone.semaphore;
  // Waits for OpenGL only if it was reported to have signalled this slot. A binary semaphore
  // nobody signals would hold the submission forever.
  semaphores.wait = slot.glSignalPending != 0 ? slot.glDone.semaphore : VK_NULL_HANDLE;
  semaphores.call = "vkQueueSubmit (shared GL)";
  // Work that never reached the queue signals nothing: OpenGL must not wait for it.
  if (!submitFrame(false, &semaphores)) return false;
  // The submitted wait uses up the signal, so a second wait on it must not be asked for.
  slot.glSignalPending = 0;
  // On the first publication the current slot holds no picture, so no previous one is announced.
  // If slot 1 is written first and slot 0 next, the second publication names slot 1 as previous.
  // This has to run before currentSlot changes.
  if (interop.slots[interop.currentSlot].published != 0) {
    interop.previousSlot = interop.currentSlot;
    interop.previousValid = 1;
  }
  interop.currentSlot = written;
  slot.published = 1;

  out = GSInteropFrame{};
  out.slot = written;
  out.prevSlot = interop.previousSlot;
  out.prevValid = interop.previousValid;
  out.width = picture.width;
  out.height = picture.height;
  out.displayFbp = picture.displayFbp;
  out.displayWidth = picture.displayWidth;
  out.displayHeight = picture.displayHeight;
  out.releasePrev = 1;
  // Unlike a frame from the cache, this one asks OpenGL to signal when done, which
  // markInteropSlotConsumed then records.
  out.needsGlSignal = 1;
  out.generation = interop.generation;
  out.passthrough = display.vblankCount;
  out.currentGeneration = interop.generation;
  out.sourceFbp = picture.sourceFbp;
  out.preferredSource = picture.preferred ? 1 : 0;
  out.valid = 1;
  if (guides) {
    out.guideWidth = guide.width;
    out.guideHeight = guide.height;
    out.guideValid = 1;
  }
  return handOutDescriptors(out, guides);
}

// Copies texel for texel into the slot's top left corner, so the slot image must be at least as
// large as the picture. The source may be a target or displayColor, and is left in the transfer
// source layout.
void GSVulkanBackend::Impl::copyPictureIntoSlot(const PublishedPicture& picture, InteropSlot& slot) {
  VulkanImage& source = *picture.source;
  VulkanImage& image = slot.picture.image;
  transitionImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  transitionImage(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  VkImageCopy copy{};
  copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.srcOffset = {static_cast<int32_t>(picture.x), static_cast<int32_t>(picture.y), 0};
  copy.dstSubresource = copy.srcSubresource;
  copy.extent = {picture.width, picture.height, 1};
  device.vk.vkCmdCopyImage(currentSlot().commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  // The slot is left in the layout it is sampled in; the transition is recorded before the submit
  // that signals vulkanDone.
  transitionImage(image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
}

// The displayed part of the target's guide, copied when it has the guide's
// size and scaled down otherwise; a cleared guide when the target has none.
void GSVulkanBackend::Impl::copyGuideIntoSlot(const PublishedPicture& picture, GuideSize guide, InteropSlot& slot) {
  VulkanImage& image = slot.guide.image;
  const VkCommandBuffer commands = currentSlot().commandBuffer;
  transitionImage(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  RenderTarget* target = picture.guideTarget;
  // Both tests are needed: a guide image can exist while its contents are marked as not valid.
  if (target != nullptr && target->guideValid != 0 && target->guideImage.image != VK_NULL_HANDLE) {
    VulkanImage& source = target->guideImage;
    // A scale of 1 is passed because guides are not upscaled. The rectangle is clamped to the
    // guide image, so it can be smaller than the displayed area.
    const SourceRect rect = circuitSourceRect(picture.guideX, picture.guideY, picture.guideWidth,
                                              picture.guideHeight, source.width, source.height, 1, 1);
    transitionImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    if (rect.w == guide.width && rect.h == guide.height) {
      VkImageCopy copy{};
      copy.srcSubresource = layers;
      copy.srcOffset = {static_cast<int32_t>(rect.x0), static_cast<int32_t>(rect.y0), 0};
      copy.dstSubresource = layers;
      copy.extent = {guide.width, guide.height, 1};
      device.vk.vkCmdCopyImage(commands, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image.image,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    } else {
      // Nearest filtering picks stored values and never averages neighbours: a 640 by 448
      // rectangle going into a 320 by 224 guide keeps one texel in four.
      VkImageBlit blit{};
      blit.srcSubresource = layers;
      blit.srcOffsets[0] = {static_cast<int32_t>(rect.x0), static_cast<int32_t>(rect.y0), 0};
      blit.srcOffsets[1] = {static_cast<int32_t>(rect.x0 + rect.w), static_cast<int32_t>(rect.y0 + rect.h), 1};
      blit.dstSubresource = layers;
      blit.dstOffsets[1] = {static_cast<int32_t>(guide.width), static_cast<int32_t>(guide.height), 1};
      device.vk.vkCmdBlitImage(commands, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image.image,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
    }
  } else {
    // The slot may hold the guide of an earlier frame, which must not be shown with this picture.
    const VkClearColorValue nothing{{0.0f, 0.0f, 0.0f, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    device.vk.vkCmdClearColorImage(commands, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &nothing, 1, &range);
  }
  transitionImage(image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
}

// Switches the guides and all that depends on them; the slots for the picture itself remain in use
// either way. Setting the present state again does nothing. The caches are dropped even when the
// backend is not ready, so no result from before the switch is handed out later.
void GSVulkanBackend::Impl::applyGlInteropEnabled(bool enabled) {
  if ((guidesEnabled != 0) == enabled) return;
  guidesEnabled = enabled ? 1 : 0;
  interop.cacheValid = 0;
  displayCacheValid = 0;
  drawSetup.valid = 0;
  if (!isReady()) return;
  // The held triangle is released before the flush, so it goes out with the batch while the old
  // resources still exist.
  releasePendingTriangle();
  flushBatch();
  if (enabled) {
    // Depth buffers are made again with the sampled use the depth guides read them by.
    const bool unsampled = std::any_of(depthTargets.begin(), depthTargets.end(),
                                       [](const auto& entry) { return entry.second.sampleable == 0; });
    if (device.depthSampleable != 0 && unsampled) {
      // Recorded work can still refer to the depth buffers, so it is submitted before they are
      // dropped.
      submitFrame(true);
      dropDepthTargets();
    }
    for (auto& [key, target] : renderTargets) target.resetGuide();
    return;
  }
  // The guide images and framebuffers are destroyed directly below, not through a slot's lists, so
  // recorded work has to go out first.
  submitFrame(true);
  for (auto& [key, target] : renderTargets) {
    destroyImage(target.guideImage);
    if (target.guideFramebuffer != VK_NULL_HANDLE) {
      device.vk.vkDestroyFramebuffer(device.device, target.guideFramebuffer, nullptr);
    }
    target.guideFramebuffer = VK_NULL_HANDLE;
    target.resetGuide();
  }
  // The guides are gone, so no depth buffer may still name one as its owner.
  for (auto& [page, depth] : depthTargets) depth.guideOwnerKey = kNoGuideOwner;
  destroyGuidePipelines();
  const bool guideSlots = std::any_of(std::begin(interop.slots), std::end(interop.slots), [](const InteropSlot& slot) {
    return slot.guide.image.image != VK_NULL_HANDLE || slot.guide.descriptor != kNoDescriptor;
  });
  // While OpenGL still holds imports the slots are left standing, guides included.
  if (guideSlots && interop.importsReleased != 0) destroyInteropSlots();
}
