#pragma once
// The GPU objects that submissions share: images with their memory and view,
// mapped buffers, the three frame slots that rotate through recording and
// submission, and the pool that recycles texture images by size.

#include <volk.h>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

struct VulkanImage {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 1;
  int32_t layout = VK_IMAGE_LAYOUT_UNDEFINED;  // the layout recorded commands leave it in
  uint32_t samples = 1;
};
static_assert(sizeof(VulkanImage) == 48);

// Images of one key are interchangeable.
inline uint64_t imagePoolKey(const VulkanImage& image) {
  return (uint64_t{image.width} << 32) | (uint64_t{image.height} << 8) | (image.mipLevels & 0xFF);
}

struct VulkanBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  VkDeviceSize size = 0;
};

// A transient draw descriptor set: texture view, second view and sampler.
struct DrawSetKey {
  VkImageView view = VK_NULL_HANDLE;
  VkImageView second = VK_NULL_HANDLE;
  uint8_t sampler = 0;
  bool operator==(const DrawSetKey&) const = default;
};
struct DrawSetKeyHash {
  size_t operator()(const DrawSetKey& key) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key.second) * 0x9E3779B1u) ^
                               (reinterpret_cast<uintptr_t>(key.view) * 1315423911u) ^ key.sampler);
  }
};

// One command buffer and everything that must outlive the submission that
// last used it. Objects the GPU may still read are queued here and released
// only once this slot's fence has signalled.
struct FrameSlot {
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;  // created unsignalled
  uint8_t recording = 0;
  // A submission with this fence is outstanding.
  uint8_t submitted = 0;
  // submissionSerial when recording began.
  uint64_t serial = 0;
  // Transient sets, reset in one call when the slot comes round.
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  uint32_t descriptorPoolUses[2] = {};  // draw sets, depth-sample sets
  std::unordered_map<DrawSetKey, VkDescriptorSet, DrawSetKeyHash> drawSets;
  std::unordered_map<VkImageView, VkDescriptorSet> depthSampleSets;
  uint64_t vertexBase = 0;
  uint64_t vertexUsed = 0;
  uint64_t stagingBase = 0;
  uint64_t stagingUsed = 0;
  std::vector<VulkanImage> imagesToDestroy;
  std::vector<VkFramebuffer> framebuffersToDestroy;
  std::vector<VulkanImage> imagesToRecycle;
  std::vector<std::pair<VkBuffer, VkDeviceMemory>> buffersToDestroy;
  std::vector<VkDescriptorSet> setsToFree;  // persistent sets, back to the free list
};

inline constexpr uint32_t kFrameSlotCount = 3;
inline constexpr VkDeviceSize kVertexRingBytes = 0x1000000;  // per slot
inline constexpr uint32_t kMaxPooledImages = 512;

struct ImagePool {
  std::unordered_map<uint64_t, std::vector<VulkanImage>> byKey;
  uint32_t count = 0;
};
