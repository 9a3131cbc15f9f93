// Points, lines, triangles and sprites drawn straight through the backend.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "gs/raster/triangle_setup.h"
#include "tests/gs/gs_cpu_backend_fixture.h"

namespace {

// Drives the CPU backend by filling one shared GSPrimitive, submitting it with draw() and reading
// frame and depth words back from local memory. State set by one draw stays in force for the next
// within a test, so tests that draw repeatedly clear memory or change registers in between, and
// the order of draws matters. Expected values are worked out from the drawing rules: coverage,
// depth clamping, alpha and destination tests, blending, fog and texturing. The last test calls
// clipSpanToEdge directly, without a backend.
constexpr uint32_t kDepthBase = 100 * 32;

class RasterPrimitiveTest : public GSCpuBackendFixture {
 protected:
  // The scissor limits are inclusive, so 0 to 63 matches the 64 pixels of a frame with fbw 1.
  // Depth writes start out masked, and a test that checks stored depth has to clear zmsk first.
  RasterPrimitiveTest() {
    GSContext& context = primitive.drawState.context;
    context.frame.fbw = 1;
    context.scissor = GSScissor{0, 63, 0, 63};
    context.zbuf = GSZbuf{100, 0x30, 1};
  }

  // Colours are packed with red in the low byte: 0x80102030 gives r 0x30, g 0x20, b 0x10 and a
  // 0x80. Fog and texture coordinates are left as they were, and the returned reference lets a
  // caller set them in the same statement.
  GSVertex& vertex(int index, float x, float y, uint32_t colour = 0x80FFFFFF, double z = 0) {
    GSVertex& v = primitive.vertices[index];
    v.x = x;
    v.y = y;
    v.z = z;
    v.r = static_cast<uint8_t>(colour);
    v.g = static_cast<uint8_t>(colour >> 8);
    v.b = static_cast<uint8_t>(colour >> 16);
    v.a = static_cast<uint8_t>(colour >> 24);
    return v;
  }

  // Types used here are 0 for a point, 1 for a line, 3 for a triangle and 6 for a sprite. Only the
  // first count vertices belong to the primitive; later slots may hold leftovers.
  void draw(uint8_t type, uint8_t count) {
    primitive.drawState.prim.type = type;
    primitive.vertexCount = count;
    backend.drawPrimitive(primitive);
  }

  // Reads the frame as 32-bit words, so tests that switch the frame to 16 bits call readPixel
  // themselves.
  uint32_t pixel(uint32_t x, uint32_t y) { return backend.readPixel(0x00, 0, 1, x, y); }
  // Reads the whole 32-bit word, which also shows the top byte that a 24-bit depth store must
  // leave alone.
  uint32_t depth(uint32_t x, uint32_t y) { return backend.readPixel(0x30, kDepthBase, 1, x, y); }

  // A pixel counts as drawn when its word is not zero. This holds only for a frame cleared
  // beforehand and a colour other than 0, and it covers just the 64 by 64 corner.
  std::set<std::pair<uint32_t, uint32_t>> drawnPixels() {
    std::set<std::pair<uint32_t, uint32_t>> drawn;
    for (uint32_t y = 0; y < 64; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        if (pixel(x, y) != 0) drawn.insert({x, y});
      }
    }
    return drawn;
  }

  GSPrimitive primitive;
};

struct LineCase {
  float x0, y0, x1, y1;
  std::set<std::pair<uint32_t, uint32_t>> expected;
};

TEST_F(RasterPrimitiveTest, LinesDrawBothEndsByBresenham) {
  // In the first case y grows by half a pixel per column, and the ties at 0.5 and 1.5 go to rows 1
  // and 2. In the last case both ends truncate to (7, 7), which must still give one pixel.
  const std::vector<LineCase> cases = {
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {10, 3, 13, 3, {{10, 3}, {11, 3}, {12, 3}, {13, 3}}},
      {7.9f, 7.2f, 7.1f, 7.7f, {{7, 7}}},
  };
  for (const LineCase& c : cases) {
    std::fill(vram.begin(), vram.end(), 0);
    vertex(0, c.x0, c.y0);
    vertex(1, c.x1, c.y1);
    draw(1, 2);
    EXPECT_EQ(drawnPixels(), c.expected) << c.x0 << "," << c.y0;
  }
}

TEST_F(RasterPrimitiveTest, FlatLineTakesTheSecondColourButInterpolatesFog) {
  primitive.drawState.prim.fge = 1;
  primitive.drawState.fogcol = GSFogColor{0, 0, 0};
  vertex(0, 0, 0, 0x80102030).fog = 0;
  vertex(1, 2, 0, 0x80FFFFFF).fog = 254;
  draw(1, 2);
  // Fog 0 replaces the colour entirely with the black fog colour, while alpha 0x80 is not fogged.
  EXPECT_EQ(pixel(0, 0), 0x80000000u);
  // Fog 127 half-way: (255 * 127) >> 8 = 126.
  EXPECT_EQ(pixel(1, 0), 0x807E7E7Eu);
}

TEST_F(RasterPrimitiveTest, PointsDropTheOffsetFractionAndRespectScissor) {
  // The offset counts sixteenths of a pixel: 0x8000 / 16 = 2048. The point at 2048.5, 2049.0 thus
  // lands at 0.5, 1.0 and is drawn at (0, 1).
  primitive.drawState.context.xyoffset = GSXyOffset{0x8000, 0x8000};
  vertex(0, 2048.5f, 2049.0f, 0x80000011);
  draw(0, 1);
  EXPECT_EQ(pixel(0, 1), 0x80000011u);
  primitive.drawState.context.scissor = GSScissor{0, 0, 0, 0};
  vertex(0, 2050.0f, 2050.0f, 0x80000022);
  draw(0, 1);
  EXPECT_EQ(pixel(2, 2), 0u);
  primitive.drawState.context.xyoffset = GSXyOffset{};
  vertex(0, 0, 0, 0x80000033);
  // This point lies inside the one-pixel scissor, so only primitive type 7 can keep it from being
  // drawn.
  draw(7, 1);
  EXPECT_EQ(pixel(0, 0), 0u);
}

TEST_F(RasterPrimitiveTest, TriangleWindingDegenerateAndSharedEdges) {
  vertex(0, 4, 4);
  vertex(1, 20, 4);
  vertex(2, 4, 20, 0x80000044);
  draw(3, 3);
  const auto clockwise = drawnPixels();
  EXPECT_EQ(pixel(5, 5), 0x80000044u);
  std::fill(vram.begin(), vram.end(), 0);
  // Swapping the first two vertices reverses the winding but keeps vertex 2 last, and the flat
  // colour comes from the last vertex.
  std::swap(primitive.vertices[0], primitive.vertices[1]);
  draw(3, 3);
  EXPECT_EQ(drawnPixels(), clockwise);
  EXPECT_EQ(pixel(5, 5), 0x80000044u);

  std::fill(vram.begin(), vram.end(), 0);
  // Three points on one line enclose no area, so nothing may be drawn.
  vertex(0, 0, 0);
  vertex(1, 10, 10);
  vertex(2, 20, 20);
  draw(3, 3);
  EXPECT_TRUE(drawnPixels().empty());

  // Two halves of a square under additive blending: no pixel is drawn twice.
  primitive.drawState.prim.abe = 1;
  // Selects (Cs - 0) * FIX + Cd with FIX 0x80, which is a factor of 1, so each draw adds its
  // colour to the frame. Along the shared diagonal x + y = 15 the pixel centres lie exactly on the
  // edge: a pixel drawn by both halves would read 0x20, and one drawn by neither would read 0.
  primitive.drawState.context.alpha = 0 | (2 << 2) | (2 << 4) | (1 << 6) | (uint64_t{0x80} << 32);
  vertex(0, 0, 0, 0x80000010);
  vertex(1, 16, 0, 0x80000010);
  vertex(2, 0, 16, 0x80000010);
  draw(3, 3);
  vertex(0, 16, 0, 0x80000010);
  vertex(1, 16, 16, 0x80000010);
  vertex(2, 0, 16, 0x80000010);
  draw(3, 3);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      EXPECT_EQ(pixel(x, y) & 0xFF, 0x10u) << x << "," << y;
    }
  }
}

TEST_F(RasterPrimitiveTest, TriangleAlphaShortcutsAndGenericFrames) {
  GSContext& context = primitive.drawState.context;
  vertex(0, 0, 0, 0x40000055);
  vertex(1, 8, 0, 0x40000055);
  vertex(2, 0, 8, 0x40000055);
  context.test = 1 | (5 << 1) | (0x80 << 4);  // GEQUAL 0x80, KEEP: the flat alpha fails
  draw(3, 3);
  EXPECT_TRUE(drawnPixels().empty());
  // No alpha is below 0, so the test fails for every pixel and the colour can arrive only through
  // the fail mode.
  context.test = 1 | (2 << 1) | (1 << 12);  // LESS 0 with FB_ONLY still writes colour
  draw(3, 3);
  EXPECT_EQ(pixel(1, 1), 0x40000055u);

  // A PSMCT16 frame goes through the generic kernel with 16-bit packing and FBA.
  context.test = 0;
  context.frame.psm = 0x02;
  context.fba = 1;
  // The last vertex sets the flat colour. Each 0xF8 channel packs to 31, giving 0x7FFF, and FBA
  // sets bit 15 although the source alpha is 0, hence 0xFFFF.
  vertex(2, 0, 8, 0x00F8F8F8);
  draw(3, 3);
  EXPECT_EQ(backend.readPixel(0x02, 0, 1, 1, 1), 0xFFFFu);
}

TEST_F(RasterPrimitiveTest, GenericKernelDepthTestOnSixteenBitBuffers) {
  GSContext& context = primitive.drawState.context;
  context.frame.psm = 0x02;
  context.zbuf = GSZbuf{100, 0x32, 0};
  context.test = (1u << 16) | (3u << 17);  // GREATER
  const auto triangle = [&](uint32_t colour, double z) {
    vertex(0, 0, 0, colour, z);
    vertex(1, 8, 0, colour, z);
    vertex(2, 0, 8, colour, z);
    draw(3, 3);
  };
  // Depth 10 beats the cleared 0, then an equal 10 and a lower 9 are both rejected. The first
  // colour remains: red 0xF8 packs to 0x1F and alpha 0x80 sets bit 15, giving 0x801F.
  triangle(0x800000F8, 10);
  triangle(0x8000F800, 10);
  triangle(0x80F80000, 9);
  EXPECT_EQ(backend.readPixel(0x02, 0, 1, 1, 1), 0x801Fu);
  EXPECT_EQ(backend.readPixel(0x32, kDepthBase, 1, 1, 1), 10u);
  triangle(0x8000F800, 11);
  EXPECT_EQ(backend.readPixel(0x02, 0, 1, 1, 1), 0x83E0u);
}

TEST_F(RasterPrimitiveTest, TriangleDepthRoundingAndDateMasking) {
  GSContext& context = primitive.drawState.context;
  context.zbuf.zmsk = 0;
  context.zbuf.psm = 0x31;
  context.test = (1u << 16) | (2u << 17);
  // Seeds the top byte through the 32-bit format, with the 24 depth bits at 0, to show that the
  // 24-bit store keeps it.
  backend.writePixel(0x30, kDepthBase, 1, 1, 1, 0xAB000000);
  vertex(0, 0, 0, 0x00000001, 0x1000000);
  vertex(1, 8, 0, 0x00000001, 0x1000000);
  vertex(2, 0, 8, 0x00000001, 0x1000000);
  draw(3, 3);
  // 2^24 is beyond PSMZ24: it is stored as the farthest depth, not wrapped to 0.
  EXPECT_EQ(depth(1, 1), 0xABFFFFFFu);
  EXPECT_EQ(pixel(1, 1), 0x00000001u);

  // DATE with DATM 1: only pixels whose stored bit 31 is set are written.
  context.zbuf = GSZbuf{100, 0x30, 0};
  context.test = (1u << 14) | (1u << 15);
  // Pixel (2, 1) gets bit 31 set, while (1, 1) still holds 0x00000001 from the first triangle. A
  // pixel that fails the destination test must keep its depth as well as its colour.
  backend.writePixel(0x00, 0, 1, 2, 1, 0x80000000);
  vertex(0, 0, 0, 0x800000FF, 5);
  vertex(1, 8, 0, 0x800000FF, 5);
  vertex(2, 0, 8, 0x800000FF, 5);
  draw(3, 3);
  EXPECT_EQ(pixel(2, 1), 0x800000FFu);
  EXPECT_EQ(depth(2, 1), 5u);
  EXPECT_EQ(pixel(1, 1), 0x00000001u);
  EXPECT_EQ(depth(1, 1), 0xABFFFFFFu);
}

TEST_F(RasterPrimitiveTest, DepthsBeyondTheFormatAreClampedBeforeTestAndStore) {
  const struct {
    const char* name;
    uint8_t type;
    uint8_t zpsm;
    float size;  // triangles: legs of the right triangle at the origin
  } cases[] = {
      {"point", 0, 0x31, 0},         {"line", 1, 0x31, 0},
      {"sprite", 6, 0x3A, 0},        {"generic triangle", 3, 0x32, 16},
      {"vector triangle", 3, 0x31, 16}, {"scalar twin triangle", 3, 0x31, 4},
  };
  GSContext& context = primitive.drawState.context;
  for (const auto& c : cases) {
    std::fill(vram.begin(), vram.end(), 0);
    const uint32_t maximum = c.zpsm == 0x31 ? 0xFFFFFFu : 0xFFFFu;
    const uint32_t stored = c.zpsm == 0x31 ? 0xAB000000u | maximum : maximum;
    // The buffer already holds the format's largest depth. For 24-bit depth it is written as a
    // 32-bit word so that the 0xAB byte goes in too.
    backend.writePixel(c.zpsm == 0x31 ? 0x30 : c.zpsm, kDepthBase, 1, 1, 1, stored);
    context.zbuf = GSZbuf{100, c.zpsm, 0};
    // One past the maximum, for example 0x1000000 for 24 bits. Left unclamped it would pass
    // GREATER, and wrapped to 0 it would fail GEQUAL, so the two tests together catch both.
    const double z = static_cast<double>(maximum) + 1.0;
    // GREATER has to run first: it expects an untouched pixel, and the frame is not cleared before
    // GEQUAL draws there.
    for (const uint32_t ztst : {3u, 2u}) {
      context.test = (1u << 16) | (ztst << 17);
      const bool triangle = c.type == 3;
      vertex(0, triangle ? 0 : 1, triangle ? 0 : 1, 0x80000011, z);
      vertex(1, triangle ? c.size : 4, triangle ? 0 : (c.type == 1 ? 1 : 4), 0x80000011, z);
      vertex(2, 0, c.size, 0x80000011, z);
      draw(c.type, triangle ? 3 : c.type == 0 ? 1 : 2);
      // GREATER than the maximum cannot pass; GEQUAL passes and stores the maximum.
      EXPECT_EQ(pixel(1, 1), ztst == 3 ? 0u : 0x80000011u) << c.name << " ZTST " << ztst;
      EXPECT_EQ(backend.readPixel(c.zpsm == 0x31 ? 0x30 : c.zpsm, kDepthBase, 1, 1, 1), stored) << c.name;
    }
  }
}

TEST_F(RasterPrimitiveTest, SpriteCoverageOrderAndDepth) {
  GSContext& context = primitive.drawState.context;
  context.zbuf.zmsk = 0;
  vertex(0, 12.0f, 6.0f);
  // The corners come in reverse order, yet the sprite covers columns 10 and 11 and rows 4 and 5,
  // leaving out the larger edges. Colour and depth come from the second vertex, and 1.9 is stored
  // as 1.
  vertex(1, 10.0f, 4.0f, 0x80000077, 1.9);
  draw(6, 2);
  EXPECT_EQ(drawnPixels(), (std::set<std::pair<uint32_t, uint32_t>>{{10, 4}, {11, 4}, {10, 5}, {11, 5}}));
  EXPECT_EQ(depth(10, 4), 1u);

  std::fill(vram.begin(), vram.end(), 0);
  // Both corners coincide, and the sprite still covers the one pixel that contains them.
  vertex(0, 20.5f, 1.0f);
  vertex(1, 20.5f, 1.0f, 0x80000077);
  draw(6, 2);
  EXPECT_EQ(drawnPixels(), (std::set<std::pair<uint32_t, uint32_t>>{{20, 1}}));
}

TEST_F(RasterPrimitiveTest, FlatSpriteAlphaFailModes) {
  GSContext& context = primitive.drawState.context;
  context.zbuf.zmsk = 0;
  vertex(0, 0, 0);
  vertex(1, 2, 2, 0x10000088, 9);
  context.test = 1 | (0 << 1) | (2 << 12);  // NEVER, ZB_ONLY
  draw(6, 2);
  EXPECT_EQ(pixel(0, 0), 0u);
  EXPECT_EQ(depth(0, 0), 9u);
  // The stored alpha 0xCC differs from the sprite's 0x10, so the result shows which of the two was
  // kept.
  backend.writePixel(0x00, 0, 1, 1, 1, 0xCC000000);
  context.test = 1 | (0 << 1) | (3 << 12);  // RGB_ONLY keeps the stored alpha
  draw(6, 2);
  EXPECT_EQ(pixel(1, 1), 0xCC000088u);
}

TEST_F(RasterPrimitiveTest, TexturedSpritesReadSixteenBitTexelsAndWrapWholeTexelSteps) {
  GSDrawState& state = primitive.drawState;
  state.prim.tme = 1;
  state.prim.fst = 1;
  // Alpha for 16-bit texels comes from here: 0x20 when bit 15 is clear and 0x90 when it is set.
  // Texel 0 is 0x8000 and reads as 0x90000000; texel 2 has red 2, widened to 2 << 3 = 0x10, and
  // reads as 0x20000010.
  state.texa = GSTexa{0x20, 0, 0x90};
  state.context.tex0.tbp0 = 64 * 32;
  state.context.tex0.tbw = 1;
  state.context.tex0.psm = 0x02;
  state.context.tex0.tcc = 1;
  state.context.tex0.tfx = 1;
  state.texWidth = 4;
  state.texHeight = 1;
  for (uint32_t x = 0; x < 4; ++x) {
    backend.writePixel(0x02, 64 * 32, 1, x, 0, x == 0 ? 0x8000 : x);
  }
  // u runs 2..8 over six columns under REPEAT: texels 2, 3, 0, 1, 2, 3.
  vertex(0, 0, 0).u = 2 * 16;
  vertex(1, 6, 1).u = 8 * 16;
  draw(6, 2);
  EXPECT_EQ(pixel(0, 0), 0x20000010u);
  EXPECT_EQ(pixel(1, 0), 0x20000018u);
  EXPECT_EQ(pixel(2, 0), 0x90000000u);
  EXPECT_EQ(pixel(3, 0), 0x20000008u);
  EXPECT_EQ(pixel(5, 0), 0x20000018u);
  EXPECT_EQ(pixel(6, 0), 0u);
}

TEST_F(RasterPrimitiveTest, LargePrimitivesSplitIntoBandsCoverTheSameRows) {
  GSContext& context = primitive.drawState.context;
  context.frame.fbw = 4;
  context.scissor = GSScissor{0, 255, 0, 255};
  vertex(0, 0, 0);
  vertex(1, 256, 0);
  vertex(2, 0, 256, 0x80000099);
  draw(3, 3);
  vertex(0, 0, 128);
  vertex(1, 256, 256, 0x800000AA);
  draw(6, 2);
  for (uint32_t y = 0; y < 256; y += 3) {
    for (uint32_t x = 0; x < 256; x += 5) {
      // Pixels with x + y equal to 255 have their centres on the sloping edge. They get the marker
      // 1 and are not checked, since this test is about rows, not edge ties.
      const uint32_t expected = y >= 128 ? 0x800000AAu : x + y < 255 ? 0x80000099u : x + y > 255 ? 0u : 1u;
      if (expected != 1u) {
        EXPECT_EQ(backend.readPixel(0x00, 0, 4, x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST(ClipSpanToEdgeTest, NarrowsOrEmptiesTheSpan) {
  // The value is the edge function at x0, and inclusive tells whether a pixel exactly on the edge
  // counts: with the zero at 5, the span starts at 5 or at 6. An empty span is reported as left
  // beyond right, as in 21 and 20.
  struct Case {
    float value, dEdx;
    uint8_t inclusive;
    int32_t left, right;
  };
  // Span 0..20 at x0 = 0; the edge is zero at x = 5 (w = dEdx * (x - 5)).
  const std::vector<Case> cases = {
      {-5.0f, 1.0f, 1, 5, 20},
      {-5.0f, 1.0f, 0, 6, 20},
      {5.0f, -1.0f, 1, 0, 5},
      {-25.0f, 1.0f, 1, 21, 20},
      {3.0f, 0.0f, 0, 0, 20},
  };
  for (const Case& c : cases) {
    int32_t left = 0;
    int32_t right = 20;
    // A level edge has no crossing to divide for, so the inverse is passed as 0. Its value 3 is
    // positive everywhere and the span stays whole.
    const float inverse = c.dEdx == 0.0f ? 0.0f : 1.0f / c.dEdx;
    clipSpanToEdge(right, left, 0, c.value, c.dEdx, inverse, c.inclusive);
    EXPECT_EQ(left, c.left) << c.value << " " << c.dEdx;
    EXPECT_EQ(right, c.right) << c.value << " " << c.dEdx;
  }
}

}  // namespace
