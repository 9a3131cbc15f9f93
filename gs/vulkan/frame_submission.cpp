// Three frame slots rotate: the CPU records into one while up to two earlier
// submissions run. A slot's deferred objects are released only after its own
// fence, which the queue signals after every earlier submission.

#include <algorithm>
#include <iterator>

#include "gs/vulkan/vulkan_backend_impl.h"
#include "gs/vulkan/vulkan_profile.h"

// May be called before any recording: it does nothing when the slot is already open. On failure
// recording stays 0, so a later call tries again.
bool GSVulkanBackend::Impl::beginFrameCommands() {
  FrameSlot& slot = currentSlot();
  if (slot.recording != 0) return true;
  // The slot's last submission must have finished before its command buffer is reset. Passing
  // false keeps deferred objects queued if no submission was outstanding.
  waitFrameSlot(currentFrame, false);
  const VolkDeviceTable& vk = device.vk;
  vk.vkResetCommandBuffer(slot.commandBuffer, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vk.vkBeginCommandBuffer(slot.commandBuffer, &begin) != VK_SUCCESS) return false;
  slot.recording = 1;
  // Counted only once recording has really begun, so a failed begin uses up no serial.
  slot.serial = ++submissionSerial;
  return true;
}

// A slot whose work never reached the queue stays unsubmitted, so no wait
// blocks on a fence that nothing will signal.
bool GSVulkanBackend::Impl::submitFrame(bool wait, const SubmitSemaphores* semaphores) {
  FrameSlot& slot = currentSlot();
  bool queued = false;
  if (slot.recording != 0) {
    const VolkDeviceTable& vk = device.vk;
    // Cleared before the buffer is ended, so a failure on either call below cannot leave the slot
    // marked as recording.
    slot.recording = 0;
    const VkResult ended = vk.vkEndCommandBuffer(slot.commandBuffer);
    if (ended != VK_SUCCESS) {
      reportVulkanFailure("vkEndCommandBuffer", ended);
    } else {
      VkSubmitInfo submit{};
      submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &slot.commandBuffer;
      const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
      if (semaphores != nullptr) {
        // A null handle gives a count of 0, and Vulkan then ignores the matching pointer.
        submit.signalSemaphoreCount = semaphores->signal != VK_NULL_HANDLE ? 1 : 0;
        submit.pSignalSemaphores = &semaphores->signal;
        submit.waitSemaphoreCount = semaphores->wait != VK_NULL_HANDLE ? 1 : 0;
        submit.pWaitSemaphores = &semaphores->wait;
        submit.pWaitDstStageMask = &waitStage;
      }
      const VkResult submitted = vk.vkQueueSubmit(device.queue, 1, &submit, slot.fence);
      if (submitted == VK_SUCCESS) {
        slot.submitted = 1;
        queued = true;
      } else {
        reportVulkanFailure(semaphores != nullptr ? semaphores->call : "vkQueueSubmit", submitted);
      }
    }
    // Rotation happens even when ending or submitting failed, so the next recording uses another
    // slot.
    ++submissionCount;
    currentFrame = (currentFrame + 1) % kFrameSlotCount;
  }
  if (wait) {
    // After the rotation currentFrame is the oldest slot, so the waits run in submission order: a
    // submission from slot 1 leads to waits on 2, 0 and 1.
    for (uint32_t i = 0; i < kFrameSlotCount; ++i) {
      const uint32_t index = (currentFrame + i) % kFrameSlotCount;
      // A slot still being recorded is passed over, because the wait would rewind its buffers and
      // reset its descriptor sets.
      if (frames[index].recording == 0) waitFrameSlot(index, true);
    }
  }
  return queued;
}

void GSVulkanBackend::Impl::waitFrameSlot(uint32_t index, bool release) {
  FrameSlot& slot = frames[index];
  const VolkDeviceTable& vk = device.vk;
  if (slot.submitted != 0) {
    VkResult waited;
    {
      const VulkanProfileScope profile(VulkanProfileCounters::Wait);
      waited = vk.vkWaitForFences(device.device, 1, &slot.fence, VK_TRUE, UINT64_MAX);
    }
    if (waited != VK_SUCCESS) reportVulkanFailure("vkWaitForFences", waited);
    // The fence has to be unsignalled again before the slot's next vkQueueSubmit.
    vk.vkResetFences(device.device, 1, &slot.fence);
    slot.submitted = 0;
    // The slot's own submission has been waited for, so its deferred objects are released whatever
    // the caller asked.
    release = true;
  }
  if (slot.descriptorPool != VK_NULL_HANDLE && (slot.descriptorPoolUses[0] != 0 || slot.descriptorPoolUses[1] != 0)) {
    // The reset frees all of the pool's sets at once, so both maps must be emptied with it or they
    // would hand out dead handles.
    vk.vkResetDescriptorPool(device.device, slot.descriptorPool, 0);
    slot.descriptorPoolUses[0] = 0;
    slot.descriptorPoolUses[1] = 0;
    slot.drawSets.clear();
    slot.depthSampleSets.clear();
  }
  // Skipped when nothing was outstanding and the caller passed false, as earlier submissions from
  // other slots may still use the queued objects.
  if (release) {
    // Framebuffers go before the images, whose views they may refer to.
    for (VkFramebuffer framebuffer : slot.framebuffersToDestroy) {
      vk.vkDestroyFramebuffer(device.device, framebuffer, nullptr);
    }
    for (VulkanImage& image : slot.imagesToDestroy) destroyImage(image);
    for (VulkanImage& image : slot.imagesToRecycle) {
      // Images are kept for reuse up to kMaxPooledImages, filed by size and mip count; beyond that
      // they are destroyed.
      if (imagePool.count < kMaxPooledImages && image.image != VK_NULL_HANDLE) {
        imagePool.byKey[imagePoolKey(image)].push_back(image);
        ++imagePool.count;
      } else {
        destroyImage(image);
      }
    }
    for (auto& [buffer, memory] : slot.buffersToDestroy) {
      vk.vkDestroyBuffer(device.device, buffer, nullptr);
      vk.vkFreeMemory(device.device, memory, nullptr);
    }
    freePersistentSets.insert(freePersistentSets.end(), slot.setsToFree.begin(), slot.setsToFree.end());
    slot.framebuffersToDestroy.clear();
    slot.imagesToDestroy.clear();
    slot.imagesToRecycle.clear();
    slot.buffersToDestroy.clear();
    slot.setsToFree.clear();
  }
  // Both offsets rewind on every call, so the caller must have no unsubmitted data in the slot's
  // vertex or staging area.
  slot.vertexUsed = 0;
  slot.stagingUsed = 0;
}

void GSVulkanBackend::Impl::resetDescriptorState() {
  // Resetting the pool below kills every persistent set. Handles left in a slot would otherwise
  // return to the free list in waitFrameSlot. The GPU must have finished with these sets, as
  // nothing here waits.
  for (FrameSlot& slot : frames) slot.setsToFree.clear();
  for (TextureEntry& entry : textures.entries) {
    std::fill(std::begin(entry.descriptors), std::end(entry.descriptors), TextureDescriptorSlot{});
    entry.nextSlot = 0;
  }
  freePersistentSets.clear();
  persistentSetsAllocated = 0;
  defaultDescriptorSet = VK_NULL_HANDLE;
  // Without a device or pool only the bookkeeping is reset; otherwise the default set is allocated
  // afresh from the emptied pool.
  if (device.device != VK_NULL_HANDLE && persistentDescriptorPool != VK_NULL_HANDLE) {
    device.vk.vkResetDescriptorPool(device.device, persistentDescriptorPool, 0);
    allocateDefaultDescriptorSet();
  }
}

void GSVulkanBackend::Impl::destroyPooledImages() {
  for (auto& [key, images] : imagePool.byKey) {
    for (VulkanImage& image : images) destroyImage(image);
  }
  imagePool.byKey.clear();
  // The count must be reset with the map, since waitFrameSlot compares it with the pool's limit.
  imagePool.count = 0;
}
