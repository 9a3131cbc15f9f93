#pragma once

#include <cstdint>
#include <unordered_map>

#include "host/frame_presenter.h"
#include "rl/raylib.h"

namespace ps2_present {

struct GlRenderTarget {
  uint32_t framebuffer = 0;
  uint32_t texture = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct RenderTargetFormat {
  int32_t internalFormat = 0;
  uint32_t format = 0;
  uint32_t type = 0;
  bool mipmaps = false;
  int32_t maxLevel = 0;
};

struct CompositeLocations {
  int32_t texPrev = -1;
  int32_t mvTex = -1;
  int32_t sceneCutTex = -1;
  int32_t texSize = -1;
  int32_t dstSize = -1;
  int32_t interpAlpha = -1;
  int32_t flowValid = -1;
  int32_t hasGuide = -1;
  int32_t filterMode = -1;
  int32_t casStrength = -1;
  int32_t postFx = -1;
  int32_t gamma = -1;
  int32_t dither = -1;
};

// A composite shader as raylib holds it (id 0 when absent or not built) with its locations.
struct CompositeProgram {
  Shader shader{};
  CompositeLocations locations;
};

struct CopyProgram {
  uint32_t program = 0;
  int32_t tex = -1;
};

struct PyrDownProgram {
  uint32_t program = 0;
  int32_t tex = -1;
  int32_t invDstSize = -1;
  int32_t isColorInput = -1;
};

struct CoarseToFineProgram {
  uint32_t program = 0;
  int32_t srcPyr = -1;
  int32_t dstPyr = -1;
  int32_t coarseMv = -1;
  int32_t invLevelSize = -1;
  int32_t maxMvUv = -1;
  int32_t hasCoarse = -1;
  int32_t searchPasses = -1;
  int32_t doSubpixel = -1;
};

struct FlowFilterProgram {
  uint32_t program = 0;
  int32_t mvFwd = -1;
  int32_t mvBwd = -1;
  int32_t pyrPrev = -1;
  int32_t pyrCurr = -1;
  int32_t guidePrev = -1;
  int32_t guideCurr = -1;
  int32_t flowSize = -1;
  int32_t hasGuide = -1;
};

struct SceneCutProgram {
  uint32_t program = 0;
  int32_t pyrPrev = -1;
  int32_t pyrCurr = -1;
};

inline constexpr int kPyramidLevels = 4;

struct FrameInterpPresenter::Impl {
  uint8_t glProbed = 0;
  uint8_t glAvailable = 0;
  CompositeProgram composite;  // the whole shader, every step tested per pixel
  uint8_t compositeReady = 0;
  // The shaders built for the settings of the draws so far, by the key of
  // their steps; one whose build failed is kept without a shader.
  std::unordered_map<uint32_t, CompositeProgram> builtComposites;
  uint8_t wholeCompositeOnly = 0;
  uint32_t vertexArray = 0;
  CopyProgram copy;
  PyrDownProgram pyrDown;
  CoarseToFineProgram coarseToFine;
  FlowFilterProgram flowFilter;
  SceneCutProgram sceneCut;
  GlRenderTarget history;
  uint8_t historyValid = 0;
  GlRenderTarget pyramids[2][kPyramidLevels];  // previous frame, current frame
  GlRenderTarget coarseMotion[3];              // levels 3, 2, 1
  GlRenderTarget forwardMotion;
  GlRenderTarget backwardMotion;
  GlRenderTarget filteredFlow;
  GlRenderTarget sceneCutTarget;
  uint8_t flowProgramsFailed = 0;
  uint8_t flowTargetsReady = 0;
  uint8_t flowValid = 0;
  uint8_t guideUsed = 0;
  int32_t flowSourceWidth = 0;
  int32_t flowSourceHeight = 0;
  int32_t flowWidth = 0;
  int32_t flowHeight = 0;

  bool loadGlTable();
  // The shader to draw with for these values: the one built for their steps,
  // else the whole one.
  const CompositeProgram& compositeFor(const CompositeUniforms& uniforms);
  void unloadBuiltComposites();
  bool ensureVertexArray();
  bool ensureCopyProgram();
  void drawFullScreenTriangle() const;
  void deletePrograms();
  bool flowTexturesExist() const { return filteredFlow.texture != 0 && sceneCutTarget.texture != 0; }

  bool ensureFlowPrograms();
  bool ensureFlowTargets(int32_t width, int32_t height);
  void deleteFlowTargets();
  void buildPyramid(uint32_t texture, GlRenderTarget (&pyramid)[kPyramidLevels]);
  void estimateFlowLevels(const GlRenderTarget (&src)[kPyramidLevels], const GlRenderTarget (&dst)[kPyramidLevels],
                          const GlRenderTarget& out, float maxMvX, float maxMvY);
};

// Built from the full-screen vertex stage; 0 after printing the driver's log.
uint32_t buildPassProgram(const char* fragmentSource, const char* name);
void deleteRenderTarget(GlRenderTarget& target);
bool createRenderTarget(GlRenderTarget& target, int32_t width, int32_t height, const RenderTargetFormat& format);

}  // namespace ps2_present
