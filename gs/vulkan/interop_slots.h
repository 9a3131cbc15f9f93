#pragma once
// The two shared output slots the displayed picture is handed to OpenGL in,
// written in turn so that Vulkan fills one while OpenGL reads the other.

#include <volk.h>

#include <cstdint>

#include "gs/vulkan/display_circuits.h"
#include "gs/vulkan/frame_slot.h"
#include "gs/vulkan/gs_vulkan_backend.h"

inline constexpr int kNoDescriptor = -1;

// An image whose dedicated memory another API may import through a descriptor.
struct ExportedImage {
  VulkanImage image;
  uint64_t allocSize = 0;
  int descriptor = kNoDescriptor;  // kept until teardown; exports hand out fresh ones
};

struct ExportedSemaphore {
  VkSemaphore semaphore = VK_NULL_HANDLE;
  int descriptor = kNoDescriptor;
};

struct InteropSlot {
  ExportedImage picture;
  ExportedImage guide;  // only while guides are on
  ExportedSemaphore vulkanDone;  // signalled by each submission that writes the slot
  ExportedSemaphore glDone;      // signalled by OpenGL once it has read the slot
  // OpenGL will signal glDone: the next submission writing the slot waits on it.
  uint8_t glSignalPending = 0;
  uint8_t published = 0;

  bool holdsAnything() const;
};

// What one publication copies into the next slot, and the guide that goes with it.
struct PublishedPicture {
  VulkanImage* source = nullptr;
  uint32_t x = 0;  // upscaled pixels
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t displayWidth = 0;  // GS pixels
  uint32_t displayHeight = 0;
  uint32_t displayFbp = 0;
  uint32_t sourceFbp = 0;
  bool preferred = false;
  struct RenderTarget* guideTarget = nullptr;
  uint32_t guideX = 0;  // GS pixels: guides are never upscaled
  uint32_t guideY = 0;
  uint32_t guideWidth = 0;
  uint32_t guideHeight = 0;
};

struct InteropState {
  InteropSlot slots[2];
  uint32_t currentSlot = 1;  // so that the first publication writes slot 0
  uint32_t previousSlot = 0;
  uint8_t previousValid = 0;
  // The caller holds no imports, so the slots may be destroyed.
  uint8_t importsReleased = 1;
  uint64_t generation = 0;  // advanced whenever the slots are made
  DisplayKey cacheKey;
  GSInteropFrame cachedFrame;
  uint8_t cacheValid = 0;
};
