/*
 * Checks the step that turns GS primitives into vertices for drawing, without touching a Vulkan
 * device. The two helpers build vertices and primitives, a VertexFrame carries the offset, depth
 * format and texture settings, and the append functions write into a vector the test then reads.
 * Quads come out as six vertices, of which the tests use index 0 as the near corner and index 2 as
 * the far one. The vector is cleared between primitives, so the indices start at 0 each time.
 */
#include "gs/vulkan/draw_vertices.h"

#include <gtest/gtest.h>

#include <vector>

#include "gs/gs_local_memory.h"

namespace {

// Sets only the type, vertices and count, leaving the rest of the draw state at its defaults. The
// count follows the list, so a primitive can be given too few vertices for its type on purpose.
// The list must fit in the primitive's vertices array.
GSPrimitive primitiveOf(uint8_t type, std::initializer_list<GSVertex> vertices) {
  GSPrimitive primitive;
  primitive.drawState.prim.type = type;
  uint8_t count = 0;
  for (const GSVertex& vertex : vertices) primitive.vertices[count++] = vertex;
  primitive.vertexCount = count;
  return primitive;
}

GSVertex at(float x, float y, double z = 0.0) {
  GSVertex vertex;
  vertex.x = x;
  vertex.y = y;
  vertex.z = z;
  return vertex;
}

TEST(DrawVerticesTest, DepthIsHeldAtTheFormatsMaximumAndScaledToOne) {
  struct Case {
    uint8_t zbufPsm;
    double z;
    float depth;
  };
  // The expected depth is z held between 0 and the format's maximum, cut to a whole number, then
  // divided by that maximum. For Z16S, 65538 is held at 65535 and gives 1. For Z32, 2147483648 /
  // 4294967295 lies just above one half and rounds to 0.5 as a float.
  const Case cases[] = {
      {gs_psm::Z24, 4294967301.0, 1.0f},  // 0x1_0000_0005 never wraps round to 5
      {gs_psm::Z24, 16777216.0, 1.0f},
      {gs_psm::Z24, 16777214.0, static_cast<float>(16777214.0 / 16777215.0)},
      {gs_psm::Z24, 8388608.75, static_cast<float>(8388608.0 / 16777215.0)},  // whole steps, like the CPU's sprites
      {gs_psm::Z24, -3.0, 0.0f},
      {gs_psm::Z32, 4294967295.0, 1.0f},
      {gs_psm::Z32, 4294967296.0, 1.0f},
      {gs_psm::Z32, 2147483648.0, 0.5f},
      {gs_psm::Z16, 65535.0, 1.0f},
      {gs_psm::Z16S, 65536.0 + 2.0, 1.0f},
      {gs_psm::Z16S, 32768.0, static_cast<float>(32768.0 / 65535.0)},
      {0x35, 16777216.0, 1.0f},  // any other value reads as 24 bits
  };
  for (const Case& c : cases) {
    VertexFrame frame;
    frame.depth = depthFormatOf(c.zbufPsm);
    EXPECT_FLOAT_EQ(convertVertex(at(0, 0, c.z), at(0, 0), frame).z, c.depth) << int{c.zbufPsm} << " " << c.z;
  }
}

TEST(DrawVerticesTest, QuadsStandForPointsLinesAndSprites) {
  VertexFrame frame;
  frame.offsetX = 100.0f;
  frame.offsetY = 50.0f;
  std::vector<DrawVertex> out;
  // Less the offset of 100, the span runs from 10.2 to 10.5, inside pixel 10, so it is widened to
  // 10..11. The height, 10 to 20, needs no widening.
  appendSpriteVertices(primitiveOf(6, {at(110.2f, 60.0f), at(110.5f, 70.0f)}), frame, out);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].x, 10.0f) << "a span thinner than a pixel covers the pixel it starts in";
  EXPECT_EQ(out[1].x, 11.0f);
  EXPECT_EQ(out[2].y, 20.0f);

  out.clear();
  frame.textured = true;
  frame.texelCoordinates = true;
  // The point lands on pixel (3, 4). u and v count sixteenths of a texel: 32 / 16 = 2 and 48 / 16
  // = 3, so the far corner holds (3, 4).
  GSVertex point = at(103.0f, 54.0f);
  point.u = 32;
  point.v = 48;
  appendPrimitiveVertices(primitiveOf(0, {point}), frame, out);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].x, 3.0f);
  EXPECT_EQ(out[2].x, 4.0f);
  EXPECT_EQ(out[2].y, 5.0f);
  EXPECT_EQ(out[0].s, 2.0f);
  EXPECT_EQ(out[2].s, 3.0f) << "the far corner samples the next texel";
  EXPECT_EQ(out[2].t, 4.0f);

  out.clear();
  // A fresh frame drops the offset and texture settings, so positions below come out as given.
  frame = VertexFrame{};
  appendPrimitiveVertices(primitiveOf(1, {at(8, 8), at(8, 8)}), frame, out);
  ASSERT_EQ(out.size(), 6u);
  const VertexBounds bounds = boundsOf(out.data(), out.size());
  EXPECT_EQ(bounds.maxX - bounds.minX, 1.0f) << "a line of length 0 is its pixel";
  EXPECT_EQ(bounds.maxY - bounds.minY, 1.0f);

  out.clear();
  // A flat line at y = 4 becomes a quad one pixel thick, half a pixel to each side.
  appendPrimitiveVertices(primitiveOf(1, {at(0, 4), at(10, 4)}), frame, out);
  const VertexBounds line = boundsOf(out.data(), out.size());
  EXPECT_EQ(line.minY, 3.5f);
  EXPECT_EQ(line.maxY, 4.5f);
  EXPECT_EQ(line.maxX, 10.0f);

  out.clear();
  appendPrimitiveVertices(primitiveOf(3, {at(0, 0), at(1, 0)}), frame, out);
  EXPECT_TRUE(out.empty()) << "too few vertices";
}

TEST(DrawVerticesTest, RightTrianglesNameTheirCorners) {
  struct Case {
    GSVertex vertices[3];
    bool valid;
    uint8_t corners;
  };
  // The corner bits are, from the lowest: top left, top right, bottom left, bottom right. The
  // first triangle lacks only the bottom right, hence 0b0111. Rejected triangles must report no
  // corners at all.
  const Case cases[] = {
      {{at(0, 0), at(64, 0), at(0, 32)}, true, 0b0111},
      {{at(64, 0), at(64, 32), at(0, 32)}, true, 0b1110},
      {{at(0, 0), at(64, 32), at(0, 32)}, true, 0b1101},
      {{at(0, 0), at(32, 10), at(0, 32)}, false, 0},  // a point inside
      {{at(0, 0), at(0, 0), at(64, 32)}, false, 0},   // a corner twice
      {{at(0, 0), at(64, 0), at(32, 0)}, false, 0},   // no height
  };
  for (const Case& c : cases) {
    const RightTriangle bounds = rightTriangleBounds(c.vertices, 0.0f, 0.0f);
    EXPECT_EQ(bounds.valid, c.valid);
    EXPECT_EQ(bounds.corners, c.corners);
  }
  // The first triangle again, moved by (100, 50); passing that offset must bring its bounds back
  // to 0..64 by 0..32.
  const GSVertex offset[3] = {at(100, 50), at(164, 50), at(100, 82)};
  const RightTriangle moved = rightTriangleBounds(offset, 100.0f, 50.0f);
  EXPECT_EQ(moved.x0, 0.0f);
  EXPECT_EQ(moved.y1, 32.0f);
}

}  // namespace
