/*
 * Turns one triangle into edge functions, attribute planes and mode flags, then has a row kernel
 * draw it. planTriangle rejects triangles that can draw nothing, fills a TrianglePlan, and picks
 * between the keyed fast kernels and the generic one. drawTriangle runs the chosen kernel over the
 * plan's rows, inline or through the worker pool, and then marks the drawn rectangle. Everything
 * the kernels read sits in the plan on the drawing thread's stack, apart from local memory,
 * decoded texels and the draw state it points to. The texture lookup has to come before the
 * coordinate planes, the path choice and the alpha proof, because all three depend on its result.
 */
#include "gs/raster/triangle_setup.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <utility>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_profile.h"
#include "gs/gs_worker_pool.h"
#include "gs/raster/raster_numbers.h"
#include "gs/raster/raster_profile.h"
#include "gs/raster/texel_alpha_class.h"

namespace {

// Position relative to the drawing offset, paired with its vertex so that swapping two corners
// moves their attributes too.
struct ScreenVertex {
  float x;
  float y;
  const GSVertex* source;
};

// Both ends are inclusive, so a width is x1 - x0 + 1.
struct PixelBox {
  int32_t x0, x1, y0, y1;
};

// An edge nearly parallel to the row gives 0 instead of a huge or infinite reciprocal. A slope of
// 0.25 gives 4.
float inverseOrZero(float d) { return std::fabs(d) <= 1e-5f ? 0.0f : 1.0f / d; }

// Two triangles sharing an edge see it with opposite signs, so only one of them owns pixel centres
// exactly on it: (2, -1) gives 1 and (-2, 1) gives 0. This relies on both having positive area,
// which planTriangle ensures by swapping corners.
uint8_t inclusiveEdge(float dx, float dy) { return dx > 0.0f || (dx == 0.0f && dy > 0.0f) ? 1 : 0; }

// Barycentric weights at the first pixel centre and their steps.
struct Weights {
  // The weights sum to 1, so w2 needs no steps of its own: they are minus the sum of the other
  // two.
  double w0, w1, w2;
  double w0Dx, w1Dx, w0Dy, w1Dy;
};

// An attribute at the centre of the box's first pixel, with its change per column and per row.
struct FloatPlane {
  float value, dx, dy;
};

// Replacing w2 by 1 - w0 - w1 leaves only differences from p2 in the steps, so an attribute equal
// at all three corners gets steps of exactly 0. The test for a constant q relies on that.
FloatPlane floatPlane(const Weights& w, float p0, float p1, float p2) {
  const float w0 = static_cast<float>(w.w0);
  const float w1 = static_cast<float>(w.w1);
  const float w2 = static_cast<float>(w.w2);
  const float w0Dx = static_cast<float>(w.w0Dx);
  const float w1Dx = static_cast<float>(w.w1Dx);
  const float w0Dy = static_cast<float>(w.w0Dy);
  const float w1Dy = static_cast<float>(w.w1Dy);
  return {w0 * p0 + w1 * p1 + w2 * p2, (p0 - p2) * w0Dx + (p1 - p2) * w1Dx, (p0 - p2) * w0Dy + (p1 - p2) * w1Dy};
}

// A power of two shares no bits with its predecessor: 64 & 63 is 0, while 96 & 95 is 64. Zero and
// negative sizes are refused first.
bool isPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Relaxed order is enough because the counters are independent totals and publish no other data.
void addCount(std::atomic<uint64_t>& counter, uint64_t value) { counter.fetch_add(value, std::memory_order_relaxed); }

// The area passed in is the pixel count of the clipped bounding box, not the triangle's coverage.
// The blending flag is the planned one, so a blend proven redundant is not counted.
void countFailures(const GSDrawState& state, const TriangleSetup& s, bool fastPath, bool blending, int64_t area) {
  using C = GSRasterProfileCounters;
  GSRasterProfileCounters& counters = gsRasterProfileCounters();
  const GSContext& context = state.context;
  const uint64_t test = context.test;
  // A box of 127 pixels is small, 128 is medium and 2048 is large.
  addCount(counters.triangleFailures[area < 128 ? C::FailSizeSmall : area < 2048 ? C::FailSizeMedium : C::FailSizeLarge], 1);
  if (blending) addCount(counters.triangleFailures[C::FailBlend], 1);
  if (state.prim.iip != 0) addCount(counters.triangleFailures[C::FailGouraud], 1);
  if (fastPath) return;
  // The position in this array is the counter's index, so entries must stay in step with the
  // counter enumeration. Several can be set for one triangle, and some, such as fog, do not by
  // themselves rule out the fast path.
  const bool flags[] = {
      gs_test_field::ate(test) != 0 && gs_test_field::atst(test) != 1,
      gs_test_field::zte(test) == 0 || gs_test_field::ztst(test) == 1,
      gs_test_field::date(test) != 0,
      state.prim.fge != 0,
      state.pabe != 0,
      s.fbaActive != 0,
      context.frame.fbmsk != 0,
      context.frame.psm != gs_psm::CT32,
      context.zbuf.psm != gs_psm::Z32 && context.zbuf.psm != gs_psm::Z24,
      context.zbuf.zmsk != 0,
      state.prim.tme != 0 && s.texels == nullptr,
      state.prim.tme != 0 && s.texels == nullptr && context.tex0.tbp0 == context.frame.fbp * 32,
  };
  for (uint32_t i = 0; i < std::size(flags); ++i) {
    if (flags[i]) addCount(counters.triangleFailures[i], 1);
  }
}

// Where the source alpha is provably 0x80, the alpha test may always pass and
// a (Cs - Cd) * As + Cd blend stores Cs unchanged.
bool proveOpaqueAlpha(const GSDrawState& state, const TriangleSetup& s, TexelAlphaClass alphaClass,
                      bool alphaAlwaysPasses, bool& blending) {
  const GSTex0& tex0 = state.context.tex0;
  const uint64_t test = state.context.test;
  const uint32_t atst = gs_test_field::atst(test);
  const uint8_t aref = gs_test_field::aref(test);
  // An interpolated alpha must be exactly 128 with zero steps. A value that rounding moves off 128
  // only loses the shortcut.
  const bool alpha80 = s.gouraud != 0 ? (s.aDx == 0.0f && s.aDy == 0.0f && s.a == 128.0f) : s.flatA == 0x80;
  bool const80 = false;
  bool twoValued = false;
  // Here the result alpha equals the texel's: decal takes it directly, and modulating by 0x80
  // multiplies by 128 and shifts right by 7, which changes nothing.
  if (s.textured != 0 && tex0.tcc != 0 && (tex0.tfx == 1 || (tex0.tfx == 0 && alpha80))) {
    if (alphaClass == TexelAlphaClass::AllOpaque) {
      const80 = true;
      if (!alphaAlwaysPasses && compareAlpha(atst, aref, 0x80)) {
        alphaAlwaysPasses = true;
      }
    } else {
      // With texel alphas of only 0 and 0x80, a test that rejects 0 and keeps the old pixel leaves
      // only 0x80 to be blended. Filtering could create values in between, so it rules this out.
      // The test itself must still run, so alphaAlwaysPasses stays false.
      twoValued = s.bilinear == 0 && alphaClass == TexelAlphaClass::ZeroOrOpaque && gs_test_field::ate(test) != 0 &&
                  gs_test_field::afail(test) == 0 && !compareAlpha(atst, aref, 0) && compareAlpha(atst, aref, 0x80);
    }
  } else if (s.textured != 0 && (tex0.tcc != 0 || tex0.tfx >= 2)) {
    // Texel and vertex alpha mix in a way not analysed here, so both the test and the blend are
    // left as they were.
    return alphaAlwaysPasses;
  } else {
    // Without texture alpha the vertex alpha is the result.
    const80 = alpha80;
    if (alpha80 && !alphaAlwaysPasses && compareAlpha(atst, aref, 0x80)) {
      alphaAlwaysPasses = true;
    }
  }
  // For Cs = 200 and Cd = 50, (200 - 50) * 128 >> 7 is 150, and adding 50 gives back 200.
  if (blending && s.blendNormal != 0 && ((s.blendC == 2 && s.blendFix == 0x80) || (s.blendC == 0 && (const80 || twoValued)))) {
    blending = false;
  }
  return alphaAlwaysPasses;
}

}  // namespace

namespace {

// The class of the texels of the entry the last lookup returned, when it still holds them.
TexelAlphaClass currentTextureAlphaClass(const GSCpuBackend& backend, const TriangleSetup& s) {
  // Mixed claims nothing about the alpha, so it is the answer whenever the texels cannot be
  // vouched for.
  if (s.textured == 0 || s.useTextureAlpha == 0 || s.texels == nullptr) {
    return TexelAlphaClass::Mixed;
  }
  const GSTextureCache& cache = backend.textureCache();
  const uint64_t index = cache.lastHitEntry % GSTextureCache::kEntryCount;
  const GSTexCacheEntry& entry = cache.entries[index];
  // The pointer comparison ties the entry to this triangle's texels; another entry's class could
  // wrongly remove the alpha test or the blend.
  if (entry.valid == 0 || entry.texels.data() != s.texels) {
    return TexelAlphaClass::Mixed;
  }
  const size_t count = static_cast<size_t>(s.texWidth) * static_cast<size_t>(s.texHeight);
  // Classification covers count texels, so a shorter entry must not reach it.
  if (entry.texels.size() < count) {
    return TexelAlphaClass::Mixed;
  }
  return classifyTexelAlpha(reinterpret_cast<uintptr_t>(&backend), index, s.texels, count, entry.serial,
                            entry.key.generation, entry.key.clutHash);
}

// The callable takes an inclusive row range and may run on several threads at once, so it must not
// modify shared state. It refers to the caller's stack and must not be kept after the call.
template <typename Rows>
void runTriangleRows(GSWorkerPool& pool, const TrianglePlan& plan, int32_t firstRow, int32_t lastRow, Rows& rows) {
  if (plan.parallel) {
    pool.parallelRows(firstRow, lastRow, plan.pixels, rows);
  } else {
    rows(firstRow, lastRow);
  }
}

}  // namespace

// Returns false when nothing can be drawn, possibly leaving the plan half filled. The plan must
// come in freshly constructed, since fields such as texels, uvPrecomputed and the planes are set
// only on some branches and otherwise keep their defaults.
bool GSCpuBackend::planTriangle(const GSPrimitive& primitive, TrianglePlan& plan) {
  const GSDrawState& state = primitive.drawState;
  const GSContext& context = state.context;
  const uint64_t test = context.test;
  // A disabled depth test is treated as 1, always pass.
  const uint32_t depthTest = gs_test_field::zte(test) != 0 ? gs_test_field::ztst(test) : 1;
  const bool alphaTestOn = gs_test_field::ate(test) != 0;
  const uint32_t atst = gs_test_field::atst(test);
  const uint8_t aref = gs_test_field::aref(test);
  const uint32_t afail = gs_test_field::afail(test);
  // A failing alpha test rules out all writes only when afail is 0; other modes may still update
  // part of the pixel.
  if (depthTest == 0 || (alphaTestOn && atst == 0 && afail == 0)) {
    return false;
  }
  const GSScissor& scissor = context.scissor;
  if (scissor.scax0 > scissor.scax1 || scissor.scay0 > scissor.scay1) {
    return false;
  }
  const float offsetX = static_cast<float>(context.xyoffset.ofx);
  const float offsetY = static_cast<float>(context.xyoffset.ofy);
  ScreenVertex v[3];
  for (int i = 0; i < 3; ++i) {
    const GSVertex& source = primitive.vertices[i];
    // The offset is in sixteenths of a pixel, so 28672 moves the vertex by 1792 pixels.
    v[i] = {std::fma(-offsetX, 0.0625f, source.x), std::fma(-offsetY, 0.0625f, source.y), &source};
  }
  // This is twice the signed area: corners (0,0), (4,0), (0,4) give 16 for a triangle of 8 pixels.
  float area = (v[0].y - v[2].y) * (v[2].x - v[1].x) + (v[0].x - v[2].x) * (v[1].y - v[2].y);
  // The negated comparison also rejects NaN, which would pass a plain less-than test.
  if (!(std::fabs(area) >= 0.001f)) {
    return false;
  }
  const float minX = std::min({v[0].x, v[1].x, v[2].x});
  const float maxX = std::max({v[0].x, v[1].x, v[2].x});
  const float minY = std::min({v[0].y, v[1].y, v[2].y});
  const float maxY = std::max({v[0].y, v[1].y, v[2].y});
  if (maxX < scissor.scax0 || minX > scissor.scax1 + 1 || maxY < scissor.scay0 || minY > scissor.scay1 + 1) {
    return false;
  }
  // Keeps pixels whose centres lie within the extent, with 0.0001 of slack outwards. An extent of
  // 10.5 to 20.5 gives columns 10 to 20, while a minimum of 10.6 starts at column 11.
  PixelBox box{ceilToInt32(minX - 0.5001f), floorToInt32(maxX - 0.4999f), ceilToInt32(minY - 0.5001f),
               floorToInt32(maxY - 0.4999f)};
  if (box.x0 > box.x1 || box.y0 > box.y1 || box.x1 < scissor.scax0 || box.x0 > scissor.scax1 ||
      box.y1 < scissor.scay0 || box.y0 > scissor.scay1) {
    return false;
  }
  // Flat shading uses the third submitted vertex, so it is taken before the corners may be
  // swapped.
  const GSVertex& last = primitive.vertices[2];
  // Makes the area positive, so that inside means positive edge values and the inclusive rule
  // holds for either winding.
  if (area < 0.0f) {
    std::swap(v[1], v[2]);
    area = -area;
  }
  box = {std::max<int32_t>(box.x0, scissor.scax0), std::min<int32_t>(box.x1, scissor.scax1),
         std::max<int32_t>(box.y0, scissor.scay0), std::min<int32_t>(box.y1, scissor.scay1)};
  const int32_t width = box.x1 - box.x0 + 1;
  const int32_t height = box.y1 - box.y0 + 1;
  const double inverseArea = 1.0 / static_cast<double>(area);

  GenericTriangleState& generic = plan.generic;
  TriangleSetup& s = generic.setup;
  s.x0 = box.x0;
  s.x1 = box.x1;
  s.y0 = box.y0;
  const float px = static_cast<float>(box.x0) + 0.5f;
  const float py = static_cast<float>(box.y0) + 0.5f;
  s.edge0Dx = v[1].y - v[2].y;
  s.edge0Dy = v[2].x - v[1].x;
  s.edge1Dx = v[2].y - v[0].y;
  s.edge1Dy = v[0].x - v[2].x;
  s.edge2Dx = v[0].y - v[1].y;
  s.edge2Dy = v[1].x - v[0].x;
  // Each edge function is 0 along the side opposite its corner and equals the area at that corner.
  // It is measured from a vertex on that side.
  s.edge0 = std::fma(px - v[2].x, s.edge0Dx, (py - v[2].y) * s.edge0Dy);
  s.edge1 = std::fma(py - v[0].y, s.edge1Dy, (px - v[0].x) * s.edge1Dx);
  s.edge2 = std::fma(px - v[1].x, s.edge2Dx, (py - v[1].y) * s.edge2Dy);
  s.edge0InvDx = inverseOrZero(s.edge0Dx);
  s.edge1InvDx = inverseOrZero(s.edge1Dx);
  s.edge2InvDx = inverseOrZero(s.edge2Dx);
  s.edge0Inclusive = inclusiveEdge(s.edge0Dx, s.edge0Dy);
  s.edge1Inclusive = inclusiveEdge(s.edge1Dx, s.edge1Dy);
  s.edge2Inclusive = inclusiveEdge(s.edge2Dx, s.edge2Dy);

  const GSVertex& p0 = *v[0].source;
  const GSVertex& p1 = *v[1].source;
  const GSVertex& p2 = *v[2].source;
  const bool dateActive = destinationAlphaCase(context);
  const GSAlphaFields alpha = decodeAlpha(context.alpha);
  s.vram = vram_;
  s.tex0 = context.tex0;
  // Converts pages to the block units of tbp0, so the two can be compared below.
  s.frameBase = context.frame.fbp * 32;
  s.frameWidth = context.frame.fbw == 0 ? 1 : context.frame.fbw;
  s.zBase = context.zbuf.zbp * 32;
  s.frameMask = context.frame.fbmsk;
  s.depthTest = depthTest;
  s.alphaTest = atst;
  s.texWidth = state.texWidth;
  s.texHeight = state.texHeight;
  // These work as wrap masks only for power-of-two sizes: 256 gives 255.
  s.texMaskU = s.texWidth - 1;
  s.texMaskV = s.texHeight - 1;
  const GSClampFields clamp = decodeClamp(context.clamp);
  s.minU = clamp.minU;
  s.maxU = clamp.maxU;
  s.minV = clamp.minV;
  s.maxV = clamp.maxV;
  s.wrapS = clamp.wms;
  s.wrapT = clamp.wmt;
  s.alphaRef = aref;
  s.alphaFail = static_cast<uint8_t>(afail);
  s.blendA = alpha.a;
  s.blendB = alpha.b;
  s.blendC = alpha.c;
  s.blendD = alpha.d;
  s.blendFix = alpha.fix;
  s.flatR = last.r;
  s.flatG = last.g;
  s.flatB = last.b;
  s.flatA = last.a;
  s.fogColorR = state.fogcol.fcr;
  s.fogColorG = state.fogcol.fcg;
  s.fogColorB = state.fogcol.fcb;
  // The swap may have changed which vertex p2 is, but when constFog is set all three fog values
  // are equal.
  s.flatFog = p2.fog;
  s.z24 = context.zbuf.psm == gs_psm::Z24 ? 1 : 0;
  s.zWrite = context.zbuf.zmsk == 0 ? 1 : 0;
  s.textured = state.prim.tme;
  const bool pow2 = isPowerOfTwo(s.texWidth) && isPowerOfTwo(s.texHeight);
  s.repeatPow2 = clamp.wms == 0 && clamp.wmt == 0 && pow2 ? 1 : 0;
  s.simpleWrap = clamp.wms <= 1 && clamp.wmt <= 1 && pow2 ? 1 : 0;
  if (s.simpleWrap != 0) {
    // A width of 256 gives 8, so a row offset can be a shift. Other wrap modes leave this at 0.
    s.texWidthLog2 = std::countr_zero(static_cast<uint32_t>(s.texWidth));
  }
  s.clampS = clamp.wms == 1 ? 1 : 0;
  s.clampT = clamp.wmt == 1 ? 1 : 0;
  s.bilinear = state.bilinear;
  s.fbaActive = frameAlphaForced(context) ? 1 : 0;
  s.blendNormal = s.blendA == 0 && s.blendB == 1 && s.blendD == 1 ? 1 : 0;
  s.useTextureAlpha = context.tex0.tcc;
  s.modulate = s.textured != 0 && context.tex0.tfx == 0 ? 1 : 0;
  // Gouraud triangles with equal corner colours are handled as flat, which also lets their alpha
  // be decided once below.
  const bool vertexColoursDiffer = p0.r != p1.r || p0.r != p2.r || p0.g != p1.g || p0.g != p2.g || p0.b != p1.b ||
                                   p0.b != p2.b || p0.a != p1.a || p0.a != p2.a;
  s.gouraud = state.prim.iip != 0 && vertexColoursDiffer ? 1 : 0;
  const bool flat80 = s.flatR == 0x80 && s.flatG == 0x80 && s.flatB == 0x80 && s.flatA == 0x80;
  // Modulating by 0x80 in every channel returns the texel unchanged, the same as decal.
  s.textureOnlyColour = s.textured != 0 && context.tex0.tcc != 0 &&
                                (context.tex0.tfx == 1 || (context.tex0.tfx == 0 && s.gouraud == 0 && flat80))
                            ? 1
                            : 0;

  bool alphaAlwaysPasses = true;
  if (alphaTestOn) {
    // No alpha is less than 0, and a failing pixel writes nothing.
    if (afail == 0 && atst == 2 && aref == 0) {
      return false;
    }
    // Always, at least 0, and at most 255 accept every 8-bit alpha.
    alphaAlwaysPasses = atst == 1 || (atst == 5 && aref == 0) || (atst == 3 && aref == 255);
  }

  // A texture that starts at the frame's own base is not looked up, since drawing can change it.
  // The null texels then send the triangle to the generic path.
  if (s.textured != 0 && context.tex0.tbp0 != s.frameBase && s.texWidth > 0 && s.texWidth <= 1024 &&
      s.texHeight > 0 && s.texHeight <= 1024) {
    s.texels = lookupTexture(state);
  }

  Weights w;
  // For the 16-unit triangle above, the centre (0.5, 0.5) has edge values 12, 2 and 2, so the
  // weights are 0.75, 0.125 and 0.125.
  w.w0 = static_cast<double>(s.edge0) * inverseArea;
  w.w1 = static_cast<double>(s.edge1) * inverseArea;
  w.w2 = 1.0 - w.w0 - w.w1;
  w.w0Dx = static_cast<double>(s.edge0Dx) * inverseArea;
  w.w1Dx = static_cast<double>(s.edge1Dx) * inverseArea;
  w.w0Dy = static_cast<double>(s.edge0Dy) * inverseArea;
  w.w1Dy = static_cast<double>(s.edge1Dy) * inverseArea;
  // Depth stays in double because a float cannot hold every 32-bit value.
  s.z = w.w0 * p0.z + w.w1 * p1.z + w.w2 * p2.z;
  s.zDx = (p0.z - p2.z) * w.w0Dx + (p1.z - p2.z) * w.w1Dx;
  s.zDy = (p0.z - p2.z) * w.w0Dy + (p1.z - p2.z) * w.w1Dy;
  const auto assign = [&](float& value, float& dx, float& dy, float a0, float a1, float a2) {
    const FloatPlane plane = floatPlane(w, a0, a1, a2);
    value = plane.value;
    dx = plane.dx;
    dy = plane.dy;
  };
  if (s.gouraud != 0) {
    assign(s.r, s.rDx, s.rDy, p0.r, p1.r, p2.r);
    assign(s.g, s.gDx, s.gDy, p0.g, p1.g, p2.g);
    assign(s.b, s.bDx, s.bDy, p0.b, p1.b, p2.b);
    assign(s.a, s.aDx, s.aDy, p0.a, p1.a, p2.a);
  }
  if (s.textured != 0) {
    if (state.prim.fst != 0) {
      // Decoded texels are addressed in whole texels, so sixteenths are scaled down; otherwise the
      // coordinates keep their own units.
      const float scale = s.texels != nullptr ? 0.0625f : 1.0f;
      assign(s.u, s.uDx, s.uDy, p0.u * scale, p1.u * scale, p2.u * scale);
      assign(s.v, s.vDx, s.vDy, p0.v * scale, p1.v * scale, p2.v * scale);
      s.uvPrecomputed = 1;
    } else {
      const float scaleS = s.texels != nullptr ? static_cast<float>(s.texWidth) : 1.0f;
      const float scaleT = s.texels != nullptr ? static_cast<float>(s.texHeight) : 1.0f;
      assign(s.s, s.sDx, s.sDy, p0.s * scaleS, p1.s * scaleS, p2.s * scaleS);
      assign(s.t, s.tDx, s.tDy, p0.t * scaleT, p1.t * scaleT, p2.t * scaleT);
      assign(s.q, s.qDx, s.qDy, p0.q, p1.q, p2.q);
      // With a constant q, s/q and t/q are linear, so one division here replaces one per pixel. A
      // q near 0 divides by 1 instead.
      if (s.qDx == 0.0f && s.qDy == 0.0f) {
        const float divisor = std::fabs(s.q) <= 1e-20f ? 1.0f : s.q;
        s.u = s.s / divisor;
        s.uDx = s.sDx / divisor;
        s.uDy = s.sDy / divisor;
        s.v = s.t / divisor;
        s.vDx = s.tDx / divisor;
        s.vDy = s.tDy / divisor;
        s.uvPrecomputed = 1;
      }
    }
  }
  if (state.prim.fge != 0) {
    s.constFog = p0.fog == p1.fog && p0.fog == p2.fog ? 1 : 0;
    if (s.constFog == 0) {
      assign(s.fog, s.fogDx, s.fogDy, p0.fog, p1.fog, p2.fog);
    }
  }

  const bool haveTexture = s.texels != nullptr || s.textured == 0;
  const int64_t pixelCount = int64_t{width} * height;
  // Columns past the buffer width wrap into other rows' pages, so bands on
  // different threads would write the same words.
  const bool insideBufferWidth = box.x1 < static_cast<int32_t>(context.frame.fbw) * 64;
  // Without decoded texels, one band could read texture memory that another is writing. The area
  // limit is on the doubled value, so it means at least 8192 pixels before clipping.
  const bool parallel =
      haveTexture && insideBufferWidth && height >= 32 && pixelCount >= 16384 && area >= 16384.0f;
  const bool fastPath = !dateActive && state.pabe == 0 && context.frame.psm == gs_psm::CT32 &&
                        (context.zbuf.psm == gs_psm::Z32 || context.zbuf.psm == gs_psm::Z24) && haveTexture;

  // A constant alpha decides the test for the whole triangle.
  const bool flatAlpha = s.gouraud == 0 && (s.textured == 0 || (context.tex0.tcc == 0 && context.tex0.tfx <= 1));
  // Such a triangle either needs no per-pixel test or, when failures write nothing, can be dropped
  // whole.
  if (!alphaAlwaysPasses && flatAlpha) {
    if (compareAlpha(atst, aref, s.flatA)) {
      alphaAlwaysPasses = true;
    } else if (afail == 0) {
      return false;
    }
  }
  bool blending = state.prim.abe != 0;
  // Runs after the lookup because the alpha class comes from the cache entry that lookup hit.
  if (fastPath && (blending || !alphaAlwaysPasses)) {
    alphaAlwaysPasses = proveOpaqueAlpha(state, s, currentTextureAlphaClass(*this, s), alphaAlwaysPasses, blending);
  }
  // The generic kernel's own state is only built for the draws it takes.
  if (!fastPath) {
    generic.pipeline = makePixelPipelineState(state, *this);
    // Must follow the line above, which assigns the whole pipeline.
    generic.pipeline.alphaPasses = alphaAlwaysPasses ? 1 : 0;
    generic.view = makeDecodedTextureView(state, s.texels);
    generic.backend = this;
    // Points into the primitive, so the plan must not outlive it.
    generic.drawState = &state;
    generic.fst = state.prim.fst;
    generic.fge = state.prim.fge;
    generic.earlyDepthTest = !dateActive && depthTest >= 2 ? 1 : 0;
  }

  plan.width = width;
  plan.height = height;
  // The area is that of the unclipped triangle, so the clipped box caps the estimate.
  plan.pixels = std::min(pixelCount, static_cast<int64_t>(area * 0.5f));
  plan.fastPath = fastPath;
  plan.parallel = parallel;
  plan.blending = blending;
  const bool generalPath = !(context.frame.fbmsk == 0 && context.zbuf.zmsk == 0 && depthTest >= 2);
  // A test that can fail, with fog, no blend and no general path, gives 8 + 4 = 12. The bit order
  // must match the kernel tables.
  plan.key = (alphaAlwaysPasses ? 0u : 8u) + (state.prim.fge != 0 ? 4u : 0u) + (blending ? 2u : 0u) +
             (generalPath ? 1u : 0u);
  return true;
}

void GSCpuBackend::drawTriangle(const GSPrimitive& primitive) {
  TrianglePlan plan;
  if (!planTriangle(primitive, plan)) {
    return;
  }
  const GSDrawState& state = primitive.drawState;
  // Refers into the local plan, as do the row callables, so the plan must stay in place until the
  // rows are done.
  const TriangleSetup& s = plan.generic.setup;
  const int32_t firstRow = s.y0;
  const int32_t lastRow = s.y0 + plan.height - 1;
  const int64_t pixelCount = int64_t{plan.width} * plan.height;
  const bool profiling = gsCpuProfilingEnabled();
  std::chrono::steady_clock::time_point start;
  if (profiling) {
    countFailures(state, s, plan.fastPath, plan.blending, pixelCount);
    start = std::chrono::steady_clock::now();
  }
  if (plan.fastPath) {
    const TriangleRowKernel kernel = triangleAvx2Kernel(plan.key);
    auto rows = [&s, kernel](int32_t first, int32_t last) { kernel(s, first, last); };
    runTriangleRows(workerPool(), plan, firstRow, lastRow, rows);
  } else {
    const GenericTriangleState& generic = plan.generic;
    auto rows = [&generic](int32_t first, int32_t last) { triangleGenericRows(generic, first, last); };
    runTriangleRows(workerPool(), plan, firstRow, lastRow, rows);
  }
  // Marks the whole clipped box, including pixels outside the triangle or rejected by tests.
  markDrawnRect(state, s.x0, firstRow, plan.width, plan.height);
  if (profiling) {
    GSRasterProfileCounters& counters = gsRasterProfileCounters();
    const auto micros = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    // Counts box pixels, so it exceeds the pixels actually covered for most shapes.
    addCount(counters.trianglePixels, static_cast<uint64_t>(pixelCount));
    addCount(counters.triangleParallelRuns, plan.parallel ? 1 : 0);
    addCount(plan.fastPath ? counters.triangleFastMicros : counters.triangleSlowMicros, micros);
    addCount(plan.fastPath ? counters.triangleFastCount : counters.triangleSlowCount, 1);
  }
}
