#pragma once
// Render targets on the software device over a GS memory of the test's own,
// with helpers that read images back and stand in for the draws that mark them.

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "gs/gs_local_memory.h"
#include "gs/vulkan/image_layouts.h"
#include "tests/gs/vulkan/vulkan_backend_fixture.h"

class RenderTargetTest : public VulkanBackendTest {
 protected:
  // The backend at this scale and sample count, with memory attached, locked.
  GSVulkanBackend::Impl& start(uint32_t scale, uint32_t msaa) {
    environment.set("VORLANE_GS_SCALE", std::to_string(scale));
    environment.set("VORLANE_GS_MSAA", std::to_string(msaa));
    backend = makeBackend();
    EXPECT_TRUE(backend->isVulkanReady());
    backend->attachVram(vram.data(), kGSLocalMemoryBytes);
    lock = std::unique_lock(backend->impl()->mutex);
    return *backend->impl();
  }

  void fillRandom(uint32_t seed) {
    std::mt19937 random(seed);
    for (uint8_t& byte : vram) byte = static_cast<uint8_t>(random());
  }

  // Every page counts as written by the CPU, so new targets load from memory.
  void markMemoryWritten() { backend->impl()->tracking.pageCpuWritten.fill(1); }

  // What a draw over the target's first rows leaves in the tracking.
  void markDrawn(RenderTarget& target, uint32_t rows) {
    GSVulkanBackend::Impl& impl = *backend->impl();
    target.contentSequence = ++impl.tracking.memorySequence;
    impl.markDrawnRect(target, 0, 0, target.frameWidth, rows, false);
  }

  // One mip level of an image, row-major RGBA8.
  std::vector<uint32_t> readLevel(VulkanImage& image, uint32_t level) {
    return readImageLevel(*backend->impl(), image, level);
  }

  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes);
  std::unique_ptr<GSVulkanBackend> backend;
  std::unique_lock<std::mutex> lock;
};
