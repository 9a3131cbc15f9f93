#pragma once
// GS vertices as GPU vertices: depth clamped and scaled by the depth
// format, positions moved by the XY offset, and the quads that stand for
// points, lines and sprites.

#include <cstdint>
#include <vector>

#include "gs/gs_records.h"
#include "gs/vulkan/draw_record.h"

// How a ZBUF format turns an integer Z into 0..1: held at the format's
// largest depth, then scaled.
struct DepthFormat {
  uint32_t maximum = 0xFFFFFF;
  double scale = 1.0 / 16777215.0;
};
DepthFormat depthFormatOf(uint8_t zbufPsm);

// What every vertex of one draw shares.
struct VertexFrame {
  float offsetX = 0.0f;  // OFX / 16
  float offsetY = 0.0f;
  DepthFormat depth;
  bool textured = false;
  bool texelCoordinates = false;  // FST
  bool bilinear = false;
  uint32_t scaleX = 1;  // the targets' upscale, for the edges of filtered sprites
  uint32_t scaleY = 1;
};
VertexFrame vertexFrameOf(const GSDrawState& state);

// The frame a context draws into: its width (FBW x 64 within 64..1024) and
// the scissor's far edges clipped to it.
struct FrameLimits {
  uint32_t width = 64;
  int32_t x1 = 0;
  int32_t y1 = 0;
  bool empty = true;  // the scissor leaves nothing
};
FrameLimits frameLimitsOf(const GSContext& context, uint32_t frameHeight);

struct VertexBounds {
  float minX = 0.0f;
  float maxX = 0.0f;
  float minY = 0.0f;
  float maxY = 0.0f;
};
VertexBounds boundsOf(const DrawVertex* vertices, size_t count);

// The pixels a draw touches inside the scissor, inclusive; not valid when it misses it.
struct PixelRect {
  bool valid = false;
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
};
PixelRect pixelRectOf(const VertexBounds& bounds, const GSScissor& scissor, const FrameLimits& limits);

DrawVertex convertVertex(const GSVertex& vertex, const GSVertex& colorSource, const VertexFrame& frame);

// The vertices a primitive of its kind draws, appended to out: 6 for a
// point, line or sprite, 3 for a triangle; none when it has too few.
void appendPrimitiveVertices(const GSPrimitive& primitive, const VertexFrame& frame, std::vector<DrawVertex>& out);
void appendSpriteVertices(const GSPrimitive& primitive, const VertexFrame& frame, std::vector<DrawVertex>& out);
void appendTriangleVertices(const GSPrimitive& primitive, const VertexFrame& frame, std::vector<DrawVertex>& out);

// A triangle that is half of an axis-aligned rectangle, and the corners it
// uses: bit 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
struct RightTriangle {
  bool valid = false;
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
  uint8_t corners = 0;
};
RightTriangle rightTriangleBounds(const GSVertex (&vertices)[3], float offsetX, float offsetY);

// The texture span of a sprite narrowed so that its edge pixels sample the
// texels the GS would.
void adjustSpriteUvFiltered(float p0, float p1, float& c0, float& c1, float scale);
void adjustSpriteUvNearest(float p0, float p1, float& c0, float& c1);
