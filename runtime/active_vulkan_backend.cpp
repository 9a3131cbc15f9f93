#include "runtime/active_vulkan_backend.h"

#include "runtime/ps2_runtime.h"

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

// The renderer of this build takes no mipmap switch; the flag is the runtime's.
void PS2Runtime::setMipmapsEnabled(bool on) { mipmapsEnabled = on ? 1 : 0; }
