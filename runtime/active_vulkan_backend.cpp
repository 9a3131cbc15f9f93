#include "runtime/active_vulkan_backend.h"

ActiveVulkanBackend& activeVulkanBackend() {
  static ActiveVulkanBackend registration;
  return registration;
}

void clearActiveVulkanBackend(const PS2Runtime* runtime) {
  ActiveVulkanBackend& registration = activeVulkanBackend();
  std::lock_guard<std::mutex> lock(registration.mutex);
  if (registration.owner != runtime) return;
  registration.owner = nullptr;
  registration.backend = nullptr;
  registration.scale = 0;
  registration.msaaSamples = 1;
}
