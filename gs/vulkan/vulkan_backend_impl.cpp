/*
 * Sets up the renderer's record, resets it when GS memory or state is replaced, applies quality
 * settings and handles failed Vulkan calls. The resets share one order: pending work is finished
 * or discarded, the GPU goes idle, and only then are targets and textures dropped and the tracking
 * and memos cleared. Scale and MSAA changes write the targets back before the new value is stored.
 * Once vulkanReady is cleared, isReady makes these paths skip their Vulkan work and leaves the CPU
 * backend in use.
 */
#include "gs/vulkan/vulkan_backend_impl.h"

#include <algorithm>
#include <cstdio>

GSVulkanBackend::Impl::Impl(uint32_t requestedScale, uint32_t requestedMsaa, VulkanDeviceTypes accepted)
    : acceptedDevices(accepted) {
  settings.scaleY = parseScaleSetting(requestedScale);
  settings.scaleX = settings.scaleY;
  settings.requestedMsaa = parseMsaaSetting(requestedMsaa);
  settings.requestedAnisotropy = anisotropyFromEnvironment();
  settings.mipmapsEnabled = mipmapsFromEnvironment() ? 1 : 0;
  // Comes after the settings are parsed and before the exporter and the texture folders, which are
  // set up on top of a started record.
  startVulkan();
  interopExporter = makeFdInteropExporter(*this);
  applyTextureFoldersFromEnvironment();
}

GSVulkanBackend::Impl::~Impl() { shutdownVulkan(); }

uint32_t GSVulkanBackend::Impl::imageLimit() const {
  return isReady() ? device.properties.limits.maxImageDimension2D : kNoDeviceImageLimit;
}

void GSVulkanBackend::Impl::attachVramLocked(uint8_t* localMemory, uint32_t sizeBytes) {
  // Attaching the same memory again keeps all GPU state. A null pointer never takes this way out.
  if (localMemory != nullptr && localMemory == vram && sizeBytes == vramSize) return;
  vram = localMemory;
  vramSize = sizeBytes;
  cpu.attachVram(localMemory, sizeBytes);
  if (isReady()) {
    flushBatch();
    // Waits for the GPU, so that the targets can be dropped while nothing reads them.
    submitFrame(true);
    dropRenderTargets();
  }
  resetBatchState();
  tracking.resetForNewMemory();
  textures.clearMemos();
  displayCacheValid = 0;
  resetInteropFlags();
}

void GSVulkanBackend::Impl::resetLocked() {
  cpu.reset();
  // The held triangle is discarded, not drawn: its result would belong to the state being reset.
  pendingTriangle.held = 0;
  resetBatchState();
  if (isReady()) {
    submitFrame(true);
    dropRenderTargets();
    dropTextureEntries();
    destroyPooledImages();
    resetDescriptorState();
  }
  tracking.resetForNewMemory();
  textures.clearMemos();
  displayCacheValid = 0;
  resetInteropFlags();
}

void GSVulkanBackend::Impl::resetCachesLocked() {
  pendingTriangle.held = 0;
  resetBatchState();
  if (isReady()) {
    VulkanDevice& d = device;
    // Recorded work is thrown away: it may read memory the load replaced.
    for (FrameSlot& slot : frames) {
      if (slot.recording == 0) continue;
      // The buffer is ended and reset without being submitted, so none of its commands ever run.
      d.vk.vkEndCommandBuffer(slot.commandBuffer);
      d.vk.vkResetCommandBuffer(slot.commandBuffer, 0);
      slot.recording = 0;
    }
    for (FrameSlot& slot : frames) {
      if (slot.submitted == 0) continue;
      // The wait has no time limit, and its result is checked only for a lost device; the clean-up
      // goes on either way.
      watchForDeviceLoss("vkWaitForFences", d.vk.vkWaitForFences(d.device, 1, &slot.fence, VK_TRUE, UINT64_MAX));
      d.vk.vkResetFences(d.device, 1, &slot.fence);
      slot.submitted = 0;
    }
    if (d.vk.vkQueueWaitIdle != nullptr) {
      watchForDeviceLoss("vkQueueWaitIdle", d.vk.vkQueueWaitIdle(d.queue));
    } else {
      watchForDeviceLoss("vkDeviceWaitIdle", d.vk.vkDeviceWaitIdle(d.device));
    }
    for (uint32_t i = 0; i < kFrameSlotCount; ++i) waitFrameSlot(i, true);
    dropRenderTargets();
    dropTextureEntries();
    destroyPooledImages();
    resetDescriptorState();
  }
  tracking.resetAfterStateLoad();
  textures.clearMemos();
  displayCacheValid = 0;
  resetInteropFlags();
  cpu.resetCaches();
}

bool GSVulkanBackend::Impl::loadStateLocked(const uint8_t* data, uint64_t size, uint64_t& offset) {
  // The CPU backend reads the state first. If that fails, the GPU caches are left as they were.
  if (!cpu.loadState(data, size, offset)) return false;
  resetCachesLocked();
  return true;
}

void GSVulkanBackend::Impl::rebuildTargetsForNewSettings() {
  if (!isReady()) return;
  // The write-back must happen under the old settings, so callers store the new scale or sample
  // count only after this returns.
  syncAllTargets();
  dropRenderTargets();
}

void GSVulkanBackend::Impl::applyScale(uint32_t requested) {
  const uint32_t scaleY = parseScaleSetting(requested);
  const uint32_t scaleX = computeScaleX(scaleY, settings.aspectRatio, imageLimit());
  // Both axes are compared, because the aspect ratio or the image limit can change scaleX while
  // scaleY stays the same.
  if (scaleY == settings.scaleY && scaleX == settings.scaleX) return;
  rebuildTargetsForNewSettings();
  settings.scaleY = scaleY;
  settings.scaleX = scaleX;
}

void GSVulkanBackend::Impl::applyAspectRatio(float aspect) {
  settings.aspectRatio = sanitizeAspectRatio(aspect);
  const uint32_t scaleX = computeScaleX(settings.scaleY, settings.aspectRatio, imageLimit());
  if (scaleX == settings.scaleX) return;
  rebuildTargetsForNewSettings();
  settings.scaleX = scaleX;
}

void GSVulkanBackend::Impl::applyMsaaSamples(uint32_t requested) {
  // The request is kept apart from the count in use, which also depends on what the device
  // supports. Targets are rebuilt only when the count in use changes.
  settings.requestedMsaa = parseMsaaSetting(requested);
  const uint32_t samples = effectiveSampleCount(settings.requestedMsaa, settings.supportedSampleMask);
  if (samples == settings.msaaSamples) return;
  rebuildTargetsForNewSettings();
  settings.msaaSamples = samples;
}

void GSVulkanBackend::Impl::applyAnisotropy(uint32_t requested) {
  settings.requestedAnisotropy = roundAnisotropyRequest(requested);
  // The device limit wins: a request of 16 with a maximum of 8 gives 8, while the request itself
  // is remembered.
  settings.anisotropy = std::min(settings.maxAnisotropy, settings.requestedAnisotropy);
}

void GSVulkanBackend::Impl::applyMipmapsEnabled(bool enabled) { settings.mipmapsEnabled = enabled ? 1 : 0; }

void GSVulkanBackend::Impl::reportVulkanFailure(const char* call, VkResult result) {
  if (result != VK_ERROR_DEVICE_LOST) {
    std::fprintf(stderr, "[vk-err] %s failed: %d\n", call, static_cast<int>(result));
    return;
  }
  // Every later call on a lost device fails the same way; one line says it all.
  if (vulkanReady.exchange(0) == 0) return;
  std::fprintf(stderr, "[vk-err] %s failed: %d (device lost; drawing on the CPU from now on)\n", call,
               static_cast<int>(result));
}

void GSVulkanBackend::Impl::watchForDeviceLoss(const char* call, VkResult result) {
  if (result == VK_ERROR_DEVICE_LOST) reportVulkanFailure(call, result);
}
