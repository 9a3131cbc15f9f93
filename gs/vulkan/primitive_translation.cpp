// Every kicked primitive becomes GPU vertices and draw passes here. One
// whose state matches the cached setup of the draw before it only appends
// its vertices (the fast road); any other decides every piece of draw state
// anew (the full road) and leaves a new setup for those that follow.

#include <algorithm>
#include <cmath>
#include <utility>

#include "gs/gs_fields.h"
#include "gs/vulkan/alpha_test_passes.h"
#include "gs/vulkan/sampler_setup.h"
#include "gs/vulkan/target_texture.h"
#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// Targets are asked for at this height whatever the scissor says. The scissor only decides how
// many of these rows count as used, so a lower scissor later needs no larger image.
constexpr uint32_t kFrameHeight = 512;
// Caps the rows the three-quarters coverage test in translatePrimitive asks for: a scissor open to
// row 511 still needs only 0.75 * 448 = 336 rows.
constexpr uint32_t kCoverageRowLimit = 448;
constexpr uint8_t kSpriteType = 6;

bool isTriangle(uint8_t type) { return type >= 3 && type <= 5; }
bool isDepthFormat(uint32_t psm) {
  return psm == gs_psm::Z32 || psm == gs_psm::Z24 || psm == gs_psm::Z16 || psm == gs_psm::Z16S;
}
bool isFullColor(uint32_t psm) { return psm == gs_psm::CT32 || psm == gs_psm::CT24; }

struct TestFields {
  bool alphaTest;
  uint8_t atst;
  uint8_t afail;
  bool depthTest;
  uint8_t ztst;
};
// Picks out the fields this file decides on. The alpha reference is not among them: the alpha pass
// plan gets the raw TEST word instead.
TestFields testFieldsOf(uint64_t test) {
  return {gsField(test, 0, 1) != 0, static_cast<uint8_t>(gsField(test, 1, 3)), static_cast<uint8_t>(gsField(test, 12, 2)),
          gsField(test, 16, 1) != 0, static_cast<uint8_t>(gsField(test, 17, 2))};
}
// Trivial means the test lets every pixel through, whether it is off or on with a condition that
// cannot fail.
bool alphaTestTrivial(const TestFields& t) { return !t.alphaTest || t.atst == alpha_test::Always; }
// ZTST 1 is ALWAYS. ZTST 0, NEVER, is not trivial and ends translatePrimitive early.
bool depthTestTrivial(const TestFields& t) { return !t.depthTest || t.ztst == 1; }

// Which bits of the frame a draw can change.
struct FrameWrites {
  bool any = false;
  bool color = false;
  bool alpha = false;
};
// A set bit in FBMSK protects that frame bit, so a group counts as written unless its whole mask
// is set. With FBMSK 0x00FFFFFF a CT32 frame still has its alpha written, while a CT24 frame has
// nothing written, since it keeps no alpha.
FrameWrites frameWritesOf(const GSFrame& frame) {
  FrameWrites writes;
  writes.color = (frame.fbmsk & 0xFFFFFFu) != 0xFFFFFFu;
  if (frame.psm == gs_psm::CT24) {
    writes.any = writes.color;
  } else if (frame.psm == gs_psm::CT16 || frame.psm == gs_psm::CT16S) {
    writes.any = (frame.fbmsk & 0xFFFFu) != 0xFFFFu;
    writes.alpha = (frame.fbmsk >> 24) != 0xFF;
  } else {
    writes.any = frame.fbmsk != 0xFFFFFFFFu;
    writes.alpha = (frame.fbmsk >> 24) != 0xFF;
  }
  return writes;
}

// The alpha a primitive's vertices give its pixels before texturing.
AlphaRange vertexAlphaOf(const GSPrimitive& primitive, const GSPrimitive* partner) {
  const GSPrimAttributes& prim = primitive.drawState.prim;
  const auto range = [](std::initializer_list<uint8_t> values) {
    return AlphaRange{std::min(values), std::max(values)};
  };
  const GSVertex* v = primitive.vertices;
  switch (prim.type) {
    // A sprite has one colour, that of its second vertex, even with IIP set.
    case kSpriteType: return {v[1].a, v[1].a};
    case 0: return {v[0].a, v[0].a};
    case 1:
    // Without Gouraud shading the last vertex colours the whole primitive, so the range is a
    // single value. With it the interpolated alpha stays between the vertex values.
    case 2: return prim.iip != 0 ? range({v[0].a, v[1].a}) : AlphaRange{v[1].a, v[1].a};
    default: break;
  }
  if (partner == nullptr) return prim.iip != 0 ? range({v[0].a, v[1].a, v[2].a}) : AlphaRange{v[2].a, v[2].a};
  const GSVertex* p = partner->vertices;
  // A flat pair still has two colours, one per triangle: last-vertex alphas of 64 and 128 give the
  // range 64 to 128.
  return prim.iip != 0 ? range({v[0].a, v[1].a, v[2].a, p[0].a, p[1].a, p[2].a}) : range({v[2].a, p[2].a});
}

// The largest alpha the primitive writes; FBA sets the top bit of every written alpha.
uint8_t writtenAlphaMax(uint8_t produced, bool fba) {
  if (!fba) return produced;
  // An upper bound rather than the exact maximum. An alpha of 0 becomes 128 with the top bit set;
  // anything above may come with smaller values in the same draw, and 255 bounds them all.
  return produced != 0 ? 255 : 128;
}

// Repeats for one appended primitive the alpha estimate the full road takes from its plan. Only
// the upper end is wanted, so both ranges are collapsed to their maximum before the texture
// function is applied.
uint8_t cachedWrittenAlphaMax(const CachedDrawSetup& setup, uint8_t vertexMax) {
  AlphaPlanInputs inputs;
  inputs.vertexAlpha = {vertexMax, vertexMax};
  inputs.textureAlpha = setup.textured != 0 && setup.tcc != 0;
  inputs.tfx = setup.tfx;
  inputs.texture = {setup.textureMaxAlpha, setup.textureMaxAlpha};
  return writtenAlphaMax(alphaAfterTexture(inputs).high, setup.fba != 0);
}

// Half-open texel range of one axis the primitive samples.
struct TexelSpan {
  uint32_t first;
  uint32_t end;
};

TexelSpan sampledAxis(float low, float high, uint32_t size, uint32_t mode, uint32_t minimum, uint32_t maximum,
                      bool bilinear) {
  const TexelSpan whole{0, size};
  if (bilinear) {
    low -= 0.5f;
    high += 0.5f;
  }
  uint32_t first = 0;
  // Relies on a size of at least 1. The callers raise a zero texture size to 1, as the subtraction
  // would otherwise wrap around.
  uint32_t last = size - 1;
  if (mode == 2 && minimum <= maximum) {
    // Region limits may lie beyond the texture. A minimum of 300 on a size of 256 becomes 255, and
    // the maximum is then kept from falling below it.
    first = std::min(minimum, size - 1);
    last = std::clamp(maximum, first, size - 1);
  } else if (!(mode == 1 || (mode == 0 && low >= 0.0f && high <= static_cast<float>(size)))) {
    // Repeat mode lands here once the widened range leaves the texture, because the filter then
    // also reads texels at the opposite edge. Region repeat and a region clamp with its limits
    // reversed land here too.
    return whole;
  }
  const float lowClamped = std::clamp(std::floor(low), static_cast<float>(first), static_cast<float>(last));
  const uint32_t from = static_cast<uint32_t>(lowClamped);
  const float end = bilinear ? std::floor(high) + 1.0f : std::ceil(high);
  // Keeps at least one texel in the span and never passes the last allowed one. Coordinates wholly
  // at 300 on a clamped axis of 256 give [255, 256).
  const float endClamped = std::clamp(end, static_cast<float>(from + 1), static_cast<float>(last + 1));
  return {from, static_cast<uint32_t>(endClamped)};
}

// The range of texel coordinates a primitive's vertices reach; not valid
// for a Q at or below 0.000001 or a coordinate that is not finite.
struct TexelExtent {
  bool valid = false;
  // The bounds start inverted, so the first vertex taken replaces both ends.
  float lowU = 1e30f;
  float highU = -1e30f;
  float lowV = 1e30f;
  float highV = -1e30f;
};

TexelExtent texelExtentOf(const GSPrimitive& primitive, const GSPrimitive* partner, uint32_t width,
                          uint32_t height) {
  const bool texelCoordinates = primitive.drawState.prim.fst != 0;
  TexelExtent extent;
  // Returns false at the first unusable vertex and leaves the bounds half updated, so callers must
  // look at valid before reading them.
  const auto take = [&](const GSPrimitive& source, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const GSVertex& vertex = source.vertices[i];
      // U and V are fixed point with four fraction bits: 168 is texel 10.5.
      float u = static_cast<float>(vertex.u) / 16.0f;
      float v = static_cast<float>(vertex.v) / 16.0f;
      if (!texelCoordinates) {
        // Written as a negated comparison so that a NaN in Q is rejected as well.
        if (!(vertex.q > 0.000001f)) return false;
        u = vertex.s / vertex.q * static_cast<float>(width);
        v = vertex.t / vertex.q * static_cast<float>(height);
        if (!std::isfinite(u) || !std::isfinite(v)) return false;
      }
      extent.lowU = std::min(extent.lowU, u);
      extent.highU = std::max(extent.highU, u);
      extent.lowV = std::min(extent.lowV, v);
      extent.highV = std::max(extent.highV, v);
    }
    return true;
  };
  // A sprite contributes two vertices and a triangle three. The clamp keeps the loop within three
  // vertices whatever count the primitive carries.
  const uint32_t count = std::clamp<uint32_t>(primitive.vertexCount, 1, 3);
  extent.valid = take(primitive, count) && (partner == nullptr || take(*partner, 3));
  return extent;
}

// The texels a primitive reads, for asking whether a render target holds them.
GSRect sampledTexels(const GSPrimitive& primitive, const GSPrimitive* partner, uint32_t width, uint32_t height) {
  const GSDrawState& state = primitive.drawState;
  const GSRect whole{state.context.tex0.tbp0, state.context.tex0.tbw, state.context.tex0.psm, 0, 0, width, height};
  const TexelExtent extent = texelExtentOf(primitive, partner, width, height);
  // When the reach is unknown, claiming the whole texture is the careful answer: it can only ask
  // for more texels than are read.
  if (!extent.valid) return whole;
  const GSClampFields clamp = decodeClamp(state.context.clamp);
  const bool bilinear = state.bilinear != 0;
  const TexelSpan u = sampledAxis(extent.lowU, extent.highU, width, clamp.wms, clamp.minU, clamp.maxU, bilinear);
  const TexelSpan v = sampledAxis(extent.lowV, extent.highV, height, clamp.wmt, clamp.minV, clamp.maxV, bilinear);
  return {whole.bp, whole.bw, whole.psm, u.first, v.first, u.end - u.first, v.end - v.first};
}

// One axis of the fast road's check: the reach widened by a texel each way
// for filtering and clamped as the wrap does, inside [first, first + size).
bool axisInside(float low, float high, uint32_t size, uint32_t mode, uint32_t minimum, uint32_t maximum,
                bool bilinear, uint32_t first, uint32_t count) {
  // sampledAxis widens by half a texel and then rounds outward; here a full texel is used without
  // rounding. The check may therefore refuse a primitive that would fit, which only costs a trip
  // down the full road.
  if (bilinear) {
    low -= 1.0f;
    high += 1.0f;
  }
  // Modes 0 and 3 are left unclamped, so a coordinate that leaves the texture and would wrap fails
  // the comparison at the end.
  if (mode == 1) {
    low = std::clamp(low, 0.0f, static_cast<float>(size));
    high = std::clamp(high, 0.0f, static_cast<float>(size));
  } else if (mode == 2) {
    // With reversed limits sampledAxis gave up and took the whole axis, so no narrower promise can
    // be made here.
    if (maximum < minimum) return false;
    const float lowest = static_cast<float>(std::min(minimum, size - 1));
    const float highest = static_cast<float>(std::clamp(maximum, std::min(minimum, size - 1), size - 1));
    low = std::clamp(low, lowest, highest);
    // The upper end is exclusive. With limits 16 and 31 it may reach 32, which still fits a
    // checked range of [16, 32).
    high = std::clamp(high, low, highest + 1.0f);
  }
  return low >= static_cast<float>(first) && high <= static_cast<float>(first + count);
}

// Whether a primitive samples only texels the cached setup checked.
bool insideTextureWindow(const GSPrimitive& primitive, const CachedDrawSetup& setup) {
  const GSDrawState& state = primitive.drawState;
  const uint32_t width = std::max<uint32_t>(state.texWidth, 1);
  const uint32_t height = std::max<uint32_t>(state.texHeight, 1);
  // No partner is passed because the fast road handles single primitives only. The draw state has
  // already been matched, so the texture size and wrap modes are those the setup was made with.
  const TexelExtent extent = texelExtentOf(primitive, nullptr, width, height);
  if (!extent.valid) return false;
  const GSClampFields clamp = decodeClamp(state.context.clamp);
  const bool bilinear = state.bilinear != 0;
  const GSRect& rect = setup.textureRect;
  return axisInside(extent.lowU, extent.highU, width, clamp.wms, clamp.minU, clamp.maxU, bilinear, rect.x, rect.w) &&
         axisInside(extent.lowV, extent.highV, height, clamp.wmt, clamp.minV, clamp.maxV, bilinear, rect.y, rect.h);
}

// The texture fields of a record that samples a render target; returns the texture's alpha range.
AlphaRange sampleTargetTexels(DrawRecord& record, const GSDrawState& state, const RenderTarget& target,
                              uint32_t width, uint32_t height) {
  const GSTex0& tex0 = state.context.tex0;
  const GSClampFields clamp = decodeClamp(state.context.clamp);
  record.textured = 1;
  record.textureIsTarget = 1;
  record.textureTargetPage = target.page;
  record.textureTargetFbw = target.fbw;
  record.textureTargetPsm = target.psm;
  record.textureWidth = static_cast<int32_t>(width);
  record.textureHeight = static_cast<int32_t>(height);
  record.clamp = state.context.clamp;
  // Only wrap mode 0 sets a repeat bit, so the three other modes share the non-repeating sampler.
  record.samplerIndex = static_cast<uint8_t>((clamp.wmt == 0 ? sampler_bits::RepeatV : 0) |
                                             (clamp.wms == 0 ? sampler_bits::RepeatU : 0) |
                                             (state.bilinear != 0 ? sampler_bits::Linear : 0));
  record.push.flags |= draw_flags::Textured | (state.prim.fst != 0 ? draw_flags::TexelCoordinates : 0) |
                       (tex0.tcc != 0 ? draw_flags::TextureAlpha : 0) | uint32_t{tex0.tfx & 3u} << draw_flags::TfxShift;
  // The format asked for by the texture register decides here, not that of the target: a 24-bit
  // texel has no alpha of its own, even when the target under it stores one.
  if (tex0.psm == gs_psm::CT24) {
    record.push.flags |= draw_flags::AlphaFromTexa | (state.texa.aem != 0 ? draw_flags::Aem : 0) |
                         uint32_t{state.texa.ta0} << draw_flags::Ta0Shift;
    return {state.texa.ta0, state.texa.ta0};
  }
  // The target's maxAlpha is raised by the draws made into it. Once the CPU has written over the
  // target that bound says nothing, so the full 0 to 255 is assumed.
  return {0, static_cast<uint8_t>(target.cpuInvalidated != 0 ? 255 : target.maxAlpha)};
}

// The texture fields of a record that samples a texture decoded from memory.
void sampleDecodedTexture(DrawRecord& record, const GSDrawState& state, const ResolvedTexture& texture,
                          uint8_t samplerIndex) {
  const GSTex0& tex0 = state.context.tex0;
  const GSClampFields clamp = decodeClamp(state.context.clamp);
  // The largest value that fits the twelve bits each size gets in textureWord.
  constexpr uint32_t kMaxWordSize = 4095;
  record.textured = 1;
  record.textureIsTarget = 0;
  record.textureId1 = texture.id1;
  record.textureId2 = texture.id2;
  record.textureHashLo = texture.hashLo;
  record.textureHashHi = texture.hashHi;
  record.texturePackGeneration = texture.packGeneration;
  record.textureIdentityValid = texture.hasHash;
  record.textureWidth = static_cast<int32_t>(texture.width);
  record.textureHeight = static_cast<int32_t>(texture.height);
  record.uploadIndex = texture.upload;
  record.textureEntry = texture.entry;
  record.clamp = state.context.clamp;
  record.samplerIndex = samplerIndex;
  DrawPushConstants& push = record.push;
  const bool texelCoordinates = state.prim.fst != 0;
  // This may run twice on one record, when a flush forces the texture to be resolved again. The
  // same state sets the same bits, so the OR leaves the flags unchanged, and the other fields are
  // simply overwritten.
  push.flags |= draw_flags::Textured | (texelCoordinates ? draw_flags::TexelCoordinates : 0) |
                (tex0.tcc != 0 ? draw_flags::TextureAlpha : 0) | uint32_t{tex0.tfx & 3u} << draw_flags::TfxShift |
                1u << draw_flags::HorizontalScaleShift;
  // Texel coordinates have to be divided by the texture size, so a width of 256 gives 1/256. S and
  // T are already relative to the size and keep a scale of 1.
  push.textureScaleU = texelCoordinates ? 1.0f / static_cast<float>(texture.width) : 1.0f;
  push.textureScaleV = texelCoordinates ? 1.0f / static_cast<float>(texture.height) : 1.0f;
  // Wrap modes take bits 0 to 3, the width bits 4 to 15, the height bits 16 to 27, and bit 28 is
  // set. A 256 by 128 texture clamped on both axes gives 0x10801005.
  push.textureWord = uint32_t{clamp.wms} | uint32_t{clamp.wmt} << 2 | std::min(texture.width, kMaxWordSize) << 4 |
                     std::min(texture.height, kMaxWordSize) << 16 | 1u << 28;
  push.regionU = uint32_t{clamp.maxU} << 16 | clamp.minU;
  push.regionV = uint32_t{clamp.maxV} << 16 | clamp.minV;
}

// Lends the translation scratch to one translation; a nested one (a flush
// that draws a held triangle) gets a vector of its own.
class ScratchVertices {
 public:
  explicit ScratchVertices(std::vector<DrawVertex>& owner) : owner_(owner) {
    // Swapping takes over the owner's storage, and clearing keeps its capacity, so a translation
    // normally needs no new allocation. While it is lent the owner is left with an empty vector,
    // which is what a nested translation picks up.
    vertices.swap(owner_);
    vertices.clear();
  }
  // Hands the storage back. After a nested use the owner holds the inner vector; the outer swap
  // puts the original back and the inner one dies with this object.
  ~ScratchVertices() { vertices.swap(owner_); }
  // A copy would swap its own storage into the same owner a second time.
  ScratchVertices(const ScratchVertices&) = delete;
  ScratchVertices& operator=(const ScratchVertices&) = delete;
  std::vector<DrawVertex> vertices;

 private:
  std::vector<DrawVertex>& owner_;
};

}  // namespace

// Entry for a new primitive. Either it completes the held triangle and both are drawn as one quad,
// or the held one is drawn first, so the drawing order is kept, and the new one follows alone.
void GSVulkanBackend::Impl::queuePrimitive(const GSPrimitive& primitive) {
  if (pendingTriangle.held != 0 && primitive.vertexCount == 3 &&
      drawStateMatches(primitive.drawState, pendingTriangle.primitive.drawState)) {
    const VertexFrame frame = vertexFrameOf(primitive.drawState);
    const RightTriangle bounds = rightTriangleBounds(primitive.vertices, frame.offsetX, frame.offsetY);
    const RightTriangle& held = pendingTriangle.bounds;
    // The halves must meet along a diagonal, sharing exactly two opposite corners. Corner masks
    // 0b0111 and 0b1110 share 0b0110 and pair up; the same triangle sent twice shares three
    // corners and does not.
    const uint8_t shared = bounds.corners & held.corners;
    if (bounds.valid && bounds.x0 == held.x0 && bounds.y0 == held.y0 && bounds.x1 == held.x1 &&
        bounds.y1 == held.y1 && (shared == 0b0110 || shared == 0b1001)) {
      // Cleared before translating, because translation can flush and a flush may draw a held
      // triangle; left set, the first half would be drawn twice.
      pendingTriangle.held = 0;
      const GSPrimitive first = pendingTriangle.primitive;
      translatePrimitive(first, &primitive, false);
      return;
    }
  }
  releasePendingTriangle();
  translatePrimitive(primitive, nullptr, true);
}

// Draws a held triangle on its own when no partner came; does nothing when none is held. The flag
// is cleared first so that a nested call finds nothing to release.
void GSVulkanBackend::Impl::releasePendingTriangle() {
  if (pendingTriangle.held == 0) return;
  pendingTriangle.held = 0;
  const GSPrimitive held = pendingTriangle.primitive;
  // Holding must be disallowed here, or the triangle could go straight back into the pending slot
  // instead of being drawn.
  translatePrimitive(held, nullptr, false);
}

// A triangle covering the left or right half of a whole frame is kept back:
// with its partner it may replace the frame without loading it.
bool GSVulkanBackend::Impl::holdTriangle(const GSPrimitive& primitive) {
  const GSDrawState& state = primitive.drawState;
  const GSContext& context = state.context;
  const TestFields test = testFieldsOf(context.test);
  const uint32_t psm = context.frame.psm;
  // Holding pays only if the pair replaces every bit of every pixel. A write mask, blending, a
  // test that can reject pixels, or a CT24 frame, whose top byte survives, would need the old
  // contents.
  if (!isTriangle(state.prim.type) || primitive.vertexCount < 3 || context.frame.fbmsk != 0 ||
      psm == gs_psm::CT24 || isDepthFormat(psm) || state.prim.abe != 0 || !alphaTestTrivial(test) ||
      !depthTestTrivial(test)) {
    return false;
  }
  const uint32_t fbw = std::max<uint32_t>(context.frame.fbw, 1);
  // FBW counts units of 64 pixels, so 10 means a width of 640.
  const uint32_t width = std::clamp(fbw * 64, 64u, 1024u);
  const uint32_t rows = std::min<uint32_t>(context.scissor.scay1, kFrameHeight - 1) + 1;
  // The scissor must start at the origin, reach the full width and leave enough rows for a target;
  // a smaller one keeps part of the old frame.
  if (context.scissor.scax0 != 0 || context.scissor.scay0 != 0 || context.scissor.scax1 + 1u < width ||
      rows < kMinimumTargetRows) {
    return false;
  }
  const uint32_t page = context.frame.fbp & 0x1FF;
  if (const RenderTarget* found = findRenderTarget(page, fbw, psm)) {
    const bool stale = found->cpuInvalidated != 0 ||
                       testPageRange(tracking.dirtyTargetPages, page, page + pagesForRows(fbw, rows, psm));
    // If the target was already drawn in this batch, or its contents are current, there is no load
    // to avoid and the triangle is drawn at once. With no target found the triangle may still be
    // held.
    if (found->lastDrawnBatch == batchGeneration || !stale) return false;
  }
  const VertexFrame frame = vertexFrameOf(state);
  const RightTriangle bounds = rightTriangleBounds(primitive.vertices, frame.offsetX, frame.offsetY);
  // Half a pixel is allowed at the right and bottom edges: for a width of 640 the triangle must
  // reach x 639.5. The bounds are in unscaled frame pixels.
  if (!bounds.valid || bounds.x0 > 0.0f || bounds.y0 > 0.0f || bounds.x1 < static_cast<float>(width) - 0.5f ||
      bounds.y1 < static_cast<float>(rows) - 0.5f) {
    return false;
  }
  // Nothing has reached the batch yet. Returning true passes the duty to draw to queuePrimitive or
  // releasePendingTriangle.
  pendingTriangle.held = 1;
  pendingTriangle.primitive = primitive;
  pendingTriangle.bounds = bounds;
  return true;
}

// Tries the fast road, then drops draws without effect, then may hold a triangle. What remains
// goes the full road: vertices, texture, alpha plan, target, passes, and last the cached setup.
// Several steps can flush the batch, so facts about the batch or a target are looked up again
// after such a step rather than carried across it.
void GSVulkanBackend::Impl::translatePrimitive(const GSPrimitive& primitive, const GSPrimitive* partner,
                                               bool allowHold) {
  // A pair goes the full road, since its aim is a whole-frame overwrite, which a cached setup
  // never stands for.
  if (partner == nullptr && appendThroughDrawSetup(primitive)) return;
  const GSDrawState& state = primitive.drawState;
  const GSContext& context = state.context;
  const TestFields test = testFieldsOf(context.test);
  // These draws change nothing: no frame width, a depth test that never passes, or an alpha test
  // that never passes and keeps everything on failure.
  if (context.frame.fbw == 0 || (test.depthTest && test.ztst == 0) ||
      (test.alphaTest && test.atst == alpha_test::Never && test.afail == alpha_fail::Keep)) {
    return;
  }
  if (allowHold && partner == nullptr && holdTriangle(primitive)) return;

  VertexFrame frame = vertexFrameOf(state);
  frame.scaleX = settings.scaleX;
  frame.scaleY = settings.scaleY;
  ScratchVertices scratch(translatedVertices);
  std::vector<DrawVertex>& vertices = scratch.vertices;
  appendPrimitiveVertices(primitive, frame, vertices);
  if (partner != nullptr) appendTriangleVertices(*partner, frame, vertices);
  if (vertices.empty()) return;
  const FrameLimits limits = frameLimitsOf(context, kFrameHeight);
  if (limits.empty) return;
  // A frame in a depth format is not drawn as a colour target, so this path leaves before any
  // record is made.
  if (isDepthFormat(context.frame.psm)) {
    translateDepthCopy(primitive, vertices.data(), limits.width);
    return;
  }
  const uint32_t page = context.frame.fbp & 0x1FF;
  const uint32_t fbw = std::max<uint32_t>(context.frame.fbw, 1);
  const uint8_t psm = context.frame.psm;
  // Records already batched refer to the target at its present size, so they are submitted before
  // a larger one is requested. A target allocated 512 wide meets this when a draw needs 640.
  if (const RenderTarget* found = findRenderTarget(page, fbw, psm);
      !batch.records.empty() && found != nullptr &&
      (found->allocatedWidth < limits.width || found->allocatedHeight < kFrameHeight)) {
    flushBatch();
  }
  const VertexBounds bounds = boundsOf(vertices.data(), vertices.size());
  const PixelRect rect = pixelRectOf(bounds, context.scissor, limits);
  if (!rect.valid) return;

  DrawRecord record;
  record.page = page;
  record.fbw = fbw;
  record.psm = psm;
  record.depthPage = context.zbuf.zbp & 0x1FF;
  record.targetWidth = limits.width;
  record.targetHeight = kFrameHeight;
  record.scissorX = context.scissor.scax0;
  record.scissorY = context.scissor.scay0;
  record.scissorWidth = limits.x1 - context.scissor.scax0 + 1;
  record.scissorHeight = limits.y1 - context.scissor.scay0 + 1;
  // The rectangle's edges are inclusive, so a last row of 447 means 448 rows.
  record.rows = static_cast<uint32_t>(rect.y1) + 1;
  record.push.fogColor[0] = state.fogcol.fcr / 255.0f;
  record.push.fogColor[1] = state.fogcol.fcg / 255.0f;
  record.push.fogColor[2] = state.fogcol.fcb / 255.0f;
  // FIX is a factor in which 128 stands for 1.0, so 64 gives 0.5 and values above 128 exceed one.
  record.push.fixedFactor = static_cast<float>(gsField(context.alpha, 32, 8)) / 128.0f;

  // Texturing: a render target that holds the texels, else the texture decoded from memory.
  RenderTarget* textureTarget = nullptr;
  ResolvedTexture decoded;
  bool decodedTexture = false;
  AlphaRange textureAlpha;
  GSRect sampled;
  GSPageSpan textureSpan;
  uint64_t resolvedGeneration = 0;
  if (state.prim.tme != 0) {
    const GSTex0& tex0 = context.tex0;
    const uint32_t width = std::max<uint32_t>(state.texWidth, 1);
    const uint32_t height = std::max<uint32_t>(state.texHeight, 1);
    // Covers the whole texture, not just the sampled part. The later overlap tests and the cached
    // setup use this wider range.
    textureSpan = computePageSpan(tex0.tbp0, tex0.tbw, width, height, tex0.psm, 0, 0);
    const GSPageSpan& span = textureSpan;
    sampled = sampledTexels(primitive, partner, width, height);
    // Looks for a target only if the texture's pages are marked as GPU content or, for full-colour
    // textures, a valid full-colour target overlaps them. Marked target pages alone are not enough
    // in the second case.
    const bool onGpu =
        span.valid != 0 && (testPageRange(tracking.gpuPages, span.firstPage, span.endPage) ||
                            (isFullColor(tex0.psm) && testPageRange(tracking.targetPages, span.firstPage, span.endPage) &&
                             std::any_of(renderTargets.begin(), renderTargets.end(), [&](const auto& entry) {
                               const RenderTarget& other = entry.second;
                               return other.valid() && isFullColor(other.psm) &&
                                      other.overlaps(span.firstPage, span.endPage);
                             })));
    if (onGpu) textureTarget = findTextureTarget(tex0, width, height, sampled);
    if (textureTarget != nullptr) {
      textureAlpha = sampleTargetTexels(record, state, *textureTarget, width, height);
      sampleTargetTexture(record, *textureTarget, settings.scaleX, settings.scaleY);
    } else if (resolveDrawTexture(state, state.prim.type, sampled, decoded)) {
      decodedTexture = true;
      // Remembered because the upload index in the decoded texture belongs to this batch; a later
      // flush makes it stale, which is checked before the passes are emitted.
      resolvedGeneration = batchGeneration;
      textureAlpha = decoded.alpha;
      sampleDecodedTexture(record, state, decoded, decodedSamplerFor(state, decoded.mipmapsWanted));
    }
  }
  const bool textured = textureTarget != nullptr || decodedTexture;
  record.push.flags |= (state.prim.fge != 0 ? draw_flags::Fog : 0) | ((context.fba & 1) != 0 ? draw_flags::Fba : 0) |
                       (psm == gs_psm::CT24 ? draw_flags::AlphaForced128 : 0) |
                       (state.pabe != 0 ? draw_flags::Pabe : 0);

  const FrameWrites writes = frameWritesOf(context.frame);
  AlphaPlanInputs planInputs;
  planInputs.vertexAlpha = vertexAlphaOf(primitive, partner);
  // Without TCC the texture's alpha is ignored and the vertex alpha passes through.
  planInputs.textureAlpha = textured && context.tex0.tcc != 0;
  planInputs.tfx = context.tex0.tfx;
  planInputs.texture = textureAlpha;
  planInputs.test = context.test;
  planInputs.alpha = context.alpha;
  planInputs.abe = state.prim.abe != 0;
  planInputs.colorWritten = writes.color;
  planInputs.alphaWritten = writes.alpha;
  planInputs.depthWritten = context.zbuf.zmsk == 0;
  const AlphaPassPlan plan = planAlphaPasses(planInputs);
  // This bound goes into the target's maxAlpha, which becomes the texture's alpha range when that
  // target is sampled later.
  const uint8_t drawMaxAlpha = writtenAlphaMax(plan.produced.high, (context.fba & 1) != 0);

  // The render target, and what drawing into it needs first.
  const bool sprite = state.prim.type == kSpriteType;
  const bool quad = sprite || partner != nullptr;
  const uint32_t drawBottom = static_cast<uint32_t>(rect.y1);
  if (RenderTarget* found = findRenderTarget(page, fbw, psm); found != nullptr && drawnTargetForcesFlush(*found, drawBottom)) {
    flushBatch();
  }
  // Looked up afresh, since the flush above may have started a new batch and the earlier answer
  // would no longer hold.
  const RenderTarget* before = findRenderTarget(page, fbw, psm);
  const bool drawnInBatch = before != nullptr && before->lastDrawnBatch == batchGeneration;
  // A triangle pair is allowed the same half pixel as in holdTriangle; a sprite must reach the
  // edge exactly.
  const float edge = partner != nullptr ? 0.5f : 0.0f;
  const float width = static_cast<float>(limits.width);
  // True only if no old pixel survives, so the target's former contents need not be loaded. It
  // must be false when the draw samples that target or when this batch already drew into it. At
  // 640 by 448 a sprite must reach 640 and 448, a pair 639.5 and 447.5.
  const bool fullOverwrite =
      quad && vertices.size() >= 6 && context.frame.fbmsk == 0 && psm != gs_psm::CT24 && state.prim.abe == 0 &&
      alphaTestTrivial(test) && depthTestTrivial(test) && !(textureTarget != nullptr && textureTarget->page == page) &&
      context.scissor.scax0 == 0 && context.scissor.scay0 == 0 && limits.x1 == static_cast<int32_t>(limits.width) - 1 &&
      bounds.minX <= 0.0f && bounds.minY <= 0.0f && bounds.maxX >= width - edge &&
      bounds.maxY >= static_cast<float>(limits.y1 + 1) - edge && !drawnInBatch;
  RenderTarget* target =
      getRenderTarget(page, fbw, psm, limits.width, kFrameHeight, static_cast<uint32_t>(limits.y1) + 1);
  if (target == nullptr) return;
  // Only the first draw into a target in a batch needs this. The pending records are submitted
  // before the download, and that flush is one reason the texture may have to be resolved again
  // below.
  if (!drawnInBatch &&
      prepareUndrawnTarget(*target, static_cast<uint32_t>(limits.y1), drawBottom, fullOverwrite, drawMaxAlpha)) {
    flushBatch();
    downloadTarget(*target, false);
  }

  // A flush since the texture was bound emptied the upload list and the batch's claim on its entry.
  if (decodedTexture && batchGeneration != resolvedGeneration) {
    decodedTexture = resolveDrawTexture(state, state.prim.type, sampled, decoded);
    if (decodedTexture) sampleDecodedTexture(record, state, decoded, decodedSamplerFor(state, decoded.mipmapsWanted));
  }
  // Compares page ranges rather than identities, so a texture decoded from memory under the target
  // counts too.
  const bool readsOwnTarget =
      textureTarget != nullptr ? textureTarget->overlaps(*target)
                               : decodedTexture && target->overlaps(textureSpan.firstPage, textureSpan.endPage);
  // Points at this call's own record and state, so it must not outlive the emit calls below.
  DrawPassSource source;
  source.recordTemplate = &record;
  source.state = &state;
  source.vertices = vertices;
  // A disabled depth test is passed on as ALWAYS, so later code has one case fewer.
  source.depthTestMode = test.depthTest ? test.ztst : 1;
  // Alpha 128 is 1.0 in GS blending, so higher values are factors above one.
  source.sourceAlphaMayExceed128 = plan.produced.high > 128;
  source.quad = quad;
  // Measured on the vertex bounds before the scissor. A 640 by 448 frame needs 480 by 336.
  source.coversThreeQuarters =
      bounds.maxX - bounds.minX >= 0.75f * width &&
      bounds.maxY - bounds.minY >= 0.75f * static_cast<float>(std::min<uint32_t>(limits.y1 + 1, kCoverageRowLimit));
  source.readsOwnTarget = readsOwnTarget;
  EmittedPasses emitted;
  for (uint32_t i = 0; i < plan.passCount; ++i) emitDrawRecord(source, plan.passes[i], emitted);

  // Set even when no frame bit is written, since the batch now has a record using this target.
  if (emitted.count > 0) target->lastDrawnBatch = batchGeneration;
  if (emitted.count > 0 && writes.any) {
    const uint64_t sequence = ++tracking.memorySequence;
    target->contentSequence = sequence;
    for (uint32_t i = 0; i < std::min(emitted.count, 2u); ++i) {
      DrawRecord& emittedRecord = batch.records[emitted.recordIndex[i]];
      emittedRecord.storedSequence = std::max(emittedRecord.storedSequence, sequence);
    }
    if (writes.alpha) target->maxAlpha = std::max(target->maxAlpha, drawMaxAlpha);
    markDrawnRect(*target, static_cast<uint32_t>(rect.x0), static_cast<uint32_t>(rect.y0),
                  static_cast<uint32_t>(rect.x1 - rect.x0 + 1), static_cast<uint32_t>(rect.y1 - rect.y0 + 1),
                  fullOverwrite);
  }

  CachedDrawSetup& setup = drawSetup;
  // Read from the finished record, as the role is settled only during emission.
  const uint8_t firstRole = emitted.count > 0 ? batch.records[emitted.recordIndex[0]].depthGuideRole : 0;
  // A setup is kept only if repeating it needs no new decision: one or two passes, nothing left to
  // load, no depth guide start or reset, no read of its own target. Points and lines take the full
  // road each time. A draw that fails here also voids the setup before it, so the fast road cannot
  // append to the wrong record.
  setup.valid = emitted.count > 0 && emitted.count <= 2 && partner == nullptr && !batch.records.empty() &&
                target->validRows == 0 && !fullOverwrite &&
                (firstRole & (guide_role::Start | guide_role::Reset)) == 0 && !readsOwnTarget &&
                !emitted.needsTargetCopy && (sprite || isTriangle(state.prim.type));
  if (setup.valid != 0) {
    setup.sprite = sprite ? 1 : 0;
    setup.tracksTarget = writes.any ? 1 : 0;
    setup.twoPass = emitted.count == 2 ? 1 : 0;
    // Copied after the sequence numbers were stamped. With a single pass the second slot keeps old
    // contents, which is harmless because twoPass guards its use.
    for (uint32_t i = 0; i < emitted.count; ++i) setup.passes[i] = batch.records[emitted.recordIndex[i]];
    setup.repeatable = setup.twoPass != 0 && test.afail == alpha_fail::FrameOnly &&
                       setup.passes[0].pipeline.depthWrite != 0 && setup.passes[1].pipeline.depthWrite == 0;
    setup.blendWindow = plan.blendWindow ? 1 : 0;
    setup.alphaTestWindow = plan.alphaTestWindow ? 1 : 0;
    // The alpha range within which this plan holds. A later primitive whose vertex alpha leaves it
    // might need other passes.
    setup.window = plan.window;
    setup.alphaWritten = writes.alpha ? 1 : 0;
    setup.fba = (context.fba & 1) != 0 ? 1 : 0;
    setup.textured = textured ? 1 : 0;
    setup.tcc = context.tex0.tcc;
    setup.tfx = context.tex0.tfx;
    setup.textureMaxAlpha = textureAlpha.high;
    // Zero for an untextured draw, which switches off the check for the target growing over its
    // texture.
    setup.texturePagesKnown = textureTarget != nullptr || (decodedTexture && textureSpan.valid != 0) ? 1 : 0;
    setup.textureFirstPage = textureTarget != nullptr ? textureTarget->page : textureSpan.firstPage;
    setup.textureEndPage = textureTarget != nullptr ? textureTarget->endPage() : textureSpan.endPage;
    // Set when only part of the decoded texture was checked, for example 64 by 64 texels of a 256
    // by 256 one. Later primitives must then stay inside that part.
    setup.textureWindow = decodedTexture && (sampled.x != 0 || sampled.y != 0 || sampled.w < decoded.width ||
                                             sampled.h < decoded.height)
                              ? 1
                              : 0;
    setup.textureRect = sampled;
    // These two stamps end the setup without anyone clearing it: a new batch or a memory change
    // makes them differ, and the target pointer below is then not used.
    setup.batchGeneration = batchGeneration;
    setup.memoryGeneration = tracking.memoryGeneration;
    setup.target = target;
    setup.frameWidth = limits.width;
    setup.frameHeight = kFrameHeight;
    setup.vertexFrame = frame;
    setup.state = state;
  }
  // Comes after the setup is stored. If this flushes, the batch stamp in the setup no longer
  // matches and the next primitive goes the full road.
  enforceBatchLimits();
  if (batch.uploads.records.size() >= kMaxBatchUploads ||
      batch.uploads.records.size() + batch.distinctTextures >= kMaxBatchTextures) {
    flushBatch();
  }
}

uint8_t GSVulkanBackend::Impl::decodedSamplerFor(const GSDrawState& state, bool mipmapped) const {
  const GSClampFields clamp = decodeClamp(state.context.clamp);
  return decodedSamplerIndex({clamp.wms, clamp.wmt, state.bilinear != 0, state.prim.fst != 0, mipmapped,
                              device.anisotropySupported != 0, settings.anisotropy});
}

// The fast road. False means the batch's vertices are as they were and the caller must translate
// in full; true means the primitive is dealt with, even if nothing of it was visible.
bool GSVulkanBackend::Impl::appendThroughDrawSetup(const GSPrimitive& primitive) {
  CachedDrawSetup& setup = drawSetup;
  if (setup.valid == 0 || setup.batchGeneration != batchGeneration ||
      setup.memoryGeneration != tracking.memoryGeneration || batch.records.empty()) {
    return false;
  }
  const GSDrawState& state = primitive.drawState;
  if (!drawStateMatches(state, setup.state) || primitive.vertexCount < (setup.sprite != 0 ? 2 : 3)) return false;
  const AlphaRange alpha = setup.sprite != 0 ? AlphaRange{primitive.vertices[1].a, primitive.vertices[1].a}
                                             : vertexAlphaOf(primitive, nullptr);
  if ((setup.blendWindow != 0 || setup.alphaTestWindow != 0) &&
      (alpha.low < setup.window.low || alpha.high > setup.window.high)) {
    return false;
  }
  if (setup.textureWindow != 0 && !insideTextureWindow(primitive, setup)) return false;
  // Vertices go straight into the batch, and this index lets the two early exits below cut them
  // off again.
  const uint32_t first = static_cast<uint32_t>(batch.vertices.size());
  if (setup.sprite != 0) {
    appendSpriteVertices(primitive, setup.vertexFrame, batch.vertices);
  } else {
    appendTriangleVertices(primitive, setup.vertexFrame, batch.vertices);
  }
  const PixelRect rect = pixelRectOf(boundsOf(batch.vertices.data() + first, batch.vertices.size() - first),
                                     state.context.scissor, frameLimitsOf(state.context, setup.frameHeight));
  // Growing the target can make it overlap the texture it reads, which changes how the draw must
  // be made. The setup is dropped so that the full road decides again.
  if (setup.tracksTarget != 0 && setup.texturePagesKnown != 0 && rect.valid && targetWouldGrowOverTexture(rect)) {
    batch.vertices.resize(first);
    setup.valid = 0;
    return false;
  }
  if (!rect.valid) {
    batch.vertices.resize(first);  // outside the scissor: nothing to draw
    return true;
  }
  // With two passes this asks for fresh records, so both passes of one primitive run before the
  // next primitive's first pass.
  extendCachedPasses(first, false);
  if (setup.tracksTarget != 0) trackAppendedDraw(rect, alpha.high, setup.twoPass != 0 ? 2 : 1);
  enforceBatchLimits();
  return true;
}

// Puts the newly appended vertices into records. A single pass just lengthens the last record,
// which works because its vertices end where the new ones begin.
void GSVulkanBackend::Impl::extendCachedPasses(uint32_t firstVertex, bool extendPair) {
  const uint32_t count = static_cast<uint32_t>(batch.vertices.size()) - firstVertex;
  std::vector<DrawRecord>& records = batch.records;
  if (drawSetup.twoPass == 0) {
    records.back().vertexCount += count;
    return;
  }
  const size_t n = records.size();
  // Both records of a pair must share one vertex range that ends at the new vertices. A pair
  // starting at 100 with 6 vertices takes 3 more from 106 and has 9. All first passes then run
  // before the second ones, hence the caller's choice.
  if (extendPair && n >= 2 && records[n - 2].firstVertex == records[n - 1].firstVertex &&
      records[n - 1].firstVertex + records[n - 1].vertexCount == firstVertex) {
    records[n - 2].vertexCount += count;
    records[n - 1].vertexCount += count;
    return;
  }
  // Copies both cached passes in order. They carry the rows and sequence of the original draw,
  // which trackAppendedDraw raises afterwards.
  for (const DrawRecord& pass : drawSetup.passes) {
    DrawRecord copy = pass;
    copy.firstVertex = firstVertex;
    copy.vertexCount = count;
    records.push_back(copy);
  }
}

// Does for an appended draw the bookkeeping the full road does after emission: content sequence,
// rows, alpha bound and drawn area. Call it after extendCachedPasses, as it works on the last
// records of the batch.
void GSVulkanBackend::Impl::trackAppendedDraw(const PixelRect& rect, uint8_t vertexMaxAlpha,
                                              uint32_t recordsExtended) {
  RenderTarget& target = *drawSetup.target;
  const uint64_t sequence = ++tracking.memorySequence;
  target.contentSequence = sequence;
  std::vector<DrawRecord>& records = batch.records;
  // Must be read before the loop raises the rows, or growth could not be noticed below.
  const uint32_t rowsBefore = records.back().rows;
  // The inner minimum keeps the start index from wrapping below zero if fewer records exist than
  // were extended.
  for (size_t i = records.size() - std::min<size_t>(recordsExtended, records.size()); i < records.size(); ++i) {
    records[i].storedSequence = std::max(records[i].storedSequence, sequence);
    records[i].rows = std::max(records[i].rows, static_cast<uint32_t>(rect.y1) + 1);
  }
  if (drawSetup.alphaWritten != 0) {
    target.maxAlpha = std::max(target.maxAlpha, cachedWrittenAlphaMax(drawSetup, vertexMaxAlpha));
  }
  markDrawnRect(target, static_cast<uint32_t>(rect.x0), static_cast<uint32_t>(rect.y0),
                static_cast<uint32_t>(rect.x1 - rect.x0 + 1), static_cast<uint32_t>(rect.y1 - rect.y0 + 1), false);
  // The record's pages are in the set since it was made; only new rows can add some.
  if (records.back().rows > rowsBefore || recordsExtended > 1) {
    setPageRange(batch.drawPages, target.page, pagesForRows(target.fbw, records.back().rows, target.psm));
  }
}

// Asks, before anything is changed, whether this draw would give the target new pages that reach
// into the texture.
bool GSVulkanBackend::Impl::targetWouldGrowOverTexture(const PixelRect& rect) const {
  const RenderTarget& target = *drawSetup.target;
  const GSScissor& scissor = drawSetup.state.context.scissor;
  const int32_t bottom = std::min<int32_t>(scissor.scay1, static_cast<int32_t>(drawSetup.frameHeight) - 1);
  // The row count is compared with an inclusive last row: with a scissor ending at 447, a target
  // of 448 rows already covers all the draw can touch and will not grow.
  if (scissor.scax1 < scissor.scax0 || scissor.scay1 < scissor.scay0 || static_cast<int32_t>(target.rows) > bottom) {
    return false;
  }
  const uint32_t rows =
      std::min(target.frameHeight, std::max({kMinimumTargetRows, target.rows, static_cast<uint32_t>(rect.y1) + 1}));
  const uint32_t pages = pagesForRows(target.fbw, rows, target.psm);
  // Without additional pages the relation to the texture is the one the setup was made with, so
  // only real growth is tested.
  return pages > target.pageCount &&
         pageRangesOverlap(target.page, target.page + pages, drawSetup.textureFirstPage, drawSetup.textureEndPage);
}

// Runs after an append, so a batch may pass a limit by one primitive's vertices or records before
// it is flushed.
void GSVulkanBackend::Impl::enforceBatchLimits() {
  if (batch.vertices.size() >= kMaxBatchVertices || batch.records.size() >= kMaxBatchRecords) flushBatch();
}
