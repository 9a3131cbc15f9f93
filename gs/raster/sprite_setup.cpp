/*
 * Turns a two-vertex GS sprite into a clipped pixel rectangle plus a set of precomputed choices,
 * then runs a row kernel over it. drawSprite asks planSprite for a SpritePlan; corners, clipping
 * and pixel counts come first, because the textured and flat planners decide on threading and
 * texture decoding from them. Those planners fill the same SpriteSetup with gradients or a flat
 * colour and with flags for the shortcuts a kernel may take. runRows then hands that setup,
 * read-only, to the kernel on this thread or across the worker pool, and the clipped rectangle is
 * marked as drawn afterwards.
 */
#include "gs/raster/sprite_setup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_profile.h"
#include "gs/gs_sprite_page_cache.h"
#include "gs/gs_worker_pool.h"
#include "gs/raster/raster_numbers.h"
#include "gs/raster/raster_profile.h"
#include "gs/raster/sprite_texels.h"

namespace {

// Positions are in pixels with the drawing offset removed, and texture coordinates are in texels.
// Once spriteCorners returns, x0 <= x1 and y0 <= y1, but tu0 may exceed tu1 and tv0 may exceed tv1
// for a mirrored sprite.
struct SpriteCorners {
  float x0, y0, x1, y1;
  float tu0, tv0, tu1, tv1;
};

bool isIndexedPsm(uint8_t psm) {
  return psm == gs_psm::T8 || psm == gs_psm::T4 || psm == gs_psm::T8H || psm == gs_psm::T4HL || psm == gs_psm::T4HH;
}

void stqCorner(const GSVertex& vertex, float width, float height, float& tu, float& tv) {
  // A q of zero or close to it would make the reciprocal infinite or huge, so it is replaced by 1
  // and s and t are used undivided.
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
  // The offset is in sixteenths of a pixel: with ofx = 27648, or 1728 pixels, a vertex at x = 1738
  // lands on column 10. The fused form rounds once, after the subtraction.
  SpriteCorners c{std::fma(-ofx, 0.0625f, p0.x), std::fma(-ofy, 0.0625f, p0.y), std::fma(-ofx, 0.0625f, p1.x),
                  std::fma(-ofy, 0.0625f, p1.y), 0, 0, 0, 0};
  if (state.prim.tme != 0) {
    if (state.prim.fst != 0) {
      // u and v are also in sixteenths, so u = 168 is texel 10.5. The other branch gets texels by
      // scaling s/q and t/q by the texture size.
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
  // The texture coordinate moves with its corner, so a sprite given right to left still shows the
  // same image and simply gets a negative gradient. Each axis is ordered independently.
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

// Relaxed ordering is enough for totals: the addition is atomic, and no other data is published
// through a counter.
void addCount(std::atomic<uint64_t>& counter, uint64_t value) { counter.fetch_add(value, std::memory_order_relaxed); }

// Both ends of the row range are inclusive, in the direct call as in the pooled one. The lambda
// copies the kernel but holds the setup by reference, so the setup must outlive every band.
template <typename Kernel>
void runRows(const SpriteSetup& setup, bool parallel, Kernel kernel) {
  if (parallel) {
    auto rows = [&setup, kernel](int32_t first, int32_t last) { kernel(setup, first, last); };
    setup.backend->workerPool().parallelRows(setup.y0c, setup.y1c, setup.pixels, rows);
  } else {
    kernel(setup, setup.y0c, setup.y1c);
  }
}

bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// Enough rows for the pool, inside the buffer width: columns past it wrap
// into other rows' pages, so bands on different threads would write the same
// words.
bool rowsMayRunApart(const SpriteSetup& s, const GSFrame& frame) {
  // x1c is inclusive and fbw counts units of 64 pixels: with fbw = 10, a last column of 639 passes
  // and 640 does not.
  return s.rows >= 32 && s.pixels >= 16384 && s.x1c < static_cast<int32_t>(frame.fbw) * 64;
}

// The groups of 8 read and write depth only as 32-bit words.
bool depthInWords(const SpriteSetup& s) { return s.z32or24 != 0 || (s.pipeline.ztst == 1 && s.pipeline.zWrite == 0); }

// Which texels the sprite reads, and whether the cache decodes them.
void chooseTexelSource(GSCpuBackend& backend, const GSDrawState& state, SpriteSetup& s, uint32_t frameBase) {
  const GSTex0& tex0 = state.context.tex0;
  const int64_t texels = int64_t{s.view.width} * s.view.height;
  const bool point = state.bilinear == 0;
  const bool indexed = isIndexedPsm(tex0.psm);
  // A point-sampled direct-colour texture above 65536 texels, such as 512x256, is read in place
  // instead of being decoded whole.
  const bool bigDirect = !indexed && texels > 65536 && point &&
                         (tex0.psm == gs_psm::CT32 || tex0.psm == gs_psm::CT24 || tex0.psm == gs_psm::CT16 ||
                          tex0.psm == gs_psm::CT16S || tex0.psm == gs_psm::Z32);
  // Decoding costs the whole texture, so the sprite must cover at least an eighth of it and no
  // fewer than 2048 pixels. A 128x64 direct texture has 8192 texels; an eighth is 1024, so the
  // 2048 floor applies. Indexed textures skip that floor, and those up to 65536 texels qualify for
  // any sprite size.
  const bool worthDecoding =
      (indexed && (texels <= 65536 || s.pixels >= texels / 8)) || s.pixels >= std::max<int64_t>(texels / 8, 2048);
  const uint32_t* decoded = nullptr;
  // A texture that starts at the frame base is never looked up, since this sprite's own writes
  // would change what a decoded copy holds.
  if (tex0.tbp0 != frameBase && state.texWidth >= 1 && state.texWidth <= 1024 && state.texHeight >= 1 &&
      state.texHeight <= 1024 && !bigDirect && worthDecoding) {
    decoded = backend.lookupTexture(state);
  }
  s.view.texels = decoded;
  s.texPsm = tex0.psm;
  s.texIsZ32 = tex0.psm == gs_psm::Z32 ? 1 : 0;
  s.tbp0 = tex0.tbp0;
  s.tbw = tex0.tbw == 0 ? 1 : tex0.tbw;
  s.liveTexels = tex0.tbp0 == frameBase ? 1 : 0;
  // The order matters: decoded texels win over every direct form, and a null lookup result falls
  // through to reading video memory. The 32-bit direct forms also need a page-aligned base, which
  // is what the test of the low five bits of tbp0 checks.
  if (decoded != nullptr) {
    s.source = point ? SpriteTexelSource::DecodedPoint : SpriteTexelSource::DecodedBilinear;
  } else if (point && (tex0.psm == gs_psm::CT32 || tex0.psm == gs_psm::CT24 || tex0.psm == gs_psm::Z32) &&
             (tex0.tbp0 & 31) == 0 && tex0.tbw >= 1) {
    s.source = SpriteTexelSource::Direct32;
  } else if (point && (tex0.psm == gs_psm::CT16 || tex0.psm == gs_psm::CT16S)) {
    s.source = SpriteTexelSource::Direct16;
  } else if (!point && s.liveTexels != 0 && (tex0.psm == gs_psm::CT32 || tex0.psm == gs_psm::CT24) &&
             (tex0.tbp0 & 31) == 0 && s.frameFast32 != 0) {
    s.source = SpriteTexelSource::FrameFeedback;
  } else {
    s.source = SpriteTexelSource::General;
  }
}

// The page columns (or rows) that texel coordinates low..high read: all of
// them when the coordinates leave the texture and wrap.
std::pair<int32_t, int32_t> pageSpan(int32_t low, int32_t high, int32_t size, bool clamp, int32_t shift,
                                     int32_t pages) {
  // With repeat, coordinates past an edge can land on any page, so -3..40 selects them all. With
  // clamp, 300 in a 256-texel width becomes 255, and 255 >> 6 is page column 3.
  if (!clamp && (low < 0 || high >= size)) {
    return {0, pages - 1};
  }
  return {std::clamp(low, 0, size - 1) >> shift, std::clamp(high, 0, size - 1) >> shift};
}

// Copies every page the rows can read before they start on several threads.
// The columns are widened by one page: a whole-texel counter and the u of a
// column may round apart across a page edge.
void prefetchSpritePages(const SpriteSetup& s, int32_t pagesWide, int32_t pagesHigh) {
  // Sampling the first and last pixel is enough because the coordinates change linearly in
  // between. A mirrored sprite runs downwards, hence the min and max below.
  const int32_t uA = spriteTexelColumn(s, s.x0c);
  const int32_t uB = spriteTexelColumn(s, s.x1c);
  const int32_t vA = texelCoordinate(std::floor(spriteRowV(s, s.y0c)));
  const int32_t vB = texelCoordinate(std::floor(spriteRowV(s, s.y1c)));
  auto [firstColumn, lastColumn] =
      pageSpan(std::min(uA, uB), std::max(uA, uB), s.view.width, s.view.wrapS == 1, 6, pagesWide);
  firstColumn = std::max(firstColumn - 1, 0);
  lastColumn = std::min(lastColumn + 1, pagesWide - 1);
  const auto [firstRow, lastRow] =
      pageSpan(std::min(vA, vB), std::max(vA, vB), s.view.height, s.view.wrapT == 1, 5, pagesHigh);
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    for (int32_t column = firstColumn; column <= lastColumn; ++column) {
      // tbp0 counts 32 units per page. With tbp0 = 320, tbw = 8, row 2 and column 3 the page is 10
      // + 16 + 3 = 29. The mask wraps pages beyond the end of video memory back to the start.
      const uint32_t page = ((s.tbp0 >> 5) + static_cast<uint32_t>(row) * s.tbw + static_cast<uint32_t>(column)) &
                            (kGSPageCount - 1);
      fillSpritePageSlot(*s.pageCache, s.vram, page);
    }
  }
}

// Steps 10 to 17 of a textured sprite: gradients, texel source, page copies,
// threading and the fast shapes.
void planTexturedSprite(GSCpuBackend& backend, const GSDrawState& state, const SpriteCorners& c, SpritePlan& plan) {
  SpriteSetup& s = plan.setup;
  const PixelPipelineState& pipeline = s.pipeline;
  const GSContext& context = state.context;
  const GSTex0& tex0 = context.tex0;
  // fbp counts whole pages, so multiplying by 32 puts it in the units of tbp0 and the two can be
  // compared.
  const uint32_t frameBase = context.frame.fbp * 32;
  s.view = makeDecodedTextureView(state, nullptr);
  // The floor of one pixel prevents division by zero on an empty sprite and keeps a sliver from
  // getting a gradient larger than its texel span.
  s.dudx = (c.tu1 - c.tu0) / std::max(c.x1 - c.x0, 1.0f);
  s.dvdy = (c.tv1 - c.tv0) / std::max(c.y1 - c.y0, 1.0f);
  // Distance from the left edge to the first drawn column. For x0 = 10 clipped to column 16, fst
  // sprites use 6 and stq sprites use 6.5, the pixel centre. The clamp stops an fst sprite from
  // starting before its own edge when x0 has a fraction above x0c.
  const float d = s.fst != 0 ? std::max(static_cast<float>(s.x0c) - c.x0, 0.0f)
                             : static_cast<float>(s.x0c) + 0.5f - c.x0;
  s.uFirst = std::fma(s.dudx, d, c.tu0);
  s.vTop = c.tv0;
  s.yTop = c.y0;
  // Needs the view, pixel count and frameFast32 already set, and it fills in the view's texel
  // pointer and the source that the decisions below test.
  chooseTexelSource(backend, state, s, frameBase);
  // With a step of exactly one texel, u can be counted in integers from uInt0 instead of being
  // evaluated for each column.
  s.unitStepU = state.bilinear == 0 && s.fst != 0 && s.dudx == 1.0f ? 1 : 0;
  s.uInt0 = s.unitStepU != 0 ? texelCoordinate(std::floor(s.uFirst)) : 0;
  s.feedbackRuns = s.source == SpriteTexelSource::FrameFeedback && tex0.psm == gs_psm::CT32 && s.dudx == 1.0f &&
                           isPowerOfTwo(s.view.width) && s.view.width >= 16
                       ? 1
                       : 0;

  const bool direct32 = s.source == SpriteTexelSource::Direct32;
  bool fits = false;
  if (direct32 && s.liveTexels == 0) {
    s.pageCache = &backend.spritePageCopies();
    const int32_t pagesWide = (s.view.width + 63) >> 6;
    const int32_t pagesHigh = (s.view.height + 31) >> 5;
    // The texture's pages must not run past its buffer width, and its rows of tbw pages must fit
    // the slot count. A 640x448 texture with tbw = 10 is 10 by 14 pages, so it needs 140 slots.
    fits = s.view.wrapS <= 1 && s.view.wrapT <= 1 && pagesWide >= 1 && static_cast<uint32_t>(pagesWide) <= s.tbw &&
           pagesHigh >= 1 && static_cast<uint32_t>(pagesHigh) * s.tbw <= GSSpritePageCache::kSlots;
    // Only decoded texels and prefetched pages are read-only for the whole
    // draw; every other source fills a shared cache or reads the frame that
    // the other rows write, so it stays on this thread.
    plan.parallel = fits && rowsMayRunApart(s, context.frame);
    if (plan.parallel) {
      prefetchSpritePages(s, pagesWide, pagesHigh);
      s.prefetched = 1;
    }
  }
  // Cannot undo the decision above: Direct32 is only chosen when there are no decoded texels.
  if (s.view.texels != nullptr) {
    plan.parallel = rowsMayRunApart(s, context.frame);
  }

  // 0x80 is one in GS modulation: 200 * 128 >> 7 gives 200 again, so the multiply can be dropped.
  const bool vertexGrey = s.colR == 0x80 && s.colG == 0x80 && s.colB == 0x80;
  s.rgbIdentity = tex0.tfx == 1 || (tex0.tfx == 0 && vertexGrey) ? 1 : 0;
  s.texIdentity = tex0.tfx == 1 || (tex0.tfx == 0 && vertexGrey && (tex0.tcc == 0 || s.colA == 0x80)) ? 1 : 0;
  // True when no pixel can end up partly written: either the alpha test cannot fail, or a failing
  // pixel is dropped entirely.
  const bool alphaKeeps = pipeline.alphaPasses != 0 || gs_test_field::afail(pipeline.test) == 0;
  const bool plainFrame = s.frameFast32 != 0 && pipeline.dateActive == 0 && pipeline.pabe == 0 && pipeline.fge == 0;
  s.simple = plainFrame && pipeline.fbaActive == 0 && pipeline.fbmsk == 0 && pipeline.ztst == 1 && alphaKeeps &&
                     (pipeline.zWrite == 0 || s.z32or24 != 0)
                 ? 1
                 : 0;
  // With no blending, alpha test, depth write or colour change left, the stored pixel is just the
  // texel.
  s.pureCopy = s.simple != 0 && pipeline.abe == 0 && pipeline.alphaPasses != 0 && pipeline.zWrite == 0 &&
                       s.texIdentity != 0
                   ? 1
                   : 0;
  // Clamping works for any size. Repeat is accepted only for powers of two, where the low bits
  // give the remainder: 300 & 255 is 44, the same as 300 mod 256.
  const bool wrapsInGroups = s.view.wrapS <= 1 && s.view.wrapT <= 1 &&
                             (s.view.wrapS == 1 || isPowerOfTwo(s.view.width)) &&
                             (s.view.wrapT == 1 || isPowerOfTwo(s.view.height));
  // A point-sampled sprite reading its own frame goes pixel by pixel in
  // raster order, so each pixel sees what the pixels before it wrote. The
  // bilinear read of the frame goes in groups of 8 like the decoded sources:
  // a group reads its texels before any of its writes.
  const bool groupsMayRead = s.liveTexels == 0 || s.source == SpriteTexelSource::FrameFeedback;
  s.vectorPath =
      plainFrame && depthInWords(s) && alphaKeeps && tex0.tfx <= 1 && wrapsInGroups && groupsMayRead ? 1 : 0;
}

// Steps 19 to 22 of a flat sprite; false when it writes nothing.
bool planFlatSprite(const GSDrawState& state, SpritePlan& plan) {
  SpriteSetup& s = plan.setup;
  const PixelPipelineState& pipeline = s.pipeline;
  const uint32_t flat = pipeline.fge != 0 ? applyFog(s.colour, static_cast<uint8_t>(s.fog), state.fogcol) : s.colour;
  // Alpha is the same for every pixel of a flat sprite, so the test runs once here and its result
  // holds for the whole rectangle.
  const AlphaTestOutcome outcome = pipeline.alphaPasses != 0
                                       ? AlphaTestOutcome{1, 1, 1}
                                       : evaluateAlphaTest(pipeline.test, s.colA, state.context.frame.psm);
  if (outcome.writeColour == 0 && outcome.writeAlpha == 0 && outcome.writeDepth == 0) {
    return false;
  }
  s.flatWrite = outcome;
  s.flatR = static_cast<uint8_t>(flat);
  s.flatG = static_cast<uint8_t>(flat >> 8);
  s.flatB = static_cast<uint8_t>(flat >> 16);
  // The forced top bit applies to the stored alpha only, turning 0x40 into 0xC0. Blending below
  // still uses the vertex alpha.
  s.flatA = pipeline.fbaActive != 0 && outcome.writeAlpha != 0 ? s.colA | 0x80 : s.colA;
  s.flatPacked = (flat & 0x00FFFFFFu) | (uint32_t{s.flatA} << 24);
  s.flatBlendAlpha = pipeline.blendC != 0 ? pipeline.blendFix : s.colA;
  // Set bits keep what the frame already holds. Parts refused by the alpha test join the frame
  // mask, so with fbmsk 0 and alpha refused the mask is 0xFF000000.
  s.keepMask =
      pipeline.fbmsk | (outcome.writeColour == 0 ? 0x00FFFFFFu : 0) | (outcome.writeAlpha == 0 ? 0xFF000000u : 0);
  s.flatDepthWrite = pipeline.zWrite != 0 && outcome.writeDepth != 0 ? 1 : 0;
  const bool plainFrame = s.frameFast32 != 0 && pipeline.dateActive == 0 && pipeline.pabe == 0;
  s.flatFast = plainFrame && pipeline.fbmsk == 0 && pipeline.ztst == 1 && outcome.writeColour != 0 &&
                       outcome.writeAlpha != 0 && (pipeline.zWrite == 0 || s.z32or24 != 0)
                   ? 1
                   : 0;
  // blendC = 1 takes its factor from the destination alpha, which differs by pixel, so one
  // flatBlendAlpha for the sprite would not do.
  s.flatBlendFast = s.flatFast != 0 && pipeline.abe != 0 && s.blendNormal != 0 && pipeline.blendC != 1 ? 1 : 0;
  s.flatVector = plainFrame && depthInWords(s) ? 1 : 0;
  plan.parallel = rowsMayRunApart(s, state.context.frame);
  return true;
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

// Fills the plan and returns false when nothing would be drawn, in which case the plan may be only
// partly filled. The setup points into the primitive's draw state, so the primitive must stay
// alive until the rows have finished.
bool GSCpuBackend::planSprite(const GSPrimitive& primitive, SpritePlan& plan) {
  const GSDrawState& state = primitive.drawState;
  const GSContext& context = state.context;
  const SpriteCorners c = spriteCorners(primitive);
  // A column is covered when its centre lies at or after the left edge and before the right one:
  // 10.25 to 20.5 gives columns 10 to 19. The max keeps at least one column, so an empty span at
  // 10.25 yields 10 rather than the reversed range 10 to 9.
  const int32_t xStart = ceilToInt32(c.x0 - 0.5f);
  const int32_t xEnd = std::max(ceilToInt32(c.x1 - 0.5f) - 1, xStart);
  const int32_t yStart = ceilToInt32(c.y0 - 0.5f);
  const int32_t yEnd = std::max(ceilToInt32(c.y1 - 0.5f) - 1, yStart);
  const GSScissor& scissor = context.scissor;
  if (xEnd < scissor.scax0 || xStart > scissor.scax1 || yEnd < scissor.scay0 || yStart > scissor.scay1) {
    return false;
  }
  const uint64_t test = context.test;
  // A depth test of "never", or an alpha test of "never" whose failure keeps everything, cannot
  // write a pixel.
  if ((gs_test_field::zte(test) != 0 && gs_test_field::ztst(test) == 0) ||
      (gs_test_field::ate(test) != 0 && gs_test_field::atst(test) == 0 && gs_test_field::afail(test) == 0)) {
    return false;
  }
  SpriteSetup& s = plan.setup;
  s.backend = this;
  s.drawState = &state;
  s.vram = vram_;
  s.x0c = std::max<int32_t>(xStart, scissor.scax0);
  s.x1c = std::min<int32_t>(xEnd, scissor.scax1);
  s.y0c = std::max<int32_t>(yStart, scissor.scay0);
  s.y1c = std::min<int32_t>(yEnd, scissor.scay1);
  // Still needed after the overlap test, because a scissor with its ends reversed passes it:
  // columns 40 to 120 against 100..50 clip to 100..50.
  if (s.x0c > s.x1c || s.y0c > s.y1c) {
    return false;
  }
  s.rows = s.y1c - s.y0c + 1;
  s.pixels = int64_t{s.x1c - s.x0c + 1} * s.rows;
  s.pipeline = makePixelPipelineState(state, *this);
  const PixelPipelineState& pipeline = s.pipeline;
  s.frameFast32 = context.frame.psm == gs_psm::CT32 || (context.frame.psm == gs_psm::Z32 && pipeline.alphaPasses != 0)
                      ? 1
                      : 0;
  s.frameWords = pipeline.frame;
  // Only this copy changes; pipeline.frame keeps its own direct setting.
  s.frameWords.direct = s.frameFast32 != 0;
  s.z32or24 = context.zbuf.psm == gs_psm::Z32 || context.zbuf.psm == gs_psm::Z24 ? 1 : 0;
  // This selection is the usual mix, (source - destination) * factor + destination.
  s.blendNormal = pipeline.blendA == 0 && pipeline.blendB == 1 && pipeline.blendD == 1 ? 1 : 0;
  const GSVertex& p1 = primitive.vertices[1];
  // Depth, colour and fog come from the second vertex for the whole sprite, whichever corner it
  // turned out to be. Depth is capped at depthMax.
  s.depth = std::min(truncToUint32(p1.z), pipeline.depthMax);
  s.colR = p1.r;
  s.colG = p1.g;
  s.colB = p1.b;
  s.colA = p1.a;
  s.colour = uint32_t{p1.r} | (uint32_t{p1.g} << 8) | (uint32_t{p1.b} << 16) | (uint32_t{p1.a} << 24);
  s.fog = p1.fog;
  s.fogInv = 255 - p1.fog;
  s.fst = state.prim.fst;
  plan.textured = state.prim.tme != 0;
  if (plan.textured) {
    planTexturedSprite(*this, state, c, plan);
    return true;
  }
  return planFlatSprite(state, plan);
}

void GSCpuBackend::drawSprite(const GSPrimitive& primitive) {
  const bool profiling = gsCpuProfilingEnabled();
  const auto start = profiling ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  SpritePlan plan;
  if (!planSprite(primitive, plan)) {
    // A rejected sprite leaves the drawn area unmarked and the profile counters untouched.
    return;
  }
  const SpriteSetup& s = plan.setup;
  if (plan.textured) {
    if (profiling) {
      countTexelSource(s.source);
    }
    runRows(s, plan.parallel, spriteTexturedRows);
  } else {
    runRows(s, plan.parallel, spriteFlatRows);
  }
  // Runs after the rows and takes a size, not an end: inclusive columns 10 to 19 become a width of
  // 10.
  markDrawnRect(primitive.drawState, s.x0c, s.y0c, s.x1c - s.x0c + 1, s.rows);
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
    addCount(counters.spriteUntextured, plan.textured ? 0 : 1);
  }
}
