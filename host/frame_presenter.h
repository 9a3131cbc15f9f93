#pragma once

#include <cstdint>
#include <memory>

#include "rl/raylib.h"

namespace ps2_present {

// The display settings the host loop hands to every draw.
struct PresentParams {
  int32_t filterMode = 0;  // 0 sharp, 1 bilinear, 2 nearest
  int32_t sharpness = 0;   // 0..100
  uint8_t dither = 0;
  float gamma = 1.0f;  // 0.80..1.30
  int32_t postFx = 0;  // 0 off, 1 crt, 2 vibrant
  float interpAlpha = 1.0f;
  uint8_t interpEnabled = 0;
};

// The value uniforms of the composite pass, worked out on the CPU.
struct CompositeUniforms {
  float texSize[2] = {1.0f, 1.0f};
  float dstSize[2] = {1.0f, 1.0f};
  float interpAlpha = 1.0f;
  int32_t flowValid = 0;
  int32_t hasGuide = 0;
  int32_t filterMode = 0;
  float casStrength = 0.0f;
  int32_t postFx = 0;
  float gamma = 1.0f;
  int32_t dither = 0;
};

// interpAlpha clamped to 0..1; a non-finite factor shows the current frame.
float presentBlendFactor(float interpAlpha);
CompositeUniforms compositeUniforms(const Rectangle& source, const Rectangle& dest, const PresentParams& params,
                                    bool flowUsed, bool guideUsed);

// Draws the game's frame texture into the window through the composite
// shader; main thread only, with the window's OpenGL context current.
class FrameInterpPresenter {
 public:
  struct Impl;

  FrameInterpPresenter();
  ~FrameInterpPresenter();
  FrameInterpPresenter(const FrameInterpPresenter&) = delete;
  FrameInterpPresenter& operator=(const FrameInterpPresenter&) = delete;

  bool initialize();
  // Copies a frame texture into the history before it is overwritten.
  bool captureHistory(uint32_t texture, int32_t width, int32_t height);
  // previous 0 means the history; true when the composite shader drew.
  bool draw(uint32_t current, int32_t width, int32_t height, uint32_t previous, Rectangle source, Rectangle dest,
            const PresentParams& params);
  // Motion between two frames for the composite pass; guides 0 when absent.
  bool updateFlow(uint32_t previous, uint32_t current, int32_t width, int32_t height, uint32_t previousGuide,
                  uint32_t currentGuide);
  // Draws through the whole composite shader, every step tested per pixel,
  // instead of the shaders built for the settings: to compare the two.
  void useWholeCompositeShader(bool whole);
  bool isFlowAvailable() const;
  bool isFlowValid() const;
  bool isGuideActive() const;
  bool hasHistory(int32_t width, int32_t height) const;
  uint32_t historyTexture() const;
  void invalidateFlow();
  void invalidateHistory();
  void releaseGpuResources();
  void shutdown();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ps2_present
