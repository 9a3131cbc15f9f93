/*
 * Checks the texture samplers, the alpha classifier and the address tables against values worked
 * out by hand or by the plain address functions. Samples come either from a decoded image, where a
 * texel's value is its own index, or from local memory through the backend, with TEXA supplying
 * the missing alpha. The classifier remembers results between calls, so the order of its checks
 * matters.
 */
#include "gs/raster/texture_sampling.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gs/gs_local_memory.h"
#include "gs/raster/raster_tables.h"
#include "gs/raster/texel_alpha_class.h"
#include "tests/gs/gs_cpu_backend_fixture.h"

namespace {

// In mode 2 minimum and maximum are the bounds of a clamp, and the maximum wins when they are
// reversed, as with 30 and 10. In mode 3 the first is an AND mask and the second is ORed in: (5 &
// 0x0F) | 0x20 = 0x25.
struct WrapCase {
  int32_t coordinate;
  uint32_t mode;
  uint16_t minimum;
  uint16_t maximum;
  int32_t expected;
};

TEST(TextureSamplingTest, WrapModes) {
  const std::vector<WrapCase> cases = {
      {-1, 0, 0, 0, 63},  {64, 0, 0, 0, 0},       {-5, 1, 0, 0, 0},       {70, 1, 0, 0, 63},
      {3, 2, 8, 20, 8},   {30, 2, 8, 20, 20},     {5, 2, 30, 10, 10},     {5, 3, 0x0F, 0x20, 0x25},
      {0x1F, 3, 0x0F, 0x10, 0x1F},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(wrapTexCoord(c.coordinate, 64, c.mode, c.minimum, c.maximum), c.expected)
        << c.coordinate << " mode " << c.mode;
  }
}

class DecodedSamplingTest : public ::testing::Test {
 protected:
  DecodedSamplingTest() {
    for (uint32_t i = 0; i < texels.size(); ++i) {
      // A result of 64 * y + x therefore tells exactly which texel was read.
      texels[i] = i;
    }
    view.texels = texels.data();
    view.width = 64;
    view.widthMask = 63;
    view.height = 4;
    view.heightMask = 3;
  }
  std::vector<uint32_t> texels = std::vector<uint32_t>(64 * 4);
  DecodedTextureView view;
};

TEST_F(DecodedSamplingTest, PointSamplingTruncatesTowardZero) {
  view.repeatPow2 = 1;
  EXPECT_EQ(sampleDecodedTexture(view, -1.0f, 0.0f), 63u);
  // Rounding down would turn -0.5 into -1 and wrap it to texel 63.
  EXPECT_EQ(sampleDecodedTexture(view, -0.5f, 0.0f), 0u);
  EXPECT_EQ(sampleDecodedTexture(view, 5.9f, 1.2f), 64u + 5u);
}

TEST_F(DecodedSamplingTest, RegionModesNeverReadOutsideTheImage) {
  view.wrapS = 3;
  view.minU = 0x3FF;
  view.maxU = 0x3FF;
  view.wrapT = 2;
  view.minV = 0;
  view.maxV = 1000;
  // Mode 3 yields u = 1023 and mode 2 leaves v at 900, both beyond the 64 by 4 image. The last
  // column and row come back; masking v would have given row 900 & 3 = 0.
  EXPECT_EQ(sampleDecodedTexture(view, 2.0f, 900.0f), 3u * 64u + 63u);
}

TEST(TextureSamplingTest, BilinearWeights) {
  // At a texel centre the texel comes back unchanged; at the midpoint the four share the weight.
  EXPECT_EQ(bilinearWeighted(0x11223344, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0), 0x11223344u);
  // Each texel has a quarter of the weight, and 255 / 4 drops to 63, or 0x3F. bilerpChannel rounds
  // instead, so 127.5 becomes 128.
  EXPECT_EQ(bilinearWeighted(0x00000000, 0x000000FF, 0x0000FF00, 0x00FF0000, 128, 128), 0x003F3F3Fu);
  EXPECT_EQ(bilerpChannel(0, 255, 0, 255, 0.5f, 0.0f), 128);
  EXPECT_EQ(bilerpChannel(10, 10, 10, 10, 0.25f, 0.75f), 10);
}

class DirectSamplingTest : public GSCpuBackendFixture {
 protected:
  GSDrawState stateFor(uint8_t psm) {
    GSDrawState state;
    state.context.tex0.psm = psm;
    state.context.tex0.tbp0 = 0;
    state.context.tex0.tbw = 1;
    state.texWidth = 64;
    state.texHeight = 64;
    state.prim.fst = 1;
    return state;
  }
};

TEST_F(DirectSamplingTest, FormatsAndTexaAlpha) {
  backend.writePixel(0x01, 0, 1, 0, 0, 0x000000);
  backend.writePixel(0x01, 0, 1, 1, 0, 0x102030);
  GSDrawState state = stateFor(0x01);
  // PSMCT24 stores no alpha, so TA0 0x40 fills it in, except that AEM gives a black texel 0. A u
  // of 16 is texel 1.
  state.texa = GSTexa{0x40, 1, 0x90};
  EXPECT_EQ(sampleTextureDirect(backend, state, 0, 0, 1, 0, 0), 0x00000000u);
  EXPECT_EQ(sampleTextureDirect(backend, state, 0, 0, 1, 16, 0), 0x40102030u);
  EXPECT_EQ(sampleTextureDirect(backend, stateFor(0x07), 0, 0, 1, 0, 0), 0xFFFF00FFu);
}

TEST(TexelAlphaClassTest, ClassifiesByAlphaValues) {
  const std::vector<uint32_t> opaque = {0x80000000, 0x80FFFFFF};
  const std::vector<uint32_t> cutout = {0x80000000, 0x00FFFFFF};
  const std::vector<uint32_t> mixed = {0x80000000, 0x7F000000};
  EXPECT_EQ(classifyTexelAlpha(1, 1, opaque.data(), opaque.size(), 1, 1, 1), TexelAlphaClass::AllOpaque);
  EXPECT_EQ(classifyTexelAlpha(1, 2, cutout.data(), cutout.size(), 1, 1, 1), TexelAlphaClass::ZeroOrOpaque);
  EXPECT_EQ(classifyTexelAlpha(1, 3, mixed.data(), mixed.size(), 1, 1, 1), TexelAlphaClass::Mixed);
  // With no texels to scan the answer is Mixed, the class that promises nothing about the alphas.
  EXPECT_EQ(classifyTexelAlpha(1, 4, nullptr, 4, 1, 1, 1), TexelAlphaClass::Mixed);
  // Another content word for the same slot is a miss and rescans.
  EXPECT_EQ(classifyTexelAlpha(1, 1, opaque.data(), opaque.size(), 2, 1, 1), TexelAlphaClass::AllOpaque);
  // A stale entry for this slot would still answer AllOpaque.
  EXPECT_EQ(classifyTexelAlpha(1, 1, mixed.data(), mixed.size(), 3, 1, 1), TexelAlphaClass::Mixed);
}

TEST(RasterTablesTest, RowsAreTheSwizzleRows) {
  const GSRasterTables& tables = GSRasterTables::instance();
  for (uint32_t y = 0; y < 32; ++y) {
    EXPECT_EQ(tables.ct32Rows[y], gsSwizzleRowCT32(0, y));
    EXPECT_EQ(tables.z32Rows[y], gsSwizzleRowZ32(0, y));
  }
  for (uint32_t phase = 0; phase < 32; ++phase) {
    for (uint32_t y = 0; y < 64; ++y) {
      // y + 64 lies one PSMT8 page further down, so this also shows that the row table does not
      // depend on the page.
      EXPECT_EQ(tables.t8Rows[phase][y], gsPixelRowAddress(gs_psm::T8, phase, 2, 0, y + 64).row);
    }
  }
  // A page-aligned PSMT8 buffer: the next column 4 bytes on, row 2 at byte 33, the next block at 256.
  EXPECT_EQ(tables.t8Rows[0][0][1], 4);
  EXPECT_EQ(tables.t8Rows[0][2][0], 33);
  EXPECT_EQ(tables.t8Rows[0][0][16], 256);
  const GSRasterTables* seen[2] = {};
  // Each thread writes its own element, and both are joined before the comparison reads them.
  std::thread first([&] { seen[0] = &GSRasterTables::instance(); });
  std::thread second([&] { seen[1] = &GSRasterTables::instance(); });
  first.join();
  second.join();
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
