#pragma once
// The 64 bytes every draw pass pushes to gsDrawVert and gsDrawFrag (and the
// guide-mask shader). shaders/draw_push_constants.glsl declares the same block.

#include <cstdint>
#include <type_traits>

struct DrawPushConstants {
  float positionScaleX = 0.0f;  // 1 / target width: clip x = x * scale * 2 - 1
  float positionScaleY = 0.0f;
  float textureScaleU = 0.0f;
  float textureScaleV = 0.0f;
  float fogColor[3] = {};
  float fixedFactor = 1.0f;  // used when C is FIX
  uint32_t flags = 0;
  uint32_t textureWord = 0;  // WMS, WMT, width, height, vertical texture scale
  uint32_t regionU = 0;      // MAXU << 16 | MINU
  uint32_t regionV = 0;
  uint32_t alphaBlendWord = 1;  // ATST | AREF << 8, the blend selectors and ABE
  uint32_t frameMask = 0;       // bit set = keep the destination bit (shader blending)
  float copyScaleX = 0.0f;      // 1 / colour image width
  float copyScaleY = 0.0f;

  bool operator==(const DrawPushConstants&) const = default;
};
static_assert(sizeof(DrawPushConstants) == 64);
static_assert(std::is_trivially_copyable_v<DrawPushConstants>);

namespace draw_flags {
inline constexpr uint32_t Textured = 1u << 0;
inline constexpr uint32_t TexelCoordinates = 1u << 1;  // FST
inline constexpr uint32_t TextureAlpha = 1u << 2;      // TCC
inline constexpr uint32_t TfxShift = 3;
inline constexpr uint32_t Fog = 1u << 5;
inline constexpr uint32_t AlphaTest = 1u << 6;
inline constexpr uint32_t Fba = 1u << 7;
inline constexpr uint32_t AlphaForced128 = 1u << 8;  // a PSMCT24 frame
inline constexpr uint32_t Pabe = 1u << 9;
inline constexpr uint32_t AlphaFromTexa = 1u << 11;
inline constexpr uint32_t Aem = 1u << 12;
inline constexpr uint32_t BlendModeShift = 13;
inline constexpr uint32_t BlendModeMask = 7u << BlendModeShift;
inline constexpr uint32_t Ta0Shift = 16;
inline constexpr uint32_t FilteredRegionRepeatU = 1u << 25;
inline constexpr uint32_t FilteredRegionRepeatV = 1u << 26;
inline constexpr uint32_t HorizontalScaleShift = 28;
}  // namespace draw_flags

// The low half of the alpha-test and blend word when no alpha test runs: ALWAYS.
inline constexpr uint32_t kAlphaTestAlways = 1;
