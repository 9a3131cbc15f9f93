// Multisampled drawing over an existing picture, depth buffers on first use
// and depth copies between them.
#include <gtest/gtest.h>

#include "tests/gs/vulkan/draw_path_fixture.h"
#include "tests/gs/vulkan/vulkan_call_counter.h"

namespace {

constexpr uint32_t kRed = 0x800000FFu;
constexpr uint32_t kGreen = 0x8000FF00u;

TEST_F(DrawPathTest, SwitchingToFourSamplesKeepsThePictureUnderNewPrimitives) {
  GSVulkanBackend::Impl& impl = start(1);
  // The same state serves both draws, so the 4-sample draw looks up page 0 again and has to find
  // the first picture there.
  const GSDrawState state = drawState();
  backend->drawPrimitive(sprite(state, 0, 0, 64, 64, kRed));
  backend->flush();
  backend->setMsaaSamples(4);
  ASSERT_EQ(backend->msaaSamples(), 4u);
  EXPECT_TRUE(impl.renderTargets.empty()) << "written back and dropped";
  // Covers only 10 to 19 in both directions. The red checked at (5, 5) and (63, 40) can therefore
  // come only from seeding the new multisampled image, and row 40 lies on the second page.
  backend->drawPrimitive(sprite(state, 10, 10, 20, 20, kGreen));
  backend->flush();
  const RenderTarget* target = impl.findRenderTarget(0, 1, gs_psm::CT32);
  ASSERT_NE(target, nullptr);
  EXPECT_NE(target->msaaImage.image, VkImage{VK_NULL_HANDLE});
  EXPECT_EQ(target->msaaNeedsSeed, 0) << "seeded from the picture in memory";
  EXPECT_EQ(pixel(5, 5), kRed);
  EXPECT_EQ(pixel(15, 15), kGreen);
  EXPECT_EQ(pixel(63, 40), kRed);
}

TEST_F(DrawPathTest, AFreshDepthTargetReadsZero) {
  for (const uint32_t msaa : {1u, 4u}) {
    start(msaa);
    GSDrawState state = drawState();
    // Bit 16 turns the depth test on and bits 17 and 18 choose the comparison. Against a fresh
    // depth of 0 the left half fails (0 > 0) and the right half passes (1 > 0).
    state.context.test = (uint64_t{1} << 16) | (uint64_t{3} << 17);  // GREATER
    backend->drawPrimitive(sprite(state, 0, 0, 32, 64, kRed, 0.0));
    backend->drawPrimitive(sprite(state, 32, 0, 64, 64, kGreen, 1.0));
    EXPECT_EQ(pixel(10, 10), 0u) << "0 is not nearer than 0, samples " << msaa;
    EXPECT_EQ(pixel(40, 10), kGreen) << "1 is, samples " << msaa;
  }
}

TEST_F(DrawPathTest, AOnePixelWideDepthCopyStepsTheWholeSourceWidth) {
  GSVulkanBackend::Impl& impl = start(4);
  GSDrawState depth = drawState();
  depth.context.zbuf.zmsk = 0;
  // Comparison 1 is ALWAYS, so 0x1000 is written over the whole 64 x 64 area whatever the depth
  // buffer held.
  depth.context.test = (uint64_t{1} << 16) | (uint64_t{1} << 17);
  backend->drawPrimitive(sprite(depth, 0, 0, 64, 64, kRed, 0x1000));
  // Submits the depth draw first, so a record found in the batch at the end could only come from
  // the copy.
  backend->flush();

  GSDrawState copy = drawState();
  copy.context.frame = {120, 1, gs_psm::Z32, 0};
  copy.prim.tme = 1;
  copy.context.tex0 = {100 * 32, 1, gs_psm::Z32, 6, 6, 1, 1};
  copy.texWidth = 64;
  copy.texHeight = 64;
  GSPrimitive primitive = sprite(copy, 10, 0, 11, 8, 0x80808080u);
  primitive.vertices[1].s = 0.125f;  // eight texels of the source across one pixel
  // 0.125 of 64 texels is 8, spread over 8 rows, so the step down is 1 while the step across is 8
  // / 1.
  primitive.vertices[1].t = 0.125f;
  VulkanCallCounter counter(impl.device.vk);
  backend->drawPrimitive(primitive);
  ASSERT_EQ(counter.depthCopyPushes.size(), 1u);
  const std::vector<float>& push = counter.depthCopyPushes[0];
  EXPECT_EQ(push[0], 0.0f);
  EXPECT_EQ(push[2], 8.0f) << "source pixels per destination pixel across";
  EXPECT_EQ(push[3], 1.0f);
  EXPECT_EQ(push[4], 63.0f);
  EXPECT_EQ(push[6], 10.0f);
  EXPECT_EQ(impl.depthTargets.at(120).initialized, 1);
  EXPECT_TRUE(impl.batch.records.empty()) << "nothing is drawn as colour";
}

}  // namespace
