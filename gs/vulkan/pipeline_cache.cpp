// The Vulkan pipeline cache, filled from the file of an earlier run at
// start-up and written back at exit. Every failure is silent and leaves an
// empty cache or the old file.

#include <cstring>

#include "gs/vulkan/pipeline_cache_file.h"
#include "gs/vulkan/shader_modules.h"
#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

PipelineCacheHeader headerFor(const VkPhysicalDeviceProperties& properties) {
  PipelineCacheHeader header;
  header.vendorID = properties.vendorID;
  header.deviceID = properties.deviceID;
  header.driverVersion = properties.driverVersion;
  header.shaderHash = shaderSetHash(shippedShaderModules());
  std::memcpy(header.pipelineCacheUUID, properties.pipelineCacheUUID, sizeof(header.pipelineCacheUUID));
  return header;
}

}  // namespace

void GSVulkanBackend::Impl::loadPipelineCache() {
  const VulkanDevice& d = device;
  pipelineCachePath = ::pipelineCachePath();
  const std::vector<uint8_t> data = readPipelineCacheFile(pipelineCachePath, headerFor(d.properties));
  VkPipelineCacheCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  info.initialDataSize = data.size();
  info.pInitialData = data.data();
  loadedCacheSize = data.size();
  if (d.vk.vkCreatePipelineCache(d.device, &info, nullptr, &pipelineCache) == VK_SUCCESS) return;
  // The driver refused the stored data: start empty.
  info.initialDataSize = 0;
  info.pInitialData = nullptr;
  loadedCacheSize = 0;
  if (d.vk.vkCreatePipelineCache(d.device, &info, nullptr, &pipelineCache) != VK_SUCCESS) {
    pipelineCache = VK_NULL_HANDLE;
  }
}

void GSVulkanBackend::Impl::writePipelineCacheFile() {
  const VulkanDevice& d = device;
  if (d.device == VK_NULL_HANDLE || pipelineCache == VK_NULL_HANDLE || d.vk.vkGetPipelineCacheData == nullptr ||
      pipelineCachePath.empty()) {
    return;
  }
  // An accepted cache that nothing was compiled on top of is already on disk.
  if (pipelinesCreated == 0 && loadedCacheSize != 0) return;
  size_t size = 0;
  if (d.vk.vkGetPipelineCacheData(d.device, pipelineCache, &size, nullptr) != VK_SUCCESS || size == 0) return;
  if (loadedCacheSize != 0 && size == loadedCacheSize) return;
  std::vector<uint8_t> data(size);
  if (d.vk.vkGetPipelineCacheData(d.device, pipelineCache, &size, data.data()) != VK_SUCCESS || size == 0) return;
  data.resize(size);
  // The write at teardown would fail the same way.
  if (!storePipelineCacheFile(pipelineCachePath, headerFor(d.properties), data)) pipelineCachePath.clear();
}
