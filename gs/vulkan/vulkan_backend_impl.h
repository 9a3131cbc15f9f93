#pragma once
// The one implementation record of the GPU renderer. Everything in it is
// touched only under `mutex`, which every slot and public method takes first;
// it is not recursive, so nothing in here calls back into the handle.

#include <volk.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "gs/vulkan/frame_slot.h"
#include "gs/vulkan/gs_vulkan_backend.h"
#include "gs/vulkan/quality_settings.h"

// Index of a render pass by sample count: 0, 1, 2 for 1, 2, 4 samples.
inline constexpr uint32_t kSampleCountIndices = 3;

struct VulkanDevice {
  VkInstance instance = VK_NULL_HANDLE;
  uint32_t instanceApiVersion = 0;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  uint32_t queueFamily = 0;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VolkDeviceTable vk{};
  std::vector<const char*> enabledExtensions;
  uint8_t anisotropySupported = 0;
  uint8_t depthBlitSupported = 0;
  uint8_t depthSampleable = 0;
  uint8_t mipmapGenerationSupported = 0;
  // Both halves of the hand-off to OpenGL: exportable memory and semaphores.
  uint8_t interopCapable = 0;
  PFN_vkGetMemoryFdKHR getMemoryFd = nullptr;
  PFN_vkGetSemaphoreFdKHR getSemaphoreFd = nullptr;
};

struct alignas(64) GSVulkanBackend::Impl {
  Impl(uint32_t requestedScale, uint32_t requestedMsaa);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The slots' and public methods' bodies; the caller holds the mutex.
  void attachVramLocked(uint8_t* localMemory, uint32_t sizeBytes);
  void resetLocked();
  void resetCachesLocked();
  bool loadStateLocked(const uint8_t* data, uint64_t size, uint64_t& offset);
  void applyScale(uint32_t requested);
  void applyMsaaSamples(uint32_t requested);
  void applyAnisotropy(uint32_t requested);
  void applyMipmapsEnabled(bool enabled);
  void applyAspectRatio(float aspect);
  bool isReady() const { return vulkanReady.load(std::memory_order_relaxed) != 0; }
  uint32_t imageLimit() const;

  // Device start-up and teardown; start-up either ends ready or tears down
  // what it made and leaves the CPU backend drawing.
  void startVulkan();
  void shutdownVulkan();

  // Recording and submission.
  bool beginFrameCommands();
  void submitFrame(bool wait);
  void waitFrameSlot(uint32_t index, bool release);
  FrameSlot& currentSlot() { return frames[currentFrame]; }
  void resetDescriptorState();

  // Shared GPU object helpers.
  int32_t findMemoryType(uint32_t typeMask, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) const;
  // Memory of the first type with required and preferred flags, else with required alone.
  bool allocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                      VkMemoryPropertyFlags preferred, VkDeviceMemory& out);
  bool createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags required, VulkanBuffer& out,
                    bool mapped, VkMemoryPropertyFlags preferred = 0);
  void destroyBuffer(VulkanBuffer& buffer);
  bool createImage(uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect,
                   VulkanImage& out, uint32_t samples, uint32_t mipLevels);
  void destroyImage(VulkanImage& image);
  void transitionImage(VulkanImage& image, VkImageLayout newLayout, VkImageAspectFlags aspect);
  bool stagingUpload(VulkanImage& image, const uint32_t* pixels, uint32_t width, uint32_t height,
                     VkImageLayout finalLayout);
  void destroyPooledImages();

  // Pipeline cache between runs.
  void loadPipelineCache();
  void writePipelineCacheFile();

  // One "[vk-err]" line; a lost device also ends GPU drawing for good.
  void reportVulkanFailure(const char* call, VkResult result);
  // Silent unless the device was lost.
  void watchForDeviceLoss(const char* call, VkResult result);

  std::mutex mutex;
  GSCpuBackend cpu;
  uint8_t* vram = nullptr;
  uint32_t vramSize = 0;

  VulkanQualitySettings settings;
  // Read without the lock by the host's getters; set once at the end of
  // start-up, cleared at teardown or when the device is lost.
  std::atomic<uint8_t> vulkanReady{0};
  std::string deviceName;

  VulkanDevice device;

  FrameSlot frames[kFrameSlotCount];
  uint32_t currentFrame = 0;
  uint64_t submissionSerial = 0;
  uint64_t submissionCount = 0;
  VkCommandPool commandPool = VK_NULL_HANDLE;

  VkPipelineCache pipelineCache = VK_NULL_HANDLE;
  std::filesystem::path pipelineCachePath;
  uint64_t loadedCacheSize = 0;
  uint64_t pipelinesCreated = 0;
  VkRenderPass loadRenderPass[kSampleCountIndices] = {};
  VkRenderPass clearRenderPass[kSampleCountIndices] = {};
  VkRenderPass depthLoadRenderPass[kSampleCountIndices] = {};
  VkRenderPass depthClearRenderPass[kSampleCountIndices] = {};
  VkDescriptorSetLayout drawSetLayout = VK_NULL_HANDLE;
  VkPipelineLayout drawPipelineLayout = VK_NULL_HANDLE;
  VkDescriptorPool persistentDescriptorPool = VK_NULL_HANDLE;  // may be absent
  std::vector<VkDescriptorSet> freePersistentSets;
  uint32_t persistentSetsAllocated = 0;

  VulkanBuffer vertexBuffer;
  VulkanBuffer stagingBuffer;
  VkDeviceSize stagingSliceSize = 0;
  VulkanBuffer readbackBuffer;
  VulkanImage whiteTexture;

  ImagePool imagePool;
};
