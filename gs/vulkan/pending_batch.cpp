// Passes of translated primitives join the pending batch here, merged into
// the previous record whenever one draw call can draw both.

#include <algorithm>
#include <cstring>

#include "gs/gs_fields.h"
#include "gs/vulkan/blend_state.h"
#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

// Pages marked as sampled for a target-texture whose record is gone.
constexpr uint32_t kUnknownSampledPages = 160;

bool sameTargetAndFrame(const DrawRecord& a, const DrawRecord& b) {
  return a.page == b.page && a.fbw == b.fbw && a.psm == b.psm && a.depthPage == b.depthPage &&
         a.scissorX == b.scissorX && a.scissorY == b.scissorY && a.scissorWidth == b.scissorWidth &&
         a.scissorHeight == b.scissorHeight && a.targetWidth == b.targetWidth && a.targetHeight == b.targetHeight;
}

bool sameTexture(const DrawRecord& a, const DrawRecord& b) {
  if (a.textured != b.textured || a.textureIsTarget != b.textureIsTarget) return false;
  // Two untextured records match whatever their remaining texture fields hold.
  if (a.textured == 0) return true;
  if (a.textureIsTarget != 0) {
    return a.textureTargetPage == b.textureTargetPage && a.textureTargetFbw == b.textureTargetFbw &&
           a.textureTargetPsm == b.textureTargetPsm;
  }
  return a.textureId1 == b.textureId1 && a.textureId2 == b.textureId2 && a.textureHashLo == b.textureHashLo &&
         a.textureHashHi == b.textureHashHi && a.texturePackGeneration == b.texturePackGeneration &&
         a.textureIdentityValid == b.textureIdentityValid && a.textureWidth == b.textureWidth &&
         a.textureHeight == b.textureHeight && a.uploadIndex == b.uploadIndex && a.textureEntry == b.textureEntry;
}

// Mode 1 and any value not listed compare as ALWAYS.
VkCompareOp depthCompareOf(uint8_t mode) {
  switch (mode) {
    case 0: return VK_COMPARE_OP_NEVER;
    case 2: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case 3: return VK_COMPARE_OP_GREATER;
    default: return VK_COMPARE_OP_ALWAYS;
  }
}

}  // namespace

// The order of the tests decides. An untextured, opaque quad of 6 vertices that covers three
// quarters and writes RGB and depth without a depth test is Reset and Start; without the depth
// write it is Reset alone. A small draw with the same depth write falls through to Owner.
uint8_t depthGuideRoleOf(const GuideRoleInputs& in) {
  const bool depthFree = !in.depthTest || in.depthCompare == VK_COMPARE_OP_ALWAYS;
  const bool writesRgb = (in.colorWriteMask & 7) == 7;
  const bool overwrite = !in.textured && !in.blended && !in.alphaTestCanReject && depthFree && writesRgb &&
                         in.coversThreeQuarters && in.quad && in.vertexCount > 5;
  // Coverage doesn't matter when no colour is written: a pass that only writes depth,
  // unconditionally, is a Start at any size.
  const bool depthReset = in.depthWrite && depthFree && (in.coversThreeQuarters || in.colorWriteMask == 0);
  if (overwrite && depthReset) return guide_role::Reset | guide_role::Start;
  if (depthReset) return guide_role::Start;
  if (overwrite) return guide_role::Reset;
  const bool depthCanReject = in.depthTest && in.depthCompare != VK_COMPARE_OP_ALWAYS;
  if (depthCanReject || in.depthWrite) return guide_role::Owner;
  if ((in.colorWriteMask & 7) == 0 || (in.samplesTarget && in.coversThreeQuarters)) return 0;
  // An untextured blend over most of the picture, such as a fade, gets no role.
  if (!in.textured && in.blended && in.coversThreeQuarters) return 0;
  return guide_role::MaskEntry;
}

// rows is not compared, because the merge takes the larger one. The push constants are compared
// byte by byte, so equal floats with different bits, such as 0.0 and -0.0, merely prevent a merge.
bool passesMerge(const DrawRecord& last, const DrawRecord& next) {
  return last.needsTargetCopy == next.needsTargetCopy && sameTargetAndFrame(last, next) &&
         pipelineKeyOf(last.pipeline) == pipelineKeyOf(next.pipeline) && last.depthGuideRole == next.depthGuideRole &&
         sameTexture(last, next) && last.samplerIndex == next.samplerIndex &&
         std::memcmp(&last.push, &next.push, sizeof(DrawPushConstants)) == 0;
}

void GSVulkanBackend::Impl::resetBatchState() {
  batch.vertices.clear();
  batch.records.clear();
  batch.drawPages.clearAll();
  batch.sampledPages.clearAll();
  batch.uploads.clear();
  batch.distinctTextures = 0;
  drawSetup.valid = 0;
  // Raising the generation outdates all page and texture stamps without touching them. When the
  // counter wraps to 0 they are cleared and it restarts at 1, so a stamp from long ago can't match
  // again.
  if (++batchGeneration == 0) {
    batch.pageGeneration.fill(0);
    for (TextureEntry& entry : textures.entries) entry.batchGeneration = 0;
    batchGeneration = 1;
  }
}

// Completes a copy of the template with the state of one pass, then either extends the last record
// or appends a new one. source.vertices must not point into batch.vertices, which grows here.
void GSVulkanBackend::Impl::emitDrawRecord(const DrawPassSource& source, const DrawPassMasks& pass,
                                           EmittedPasses& emitted) {
  const GSDrawState& state = *source.state;
  const GSContext& context = state.context;
  DrawRecord record = *source.recordTemplate;
  const BlendState blend = mapBlendState({context.alpha, state.prim.abe != 0, state.pabe != 0, context.frame.psm,
                                          context.frame.fbmsk, pass.colorWritesOff, pass.alphaWritesOff,
                                          source.sourceAlphaMayExceed128});
  const bool zmsk = context.zbuf.zmsk != 0;
  PipelineState& pipeline = record.pipeline;
  pipeline.colorWriteMask = blend.fixedFunction.colorWriteMask;
  pipeline.blendEnable = blend.fixedFunction.blendEnable;
  pipeline.sourceFactor = blend.fixedFunction.sourceFactor;
  pipeline.destinationFactor = blend.fixedFunction.destinationFactor;
  pipeline.blendOp = blend.fixedFunction.blendOp;
  // A depth write needs the test enabled.
  pipeline.depthTest = !(source.depthTestMode == 1 && zmsk);
  pipeline.depthWrite = !pass.depthWritesOff && !zmsk;
  pipeline.depthCompare = static_cast<uint8_t>(depthCompareOf(source.depthTestMode));
  pipeline.lines = 0;
  // A pass that writes neither colour nor depth leaves no trace: no vertices are added and
  // emitted.count stays as it is.
  if (pipeline.colorWriteMask == 0 && pipeline.depthWrite == 0) return;

  const ShaderBlendSetup& shader = blend.shader;
  DrawPushConstants& push = record.push;
  // Only the alpha test and blend mode bits are replaced; the template's other flags carry over.
  push.flags = (push.flags & ~(draw_flags::AlphaTest | draw_flags::BlendModeMask)) |
               (pass.alphaTestEnabled ? draw_flags::AlphaTest : 0) |
               (uint32_t{shader.mode} << draw_flags::BlendModeShift);
  if (shader.fixedFactorValid != 0) push.fixedFactor = shader.fixedFactor;
  const uint32_t aref = static_cast<uint32_t>(gsField(context.test, 4, 8));
  // From the low end: alpha test op in bits 0-2, aref in 8-15, a in 16, b in 18, d in 20, the
  // blend switch in 22 and c in 24. For a=0, b=1, c=0, d=1 with blending on, aref 0x80 and op 5
  // the word is 0x548005.
  push.alphaBlendWord = (uint32_t{shader.a} | uint32_t{shader.b} << 2 | uint32_t{shader.d} << 4 |
                         uint32_t{shader.c} << 8) << 16 |
                        uint32_t{state.prim.abe != 0} << 22 |
                        (pass.alphaTestEnabled ? (aref << 8 | (pass.alphaTestOp & 7u)) : kAlphaTestAlways);
  push.frameMask = shader.frameMask;
  record.needsTargetCopy = shader.needsDestinationCopy;
  if (shader.needsDestinationCopy != 0) emitted.needsTargetCopy = true;

  // Blending is taken from the primitive's own switch, not from blendEnable, as the shader may do
  // the blending instead. Op 1 lets every pixel pass, so it can't reject.
  record.depthGuideRole = depthGuideRoleOf(
      {record.textured != 0, record.textureIsTarget != 0, state.prim.abe != 0,
       pass.alphaTestEnabled && pass.alphaTestOp != 1, pipeline.colorWriteMask, pipeline.depthTest != 0,
       pipeline.depthWrite != 0, pipeline.depthCompare, source.coversThreeQuarters, source.quad,
       static_cast<uint32_t>(source.vertices.size())});

  const uint32_t vertexCount = static_cast<uint32_t>(source.vertices.size());
  // A pass that needs a copy of the target, or samples the target it draws to, has to see the
  // earlier draws finished, so it can't share their draw call. The empty check comes first because
  // back() needs a record.
  const bool forcedNew = record.needsTargetCopy != 0 || source.readsOwnTarget || batch.records.empty();
  if (!forcedNew && passesMerge(batch.records.back(), record)) {
    DrawRecord& last = batch.records.back();
    // Appending is enough because the last record's vertices are the tail of the array. An earlier
    // record could not grow this way.
    batch.vertices.insert(batch.vertices.end(), source.vertices.begin(), source.vertices.end());
    last.vertexCount += vertexCount;
    // The merged pass may reach further down than the record did, so the drawn pages are marked
    // again with the larger height. The sampled pages need no update, since the texture is the
    // same.
    last.rows = std::max(last.rows, record.rows);
    setPageRange(batch.drawPages, last.page, pagesForRows(last.fbw, last.rows, last.psm));
    // Only the first two indices are kept while count goes on, so count can exceed the filled
    // entries. Two passes merged into one record store the same index twice.
    if (emitted.count < 2) emitted.recordIndex[emitted.count] = static_cast<uint32_t>(batch.records.size() - 1);
    ++emitted.count;
    return;
  }
  record.firstVertex = static_cast<uint32_t>(batch.vertices.size());
  record.vertexCount = vertexCount;
  batch.vertices.insert(batch.vertices.end(), source.vertices.begin(), source.vertices.end());
  // Only the target's first page gets the stamp; the full range goes into drawPages.
  batch.pageGeneration[record.page % kGSPageCount] = batchGeneration;
  setPageRange(batch.drawPages, record.page, pagesForRows(record.fbw, record.rows, record.psm));
  if (record.textured != 0 && record.textureIsTarget != 0) {
    const RenderTarget* sampled =
        findRenderTarget(record.textureTargetPage, record.textureTargetFbw, record.textureTargetPsm);
    setPageRange(batch.sampledPages, record.textureTargetPage,
                 sampled != nullptr ? sampled->pageCount : kUnknownSampledPages);
  }
  // Taken before the push_back below, so the size is the index the new record will get.
  if (emitted.count < 2) emitted.recordIndex[emitted.count] = static_cast<uint32_t>(batch.records.size());
  ++emitted.count;
  batch.records.push_back(record);
}
