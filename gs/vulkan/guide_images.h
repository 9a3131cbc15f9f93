#pragma once
// What the frame-interpolation guides need beyond the render targets' own
// guide images: the draws of the pending batch replayed into a guide's
// coverage mask, and the size a guide travels at.

#include <volk.h>

#include <cstdint>

#include "gs/vulkan/render_target.h"

inline constexpr int64_t kNoGuideOwner = -1;
inline constexpr uint32_t kMinimumGuideSize = 64;

// A draw of the pending batch that marks its target's guide where it passes
// its alpha test. Records of one target are consecutive.
struct GuideMaskRecord {
  uint32_t recordIndex = 0;
  VkDescriptorSet set = VK_NULL_HANDLE;
  uint64_t setSerial = 0;  // the frame slot's serial it was allocated in
  uint8_t persistentSet = 0;
  VkImageView textureView = VK_NULL_HANDLE;
  VkImageView secondView = VK_NULL_HANDLE;
  RenderTargetKey targetKey = 0;
  // A render target the draw samples as texture.
  RenderTargetKey textureTargetKey = 0;
  uint8_t hasTextureTarget = 0;
};

struct GuideSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// An exported guide's size for a display area: at most 960 x 540, shrunk
// keeping its shape; nothing when guides are off or the area is empty.
GuideSize guideSizeFor(bool guidesEnabled, uint32_t width, uint32_t height);
