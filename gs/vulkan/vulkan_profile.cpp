/*
 * Holds the single counter set that the Vulkan profile scopes share.
 */
#include "gs/vulkan/vulkan_profile.h"

VulkanProfileCounters& vulkanProfileCounters() {
  static VulkanProfileCounters counters;
  return counters;
}
