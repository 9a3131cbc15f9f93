#include "gs/raster/sprite_setup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_profile.h"
#include "gs/gs_worker_pool.h"
#include "gs/raster/raster_numbers.h"
#include "gs/raster/raster_profile.h"

namespace {

struct SpriteCorners {
  float x0, y0, x1, y1;
  float tu0, tv0, tu1, tv1;
};

bool isIndexedPsm(uint8_t psm) {
  return psm == gs_psm::T8 || psm == gs_psm::T4 || psm == gs_psm::T8H || psm == gs_psm::T4HL || psm == gs_psm::T4HH;
}

void stqCorner(const GSVertex& vertex, float width, float height, float& tu, float& tv) {
  const float q = std::fabs(vertex.q) > 1e-20f ? vertex.q : 1.0f;
  const float reciprocal = 1.0f / q;
  tu = reciprocal * vertex.s * width;
  tv = reciprocal * vertex.t * height;
}

SpriteCorners spriteCorners(const GSPrimitive& primitive) {
  const GSDrawState& state = primitive.drawState;
  const GSVertex& p0 = primitive.vertices[0];
  const GSVertex& p1 = primitive.vertices[1];
  const float ofx = static_cast<float>(state.context.xyoffset.ofx);
  const float ofy = static_cast<float>(state.context.xyoffset.ofy);
  SpriteCorners c{std::fma(-ofx, 0.0625f, p0.x), std::fma(-ofy, 0.0625f, p0.y), std::fma(-ofx, 0.0625f, p1.x),
                  std::fma(-ofy, 0.0625f, p1.y), 0, 0, 0, 0};
  if (state.prim.tme != 0) {
    if (state.prim.fst != 0) {
      c.tu0 = p0.u * 0.0625f;
      c.tv0 = p0.v * 0.0625f;
      c.tu1 = p1.u * 0.0625f;
      c.tv1 = p1.v * 0.0625f;
    } else {
      const float width = static_cast<float>(state.texWidth);
      const float height = static_cast<float>(state.texHeight);
      stqCorner(p0, width, height, c.tu0, c.tv0);
      stqCorner(p1, width, height, c.tu1, c.tv1);
    }
  }
  if (c.x0 > c.x1) {
    std::swap(c.x0, c.x1);
    std::swap(c.tu0, c.tu1);
  }
  if (c.y0 > c.y1) {
    std::swap(c.y0, c.y1);
    std::swap(c.tv0, c.tv1);
  }
  return c;
}

void addCount(std::atomic<uint64_t>& counter, uint64_t value) { counter.fetch_add(value, std::memory_order_relaxed); }

template <typename Kernel>
void runRows(const SpriteSetup& setup, bool parallel, Kernel kernel) {
  if (parallel) {
    auto rows = [&setup, kernel](int32_t first, int32_t last) { kernel(setup, first, last); };
    setup.backend->workerPool().parallelRows(setup.y0c, setup.y1c, rows);
  } else {
    kernel(setup, setup.y0c, setup.y1c);
  }
}

// Which texels the sprite reads, and whether the cache decodes them.
void chooseTexelSource(GSCpuBackend& backend, const GSDrawState& state, SpriteSetup& s, uint32_t frameBase) {
  const GSTex0& tex0 = state.context.tex0;
  const int64_t texels = int64_t{s.view.width} * s.view.height;
  const bool point = state.bilinear == 0;
  const bool indexed = isIndexedPsm(tex0.psm);
  const bool bigDirect = !indexed && texels > 65536 && point &&
                         (tex0.psm == gs_psm::CT32 || tex0.psm == gs_psm::CT24 || tex0.psm == gs_psm::CT16 ||
                          tex0.psm == gs_psm::CT16S || tex0.psm == gs_psm::Z32);
  const bool worthDecoding =
      (indexed && (texels <= 65536 || s.pixels >= texels / 8)) || s.pixels >= std::max<int64_t>(texels / 8, 2048);
  const uint32_t* decoded = nullptr;
  if (tex0.tbp0 != frameBase && state.texWidth >= 1 && state.texWidth <= 1024 && state.texHeight >= 1 &&
      state.texHeight <= 1024 && !bigDirect && worthDecoding) {
    decoded = backend.lookupTexture(state);
  }
  s.view.texels = decoded;
  s.texPsm = tex0.psm;
  s.tbp0 = tex0.tbp0;
  s.tbw = tex0.tbw == 0 ? 1 : tex0.tbw;
  s.liveTexels = tex0.tbp0 == frameBase ? 1 : 0;
  if (decoded != nullptr) {
    s.source = point ? SpriteTexelSource::DecodedPoint : SpriteTexelSource::DecodedBilinear;
  } else if (point && (tex0.psm == gs_psm::CT32 || tex0.psm == gs_psm::CT24 || tex0.psm == gs_psm::Z32) &&
             (tex0.tbp0 & 31) == 0 && tex0.tbw >= 1) {
    s.source = SpriteTexelSource::Direct32;
  } else if (point && (tex0.psm == gs_psm::CT16 || tex0.psm == gs_psm::CT16S)) {
    s.source = SpriteTexelSource::Direct16;
  } else if (!point && s.liveTexels != 0 && (tex0.psm == gs_psm::CT32 || tex0.psm == gs_psm::CT24) &&
             (tex0.tbp0 & 31) == 0 && s.pipeline.frame.direct) {
    s.source = SpriteTexelSource::FrameFeedback;
  } else {
    s.source = SpriteTexelSource::General;
  }
}

void countTexelSource(SpriteTexelSource source) {
  GSRasterProfileCounters& counters = gsRasterProfileCounters();
  switch (source) {
    case SpriteTexelSource::DecodedPoint: addCount(counters.spriteCopies, 1); break;
    case SpriteTexelSource::Direct32: addCount(counters.spriteDirect32, 1); break;
    case SpriteTexelSource::Direct16: addCount(counters.spriteDirect16, 1); break;
    default: addCount(counters.spriteFeedback, 1); break;
  }
}

}  // namespace

void GSCpuBackend::drawSprite(const GSPrimitive& primitive) {
  const GSDrawState& state = primitive.drawState;
  const GSContext& context = state.context;
  const bool profiling = gsCpuProfilingEnabled();
  const auto start = std::chrono::steady_clock::now();
  const SpriteCorners c = spriteCorners(primitive);
  const int32_t xStart = ceilToInt32(c.x0 - 0.5f);
  const int32_t xEnd = std::max(ceilToInt32(c.x1 - 0.5f) - 1, xStart);
  const int32_t yStart = ceilToInt32(c.y0 - 0.5f);
  const int32_t yEnd = std::max(ceilToInt32(c.y1 - 0.5f) - 1, yStart);
  const GSScissor& scissor = context.scissor;
  if (xEnd < scissor.scax0 || xStart > scissor.scax1 || yEnd < scissor.scay0 || yStart > scissor.scay1) {
    return;
  }
  const uint64_t test = context.test;
  if ((gs_test_field::zte(test) != 0 && gs_test_field::ztst(test) == 0) ||
      (gs_test_field::ate(test) != 0 && gs_test_field::atst(test) == 0 && gs_test_field::afail(test) == 0)) {
    return;
  }
  SpriteSetup s;
  s.backend = this;
  s.drawState = &state;
  s.vram = vram_;
  s.x0c = std::max<int32_t>(xStart, scissor.scax0);
  s.x1c = std::min<int32_t>(xEnd, scissor.scax1);
  s.y0c = std::max<int32_t>(yStart, scissor.scay0);
  s.y1c = std::min<int32_t>(yEnd, scissor.scay1);
  if (s.x0c > s.x1c || s.y0c > s.y1c) {
    return;
  }
  s.rows = s.y1c - s.y0c + 1;
  s.pixels = int64_t{s.x1c - s.x0c + 1} * s.rows;
  s.pipeline = makePixelPipelineState(state, *this);
  const GSVertex& p1 = primitive.vertices[1];
  s.depth = std::min(static_cast<uint32_t>(truncToInt64(p1.z)), s.pipeline.depthMax);
  s.colR = p1.r;
  s.colG = p1.g;
  s.colB = p1.b;
  s.colA = p1.a;
  s.fog = p1.fog;
  s.fogInv = 255 - p1.fog;
  s.fst = state.prim.fst;
  const uint32_t frameBase = context.frame.fbp * 32;
  const PixelPipelineState& pipeline = s.pipeline;
  const bool depthDirectOrOff = pipeline.zWrite == 0 || pipeline.depth.direct;

  bool parallel = s.rows >= 32 && s.pixels >= 16384;
  if (state.prim.tme != 0) {
    s.view = makeDecodedTextureView(state, nullptr);
    s.dudx = (c.tu1 - c.tu0) / std::max(c.x1 - c.x0, 1.0f);
    s.dvdy = (c.tv1 - c.tv0) / std::max(c.y1 - c.y0, 1.0f);
    const float d = s.fst != 0 ? std::max(static_cast<float>(s.x0c) - c.x0, 0.0f)
                               : static_cast<float>(s.x0c) + 0.5f - c.x0;
    s.uFirst = std::fma(s.dudx, d, c.tu0);
    s.vTop = c.tv0;
    s.yTop = c.y0;
    chooseTexelSource(*this, state, s, frameBase);
    s.unitStepU = state.bilinear == 0 && s.fst != 0 && s.dudx == 1.0f ? 1 : 0;
    s.uInt0 = s.unitStepU != 0 ? texelCoordinate(std::floor(s.uFirst)) : 0;
    // Only decoded texels are private to this draw; every other source reads
    // local memory or a shared page copy, so it stays on this thread.
    parallel = parallel && s.view.texels != nullptr;
    if (profiling) {
      countTexelSource(s.source);
    }
    runRows(s, parallel, spriteTexturedRows);
  } else {
    const uint32_t colour = uint32_t{s.colR} | (uint32_t{s.colG} << 8) | (uint32_t{s.colB} << 16) |
                            (uint32_t{s.colA} << 24);
    const uint32_t flat = pipeline.fge != 0 ? applyFog(colour, static_cast<uint8_t>(s.fog), state.fogcol) : colour;
    const AlphaTestOutcome outcome =
        pipeline.alphaPasses != 0 ? AlphaTestOutcome{1, 1, 1} : evaluateAlphaTest(test, s.colA, context.frame.psm);
    if (outcome.writeColour == 0 && outcome.writeAlpha == 0 && outcome.writeDepth == 0) {
      return;
    }
    s.flatPacked = pipeline.fbaActive != 0 && outcome.writeAlpha != 0 ? (flat | 0x80000000u) : flat;
    s.flatFast = pipeline.frame.direct && pipeline.dateActive == 0 && pipeline.pabe == 0 && pipeline.abe == 0 &&
                         pipeline.fbmsk == 0 && pipeline.ztst == 1 && outcome.writeColour != 0 &&
                         outcome.writeAlpha != 0 && depthDirectOrOff
                     ? 1
                     : 0;
    s.flatDepthWrite = pipeline.zWrite != 0 && outcome.writeDepth != 0 ? 1 : 0;
    runRows(s, parallel, spriteFlatRows);
  }
  markDrawnRect(state, s.x0c, s.y0c, s.x1c - s.x0c + 1, s.rows);
  if (profiling) {
    GSRasterProfileCounters& counters = gsRasterProfileCounters();
    addCount(counters.spriteMicros,
             static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count() /
                                   1000));
    addCount(counters.sprites, 1);
    addCount(counters.spritePixels, static_cast<uint64_t>(s.pixels));
    addCount(counters.spriteParallelRuns, s.rows >= 48 && s.pixels >= 24576 ? 1 : 0);
    addCount(counters.spriteUntextured, state.prim.tme == 0 ? 1 : 0);
  }
}
