// The demo's window as each renderer leaves it (the shots of the
// main_program_window checks): the GPU renderer must show the CPU's picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common/png_files.h"

namespace {

// Scaling the frame into the window filters alike; the pictures may differ by rounding.
constexpr int kTolerance = 2;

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
  size_t differing = 0;
  size_t lit = 0;
  for (size_t i = 0; i < cpu.size(); ++i) {
    if (std::abs(static_cast<int>(cpu[i]) - static_cast<int>(gpu[i])) > kTolerance) ++differing;
    if (i % 4 != 3 && cpu[i] != 0) ++lit;
  }
  EXPECT_GT(lit, cpu.size() / 8) << "the demo's picture is on the screen";
  EXPECT_EQ(differing, 0u);
}

}  // namespace
