// The demo's window as each renderer leaves it (the shots of the
// main_program_window checks): the GPU renderer must show the CPU's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/png_files.h"

namespace {

// Both shots show the guest's frame at vertical blank 60. The two renderers
// sample the torus's texels at a pixel's centre and at its corner and round
// its shading and edges apart: 0.35% of the pixels differ by more than 8 in
// a channel, by 0.17 on average over the window; everything else agrees. A
// frame one vertical blank apart differs in 1.2% of the pixels, by 1.1 on
// average, and a torus missing or wrongly textured changes a sixth of the
// window.
constexpr int kNearlyEqual = 8;
constexpr double kMostDifferingPixels = 0.005;
constexpr double kMostMeanDifference = 0.25;

TEST(WindowShots, TheGpuRendererShowsTheCpuRenderersPicture) {
  uint32_t cpuWidth = 0;
  uint32_t cpuHeight = 0;
  uint32_t gpuWidth = 0;
  uint32_t gpuHeight = 0;
  std::vector<uint8_t> cpu;
  std::vector<uint8_t> gpu;
  ASSERT_TRUE(loadPngRgba(CPU_SHOT, cpuWidth, cpuHeight, cpu));
  ASSERT_TRUE(loadPngRgba(VULKAN_SHOT, gpuWidth, gpuHeight, gpu));
  ASSERT_EQ(gpuWidth, cpuWidth);
  ASSERT_EQ(gpuHeight, cpuHeight);
  ASSERT_EQ(gpu.size(), cpu.size());
  const size_t pixels = cpu.size() / 4;
  size_t differing = 0;
  size_t lit = 0;
  uint64_t totalDifference = 0;
  for (size_t i = 0; i < cpu.size(); i += 4) {
    int largest = 0;
    for (size_t c = 0; c < 3; ++c) {
      const int difference = std::abs(static_cast<int>(cpu[i + c]) - static_cast<int>(gpu[i + c]));
      largest = std::max(largest, difference);
      totalDifference += static_cast<uint64_t>(difference);
    }
    differing += largest > kNearlyEqual ? 1 : 0;
    lit += (cpu[i] | cpu[i + 1] | cpu[i + 2]) != 0 ? 1 : 0;
  }
  EXPECT_GT(lit, pixels / 2) << "the demo's picture is on the screen";
  EXPECT_LE(static_cast<double>(differing), kMostDifferingPixels * static_cast<double>(pixels));
  EXPECT_LE(static_cast<double>(totalDifference) / static_cast<double>(3 * pixels), kMostMeanDifference);
}

}  // namespace
