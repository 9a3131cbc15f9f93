/*
 * Keeps the one process-wide record of which runtime owns the current Vulkan renderer, and
 * forwards display settings to that renderer. Registering and clearing lock the record's mutex
 * themselves, while the setters go through withOwnedVulkanBackend, so a call for a runtime that
 * does not own the renderer leaves it untouched.
 */
#include "runtime/active_vulkan_backend.h"

#include "gs/vulkan/gs_vulkan_backend.h"
#include "runtime/ps2_runtime.h"

ActiveVulkanBackend& activeVulkanBackend() {
  static ActiveVulkanBackend registration;
  return registration;
}

void registerActiveVulkanBackend(PS2Runtime* runtime, GSVulkanBackend* backend) {
  ActiveVulkanBackend& registration = activeVulkanBackend();
  std::lock_guard<std::mutex> lock(registration.mutex);
  registration.owner = runtime;
  registration.backend = backend;
  registration.scale = static_cast<int32_t>(backend->scaleY());
  registration.msaaSamples = static_cast<int32_t>(backend->msaaSamples());
}

void clearActiveVulkanBackend(const PS2Runtime* runtime) {
  ActiveVulkanBackend& registration = activeVulkanBackend();
  std::lock_guard<std::mutex> lock(registration.mutex);
  // A runtime that has already been replaced as owner must not wipe the entry of its successor.
  if (registration.owner != runtime) return;
  registration.owner = nullptr;
  registration.backend = nullptr;
  registration.scale = 0;
  registration.msaaSamples = 1;
}

// The ratio is worked out before the lock is taken.
void applyVulkanAspectRatio(const PS2Runtime& runtime) {
  const float ratio = runtime.displayAspectRatio();
  withOwnedVulkanBackend(runtime, [ratio](ActiveVulkanBackend& registration) {
    registration.backend->setAspectRatio(ratio);
  });
}

void applyVulkanDepthGuide(const PS2Runtime& runtime, bool on) {
  withOwnedVulkanBackend(runtime, [on](ActiveVulkanBackend& registration) {
    registration.backend->setGlInteropEnabled(on);
  });
}

void PS2Runtime::setMipmapsEnabled(bool on) {
  // The flag is stored even when this runtime has no registered renderer; only the forwarding
  // depends on ownership.
  mipmapsEnabled = on ? 1 : 0;
  withOwnedVulkanBackend(*this, [on](ActiveVulkanBackend& registration) {
    registration.backend->setMipmapsEnabled(on);
  });
}
