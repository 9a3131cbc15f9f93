/*
 * Draws one primitive according to its type: points and lines are worked out here, triangles and
 * sprites go to their own routines, and any other type draws nothing. A line walks its pixels from
 * end to end and sends each through drawPoint, which drops those outside the scissor and hands the
 * rest to shadePixel. The area a point or line touched is reported through markDrawnRect once per
 * primitive, not once per pixel. Triangles also add their time to process-wide counters while
 * profiling is on.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_profile.h"
#include "gs/raster/pixel_pipeline.h"
#include "gs/raster/raster_profile.h"
#include "gs/raster/raster_numbers.h"

// The function-local static is built on first use and shared by all callers, so the counters
// depend on no start-up order.
GSRasterProfileCounters& gsRasterProfileCounters() {
  static GSRasterProfileCounters counters;
  return counters;
}

namespace {

// All four edges are inclusive, so a width is right - left + 1.
struct PixelRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

bool insideScissor(const GSScissor& scissor, int32_t x, int32_t y) {
  return x >= scissor.scax0 && x <= scissor.scax1 && y >= scissor.scay0 && y <= scissor.scay1;
}

// Both parts lose their fraction before the subtraction: coordinate 100.7 with offset 520 (32.5 in
// sixteenths) gives 100 - 32 = 68.
int32_t wholePixel(float coordinate, uint16_t offset) { return truncToInt32(coordinate) - (offset >> 4); }

// The result is truncated, not rounded: t = 0.5 between 10 and 21 gives 15. The clamp keeps a t
// that rounds slightly past 1 from wrapping the byte.
uint8_t interpolateByte(float t, uint8_t first, uint8_t last) {
  const float value = std::fma(t, static_cast<float>(last) - static_cast<float>(first), static_cast<float>(first));
  return static_cast<uint8_t>(std::clamp(truncToInt32(value), 0, 255));
}

}  // namespace

void GSCpuBackend::rasterizePrimitive(const GSPrimitive& primitive) {
  const GSDrawState& state = primitive.drawState;
  switch (state.prim.type) {
    case 0: {
      const GSVertex& vertex = primitive.vertices[0];
      const GSContext& context = state.context;
      const int32_t x = wholePixel(vertex.x, context.xyoffset.ofx);
      const int32_t y = wholePixel(vertex.y, context.xyoffset.ofy);
      drawPoint(state, x, y, truncToUint32(vertex.z), vertex.r, vertex.g, vertex.b, vertex.a, vertex.fog);
      // drawPoint has already dropped a point outside the scissor, so nothing was drawn there to
      // mark.
      if (insideScissor(context.scissor, x, y)) {
        markDrawnRect(state, x, y, 1, 1);
      }
      break;
    }
    case 1:
    case 2: drawLine(primitive); break;
    case 3:
    case 4:
    case 5: {
      if (!gsCpuProfilingEnabled()) {
        drawTriangle(primitive);
        break;
      }
      const auto start = std::chrono::steady_clock::now();
      drawTriangle(primitive);
      const auto elapsed = std::chrono::steady_clock::now() - start;
      GSRasterProfileCounters& counters = gsRasterProfileCounters();
      // Each triangle's time is cut to whole microseconds before it is added: 2700 ns adds 2.
      // Relaxed order is enough because the counters guard no other data.
      counters.triangleMicros.fetch_add(
          static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000),
          std::memory_order_relaxed);
      counters.triangles.fetch_add(1, std::memory_order_relaxed);
      break;
    }
    case 6: drawSprite(primitive); break;
    default: break;
  }
}

void GSCpuBackend::markDrawnRect(const GSDrawState& state, int32_t x, int32_t y, int32_t width, int32_t height) {
  const GSContext& context = state.context;
  // A width of 0 counts as one 64-pixel page column. The depth buffer is marked with the frame's
  // width too.
  const uint32_t bufferWidth = context.frame.fbw == 0 ? 1 : context.frame.fbw;
  const auto ux = static_cast<uint32_t>(x);
  const auto uy = static_cast<uint32_t>(y);
  const auto uw = static_cast<uint32_t>(width);
  const auto uh = static_cast<uint32_t>(height);
  // An all-ones mask protects every frame bit, so there is no change to report. The base goes from
  // pages to blocks, 32 to a page: fbp 3 becomes block 96.
  if (context.frame.fbmsk != 0xFFFFFFFFu) {
    markDirtyRect(context.frame.psm, context.frame.fbp * 32, bufferWidth, ux, uy, uw, uh);
  }
  if (context.zbuf.zmsk == 0) {
    markDirtyRect(context.zbuf.psm, context.zbuf.zbp * 32, bufferWidth, ux, uy, uw, uh);
  }
}

void GSCpuBackend::drawPoint(const GSDrawState& state, int32_t x, int32_t y, uint32_t depth, uint8_t r, uint8_t g,
                             uint8_t b, uint8_t a, uint8_t fog) {
  if (!insideScissor(state.context.scissor, x, y)) {
    return;
  }
  PixelPipelineState pipeline = makePixelPipelineState(state, *this);
  // The rows handed to shadePixel below are empty, with null offsets, so the direct path that
  // would index them has to be off for both buffers.
  pipeline.frame.direct = false;
  pipeline.depth.direct = false;
  pipeline.frame.marking = this;
  pipeline.depth.marking = this;
  PixelInput input;
  input.rgba = uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16) | (uint32_t{a} << 24);
  input.fog = fog;
  input.depth = depth;
  shadePixel(pipeline, GSBufferRow{}, GSBufferRow{}, x, y, input);
}

void GSCpuBackend::drawLine(const GSPrimitive& primitive) {
  const GSDrawState& state = primitive.drawState;
  const GSContext& context = state.context;
  const GSScissor& scissor = context.scissor;
  if (scissor.scax1 < scissor.scax0 || scissor.scay1 < scissor.scay0) {
    return;
  }
  const GSVertex& first = primitive.vertices[0];
  const GSVertex& last = primitive.vertices[1];
  const int32_t xa = wholePixel(first.x, context.xyoffset.ofx);
  const int32_t ya = wholePixel(first.y, context.xyoffset.ofy);
  const int32_t xb = wholePixel(last.x, context.xyoffset.ofx);
  const int32_t yb = wholePixel(last.y, context.xyoffset.ofy);
  const PixelRect box{std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
  // A line wholly outside the scissor stops here. One that gets past is walked over its full
  // length, and drawPoint rejects its outside pixels one by one.
  if (box.right < scissor.scax0 || box.left > scissor.scax1 || box.bottom < scissor.scay0 || box.top > scissor.scay1) {
    return;
  }
  // 64-bit steps: a guest can place the ends 4096 pixels apart on each axis.
  const int64_t dx = std::abs(int64_t{xb} - xa);
  const int64_t dy = std::abs(int64_t{yb} - ya);
  const int32_t sx = xa < xb ? 1 : -1;
  const int32_t sy = ya < yb ? 1 : -1;
  // At least 1, so a line whose ends share a pixel does not divide by zero; it draws that pixel
  // once and stops.
  const int64_t steps = std::max<int64_t>(std::max(dx, dy), 1);
  const float step = 1.0f / static_cast<float>(steps);
  int64_t error = 2 * dx - 2 * dy;
  int32_t x = xa;
  int32_t y = ya;
  for (int64_t i = 0;; ++i) {
    const float t = static_cast<float>(i) * step;
    const bool gouraud = state.prim.iip != 0;
    // Without Gouraud shading the whole line takes the last vertex's colour; fog and depth are
    // interpolated either way.
    const uint8_t r = gouraud ? interpolateByte(t, first.r, last.r) : last.r;
    const uint8_t g = gouraud ? interpolateByte(t, first.g, last.g) : last.g;
    const uint8_t b = gouraud ? interpolateByte(t, first.b, last.b) : last.b;
    const uint8_t a = gouraud ? interpolateByte(t, first.a, last.a) : last.a;
    const uint8_t fog = interpolateByte(t, first.fog, last.fog);
    // Computed in double because a float's 24-bit significand cannot hold every 32-bit depth.
    const double z = std::fma(static_cast<double>(t), last.z - first.z, first.z);
    drawPoint(state, x, y, truncToUint32(z), r, g, b, a, fog);
    if (x == xb && y == yb) {
      break;
    }
    // Both tests must read the error from before this step, so that one step can move on both
    // axes. With dx 4 and dy 2 the error starts at 4 and the line visits (0,0), (1,1), (2,1),
    // (3,2), (4,2).
    const int64_t before = error;
    if (before >= -dy) {
      error -= 2 * dy;
      x += sx;
    }
    if (before <= dx) {
      error += 2 * dx;
      y += sy;
    }
  }
  // The clipped bounding box is marked, so a diagonal line reports more pixels than it drew.
  const PixelRect clipped{std::max<int32_t>(box.left, scissor.scax0), std::max<int32_t>(box.top, scissor.scay0),
                          std::min<int32_t>(box.right, scissor.scax1), std::min<int32_t>(box.bottom, scissor.scay1)};
  if (clipped.left <= clipped.right && clipped.top <= clipped.bottom) {
    markDrawnRect(state, clipped.left, clipped.top, clipped.right - clipped.left + 1, clipped.bottom - clipped.top + 1);
  }
}
