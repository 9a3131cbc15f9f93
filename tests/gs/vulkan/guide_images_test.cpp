// The frame-interpolation guides on the software device: the curved depth in
// red with blue where depth was drawn, from single and multisampled depth
// buffers, and green where the replayed draws pass their alpha test.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "tests/gs/vulkan/texture_cache_fixture.h"

namespace {

// Bit 16 turns the depth test on and bit 17 selects the method that always passes, so earlier
// depth never rejects a draw.
constexpr uint64_t kDepthAlways = (uint64_t{1} << 16) | (uint64_t{1} << 17);
// Alpha test GEQUAL 0x80, failures kept out of the frame.
constexpr uint64_t kAlphaAtLeastHalf = 1 | (uint64_t{5} << 1) | (uint64_t{0x80} << 4);
constexpr double kDepthOne = 4294967295.0;
constexpr double kDepthHalf = 2147483648.0;
// 2^32 + 5: held at the maximum, not wrapped round to 5.
constexpr double kDepthBeyondTheMaximum = 4294967301.0;

// Index 0 is the lowest byte, red; 1 is green, 2 blue and 3 alpha.
uint8_t channel(uint32_t pixel, int index) { return static_cast<uint8_t>(pixel >> (8 * index)); }

// Computes the expected curve on the CPU, apart from the code under test. It rises steeply near 0:
// a depth of 0.01 gives about 0.259, or 66, where a straight scale would give 3. At 1 the weights
// 0.65 and 0.35 add up to full red.
uint8_t expectedRed(double d) {
  return static_cast<uint8_t>(std::lround(255.0 * std::clamp(0.65 * 64 * d / (1 + 63 * d) + 0.35 * d, 0.0, 1.0)));
}

TEST(GuideImages, TheDepthCurveAtNothingHalfAndFull) {
  EXPECT_EQ(expectedRed(0.0), 0);
  EXPECT_EQ(expectedRed(1.0), 255);
  EXPECT_EQ(expectedRed(0.5), static_cast<uint8_t>(std::lround(255 * (0.65 * 32 / 32.5 + 0.175))));
}

TEST(GuideImages, ExportedGuidesFitIn960By540) {
  struct Row {
    bool enabled;
    uint32_t width;
    uint32_t height;
    GuideSize size;
  };
  // Sizes shrink by one factor for both sides and are never enlarged. 1920 x 540 is already low
  // enough, but its width needs a factor of one half, giving 960 x 270. A zero side or disabled
  // guides give 0 x 0.
  const Row rows[] = {{true, 1280, 720, {960, 540}}, {true, 640, 448, {640, 448}}, {true, 960, 540, {960, 540}},
                      {true, 1920, 540, {960, 270}}, {true, 640, 0, {0, 0}},     {false, 640, 448, {0, 0}}};
  for (const Row& row : rows) {
    const GuideSize size = guideSizeFor(row.enabled, row.width, row.height);
    EXPECT_EQ(size.width, row.size.width) << row.width << "x" << row.height;
    EXPECT_EQ(size.height, row.size.height) << row.width << "x" << row.height;
  }
}

class GuideImagesTest : public TextureCacheTest {
 protected:
  // Guides come with the GL interop switch, so it is turned on before anything is drawn.
  GSVulkanBackend::Impl& startWithGuides(uint32_t msaa) {
    GSVulkanBackend::Impl& impl = start(msaa);
    backend->setGlInteropEnabled(true);
    return impl;
  }

  // A sprite that writes depth wherever it draws.
  void drawDepth(float x0, float y0, float x1, float y1, double z) {
    GSDrawState state = drawState();
    state.context.zbuf.zmsk = 0;
    state.context.test = kDepthAlways;
    backend->drawPrimitive(sprite(state, x0, y0, x1, y1, 0x80FFFFFF, z));
  }

  // The frame's target guide (64 pixels wide, as tall as the target), its depth part rendered as an export would.
  std::vector<uint32_t> guideOfFrame() {
    // Queued draws must reach the target before its guide is read. This comes before the lock,
    // which is needed for the direct calls on impl below.
    backend->flush();
    GSVulkanBackend::Impl& impl = *backend->impl();
    std::lock_guard lock(impl.mutex);
    RenderTarget* target = impl.findRenderTarget(0, 1, gs_psm::CT32);
    EXPECT_NE(target, nullptr);
    // A function that returns a value can't use ASSERT, so a missing target gives an empty vector,
    // which the callers' own checks catch.
    if (target == nullptr) return {};
    impl.renderGuideForExport(*target);
    EXPECT_EQ(target->guideValid, 1);
    EXPECT_EQ(target->guideImage.width, 64u);
    return readImageLevel(impl, target->guideImage, 0);
  }
};

TEST_F(GuideImagesTest, DepthIsCurvedIntoRedWithBlueWhereDrawnForEverySampleCount) {
  for (const uint32_t msaa : {1u, 4u}) {
    GSVulkanBackend::Impl& impl = startWithGuides(msaa);
    // The three sprites leave the block from x 32 to 47 and y 32 to 63 without depth. The last
    // one's z is above 32 bits and must read as full depth.
    drawDepth(0, 0, 32, 64, kDepthOne);
    drawDepth(32, 0, 64, 32, kDepthHalf);
    drawDepth(48, 32, 64, 64, kDepthBeyondTheMaximum);
    const std::vector<uint32_t> guide = guideOfFrame();
    ASSERT_GE(guide.size(), 64u * 64u) << msaa;
    {
      std::lock_guard lock(impl.mutex);
      // Makes sure the depth buffer really has the requested sample count, so that the second pass
      // tests the multisampled path.
      EXPECT_EQ(impl.depthTargetByPage[100]->depthImage.samples, msaa);
    }
    struct Probe {
      uint32_t x;
      uint32_t y;
      double depth;
    };
    // One probe per area: full depth, half depth, nothing drawn, and the z held at the maximum.
    // Red may differ by 1 for rounding; blue must be exactly 255 or 0.
    for (const Probe probe : {Probe{5, 40, 1.0}, Probe{40, 10, 0.5}, Probe{40, 50, 0.0}, Probe{56, 50, 1.0}}) {
      const uint32_t pixel = guide[probe.y * 64 + probe.x];
      EXPECT_NEAR(channel(pixel, 0), expectedRed(probe.depth), 1) << msaa << " at " << probe.x << "," << probe.y;
      EXPECT_EQ(channel(pixel, 1), 0);
      EXPECT_EQ(channel(pixel, 2), probe.depth > 0 ? 255 : 0) << msaa;
      EXPECT_EQ(channel(pixel, 3), 255);
    }
  }
}

TEST_F(GuideImagesTest, DrawsMarkGreenOnlyWhereTheyPassTheirAlphaTest) {
  startWithGuides(1);
  std::vector<uint32_t> texels = patternTexels(16, 16, 21);
  // Even texels get alpha 0x80 and pass, odd ones get 0x40 and fail. As the texture is 16 wide,
  // this makes the same vertical stripes in every row.
  for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = (texels[i] & 0xFFFFFF) | (i % 2 == 0 ? 0x80u : 0x40u) << 24;
  writeTexture(kTexturePage, texels, 16, 16);
  drawDepth(0, 0, 32, 64, kDepthOne);
  GSDrawState tested = texturedState(kTexturePage);
  tested.context.test = kAlphaAtLeastHalf | kDepthAlways;
  drawTexturedSprite(tested, 24, 0);
  const std::vector<uint32_t> guide = guideOfFrame();
  ASSERT_GE(guide.size(), 64u * 64u);
  // Reads row 8 from four pixels before the sprite, which covers 24 to 39, to four after it.
  // Column 24 shows texel 0 and is green, column 25 is not. Depth was drawn only up to column 31,
  // so red and blue must stop there although the sprite goes on.
  for (uint32_t x = 20; x < 44; ++x) {
    const uint32_t pixel = guide[8 * 64 + x];
    const bool drawn = x >= 24 && x < 40;
    const bool passes = drawn && (x - 24) % 2 == 0;
    EXPECT_EQ(channel(pixel, 1), passes ? 255 : 0) << x;
    EXPECT_EQ(channel(pixel, 0), x < 32 ? 255 : 0) << "red is the depth's alone, at " << x;
    EXPECT_EQ(channel(pixel, 2), x < 32 ? 255 : 0) << x;
    EXPECT_EQ(channel(pixel, 3), 255) << x;
  }
}

TEST_F(GuideImagesTest, ATargetSmallerThan64PixelsGetsA64By64Guide) {
  GSVulkanBackend::Impl& impl = startWithGuides(1);
  std::lock_guard lock(impl.mutex);
  // A local target that was never drawn to, so its guide is made and retired here by hand. Both
  // sides, 32 and 16, are raised to 64, and the new image must be marked as needing a clear.
  RenderTarget target;
  target.allocatedWidth = 32;
  target.allocatedHeight = 16;
  ASSERT_TRUE(impl.ensureGuideImage(target));
  EXPECT_EQ(target.guideImage.width, 64u);
  EXPECT_EQ(target.guideImage.height, 64u);
  EXPECT_EQ(target.guideNeedsClear, 1);
  impl.retireGuide(target);
  impl.submitFrame(true);
}

TEST_F(GuideImagesTest, SwitchingGuidesOffDropsTheirImagesAndPipelines) {
  GSVulkanBackend::Impl& impl = startWithGuides(1);
  drawDepth(0, 0, 32, 64, kDepthOne);
  // Builds a guide first, so that there is something to drop. The helper releases the lock when it
  // returns, and the switch below is also called without it.
  ASSERT_FALSE(guideOfFrame().empty());
  backend->setGlInteropEnabled(false);
  std::lock_guard lock(impl.mutex);
  const RenderTarget* target = impl.findRenderTarget(0, 1, gs_psm::CT32);
  // The colour target itself must survive the switch; only its guide goes. The depth target stays
  // too, but must no longer name a guide owner.
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->guideImage.image, VK_NULL_HANDLE);
  EXPECT_EQ(target->guideValid, 0);
  EXPECT_EQ(impl.guideRenderPass, VK_NULL_HANDLE);
  EXPECT_EQ(impl.guideMaskPipeline, VK_NULL_HANDLE);
  EXPECT_EQ(impl.depthTargetByPage[100]->guideOwnerKey, kNoGuideOwner);
}

}  // namespace
