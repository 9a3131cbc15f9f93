#include "host/motion_estimation.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "host/frame_presenter_impl.h"
#include "host/gl_state_snapshot.h"
#include "host/presenter_shaders.h"
#include "rl/raylib.h"

namespace ps2_present {

namespace {

constexpr int32_t kMaxFlowWidth = 960;
constexpr int32_t kMaxFlowHeight = 540;
constexpr int32_t kSceneCutSize = 16;

int32_t halfUp(int32_t value) { return (value + 1) / 2; }

LevelSize halvedLevel(const LevelSize& size, int32_t least) {
  return LevelSize{std::max(least, halfUp(size.width)), std::max(least, halfUp(size.height))};
}

void drainGlErrors(bool* sawError) {
  while (glGetError() != GL_NO_ERROR)
    if (sawError != nullptr) *sawError = true;
}

void bindTextureUnit(int unit, uint32_t texture) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
}

void setSampler(int32_t location, int unit) {
  if (location >= 0) glUniform1i(location, unit);
}

void bindTarget(const GlRenderTarget& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, target.width, target.height);
}

float inverseExtent(int32_t extent) { return 1.0f / static_cast<float>(std::max(extent, 1)); }

constexpr RenderTargetFormat kPyramidFormat{GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
constexpr RenderTargetFormat kMotionFormat{GL_RG16F, GL_RG, GL_HALF_FLOAT};
constexpr RenderTargetFormat kSceneCutFormat{GL_R16F, GL_RED, GL_HALF_FLOAT, true, 4};

}  // namespace

FlowLevelSizes flowLevelSizes(int32_t width, int32_t height) {
  int32_t w0 = std::max(16, halfUp(width));
  int32_t h0 = std::max(16, halfUp(height));
  if (w0 > kMaxFlowWidth || h0 > kMaxFlowHeight) {
    const double scale = std::min(static_cast<double>(kMaxFlowHeight) / h0, static_cast<double>(kMaxFlowWidth) / w0);
    w0 = std::clamp(static_cast<int32_t>(std::lround(w0 * scale)), 16, kMaxFlowWidth);
    h0 = std::clamp(static_cast<int32_t>(std::lround(h0 * scale)), 16, kMaxFlowHeight);
  }
  FlowLevelSizes sizes;
  sizes.levels[0] = LevelSize{w0, h0};
  sizes.levels[1] = halvedLevel(sizes.levels[0], 8);
  sizes.levels[2] = halvedLevel(sizes.levels[1], 4);
  sizes.levels[3] = halvedLevel(sizes.levels[2], 4);
  return sizes;
}

MotionRange maxFlowMotion(const LevelSize& flowSize) {
  return MotionRange{std::clamp(64.0f / static_cast<float>(std::max(flowSize.width, 1)), 0.08f, 0.10f),
                     std::clamp(64.0f / static_cast<float>(std::max(flowSize.height, 1)), 0.08f, 0.10f)};
}

bool FrameInterpPresenter::Impl::ensureFlowPrograms() {
  if (flowProgramsFailed != 0) return false;
  if (!loadGlTable() || !ensureVertexArray()) {
    flowProgramsFailed = 1;
    return false;
  }
  if (pyrDown.program != 0 && coarseToFine.program != 0 && flowFilter.program != 0 && sceneCut.program != 0)
    return true;
  pyrDown.program = buildPassProgram(kPyrDownFragmentShader, "pyrDown");
  coarseToFine.program = buildPassProgram(kFlowCoarseToFineFragmentShader, "flowCoarseToFine");
  flowFilter.program = buildPassProgram(kFlowFilterFragmentShader, "flowFilter");
  sceneCut.program = buildPassProgram(kSceneCutFragmentShader, "sceneCut");
  if (pyrDown.program == 0 || coarseToFine.program == 0 || flowFilter.program == 0 || sceneCut.program == 0) {
    deletePrograms();
    flowProgramsFailed = 1;
    return false;
  }
  const auto at = [](uint32_t program, const char* name) { return glGetUniformLocation(program, name); };
  pyrDown.tex = at(pyrDown.program, "u_tex");
  pyrDown.invDstSize = at(pyrDown.program, "u_invDstSize");
  pyrDown.isColorInput = at(pyrDown.program, "u_isColorInput");
  CoarseToFineProgram& c = coarseToFine;
  c.srcPyr = at(c.program, "u_srcPyr");
  c.dstPyr = at(c.program, "u_dstPyr");
  c.coarseMv = at(c.program, "u_coarseMv");
  c.invLevelSize = at(c.program, "u_invLevelSize");
  c.maxMvUv = at(c.program, "u_maxMvUv");
  c.hasCoarse = at(c.program, "u_hasCoarse");
  c.searchPasses = at(c.program, "u_searchPasses");
  c.doSubpixel = at(c.program, "u_doSubpixel");
  FlowFilterProgram& f = flowFilter;
  f.mvFwd = at(f.program, "u_mvFwd");
  f.mvBwd = at(f.program, "u_mvBwd");
  f.pyrPrev = at(f.program, "u_pyrPrev");
  f.pyrCurr = at(f.program, "u_pyrCurr");
  f.guidePrev = at(f.program, "u_guidePrev");
  f.guideCurr = at(f.program, "u_guideCurr");
  f.flowSize = at(f.program, "u_flowSize");
  f.hasGuide = at(f.program, "u_hasGuide");
  sceneCut.pyrPrev = at(sceneCut.program, "u_pyrPrev");
  sceneCut.pyrCurr = at(sceneCut.program, "u_pyrCurr");
  return true;
}

void FrameInterpPresenter::Impl::deleteFlowTargets() {
  for (int level = 0; level < kPyramidLevels; ++level)
    for (auto& pyramid : pyramids) deleteRenderTarget(pyramid[level]);
  for (GlRenderTarget& target : coarseMotion) deleteRenderTarget(target);
  for (GlRenderTarget* target : {&forwardMotion, &backwardMotion, &filteredFlow, &sceneCutTarget})
    deleteRenderTarget(*target);
}

bool FrameInterpPresenter::Impl::ensureFlowTargets(int32_t width, int32_t height) {
  const FlowLevelSizes sizes = flowLevelSizes(width, height);
  const LevelSize& l0 = sizes.levels[0];
  if (flowTargetsReady != 0 && l0 == LevelSize{flowWidth, flowHeight}) {
    flowSourceWidth = width;
    flowSourceHeight = height;
    return true;
  }
  deleteFlowTargets();
  flowTargetsReady = flowValid = guideUsed = 0;
  flowSourceWidth = flowSourceHeight = flowWidth = flowHeight = 0;
  bool made = true;
  for (int level = 0; level < kPyramidLevels; ++level)
    for (auto& pyramid : pyramids)
      made = made &&
             createRenderTarget(pyramid[level], sizes.levels[level].width, sizes.levels[level].height, kPyramidFormat);
  for (int i = 0; i < 3; ++i) {
    const LevelSize& size = sizes.levels[3 - i];
    made = made && createRenderTarget(coarseMotion[i], size.width, size.height, kMotionFormat);
  }
  made = made && createRenderTarget(forwardMotion, l0.width, l0.height, kMotionFormat);
  made = made && createRenderTarget(backwardMotion, l0.width, l0.height, kMotionFormat);
  made = made && createRenderTarget(filteredFlow, l0.width, l0.height, kPyramidFormat);
  made = made && createRenderTarget(sceneCutTarget, kSceneCutSize, kSceneCutSize, kSceneCutFormat);
  if (!made) {
    deleteFlowTargets();
    return false;
  }
  flowSourceWidth = width;
  flowSourceHeight = height;
  flowWidth = l0.width;
  flowHeight = l0.height;
  flowTargetsReady = 1;
  return true;
}

void FrameInterpPresenter::Impl::buildPyramid(uint32_t texture, GlRenderTarget (&pyramid)[kPyramidLevels]) {
  glUseProgram(pyrDown.program);
  setSampler(pyrDown.tex, 0);
  for (int level = 0; level < kPyramidLevels; ++level) {
    const GlRenderTarget& target = pyramid[level];
    bindTarget(target);
    bindTextureUnit(0, level == 0 ? texture : pyramid[level - 1].texture);
    if (pyrDown.isColorInput >= 0) glUniform1i(pyrDown.isColorInput, level == 0 ? 1 : 0);
    if (pyrDown.invDstSize >= 0)
      glUniform2f(pyrDown.invDstSize, inverseExtent(target.width), inverseExtent(target.height));
    drawFullScreenTriangle();
  }
}

void FrameInterpPresenter::Impl::estimateFlowLevels(const GlRenderTarget (&src)[kPyramidLevels],
                                                    const GlRenderTarget (&dst)[kPyramidLevels],
                                                    const GlRenderTarget& out, float maxMvX, float maxMvY) {
  struct Step {
    int level;
    const GlRenderTarget* output;
    const GlRenderTarget* coarse;
    int hasCoarse, searchPasses, doSubpixel;
  };
  const Step steps[] = {
      {3, &coarseMotion[0], &src[3], 0, 4, 0},
      {2, &coarseMotion[1], &coarseMotion[0], 1, 2, 0},
      {1, &coarseMotion[2], &coarseMotion[1], 1, 2, 0},
      {0, &out, &coarseMotion[2], 1, 1, 1},
  };
  const CoarseToFineProgram& c = coarseToFine;
  glUseProgram(c.program);
  setSampler(c.srcPyr, 0);
  setSampler(c.dstPyr, 1);
  setSampler(c.coarseMv, 2);
  if (c.maxMvUv >= 0) glUniform2f(c.maxMvUv, maxMvX, maxMvY);
  for (const Step& step : steps) {
    bindTarget(*step.output);
    bindTextureUnit(0, src[step.level].texture);
    bindTextureUnit(1, dst[step.level].texture);
    bindTextureUnit(2, step.coarse->texture);
    if (c.invLevelSize >= 0)
      glUniform2f(c.invLevelSize, inverseExtent(step.output->width), inverseExtent(step.output->height));
    if (c.hasCoarse >= 0) glUniform1i(c.hasCoarse, step.hasCoarse);
    if (c.searchPasses >= 0) glUniform1i(c.searchPasses, step.searchPasses);
    if (c.doSubpixel >= 0) glUniform1i(c.doSubpixel, step.doSubpixel);
    drawFullScreenTriangle();
  }
}

bool FrameInterpPresenter::updateFlow(uint32_t previous, uint32_t current, int32_t width, int32_t height,
                                      uint32_t previousGuide, uint32_t currentGuide) {
  if (!impl_ || previous == 0 || current == 0 || width <= 0 || height <= 0 || !IsWindowReady() ||
      !impl_->loadGlTable())
    return false;
  Impl& impl = *impl_;
  GlStateSnapshot snapshot;
  drainGlErrors(nullptr);
  if (!impl.ensureFlowPrograms() || !impl.ensureFlowTargets(width, height)) {
    invalidateFlow();
    return false;
  }
  const bool guide = previousGuide != 0 && currentGuide != 0;
  std::optional<TextureSamplerOverride> overrides[4];
  overrides[0].emplace(previous, true);
  if (current != previous) overrides[1].emplace(current, true);
  if (guide) {
    if (previousGuide != previous && previousGuide != current) overrides[2].emplace(previousGuide, false);
    if (currentGuide != previous && currentGuide != current && currentGuide != previousGuide)
      overrides[3].emplace(currentGuide, false);
  }
  impl.buildPyramid(previous, impl.pyramids[0]);
  impl.buildPyramid(current, impl.pyramids[1]);
  const MotionRange range = maxFlowMotion(LevelSize{impl.flowWidth, impl.flowHeight});
  impl.estimateFlowLevels(impl.pyramids[0], impl.pyramids[1], impl.forwardMotion, range.x, range.y);
  impl.estimateFlowLevels(impl.pyramids[1], impl.pyramids[0], impl.backwardMotion, range.x, range.y);

  const FlowFilterProgram& f = impl.flowFilter;
  bindTarget(impl.filteredFlow);
  glUseProgram(f.program);
  bindTextureUnit(0, impl.forwardMotion.texture);
  bindTextureUnit(1, impl.backwardMotion.texture);
  bindTextureUnit(2, impl.pyramids[0][0].texture);
  bindTextureUnit(3, impl.pyramids[1][0].texture);
  bindTextureUnit(4, guide ? previousGuide : impl.pyramids[0][0].texture);
  bindTextureUnit(5, guide ? currentGuide : impl.pyramids[1][0].texture);
  setSampler(f.mvFwd, 0);
  setSampler(f.mvBwd, 1);
  setSampler(f.pyrPrev, 2);
  setSampler(f.pyrCurr, 3);
  setSampler(f.guidePrev, 4);
  setSampler(f.guideCurr, 5);
  if (f.flowSize >= 0)
    glUniform2f(f.flowSize, static_cast<float>(impl.filteredFlow.width), static_cast<float>(impl.filteredFlow.height));
  if (f.hasGuide >= 0) glUniform1i(f.hasGuide, guide ? 1 : 0);
  impl.drawFullScreenTriangle();

  bindTarget(impl.sceneCutTarget);
  glUseProgram(impl.sceneCut.program);
  bindTextureUnit(0, impl.pyramids[0][2].texture);
  bindTextureUnit(1, impl.pyramids[1][2].texture);
  setSampler(impl.sceneCut.pyrPrev, 0);
  setSampler(impl.sceneCut.pyrCurr, 1);
  impl.drawFullScreenTriangle();

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  bindTextureUnit(0, impl.sceneCutTarget.texture);
  glGenerateMipmap(GL_TEXTURE_2D);

  bool failed = false;
  drainGlErrors(&failed);
  if (failed) {
    invalidateFlow();
    return false;
  }
  impl.flowValid = 1;
  impl.guideUsed = guide ? 1 : 0;
  return true;
}

}  // namespace ps2_present
