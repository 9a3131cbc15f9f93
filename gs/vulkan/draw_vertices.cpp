/*
 * Turns GS points, lines, triangles and sprites into triangle-list vertices, and works out which
 * pixels such vertices can touch. vertexFrameOf gathers what a draw's vertices share,
 * appendPrimitiveVertices picks a builder by primitive type, and the builders get their vertices
 * from convertVertex, which removes the XY offset and scales depth. For the pixels, the result of
 * boundsOf goes with the limits from frameLimitsOf into pixelRectOf. Nothing is kept between
 * calls: results are returned or appended to the caller's vector.
 */
#include "gs/vulkan/draw_vertices.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gs/gs_local_memory.h"

namespace {

// A sprite's Q no larger than this in magnitude is replaced by 1, which avoids dividing by zero.
constexpr float kTiny = 1e-20f;

// A depth beyond the format's maximum is held at it, as the CPU renderer does,
// so a far surface never wraps round to near.
float depthOf(double z, const DepthFormat& depth) {
  // Written as a negation so that a NaN depth also becomes 0.
  if (!(z > 0.0)) return 0.0f;
  // The sum is done in double because a float cannot hold every 32-bit depth. For Z16, 70000.5 is
  // held at 65535 and gives 1.0, while 32768.9 is cut to 32768 before scaling.
  const double maximum = static_cast<double>(depth.maximum);
  const double integer = z >= maximum ? maximum : std::trunc(z);
  return static_cast<float>(integer * depth.scale);
}

// Red goes in the lowest byte: r 0x11, g 0x22, b 0x33, a 0x44 pack to 0x44332211.
uint32_t colorOf(const GSVertex& vertex) {
  return uint32_t{vertex.r} | uint32_t{vertex.g} << 8 | uint32_t{vertex.b} << 16 | uint32_t{vertex.a} << 24;
}

// A one-pixel quad with its top-left corner at the vertex; the far corners
// sample one texel further.
void appendPixelQuad(const GSVertex& vertex, const GSVertex& colorSource, const VertexFrame& frame,
                     std::vector<DrawVertex>& out) {
  GSVertex corners[4] = {vertex, vertex, vertex, vertex};  // top-left, top-right, bottom-right, bottom-left
  for (const int i : {1, 2}) {
    corners[i].x += 1.0f;
    // U and V have four fraction bits, so 16 is one texel. S, T and Q are not moved, so with those
    // coordinates all corners sample the same place.
    corners[i].u = static_cast<uint16_t>(corners[i].u + 16);
  }
  for (const int i : {2, 3}) {
    corners[i].y += 1.0f;
    corners[i].v = static_cast<uint16_t>(corners[i].v + 16);
  }
  // Two triangles sharing the diagonal from top-left to bottom-right.
  for (const int i : {0, 1, 2, 0, 2, 3}) out.push_back(convertVertex(corners[i], colorSource, frame));
}

void appendLineVertices(const GSPrimitive& primitive, const VertexFrame& frame, std::vector<DrawVertex>& out) {
  const GSVertex& first = primitive.vertices[0];
  const GSVertex& second = primitive.vertices[1];
  // A flat line takes its colour from the second vertex; only Gouraud shading uses the first
  // vertex's own.
  const GSVertex& firstColor = primitive.drawState.prim.iip != 0 ? first : second;
  const float dx = second.x - first.x;
  const float dy = second.y - first.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A quad of no width would draw nothing: a line of no length is its one pixel.
  if (!(length > 0.001f)) {
    appendPixelQuad(first, firstColor, frame, out);
    return;
  }
  // Half a unit along the normal, so the quad is one pixel wide. From (0,0) to (10,0), ny = 10 /
  // 20 = 0.5, and the quad spans y from -0.5 to 0.5.
  const float nx = -dy / (2.0f * length);
  const float ny = dx / (2.0f * length);
  const DrawVertex ends[2] = {convertVertex(first, firstColor, frame), convertVertex(second, second, frame)};
  DrawVertex a[2] = {ends[0], ends[1]};
  DrawVertex b[2] = {ends[0], ends[1]};
  for (int i = 0; i < 2; ++i) {
    a[i].x -= nx;
    a[i].y -= ny;
    b[i].x += nx;
    b[i].y += ny;
  }
  out.insert(out.end(), {a[0], a[1], b[1], a[0], b[1], b[0]});
}

// A span narrower than a pixel still covers the pixel its start rounds to.
void snapThinSpan(float& p0, float& p1) {
  // ceil(p - 0.5) is the first pixel whose centre is not before p. For 10.2..10.4, c = 10 and the
  // other side is 10 - 1 = 9, so the span becomes 10..11. For 10.2..12.7 the other side is 12 and
  // the span is left alone.
  const float c = std::ceil(p0 - 0.5f);
  if (c >= std::ceil(p1 - 0.5f) - 1.0f) {
    p0 = c;
    p1 = c + 1.0f;
  }
}

}  // namespace

DepthFormat depthFormatOf(uint8_t zbufPsm) {
  switch (zbufPsm) {
    case gs_psm::Z32: return {0xFFFFFFFFu, 1.0 / 4294967295.0};
    case gs_psm::Z16:
    case gs_psm::Z16S: return {0xFFFF, 1.0 / 65535.0};
    // Every other format uses the 24-bit maximum and scale that DepthFormat starts with.
    default: return {};
  }
}

FrameLimits frameLimitsOf(const GSContext& context, uint32_t frameHeight) {
  FrameLimits limits;
  // A width of 0 counts as 1. An FBW of 10 gives 640 pixels, and 20 would give 1280 but is held at
  // 1024.
  limits.width = std::clamp(std::max<uint32_t>(context.frame.fbw, 1) * 64, 64u, 1024u);
  const GSScissor& scissor = context.scissor;
  // The edges are inclusive, hence the last column and row of the frame.
  limits.x1 = std::min<int32_t>(scissor.scax1, static_cast<int32_t>(limits.width) - 1);
  limits.y1 = std::min<int32_t>(scissor.scay1, static_cast<int32_t>(frameHeight) - 1);
  limits.empty = limits.x1 < scissor.scax0 || limits.y1 < scissor.scay0;
  return limits;
}

VertexBounds boundsOf(const DrawVertex* vertices, size_t count) {
  // The first vertex is read unconditionally, so count must be at least 1.
  VertexBounds bounds{vertices[0].x, vertices[0].x, vertices[0].y, vertices[0].y};
  for (size_t i = 1; i < count; ++i) {
    bounds.minX = std::min(bounds.minX, vertices[i].x);
    bounds.maxX = std::max(bounds.maxX, vertices[i].x);
    bounds.minY = std::min(bounds.minY, vertices[i].y);
    bounds.maxY = std::max(bounds.maxY, vertices[i].y);
  }
  return bounds;
}

PixelRect pixelRectOf(const VertexBounds& bounds, const GSScissor& scissor, const FrameLimits& limits) {
  const float left = scissor.scax0;
  const float top = scissor.scay0;
  // The negated comparisons make NaN bounds a miss. The empty test matters as well, since the
  // clamps below need each far edge at or beyond its near one.
  if (limits.empty || !(bounds.maxX > left) || !(bounds.minX < static_cast<float>(limits.x1 + 1)) ||
      !(bounds.maxY > top) || !(bounds.minY < static_cast<float>(limits.y1 + 1))) {
    return {};
  }
  const auto span = [](float low, float high, int32_t first, int32_t last, int32_t& from, int32_t& to) {
    // Clamping first keeps the conversion to int32_t in range for huge coordinates.
    const float floorLow = std::floor(std::clamp(low, -1e9f, 1e9f));
    from = std::clamp(static_cast<int32_t>(floorLow), first, last);
    // The high bound is exclusive: 10.2..12.0 covers pixels 10 to 11. A span of no width, such as
    // 10.0..10.0, still gives pixel 10 through the max with from.
    const float ceilHigh = std::ceil(std::clamp(high, -1e9f, 1e9f)) - 1.0f;
    to = std::clamp(std::max(from, static_cast<int32_t>(ceilHigh)), first, last);
  };
  PixelRect rect;
  rect.valid = true;
  span(bounds.minX, bounds.maxX, scissor.scax0, limits.x1, rect.x0, rect.x1);
  span(bounds.minY, bounds.maxY, scissor.scay0, limits.y1, rect.y0, rect.y1);
  return rect;
}

// scaleX and scaleY stay at 1 here; a caller drawing to upscaled targets has to set them before it
// appends filtered sprites.
VertexFrame vertexFrameOf(const GSDrawState& state) {
  VertexFrame frame;
  frame.offsetX = static_cast<float>(state.context.xyoffset.ofx) / 16.0f;
  frame.offsetY = static_cast<float>(state.context.xyoffset.ofy) / 16.0f;
  frame.depth = depthFormatOf(state.context.zbuf.psm);
  frame.textured = state.prim.tme != 0;
  frame.texelCoordinates = state.prim.fst != 0;
  frame.bilinear = state.bilinear != 0;
  return frame;
}

// Position, depth, texture coordinates and fog come from vertex, and colour from colorSource,
// which is how flat shading gives one colour to a whole primitive.
DrawVertex convertVertex(const GSVertex& vertex, const GSVertex& colorSource, const VertexFrame& frame) {
  DrawVertex out;
  out.x = vertex.x - frame.offsetX;
  out.y = vertex.y - frame.offsetY;
  out.z = depthOf(vertex.z, frame.depth);
  out.color = colorOf(colorSource);
  if (frame.textured && frame.texelCoordinates) {
    out.s = static_cast<float>(vertex.u) / 16.0f;
    out.t = static_cast<float>(vertex.v) / 16.0f;
  } else if (frame.textured) {
    // The only branch that sets q, leaving the perspective division to later stages; elsewhere q
    // keeps its DrawVertex default.
    out.s = vertex.s;
    out.t = vertex.t;
    out.q = vertex.q;
  }
  out.fog = static_cast<float>(vertex.fog) / 255.0f;
  return out;
}

// The steps depend on their order: the edges are sorted, then thin spans are widened to a pixel,
// and only then are the texture coordinates fitted to the final edges.
void appendSpriteVertices(const GSPrimitive& primitive, const VertexFrame& frame, std::vector<DrawVertex>& out) {
  const GSVertex& first = primitive.vertices[0];
  const GSVertex& second = primitive.vertices[1];
  float s[2] = {0.0f, 0.0f};
  float t[2] = {0.0f, 0.0f};
  if (frame.textured) {
    for (int i = 0; i < 2; ++i) {
      const GSVertex& vertex = primitive.vertices[i];
      if (frame.texelCoordinates) {
        s[i] = static_cast<float>(vertex.u) / 16.0f;
        t[i] = static_cast<float>(vertex.v) / 16.0f;
      } else {
        // Each corner is divided by its own Q here, so the vertices written below can all carry a
        // q of 1.
        const float q = std::fabs(vertex.q) <= kTiny ? 1.0f : vertex.q;
        s[i] = vertex.s / q;
        t[i] = vertex.t / q;
      }
    }
  }
  float x[2] = {first.x - frame.offsetX, second.x - frame.offsetX};
  float y[2] = {first.y - frame.offsetY, second.y - frame.offsetY};
  // The texture coordinate moves with its edge, so a sprite given right to left still shows its
  // texture mirrored.
  if (x[0] > x[1]) {
    std::swap(x[0], x[1]);
    std::swap(s[0], s[1]);
  }
  if (y[0] > y[1]) {
    std::swap(y[0], y[1]);
    std::swap(t[0], t[1]);
  }
  snapThinSpan(x[0], x[1]);
  snapThinSpan(y[0], y[1]);
  if (frame.textured && frame.texelCoordinates) {
    if (frame.bilinear) {
      adjustSpriteUvFiltered(x[0], x[1], s[0], s[1], static_cast<float>(frame.scaleX));
      adjustSpriteUvFiltered(y[0], y[1], t[0], t[1], static_cast<float>(frame.scaleY));
    } else {
      adjustSpriteUvNearest(x[0], x[1], s[0], s[1]);
      adjustSpriteUvNearest(y[0], y[1], t[0], t[1]);
    }
  }
  // Depth, fog and colour of the whole sprite come from the second vertex.
  DrawVertex corner = convertVertex(second, second, frame);
  corner.q = 1.0f;
  const size_t at = out.size();
  out.resize(at + 6, corner);
  // Taken after the resize, which may move the vector's storage.
  DrawVertex* vertices = out.data() + at;
  // Each pair picks an x edge and a y edge, 0 for the near one and 1 for the far one.
  static constexpr int kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 6; ++k) {
    const int i = kCorners[k][0];
    const int j = kCorners[k][1];
    vertices[k].x = x[i];
    vertices[k].y = y[j];
    vertices[k].s = s[i];
    vertices[k].t = t[j];
  }
}

void appendTriangleVertices(const GSPrimitive& primitive, const VertexFrame& frame, std::vector<DrawVertex>& out) {
  const bool gouraud = primitive.drawState.prim.iip != 0;
  for (const GSVertex& vertex : primitive.vertices) {
    out.push_back(convertVertex(vertex, gouraud ? vertex : primitive.vertices[2], frame));
  }
}

void appendPrimitiveVertices(const GSPrimitive& primitive, const VertexFrame& frame, std::vector<DrawVertex>& out) {
  switch (primitive.drawState.prim.type) {
    case 0:
      if (primitive.vertexCount >= 1) appendPixelQuad(primitive.vertices[0], primitive.vertices[0], frame, out);
      break;
    case 1:
    case 2:
      if (primitive.vertexCount >= 2) appendLineVertices(primitive, frame, out);
      break;
    // Strips and fans arrive here as single triangles, so they share the list's path.
    case 3:
    case 4:
    case 5:
      if (primitive.vertexCount >= 3) appendTriangleVertices(primitive, frame, out);
      break;
    case 6:
      if (primitive.vertexCount >= 2) appendSpriteVertices(primitive, frame, out);
      break;
    default: break;
  }
}

// Exact comparisons are intended: each vertex must lie on a corner of the bounding box, and the
// three corners must differ. (0,0), (8,0) and (0,8) set bits 1, 2 and 4, so corners is 7.
RightTriangle rightTriangleBounds(const GSVertex (&vertices)[3], float offsetX, float offsetY) {
  float x[3];
  float y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = vertices[i].x - offsetX;
    y[i] = vertices[i].y - offsetY;
  }
  RightTriangle bounds;
  bounds.x0 = std::min({x[0], x[1], x[2]});
  bounds.x1 = std::max({x[0], x[1], x[2]});
  bounds.y0 = std::min({y[0], y[1], y[2]});
  bounds.y1 = std::max({y[0], y[1], y[2]});
  if (!(bounds.x0 < bounds.x1) || !(bounds.y0 < bounds.y1)) return {};
  for (int i = 0; i < 3; ++i) {
    const bool right = x[i] == bounds.x1;
    const bool bottom = y[i] == bounds.y1;
    if ((!right && x[i] != bounds.x0) || (!bottom && y[i] != bounds.y0)) return {};
    const uint8_t corner = static_cast<uint8_t>(1u << ((bottom ? 2 : 0) + (right ? 1 : 0)));
    // Two vertices on one corner cannot form half of a rectangle. Returning a fresh value also
    // drops the corner bits gathered so far.
    if ((bounds.corners & corner) != 0) return {};
    bounds.corners |= corner;
  }
  bounds.valid = true;
  return bounds;
}

// Moves both ends so that the first and last pixel centres sample what the GS samples at whole
// pixel positions. With p 0..4, c 0..4 and scale 1: l = 0, e2 = 3, k = 3 / 3 * 0.5 = 0.5, giving
// -0.5..3.5. The centre at 0.5 then reads 0 and the one at 3.5 reads 3.
void adjustSpriteUvFiltered(float p0, float p1, float& c0, float& c1, float scale) {
  if (p1 - p0 < 1.0f || c0 == c1) return;
  const float d = p1 - p0;
  // The size of one target pixel in GS pixels: 0.5 at an upscale of 2.
  const float g = 1.0f / std::max(scale, 1.0f);
  const float e = (c1 - c0) / d;
  const float h = std::ceil(p0);
  const float l = c0 + e * (h - p0);
  const float m = std::max(std::ceil(p1) - 1.0f, h);
  if (d - g > 0.0001f && m != h) {
    const float e2 = c0 + e * (m - p0);
    const float k = (e2 - l) / (d - g) * g * 0.5f;
    c0 = l - k;
    c1 = e2 + k;
    return;
  }
  // Only one whole pixel position is covered, so the sprite samples a single coordinate
  // throughout.
  c0 = l;
  c1 = l;
}

// Only c1 is changed: it is pulled back into the texel that the last pixel samples. For p 0..4 and
// c 0..4, k = floor(3) = 3 and c1 becomes 3.9999; for c 4..0, k = 1 and c1 becomes 1.0001.
void adjustSpriteUvNearest(float p0, float p1, float& c0, float& c1) {
  if (p1 - p0 < 1.0f || c0 == c1) return;
  const float g = std::ceil(p0);
  const float h = std::max(std::ceil(p1) - 1.0f, g);
  const float e = (c1 - c0) / (p1 - p0);
  // A sprite of several pixels that steps more than 1.5 texels per pixel keeps its coordinates.
  if (g < h && std::fabs(e) > 1.5f) return;
  const float k = std::floor(c0 + e * (h - p0));
  c1 = e > 0.0f ? std::min(k + 0.9999f, c1) : std::max(k + 0.0001f, c1);
}
