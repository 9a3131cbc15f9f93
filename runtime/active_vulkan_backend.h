#pragma once

#include <cstdint>
#include <mutex>

class GSVulkanBackend;
class PS2Runtime;

// The process-wide registration of the active Vulkan renderer. Host code
// reaches the renderer only under `mutex`, after checking that `owner` is its
// own runtime, and makes one call per lock.
struct ActiveVulkanBackend {
  std::mutex mutex;
  PS2Runtime* owner = nullptr;
  GSVulkanBackend* backend = nullptr;  // owned by the GS
  int32_t scale = 0;
  int32_t msaaSamples = 1;
};

ActiveVulkanBackend& activeVulkanBackend();

// Runs call(registration) under the mutex when runtime owns a registered
// renderer; false when it does not.
template <typename Call>
bool withOwnedVulkanBackend(const PS2Runtime& runtime, Call&& call) {
  ActiveVulkanBackend& registration = activeVulkanBackend();
  std::lock_guard<std::mutex> lock(registration.mutex);
  if (registration.owner != &runtime || registration.backend == nullptr) return false;
  call(registration);
  return true;
}

// Records runtime's renderer with the scale and sample count the title shows.
void registerActiveVulkanBackend(PS2Runtime* runtime, GSVulkanBackend* backend);
// Drops the registration when runtime owns it.
void clearActiveVulkanBackend(const PS2Runtime* runtime);

// The runtime's display ratio, handed to its registered renderer.
void applyVulkanAspectRatio(const PS2Runtime& runtime);
// The renderer's depth-guide images for the presenter's motion estimate.
void applyVulkanDepthGuide(const PS2Runtime& runtime, bool on);
