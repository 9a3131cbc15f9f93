/*
 * Turns explicit requests and environment variables into scale, MSAA, anisotropy, mipmap and
 * aspect values, and fits them to what the device reports. For scale and MSAA a request of 0
 * defers to the environment, and unusable text falls back to a fixed value instead of failing. The
 * requested MSAA is kept apart from the effective count, so refreshSampleCounts can fit it again
 * whenever the device mask changes.
 */
#include "gs/vulkan/quality_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

constexpr uint32_t kDefaultScale = 2;
constexpr uint32_t kMaxScaleY = 4;
constexpr uint32_t kMaxScaleX = 8;
constexpr uint32_t kMaxAnisotropy = 16;
// Up to this aspect the display counts as 4:3 and pixels stay square at scaleX = scaleY.
constexpr float kSquarePixelAspectLimit = 1.3533334f;

// The leading decimal number of a variable's value; nothing when it is unset
// or has no digits. Large values saturate.
std::optional<uint64_t> environmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return std::nullopt;
  uint64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    // The value is at most UINT32_MAX before each step, so ten times it plus 9 still fits in 64
    // bits, and callers can narrow the result to 32 bits without loss.
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*text - '0'), UINT32_MAX);
  }
  return value;
}

bool isOff(const char* text) { return (text[0] == 'o' || text[0] == 'O') && (text[1] == 'f' || text[1] == 'F'); }

}  // namespace

uint32_t parseScaleSetting(uint32_t request) {
  if (request != 0) return std::min(request, kMaxScaleY);
  const std::optional<uint64_t> value = environmentNumber("VORLANE_GS_SCALE");
  if (!value || *value < 1 || *value > kMaxScaleY) return kDefaultScale;
  return static_cast<uint32_t>(*value);
}

uint32_t parseMsaaSetting(uint32_t request) {
  if (request != 0) {
    if (request == 1) return 1;
    return request < 4 ? 2 : 4;
  }
  const std::optional<uint64_t> value = environmentNumber("VORLANE_GS_MSAA");
  if (value && (*value == 1 || *value == 2 || *value == 4)) return static_cast<uint32_t>(*value);
  return 4;
}

uint32_t effectiveSampleCount(uint32_t request, uint32_t supportedMask) {
  const bool has2 = (supportedMask & 2) != 0;
  const bool has4 = (supportedMask & 4) != 0;
  // A request of 3 gets 2 samples where the device has them, otherwise 1.
  if (request < 4) return request > 1 && has2 ? 2 : 1;
  if (has4) return 4;
  return has2 ? 2 : 1;
}

void refreshSampleCounts(VulkanQualitySettings& settings) {
  settings.maxMsaaSamples = effectiveSampleCount(4, settings.supportedSampleMask);
  settings.msaaSamples = effectiveSampleCount(settings.requestedMsaa, settings.supportedSampleMask);
}

uint32_t roundAnisotropyRequest(uint32_t request) {
  // Doubling stops at the last power of two not above the request: 12 gives 8, 0 gives 1 and 100
  // gives 16.
  uint32_t level = 1;
  while (level < kMaxAnisotropy && level * 2 <= request) level *= 2;
  return level;
}

uint32_t anisotropyFromEnvironment() {
  const char* text = std::getenv("VORLANE_VK_ANISO");
  if (text == nullptr || text[0] == '\0') return kMaxAnisotropy;
  if (std::string_view(text) == "0" || isOff(text)) return 1;
  const std::optional<uint64_t> value = environmentNumber("VORLANE_VK_ANISO");
  // Text without a leading number, such as "on", also ends up as 1.
  return value ? roundAnisotropyRequest(static_cast<uint32_t>(*value)) : 1;
}

bool mipmapsFromEnvironment() {
  const char* text = std::getenv("VORLANE_VK_MIPMAPS");
  return text == nullptr || std::string_view(text) != "0";
}

float sanitizeAspectRatio(float aspect) {
  if (!std::isfinite(aspect) || aspect < 1.0f || aspect > 4.0f) return kDefaultAspectRatio;
  return aspect;
}

uint32_t computeScaleX(uint32_t scaleY, float aspect, uint32_t maxImageDimension2D) {
  // One step per 1024 pixels of image limit: 4096 allows 4, while 16384 is held to 8 by the next
  // line.
  uint32_t cap = maxImageDimension2D >= 1024 ? maxImageDimension2D / 1024 : 4;
  cap = std::min(cap, kMaxScaleX);
  if (!std::isfinite(aspect) || aspect <= kSquarePixelAspectLimit) return std::min(cap, scaleY);
  const float widened = aspect * 0.75f;
  // The 0.05 keeps a product just over a whole number from rounding up. At 16:9 a scaleY of 3
  // gives about 4.0 - 0.05, so 4 and not 5; a scaleY of 2 gives 2.62, so 3.
  const double wanted = std::ceil(std::fma(static_cast<double>(widened), static_cast<double>(scaleY), -0.05));
  const uint32_t columns = static_cast<uint32_t>(wanted);
  return cap < columns ? cap : std::max(columns, scaleY);
}
