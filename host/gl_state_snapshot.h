#pragma once

#include <cstdint>

namespace ps2_present {

// Saves the OpenGL state the presenter's own passes change, after flushing
// raylib's batch, and restores it when it goes out of scope.
class GlStateSnapshot {
 public:
  GlStateSnapshot();
  ~GlStateSnapshot();
  GlStateSnapshot(const GlStateSnapshot&) = delete;
  GlStateSnapshot& operator=(const GlStateSnapshot&) = delete;

  static constexpr int kSavedUnits = 6;

 private:
  int32_t drawFramebuffer_ = 0;
  int32_t readFramebuffer_ = 0;
  int32_t viewport_[4] = {0, 0, 0, 0};
  int32_t program_ = 0;
  int32_t vertexArray_ = 0;
  int32_t activeUnit_ = 0;
  int32_t colorMask_[4] = {1, 1, 1, 1};
  bool blend_ = false;
  bool depthTest_ = false;
  bool scissorTest_ = false;
  bool cullFace_ = false;
  int32_t unitTextures_[kSavedUnits] = {};
};

// Sets a texture's filters and clamp-to-edge wrap for one pass and puts the
// four parameters back afterwards; the unit-0 binding is left to the caller.
class TextureSamplerOverride {
 public:
  TextureSamplerOverride(uint32_t texture, bool linear);
  ~TextureSamplerOverride();
  TextureSamplerOverride(const TextureSamplerOverride&) = delete;
  TextureSamplerOverride& operator=(const TextureSamplerOverride&) = delete;

 private:
  uint32_t texture_ = 0;
  int32_t minFilter_ = 0;
  int32_t magFilter_ = 0;
  int32_t wrapS_ = 0;
  int32_t wrapT_ = 0;
  bool active_ = false;
};

}  // namespace ps2_present
