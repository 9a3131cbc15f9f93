// The bodies of the drawing slots while the GPU draws: triangle lists in
// runs through the cached setup, TEXFLUSH, and frame fills as sprites.

#include <algorithm>

#include "gs/gs_local_memory.h"
#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

// The remaining TEST bits stay zero, so neither the alpha test nor the destination alpha test can
// drop a filled pixel.
constexpr uint64_t kFillDepthTest = (uint64_t{1} << 16) | (uint64_t{1} << 17);  // ZTE, ZTST ALWAYS

// The alpha a triangle's pixels take from its vertices.
AlphaRange triangleAlpha(const GSVertex* vertices, bool gouraud) {
  // A flat triangle takes its colour from its third vertex, the same choice appendTriangleRun
  // makes when it converts vertices.
  if (!gouraud) return {vertices[2].a, vertices[2].a};
  return {std::min({vertices[0].a, vertices[1].a, vertices[2].a}),
          std::max({vertices[0].a, vertices[1].a, vertices[2].a})};
}

// A 16-bit frame mask widened to the RGBA8 bytes the GPU target holds.
uint32_t widenMask16(uint32_t mask) {
  uint32_t wide = 0;
  for (uint32_t channel = 0; channel < 3; ++channel) {
    // A fully masked 5-bit field must widen to 0xFF, or the low three bits of the byte would stay
    // writable. A partly masked one only shifts: 0x03 becomes 0x18. So 0x7FFF gives 0x00FFFFFF,
    // and bit 15 alone gives 0xFF000000.
    const uint32_t field = (mask >> (5 * channel)) & 0x1F;
    wide |= (field == 0x1F ? 0xFFu : field << 3) << (8 * channel);
  }
  return wide | ((mask & 0x8000u) != 0 ? 0xFF000000u : 0u);
}

// Only the bits the format stores count: a CT24 mask of 0x00FFFFFF already blocks the whole pixel,
// while a 32-bit frame needs all 32 bits set.
bool fillWritesNothing(const GSFrame& frame) {
  if (frame.psm == gs_psm::CT16 || frame.psm == gs_psm::CT16S) return (frame.fbmsk & 0xFFFFu) == 0xFFFFu;
  if (frame.psm == gs_psm::CT24) return (frame.fbmsk & 0xFFFFFFu) == 0xFFFFFFu;
  return frame.fbmsk == 0xFFFFFFFFu;
}

}  // namespace

void GSVulkanBackend::Impl::drawTriangleListLocked(const GSDrawState& state, const GSVertex* vertices,
                                                   uint32_t triangleCount) {
  if (vertices == nullptr) return;
  // True only straight after a run appended by this call with a two-pass setup; a queued primitive
  // in between ends that sequence.
  bool extendPair = false;
  for (uint32_t i = 0; i < triangleCount;) {
    // While a triangle is held back, nothing may be appended, or later triangles would be drawn
    // ahead of it.
    const uint32_t appended =
        pendingTriangle.held == 0 ? appendTriangleRun(state, vertices + 3 * size_t{i}, triangleCount - i, extendPair)
                                  : 0;
    // A run can stop short of the list, at the batch limit or at an alpha outside the window, so
    // the loop comes back for the rest.
    if (appended > 0) {
      i += appended;
      continue;
    }
    extendPair = false;
    // One triangle takes the general path with its own copy of the state, then the loop tries the
    // cached setup again.
    GSPrimitive primitive;
    std::copy_n(vertices + 3 * size_t{i}, 3, primitive.vertices);
    primitive.vertexCount = 3;
    primitive.drawState = state;
    queuePrimitive(primitive);
    ++i;
  }
}

// Returns how many triangles from the front of the list were added to the batch. Zero means that
// nothing was added and the caller must queue the first triangle itself.
uint32_t GSVulkanBackend::Impl::appendTriangleRun(const GSDrawState& state, const GSVertex* vertices, uint32_t count,
                                                  bool& extendPair) {
  CachedDrawSetup& setup = drawSetup;
  // The setup serves only the batch and memory generation it was made for, and only an equal draw
  // state. textureFlushLocked moves the memory generation on, which ends the setup's use here.
  if (setup.valid == 0 || setup.batchGeneration != batchGeneration ||
      setup.memoryGeneration != tracking.memoryGeneration || setup.sprite != 0 ||
      (setup.twoPass != 0 && setup.repeatable == 0) || setup.textureWindow != 0 || batch.records.empty() ||
      !drawStateMatches(state, setup.state)) {
    return 0;
  }
  const GSScissor& scissor = state.context.scissor;
  const FrameLimits limits = frameLimitsOf(state.context, setup.frameHeight);
  // The scissor clipped to the frame stands in for the area these triangles may reach, so the test
  // is made once and not per triangle.
  if (setup.tracksTarget != 0 && setup.texturePagesKnown != 0 && !limits.empty &&
      targetWouldGrowOverTexture({true, scissor.scax0, scissor.scay0, limits.x1, limits.y1})) {
    setup.valid = 0;
    return 0;
  }
  const size_t held = batch.vertices.size();
  // The room left is rounded up to whole triangles: with 4 vertices of room, (4 + 2) / 3 = 2
  // triangles, so the limit can be passed by up to two vertices. Testing for a full batch first
  // also keeps the unsigned subtraction from wrapping.
  uint32_t run = held >= kMaxBatchVertices ? 1 : std::max<uint32_t>(1, static_cast<uint32_t>((kMaxBatchVertices + 2 - held) / 3));
  run = std::min(run, count);
  const bool gouraud = state.prim.iip != 0;
  uint8_t maxAlpha = 0;
  const bool windowed = setup.blendWindow != 0 || setup.alphaTestWindow != 0;
  for (uint32_t k = 0; k < run; ++k) {
    const AlphaRange alpha = triangleAlpha(vertices + 3 * size_t{k}, gouraud);
    // A windowed setup holds only for alphas between window.low and window.high. The run ends
    // before the first triangle outside, and a run of zero sends that triangle to the general
    // path.
    if (windowed && (alpha.low < setup.window.low || alpha.high > setup.window.high)) {
      run = k;
      break;
    }
    maxAlpha = std::max(maxAlpha, alpha.high);
  }
  if (run == 0) return 0;

  const uint32_t first = static_cast<uint32_t>(held);
  batch.vertices.reserve(held + 3 * size_t{run});
  for (uint32_t k = 0; k < run; ++k) {
    const GSVertex* triangle = vertices + 3 * size_t{k};
    for (uint32_t j = 0; j < 3; ++j) {
      batch.vertices.push_back(convertVertex(triangle[j], gouraud ? triangle[j] : triangle[2], setup.vertexFrame));
    }
  }
  // The new vertices must already be in the batch here, since the passes are extended from index
  // first.
  extendCachedPasses(first, extendPair);
  extendPair = setup.twoPass != 0;
  // Bounds cover the new vertices alone, and are taken before enforceBatchLimits acts on the
  // batch.
  const PixelRect rect = pixelRectOf(boundsOf(batch.vertices.data() + first, batch.vertices.size() - first),
                                     scissor, limits);
  if (setup.tracksTarget != 0 && rect.valid) trackAppendedDraw(rect, maxAlpha, setup.twoPass != 0 ? 2 : 1);
  enforceBatchLimits();
  return run;
}

void GSVulkanBackend::Impl::textureFlushLocked() {
  releasePendingTriangle();
  // Only a transfer since the last flush starts a new generation. Repeated flushes without one
  // leave the cached draw setup usable.
  if (tracking.transferSinceTexflush != 0) {
    ++tracking.memoryGeneration;
    tracking.transferSinceTexflush = 0;
  }
  cpu.textureFlush();
}

// Returns false only for a frame of zero width. A fill whose mask blocks every bit counts as done.
bool GSVulkanBackend::Impl::fillFrameLocked(const GSContext& context, uint32_t rgba) {
  const GSFrame& frame = context.frame;
  if (frame.fbw == 0) return false;
  if (fillWritesNothing(frame)) return true;
  GSPrimitive sprite;
  GSDrawState& state = sprite.drawState;
  state.context = context;
  state.prim.type = 6;
  state.prim.fst = 1;
  state.context.zbuf.zmsk = 1;
  state.context.test = kFillDepthTest;
  state.texWidth = 1;
  state.texHeight = 1;
  uint8_t r = static_cast<uint8_t>(rgba);
  uint8_t g = static_cast<uint8_t>(rgba >> 8);
  uint8_t b = static_cast<uint8_t>(rgba >> 16);
  uint8_t a = static_cast<uint8_t>(rgba >> 24);
  const bool halfwords = frame.psm == gs_psm::CT16 || frame.psm == gs_psm::CT16S;
  if (halfwords) {
    // The colour is cut to the five bits a 16-bit frame stores, so 0xFF becomes 0xF8.
    r &= 0xF8;
    g &= 0xF8;
    b &= 0xF8;
    a = a >= 0x40 ? 0x80 : 0;
    state.context.frame.fbmsk = widenMask16(frame.fbmsk);
  }
  const GSScissor& scissor = context.scissor;
  // The offset is added because convertVertex subtracts it again; OFX and OFY carry four fraction
  // bits.
  const float offsetX = static_cast<float>(context.xyoffset.ofx) / 16.0f;
  const float offsetY = static_cast<float>(context.xyoffset.ofy) / 16.0f;
  // Scissor edges are inclusive and a sprite's far edge is not, hence the 1: a scissor of 0..639
  // gives a right edge of 640.
  const uint32_t right = std::max(scissor.scax0, scissor.scax1) + 1u;
  const uint32_t bottom = std::max(scissor.scay0, scissor.scay1) + 1u;
  for (GSVertex& vertex : sprite.vertices) {
    vertex.r = r;
    vertex.g = g;
    vertex.b = b;
    vertex.a = a;
  }
  sprite.vertices[0].x = static_cast<float>(scissor.scax0) + offsetX;
  sprite.vertices[0].y = static_cast<float>(scissor.scay0) + offsetY;
  sprite.vertices[1].x = static_cast<float>(right) + offsetX;
  sprite.vertices[1].y = static_cast<float>(bottom) + offsetY;
  sprite.vertexCount = 2;

  // A held triangle came before the fill, so it has to be drawn first.
  releasePendingTriangle();
  const uint32_t page = frame.fbp & 0x1FF;
  const RenderTarget* before = findRenderTarget(page, frame.fbw, frame.psm);
  // Read before translatePrimitive, because the fill's own draw may change what the target
  // records.
  const bool drawnBefore = before != nullptr && before->lastDrawnBatch == batchGeneration;
  translatePrimitive(sprite, nullptr, false);
  drawSetup.valid = 0;
  // A fill over the whole frame says what alpha the target now holds.
  if (drawnBefore || frame.fbmsk != 0 || frame.psm == gs_psm::CT24 || scissor.scax0 != 0 || scissor.scay0 != 0 ||
      right < frame.fbw * 64) {
    return true;
  }
  // Looked up again, as the target may not have existed before the fill was translated.
  if (RenderTarget* target = findRenderTarget(page, frame.fbw, frame.psm)) {
    // FBA forces the top alpha bit on: an alpha of 0x00 is stored as 0x80.
    const uint8_t fillAlpha = static_cast<uint8_t>(a | ((context.fba & 1) != 0 ? 0x80 : 0));
    // Only a fill down to frameHeight also resets cpuInvalidated and validRows. One that reaches
    // just rows updates the alpha, and a shorter one leaves the old value, since rows below it
    // keep their pixels.
    if (bottom >= target->frameHeight) {
      target->maxAlpha = fillAlpha;
      target->cpuInvalidated = 0;
      target->validRows = 0;
    } else if (bottom >= target->rows) {
      target->maxAlpha = fillAlpha;
    }
  }
  return true;
}
