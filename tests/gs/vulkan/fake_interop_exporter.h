/*
 * Lets tests run the interop export and play its reader on one Vulkan device. The exporter draws
 * every descriptor from a single counter and records it as kept, handed out or closed, so a test
 * can match what was given against what was closed. The reader function then uses a published
 * slot's semaphores on the same queue and marks the slot consumed, which completes one round of
 * the exchange.
 */
#pragma once
// Plain images and semaphores of the software device standing in for
// exportable ones, with numbered descriptors, so that the export does its
// real GPU work where the device exports no semaphores. The images can also
// be read back.

#include <volk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "gs/vulkan/interop_exporter.h"
#include "gs/vulkan/vulkan_backend_impl.h"

// Works on the backend's own device through a reference, so the backend must outlive it. It
// destroys nothing itself: what it creates belongs to the caller's out structure.
class FakeInteropExporter final : public InteropExporter {
 public:
  explicit FakeInteropExporter(GSVulkanBackend::Impl& impl) : impl_(impl) {}

  bool createImage(uint32_t width, uint32_t height, ExportedImage& out) override {
    // Cleared first, so a failed creation leaves no old handle or descriptor behind.
    out = ExportedImage{};
    if (!impl_.createImage(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                               VK_IMAGE_USAGE_SAMPLED_BIT,
                           VK_IMAGE_ASPECT_COLOR_BIT, out.image, 1, 1)) {
      return false;
    }
    // Four bytes per pixel, widened before multiplying so that large sizes don't overflow 32 bits:
    // 64 x 32 gives 8192.
    out.allocSize = uint64_t{width} * height * 4;
    out.descriptor = kept(next());
    return true;
  }

  bool createSemaphore(ExportedSemaphore& out) override {
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    if (impl_.device.vk.vkCreateSemaphore(impl_.device.device, &info, nullptr, &out.semaphore) != VK_SUCCESS) {
      return false;
    }
    out.descriptor = kept(next());
    return true;
  }

  // Each export yields a new number, distinct from the kept one, so both can be tracked to their
  // own close.
  int exportImage(const ExportedImage&) override { return handedOut(next()); }
  int exportSemaphore(const ExportedSemaphore&) override { return handedOut(next()); }
  void closeDescriptor(int descriptor) override {
    // Negative values mean no descriptor and are not recorded. A descriptor closed twice appears
    // twice.
    if (descriptor >= 0) closedDescriptors.push_back(descriptor);
  }

  bool wasClosed(int descriptor) const {
    return std::find(closedDescriptors.begin(), closedDescriptors.end(), descriptor) != closedDescriptors.end();
  }

  std::vector<int> keptDescriptors;
  std::vector<int> handedOutDescriptors;
  std::vector<int> closedDescriptors;

 private:
  int next() { return nextDescriptor_++; }
  int kept(int descriptor) {
    keptDescriptors.push_back(descriptor);
    return descriptor;
  }
  int handedOut(int descriptor) {
    handedOutDescriptors.push_back(descriptor);
    return descriptor;
  }

  GSVulkanBackend::Impl& impl_;
  int nextDescriptor_ = 1000;
};

// What OpenGL does with a published slot: waits for Vulkan's semaphore, reads,
// signals its own and says so.
inline void readSlotAsOpenGl(GSVulkanBackend& backend, const GSInteropFrame& frame) {
  GSVulkanBackend::Impl& impl = *backend.impl();
  {
    // Queue submission must be externally synchronized, so the mutex is held for it; the block
    // releases it before the backend is called below.
    std::lock_guard lock(impl.mutex);
    const InteropSlot& slot = impl.interop.slots[frame.slot];
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    // The batch has no command buffers, only a wait and a signal. vulkanDone must already have a
    // signal submitted, so the slot has to be published first.
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &slot.vulkanDone.semaphore;
    submit.pWaitDstStageMask = &stage;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &slot.glDone.semaphore;
    // On failure this returns from the function, leaving the slot unconsumed.
    ASSERT_EQ(impl.device.vk.vkQueueSubmit(impl.device.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
  }
  backend.markInteropSlotConsumed(frame.slot);
}
