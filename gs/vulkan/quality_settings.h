#pragma once
// The user's quality settings of the GPU renderer and how each is read from
// the environment and fitted to the device.

#include <cstdint>

inline constexpr float kDefaultAspectRatio = 1.3333334f;
// The image limit assumed while no device is ready.
inline constexpr uint32_t kNoDeviceImageLimit = 8192;

struct VulkanQualitySettings {
  uint32_t scaleY = 1;  // 1..4
  uint32_t scaleX = 1;  // 1..8: scaleY widened for wide displays
  float aspectRatio = kDefaultAspectRatio;
  uint32_t requestedMsaa = 1;
  uint32_t msaaSamples = 1;
  uint32_t maxMsaaSamples = 1;
  uint32_t supportedSampleMask = 1;  // bits 1, 2 and 4
  uint32_t requestedAnisotropy = 1;
  uint32_t maxAnisotropy = 1;
  uint32_t anisotropy = 1;
  uint8_t mipmapsEnabled = 1;
};

// A request above 4 gives 4; 0 reads VORLANE_GS_SCALE, where anything but 1..4 gives 2.
uint32_t parseScaleSetting(uint32_t request);
// 1, 2 for 2 and 3, 4 above; 0 reads VORLANE_GS_MSAA, where anything but 1, 2 or 4 gives 4.
uint32_t parseMsaaSetting(uint32_t request);
// The sample count a request gets from the device's mask of 1, 2 and 4 samples.
uint32_t effectiveSampleCount(uint32_t request, uint32_t supportedMask);
// maxMsaaSamples and msaaSamples again after supportedSampleMask changed.
void refreshSampleCounts(VulkanQualitySettings& settings);
// VORLANE_VK_ANISO as 1, 2, 4, 8 or 16: 16 when unset or empty, 1 for "0" or "off".
uint32_t anisotropyFromEnvironment();
// Rounds down to 1, 2, 4, 8 or 16.
uint32_t roundAnisotropyRequest(uint32_t request);
// VORLANE_VK_MIPMAPS: off only for exactly "0".
bool mipmapsFromEnvironment();
// NaN, infinities and values outside 1..4 become 4:3.
float sanitizeAspectRatio(float aspect);
// The horizontal factor that keeps pixels square on a display wider than 4:3,
// capped by the device's largest image (8 at most).
uint32_t computeScaleX(uint32_t scaleY, float aspect, uint32_t maxImageDimension2D);
