#pragma once
// How start-up chooses among the physical devices and what it takes from the
// chosen one's limits; plain values, so every rule can be checked without a GPU.

#include <volk.h>

#include <cstdint>
#include <span>

// What the choice looks at for one enumerated device.
struct PhysicalDeviceCandidate {
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  bool dualSrcBlend = false;
  bool samplerAnisotropy = false;
  int32_t queueFamily = -1;  // the first family with graphics and transfer, or -1
};

// Discrete GPUs first, then integrated, virtual and the rest; anisotropy adds
// a little. Devices without dual-source blending or a usable queue never count.
uint32_t physicalDeviceScore(const PhysicalDeviceCandidate& candidate);
// The index of the strictly best candidate (the first of equals), or -1;
// devices of the CPU type take part only when accepted.
int32_t choosePhysicalDevice(std::span<const PhysicalDeviceCandidate> candidates, bool acceptCpuDevices = true);

struct AnisotropyLimit {
  bool supported = false;
  uint32_t maxLevel = 1;  // 1, 2, 4, 8 or 16
};
AnisotropyLimit anisotropyLimitOf(bool samplerAnisotropy, float maxSamplerAnisotropy);

// The sample counts, of 1, 2 and 4, that colour and depth targets both allow.
uint32_t supportedSampleMaskOf(VkSampleCountFlags colorImage, VkSampleCountFlags depthImage,
                               VkSampleCountFlags framebufferColor, VkSampleCountFlags framebufferDepth);
// MSAA needs the resolve and the attachment clear; without either only 1 sample is left.
uint32_t usableSampleMask(uint32_t mask, bool hasResolve, bool hasClearAttachments);
