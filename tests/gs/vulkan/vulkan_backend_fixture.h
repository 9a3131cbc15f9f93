#pragma once
// Backends on Mesa's software Vulkan device, picked by its ICD file so that
// a machine with a GPU runs them where they expect to, each with a settings
// folder of its own so that parallel tests never share a pipeline cache file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gs/vulkan/gs_vulkan_backend.h"
#include "gs/vulkan/vulkan_backend_impl.h"
#include "tests/gs/vulkan/vulkan_driver_files.h"
#include "tests/platform/scoped_environment.h"

class VulkanBackendTest : public ::testing::Test {
 protected:
  VulkanBackendTest() {
    environment.unsetAll();
    environment.set("LOCALAPPDATA", folder.path().string());
    useVulkanDriverFiles(environment, softwareDriverFiles);
  }
  void SetUp() override {
    ASSERT_FALSE(softwareDriverFiles.empty()) << "Mesa's software Vulkan driver (mesa-vulkan-drivers) is missing";
  }

  static std::unique_ptr<GSVulkanBackend> makeBackend() { return std::make_unique<GSVulkanBackend>(0, 0); }
  // A loader that finds no driver at all.
  void hideVulkanDrivers() { useVulkanDriverFiles(environment, (folder / "no-driver.json").string()); }
  std::filesystem::path cacheFile() const { return folder / "vorlane-recomp" / "vk_pipeline_cache.bin"; }

  // Every variable the backend or the loader reads, cleared for the test.
  static std::vector<const char*> backendVariables() {
    std::vector<const char*> names = {"LOCALAPPDATA",
                                      "TEMP",
                                      "VORLANE_VK_NO_GL_INTEROP",
                                      "VORLANE_VK_NO_PIPELINE_CACHE",
                                      "VORLANE_GS_SCALE",
                                      "VORLANE_GS_MSAA",
                                      "VORLANE_VK_ANISO",
                                      "VORLANE_VK_MIPMAPS",
                                      "VORLANE_TEXTURE_PACK",
                                      "VORLANE_DUMP_TEXTURES"};
    names.insert(names.end(), vulkanDriverVariables().begin(), vulkanDriverVariables().end());
    return names;
  }

  const std::string softwareDriverFiles = vulkanDriverFileList(true);
  TemporaryFolder folder;
  ScopedEnvironment environment{backendVariables()};
};

// One mip level of an image, row-major RGBA8, read back with the GPU drained;
// the caller holds the backend's lock.
inline std::vector<uint32_t> readImageLevel(GSVulkanBackend::Impl& impl, VulkanImage& image, uint32_t level) {
  const uint32_t width = std::max(image.width >> level, 1u);
  const uint32_t height = std::max(image.height >> level, 1u);
  EXPECT_TRUE(impl.beginFrameCommands());
  const VkImageLayout layout = static_cast<VkImageLayout>(image.layout);
  impl.transitionImage(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
  copy.imageExtent = {width, height, 1};
  impl.device.vk.vkCmdCopyImageToBuffer(impl.currentSlot().commandBuffer, image.image,
                                        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, impl.readbackBuffer.buffer, 1, &copy);
  impl.transitionImage(image, layout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : layout,
                       VK_IMAGE_ASPECT_COLOR_BIT);
  impl.submitFrame(true);
  std::vector<uint32_t> pixels(size_t{width} * height);
  std::memcpy(pixels.data(), impl.readbackBuffer.mapped, pixels.size() * 4);
  return pixels;
}

// Replaces one entry of a backend's device table while it lives.
template <typename Function>
class ScopedDeviceEntry {
 public:
  ScopedDeviceEntry(Function& entry, Function replacement) : entry_(entry), saved_(entry) { entry_ = replacement; }
  ScopedDeviceEntry(const ScopedDeviceEntry&) = delete;
  ScopedDeviceEntry& operator=(const ScopedDeviceEntry&) = delete;
  ~ScopedDeviceEntry() { entry_ = saved_; }

 private:
  Function& entry_;
  Function saved_;
};
