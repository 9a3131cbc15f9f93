/*
 * Construction saves the whole device table and publishes the counter through a static pointer,
 * which the static hooks need because Vulkan entry points carry no user data. Each hook updates
 * the public totals and then calls the saved entry, so the work still reaches the driver.
 * Destruction writes the saved table back, which also undoes any other change made to it
 * meanwhile. The table must outlive the counter.
 */
#pragma once
// Counts what a backend records and submits by standing in for a few entries
// of its device table, each forwarding to the entry it replaced. One counter
// is active at a time.

#include <volk.h>

#include <cstdint>
#include <cstring>
#include <vector>

class VulkanCallCounter {
 public:
  // The copy in saved_ is taken before the body installs the hooks. Taken later, it would hold the
  // hooks themselves and forwarding would never end.
  explicit VulkanCallCounter(VolkDeviceTable& table) : table_(table), saved_(table) {
    active() = this;
    table.vkCmdDraw = &draw;
    table.vkCmdBeginRenderPass = &beginRenderPass;
    table.vkQueueSubmit = &submit;
    table.vkCmdCopyImageToBuffer = &copyImageToBuffer;
    table.vkCmdCopyImage = &copyImage;
    table.vkCmdPushConstants = &pushConstants;
  }
  VulkanCallCounter(const VulkanCallCounter&) = delete;
  VulkanCallCounter& operator=(const VulkanCallCounter&) = delete;
  ~VulkanCallCounter() {
    // The entries go back first, so that no hook is reachable once the active pointer is null.
    table_ = saved_;
    active() = nullptr;
  }

  uint64_t draws = 0;
  uint64_t drawnVertices = 0;
  uint64_t renderPasses = 0;
  // Counts calls, including failed ones, and not the batches inside a call.
  uint64_t submissions = 0;
  uint64_t downloads = 0;  // image-to-buffer copies
  uint64_t imageCopies = 0;
  std::vector<VkRenderPass> passesBegun;
  // Every push of 32 bytes: the depth-copy constants.
  std::vector<std::vector<float>> depthCopyPushes;

 private:
  static VulkanCallCounter*& active() {
    static VulkanCallCounter* counter = nullptr;
    return counter;
  }
  static void VKAPI_PTR draw(VkCommandBuffer commands, uint32_t vertices, uint32_t instances, uint32_t first,
                             uint32_t firstInstance) {
    ++active()->draws;
    active()->drawnVertices += vertices;
    active()->saved_.vkCmdDraw(commands, vertices, instances, first, firstInstance);
  }
  static void VKAPI_PTR beginRenderPass(VkCommandBuffer commands, const VkRenderPassBeginInfo* begin,
                                        VkSubpassContents contents) {
    ++active()->renderPasses;
    active()->passesBegun.push_back(begin->renderPass);
    active()->saved_.vkCmdBeginRenderPass(commands, begin, contents);
  }
  static VkResult VKAPI_PTR submit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence) {
    ++active()->submissions;
    return active()->saved_.vkQueueSubmit(queue, count, submits, fence);
  }
  static void VKAPI_PTR copyImageToBuffer(VkCommandBuffer commands, VkImage image, VkImageLayout layout, VkBuffer buffer,
                                          uint32_t count, const VkBufferImageCopy* regions) {
    ++active()->downloads;
    active()->saved_.vkCmdCopyImageToBuffer(commands, image, layout, buffer, count, regions);
  }
  static void VKAPI_PTR copyImage(VkCommandBuffer commands, VkImage source, VkImageLayout sourceLayout,
                                  VkImage destination, VkImageLayout destinationLayout, uint32_t count,
                                  const VkImageCopy* regions) {
    ++active()->imageCopies;
    active()->saved_.vkCmdCopyImage(commands, source, sourceLayout, destination, destinationLayout, count, regions);
  }
  static void VKAPI_PTR pushConstants(VkCommandBuffer commands, VkPipelineLayout layout, VkShaderStageFlags stages,
                                      uint32_t offset, uint32_t size, const void* values) {
    // 32 bytes are eight floats, copied out because the caller's memory need only last for the
    // call. Pushes of other sizes are forwarded without being kept.
    if (size == 32) {
      std::vector<float>& push = active()->depthCopyPushes.emplace_back(8);
      std::memcpy(push.data(), values, 32);
    }
    active()->saved_.vkCmdPushConstants(commands, layout, stages, offset, size, values);
  }

  VolkDeviceTable& table_;
  VolkDeviceTable saved_;
};
