// Runs under the Khronos validation layer (see CMakeLists.txt): the layer
// prints every fault it finds, and the test's run fails on any such line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gs/gs_local_memory.h"
#include "tests/gs/vulkan/vulkan_backend_fixture.h"

namespace {

bool validationLayerPresent() {
  uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties == nullptr ||
      vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) {
    return false;
  }
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  for (const VkLayerProperties& layer : layers) {
    if (std::strcmp(layer.layerName, "VK_LAYER_KHRONOS_validation") == 0) return true;
  }
  return false;
}

TEST_F(VulkanBackendTest, StartUpASubmittedFrameAndTeardownAreValid) {
  const char* layers = std::getenv("VK_INSTANCE_LAYERS");
  ASSERT_NE(layers, nullptr);
  ASSERT_NE(std::string(layers).find("VK_LAYER_KHRONOS_validation"), std::string::npos);
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  ASSERT_TRUE(validationLayerPresent());

  GSVulkanBackend::Impl& impl = *backend->impl();
  std::lock_guard lock(impl.mutex);
  VulkanImage texture;
  ASSERT_TRUE(impl.createImage(32, 8, VK_FORMAT_R8G8B8A8_UNORM,
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                               texture, 1, 6));
  const std::vector<uint32_t> pixels(32 * 8, 0xFF336699u);
  ASSERT_TRUE(impl.beginFrameCommands());
  ASSERT_TRUE(impl.stagingUpload(texture, pixels.data(), 32, 8, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  impl.transitionImage(texture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  impl.submitFrame(false);
  impl.currentSlot().imagesToRecycle.push_back(texture);
  ASSERT_TRUE(impl.beginFrameCommands());
  impl.submitFrame(true);
  EXPECT_EQ(impl.imagePool.count, 1u);
}

TEST_F(VulkanBackendTest, TargetTransfersAndPipelinesAreValid) {
  environment.set("VORLANE_GS_SCALE", "2");
  environment.set("VORLANE_GS_MSAA", "4");
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  std::vector<uint8_t> vram(kGSLocalMemoryBytes, 0x3C);
  backend->attachVram(vram.data(), kGSLocalMemoryBytes);
  GSVulkanBackend::Impl& impl = *backend->impl();
  std::lock_guard lock(impl.mutex);
  PipelineState blended;
  blended.blendEnable = 1;
  blended.sourceFactor = VK_BLEND_FACTOR_SRC1_ALPHA;
  blended.destinationFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
  blended.sampleIndex = 2;
  ASSERT_NE(impl.getPipeline(pipelineKeyOf(blended)), VkPipeline{VK_NULL_HANDLE});

  impl.tracking.pageCpuWritten.fill(1);
  RenderTarget* target = impl.getRenderTarget(0, 1, gs_psm::CT32, 64, 448, 0);
  ASSERT_NE(target, nullptr);
  impl.uploadTarget(*target);
  target->contentSequence = ++impl.tracking.memorySequence;
  target->msaaUnresolved = 1;
  ASSERT_EQ(impl.getRenderTarget(0, 1, gs_psm::CT32, 128, 512, 0), target);
  impl.markDrawnRect(*target, 0, 0, 128, 64, false);
  EXPECT_TRUE(impl.downloadTarget(*target, false));
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  EXPECT_TRUE(impl.readTargetRect(*target, 16, 16, 0, 0, false, pixels, width, height));
  EXPECT_NE(impl.getDepthTarget(0, 128, 512), nullptr);
  impl.submitFrame(true);
}

}  // namespace
