/*
 * Ranks the enumerated devices and turns the chosen one's reported limits into values start-up can
 * store. choosePhysicalDevice scans the candidates with physicalDeviceScore, where a score of 0
 * marks a device as unusable. The other functions narrow anisotropy and sample counts; nothing
 * here keeps state or calls Vulkan.
 */
#include "gs/vulkan/device_choice.h"

#include <cmath>

uint32_t physicalDeviceScore(const PhysicalDeviceCandidate& candidate) {
  if (!candidate.dualSrcBlend || candidate.queueFamily < 0) return 0;
  uint32_t score = 10;
  switch (candidate.type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      score = 110;
      break;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      score = 70;
      break;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      score = 40;
      break;
    default:
      break;
  }
  // The bonus of 5 is smaller than the gap between classes: an integrated GPU reaches 75, still
  // below a discrete one's 110.
  return candidate.samplerAnisotropy ? score + 5 : score;
}

int32_t choosePhysicalDevice(std::span<const PhysicalDeviceCandidate> candidates, bool acceptCpuDevices) {
  int32_t chosen = -1;
  uint32_t best = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!acceptCpuDevices && candidates[i].type == VK_PHYSICAL_DEVICE_TYPE_CPU) continue;
    const uint32_t score = physicalDeviceScore(candidates[i]);
    if (score > best) {
      best = score;
      chosen = static_cast<int32_t>(i);
    }
  }
  return chosen;
}

AnisotropyLimit anisotropyLimitOf(bool samplerAnisotropy, float maxSamplerAnisotropy) {
  // The negated >= also sends a NaN limit down the unsupported path.
  if (!samplerAnisotropy || !(maxSamplerAnisotropy >= 2.0f)) return {};
  if (!std::isfinite(maxSamplerAnisotropy)) return {true, 1};
  // Halving stops at the largest power of two within the limit: 12 gives 8.
  uint32_t level = 16;
  while (static_cast<float>(level) > maxSamplerAnisotropy) level /= 2;
  return {true, level};
}

uint32_t supportedSampleMaskOf(VkSampleCountFlags colorImage, VkSampleCountFlags depthImage,
                               VkSampleCountFlags framebufferColor, VkSampleCountFlags framebufferDepth) {
  const VkSampleCountFlags multisampled = VK_SAMPLE_COUNT_2_BIT | VK_SAMPLE_COUNT_4_BIT;
  // Masks of 0xF, 0x5, 0x7 and 0x7 give 0x5, so 1 and 4 samples.
  return (depthImage & framebufferColor & framebufferDepth & colorImage & multisampled) | VK_SAMPLE_COUNT_1_BIT;
}

uint32_t usableSampleMask(uint32_t mask, bool hasResolve, bool hasClearAttachments) {
  return hasResolve && hasClearAttachments ? mask : uint32_t{VK_SAMPLE_COUNT_1_BIT};
}
