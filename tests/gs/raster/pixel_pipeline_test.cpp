/*
 * Checks the per-pixel steps one function at a time, against results worked out by hand:
 * texturing, alpha test, destination alpha test, blending, fog and 16-bit packing. Colours hold
 * red in the lowest byte and alpha in the highest.
 */
#include "gs/raster/pixel_pipeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Packs the fields as the TEST register holds them, with bit 0 switching the test on: alphaTest(0,
// 0, 2) is 0x2001.
uint64_t alphaTest(uint32_t atst, uint32_t aref, uint32_t afail) {
  return 1 | (atst << 1) | (aref << 4) | (afail << 12);
}

struct TextureFunctionCase {
  uint8_t tfx;
  uint8_t tcc;
  uint32_t vertex;
  uint32_t texel;
  uint32_t expected;
};

TEST(PixelPipelineTest, TextureFunctionsScaleAndSaturate) {
  // Products are divided by 128, so 0x80 stands for 1.0. In the HIGHLIGHT row red is 0x80 * 0xC0
  // >> 7 = 0xC0, and adding the vertex alpha 0x80 passes 255 and stops at 0xFF.
  const std::vector<TextureFunctionCase> cases = {
      {0, 1, 0x80808080, 0x11223344, 0x11223344},  // MODULATE by 1.0 keeps the texel
      {0, 0, 0x40808080, 0x11223344, 0x40223344},  // alpha from the vertex without TCC
      {0, 1, 0xFFFFFFFF, 0xFF808080, 0xFFFFFFFF},  // products saturate at 255
      {1, 1, 0x10101010, 0x11223344, 0x11223344},
      {1, 0, 0x10101010, 0x11223344, 0x10223344},
      {2, 1, 0x80808080, 0x000000C0, 0x80808080 | 0xFF},  // HIGHLIGHT adds the vertex alpha
      {3, 1, 0x80808080, 0x200000C0, 0x208080FF},         // HIGHLIGHT2 keeps the texel alpha
  };
  for (const TextureFunctionCase& c : cases) {
    GSTex0 tex0;
    tex0.tfx = c.tfx;
    tex0.tcc = c.tcc;
    EXPECT_EQ(applyTextureFunction(tex0, c.vertex, c.texel), c.expected) << "tfx " << int{c.tfx};
  }
}

struct AlphaCase {
  uint64_t test;
  uint8_t alpha;
  uint8_t psm;
  AlphaTestOutcome expected;
};

TEST(PixelPipelineTest, AlphaTestOutcomesFollowAfail) {
  // ATST 6 passes only above AREF, so alpha 0 fails against 0 and alpha 1 passes. ATST 0 fails
  // every pixel, which leaves the outcome to AFAIL.
  const std::vector<AlphaCase> cases = {
      {0, 0, 0x00, {1, 1, 1}},
      {alphaTest(6, 0, 0), 0, 0x00, {0, 0, 0}},
      {alphaTest(6, 0, 0), 1, 0x00, {1, 1, 1}},
      {alphaTest(0, 0, 1), 0x80, 0x00, {1, 1, 0}},
      {alphaTest(0, 0, 2), 0x80, 0x00, {0, 0, 1}},
      {alphaTest(0, 0, 3), 0x80, 0x00, {1, 0, 0}},
      {alphaTest(0, 0, 3), 0x80, 0x02, {1, 1, 0}},  // RGB_ONLY writes the A bit of a 16-bit frame
  };
  for (const AlphaCase& c : cases) {
    const AlphaTestOutcome got = evaluateAlphaTest(c.test, c.alpha, c.psm);
    EXPECT_EQ(got.writeColour, c.expected.writeColour);
    EXPECT_EQ(got.writeAlpha, c.expected.writeAlpha);
    EXPECT_EQ(got.writeDepth, c.expected.writeDepth);
  }
  // ATST has three bits, so 9 is out of range and is expected to pass.
  EXPECT_TRUE(compareAlpha(9, 0, 0));
}

TEST(PixelPipelineTest, DestinationAlphaTestReadsTheFormatsAlphaBit) {
  // Bit 14 switches the test on and bit 15 asks for a set alpha bit: bit 31 in 32-bit frames and
  // bit 15 in 16-bit ones. A 24-bit frame has none and passes.
  const uint64_t dateOne = (1u << 14) | (1u << 15);
  EXPECT_FALSE(destinationAlphaPasses(dateOne, 0x00, 0x7FFFFFFF));
  EXPECT_TRUE(destinationAlphaPasses(dateOne, 0x00, 0x80000000));
  EXPECT_TRUE(destinationAlphaPasses(dateOne, 0x0A, 0x8000));
  EXPECT_TRUE(destinationAlphaPasses(dateOne, 0x01, 0));
}

TEST(PixelPipelineTest, BlendFogAndSixteenBitForms) {
  // A = Cs, B = Cd, C = FIX 0x80, D = Cd stores Cs; (0 - Cs) * 0xFF >> 7 + Cd clamps at 0.
  EXPECT_EQ(blendColour(0x00203040, 0x00102030, 0, 1, 1, 0x80) & 0xFFFFFF, 0x203040u);
  // Red is (0 - 32) * 255 >> 7 = -64, plus 16 is -48, which clamps to 0.
  EXPECT_EQ(blendColour(0xFF000020, 0x00000010, 2, 0, 1, 0xFF) & 0xFF, 0u);
  GSFogColor fog{255, 0, 0};
  // Fog 0 takes the fog colour alone, 255 * 255 >> 8 = 254, so full red ends at 0xFE; alpha passes
  // through.
  EXPECT_EQ(applyFog(0x80000000, 0, fog), 0x800000FEu);
  EXPECT_EQ(applyFog(0x000000FF, 255, GSFogColor{}), 0x000000FEu);
  EXPECT_EQ(expandColour16(0x8000), 0x80000000u);
  EXPECT_EQ(packColour16(0x80FFFFFF), 0xFFFFu);
  EXPECT_EQ(gsBitsPerPixel(0x3A), 16u);
  EXPECT_EQ(gsBitsPerPixel(0x2C), 4u);
  // Format 0x31 holds 24 bits of depth but fills a 32-bit word per pixel.
  EXPECT_EQ(gsBitsPerPixel(0x31), 32u);
}

}  // namespace
