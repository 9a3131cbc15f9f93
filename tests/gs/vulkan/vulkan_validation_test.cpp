// Runs under the Khronos validation layer (see CMakeLists.txt): the layer
// prints every fault it finds, and the test's run fails on any such line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace
