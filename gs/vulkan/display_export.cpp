// The hand-off of the displayed picture to OpenGL: the public calls the host
// makes around each presented frame and the state of the two shared slots.

#include <algorithm>
#include <mutex>

#include "gs/vulkan/vulkan_backend_impl.h"

bool InteropSlot::holdsAnything() const {
  return picture.image.image != VK_NULL_HANDLE || picture.descriptor != kNoDescriptor ||
         guide.image.image != VK_NULL_HANDLE || guide.descriptor != kNoDescriptor ||
         vulkanDone.semaphore != VK_NULL_HANDLE || vulkanDone.descriptor != kNoDescriptor ||
         glDone.semaphore != VK_NULL_HANDLE || glDone.descriptor != kNoDescriptor;
}

bool GSVulkanBackend::isGlInteropActive() const {
  const Impl* impl = impl_.get();
  return impl != nullptr && impl->isReady() && impl->device.interopCapable != 0;
}

// No shared slot is made yet, so every frame reaches OpenGL through the copy.
bool GSVulkanBackend::exportDisplayFrame(const GSDisplayState&, GSInteropFrame& frame) {
  frame = GSInteropFrame{};
  return false;
}

void GSVulkanBackend::markInteropSlotConsumed(uint32_t slot) {
  if (impl() == nullptr) return;
  std::lock_guard lock(impl()->mutex);
  InteropState& interop = impl()->interop;
  const uint32_t index = slot >= 2 ? interop.currentSlot : slot;
  if (index >= 2 || interop.slots[index].glDone.semaphore == VK_NULL_HANDLE) return;
  interop.slots[index].glSignalPending = 1;
  interop.importsReleased = 0;
}

void GSVulkanBackend::markInteropImportsReleased() {
  if (impl() == nullptr) return;
  std::lock_guard lock(impl()->mutex);
  InteropState& interop = impl()->interop;
  interop.importsReleased = 1;
  for (InteropSlot& slot : interop.slots) slot.glSignalPending = 0;
}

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

void GSVulkanBackend::Impl::destroyInteropSlots() {
  for (InteropSlot& slot : interop.slots) slot.glSignalPending = 0;
  interop.previousValid = 0;
  interop.cacheValid = 0;
  interop.currentSlot = 1;
  interop.previousSlot = 0;
}

void GSVulkanBackend::Impl::applyGlInteropEnabled(bool enabled) {
  if ((guidesEnabled != 0) == enabled) return;
  guidesEnabled = enabled ? 1 : 0;
  interop.cacheValid = 0;
  displayCacheValid = 0;
  drawSetup.valid = 0;
  if (!isReady()) return;
  releasePendingTriangle();
  flushBatch();
  if (enabled) {
    // Depth buffers are made again with the sampled use the depth guides read them by.
    const bool unsampled = std::any_of(depthTargets.begin(), depthTargets.end(),
                                       [](const auto& entry) { return entry.second.sampleable == 0; });
    if (device.depthSampleable != 0 && unsampled) {
      submitFrame(true);
      dropDepthTargets();
    }
    for (auto& [key, target] : renderTargets) target.resetGuide();
    return;
  }
  submitFrame(true);
  for (auto& [key, target] : renderTargets) {
    destroyImage(target.guideImage);
    if (target.guideFramebuffer != VK_NULL_HANDLE) {
      device.vk.vkDestroyFramebuffer(device.device, target.guideFramebuffer, nullptr);
    }
    target.guideFramebuffer = VK_NULL_HANDLE;
    target.resetGuide();
  }
  for (auto& [page, depth] : depthTargets) depth.guideOwnerKey = kNoGuideOwner;
  destroyGuidePipelines();
}
