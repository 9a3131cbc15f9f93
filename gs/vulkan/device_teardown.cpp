// Device teardown, also the clean-up of a start-up that stopped part-way:
// every handle may be missing.

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

// Testing the handle first means the destroy function is not called for something that was never
// created. Resetting it through the reference makes a second call on the same handle do nothing.
template <typename Handle, typename Destroy>
void destroyHandle(VkDevice device, Handle& handle, Destroy destroy) {
  if (handle != VK_NULL_HANDLE) destroy(device, handle, nullptr);
  handle = VK_NULL_HANDLE;
}

}  // namespace

void GSVulkanBackend::Impl::shutdownVulkan() {
  dumps.writer->stop();
  pack.cache.clear();
  VulkanDevice& d = device;
  if (d.device != VK_NULL_HANDLE) {
    // Objects may not be destroyed while the GPU still uses them; waiting for the whole device
    // covers the work of all slots at once.
    d.vk.vkDeviceWaitIdle(d.device);
    // Comes before vulkanReady is lowered and before pipelineCache is destroyed further down.
    if (isReady()) writePipelineCacheFile();
    vulkanReady.store(0);
    interop.importsReleased = 1;
    destroyInteropSlots();
    dropRenderTargets();
    dropTextureEntries();
    for (FrameSlot& slot : frames) {
      for (VkFramebuffer& framebuffer : slot.framebuffersToDestroy) {
        destroyHandle(d.device, framebuffer, d.vk.vkDestroyFramebuffer);
      }
      for (VulkanImage& image : slot.imagesToDestroy) destroyImage(image);
      for (VulkanImage& image : slot.imagesToRecycle) destroyImage(image);
      for (auto& [buffer, memory] : slot.buffersToDestroy) {
        destroyHandle(d.device, buffer, d.vk.vkDestroyBuffer);
        destroyHandle(d.device, memory, d.vk.vkFreeMemory);
      }
      destroyHandle(d.device, slot.descriptorPool, d.vk.vkDestroyDescriptorPool);
      destroyHandle(d.device, slot.fence, d.vk.vkDestroyFence);
      // Drops the lists of handles just destroyed, and the command buffer, which is freed together
      // with commandPool below.
      slot = FrameSlot{};
    }
    destroyPooledImages();
    destroyImage(whiteTexture);
    destroyPipelineObjects();
    destroyHandle(d.device, pipelineCache, d.vk.vkDestroyPipelineCache);
    destroyBuffer(vertexBuffer);
    destroyBuffer(stagingBuffer);
    destroyBuffer(readbackBuffer);
    destroyHandle(d.device, persistentDescriptorPool, d.vk.vkDestroyDescriptorPool);
    destroyHandle(d.device, drawPipelineLayout, d.vk.vkDestroyPipelineLayout);
    destroyHandle(d.device, drawSetLayout, d.vk.vkDestroyDescriptorSetLayout);
    for (uint32_t k = 0; k < kSampleCountIndices; ++k) {
      destroyHandle(d.device, loadRenderPass[k], d.vk.vkDestroyRenderPass);
      destroyHandle(d.device, clearRenderPass[k], d.vk.vkDestroyRenderPass);
      destroyHandle(d.device, depthLoadRenderPass[k], d.vk.vkDestroyRenderPass);
      destroyHandle(d.device, depthClearRenderPass[k], d.vk.vkDestroyRenderPass);
    }
    destroyHandle(d.device, commandPool, d.vk.vkDestroyCommandPool);
    d.vk.vkDestroyDevice(d.device, nullptr);
  }
  vulkanReady.store(0);
  // Stands outside the device block because start-up can stop with an instance but no device. If
  // there was a device, it is gone by now, as Vulkan requires.
  if (d.instance != VK_NULL_HANDLE) vkDestroyInstance(d.instance, nullptr);
  // Clears the stale handles and the function table, so a repeated call finds neither device nor
  // instance.
  d = VulkanDevice{};
  currentFrame = 0;
  freePersistentSets.clear();
  persistentSetsAllocated = 0;
  stagingSliceSize = 0;
}
