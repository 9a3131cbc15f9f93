// The 64-byte block of draw_push_constants.h.
layout(push_constant) uniform DrawPush {
  layout(offset = 0) vec2 positionScale;
  layout(offset = 8) vec2 textureScale;
  layout(offset = 16) vec3 fogColor;
  layout(offset = 28) float fixedFactor;
  layout(offset = 32) uint flags;
  layout(offset = 36) uint textureWord;
  layout(offset = 40) uint regionU;
  layout(offset = 44) uint regionV;
  layout(offset = 48) uint alphaBlendWord;
  layout(offset = 52) uint frameMask;
  layout(offset = 56) vec2 copyScale;
} draw;

const uint kTextured = 1u << 0;
const uint kTexelCoordinates = 1u << 1;
const uint kTextureAlpha = 1u << 2;
const uint kFog = 1u << 5;
const uint kAlphaTest = 1u << 6;
const uint kFba = 1u << 7;
const uint kAlphaForced128 = 1u << 8;
const uint kPabe = 1u << 9;
const uint kAlphaFromTexa = 1u << 11;
const uint kAem = 1u << 12;
const uint kFilteredRegionRepeatU = 1u << 25;
const uint kFilteredRegionRepeatV = 1u << 26;

bool hasFlag(uint flag) { return (draw.flags & flag) != 0u; }
uint blendMode() { return (draw.flags >> 13) & 7u; }
uint selectorC() { return (draw.alphaBlendWord >> 24) & 3u; }
bool blendEnabled() { return (draw.alphaBlendWord & (1u << 22)) != 0u; }
