// One depth rule on both renderers: a depth is held at its format's maximum
// before the test and the store, never wrapped round to its low bits. Each
// row draws a sprite and a triangle at one depth into a depth buffer and
// copies that buffer into another with a depth-format frame; the CPU stores
// the depths in GS memory and the GPU in its depth images, read back here.
// The GPU's depth is a 32-bit float holding 24 significant bits: PSMZ24 and
// the 16-bit formats come back exactly, PSMZ32 within the float's step at
// that depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "tests/gs/vulkan/draw_path_fixture.h"

namespace {

constexpr uint32_t kDepthPage = 100;
constexpr uint32_t kCopyPage = 120;
constexpr uint64_t kDepthAlways = (uint64_t{1} << 16) | (uint64_t{1} << 17);

struct DepthFormatRow {
  const char* name;
  uint8_t psm;
  uint32_t maximum;
};

constexpr DepthFormatRow kFormats[] = {{"PSMZ32", gs_psm::Z32, 0xFFFFFFFFu},
                                       {"PSMZ24", gs_psm::Z24, 0xFFFFFFu},
                                       {"PSMZ16", gs_psm::Z16, 0xFFFFu},
                                       {"PSMZ16S", gs_psm::Z16S, 0xFFFFu}};

std::vector<double> depthsFor(uint32_t maximum) {
  const double top = maximum;
  return {0.0, top - 1.0, top, top + 1.0, 2147483648.0, 4294967295.0};
}

// Where the draws leave depth: inside the sprite and inside the triangle.
struct Probe {
  uint32_t x;
  uint32_t y;
};
constexpr Probe kProbes[] = {{8, 8}, {40, 20}, {4, 40}, {30, 40}, {4, 60}};

// A D32_SFLOAT depth image read back, row-major; the caller holds the backend's lock.
std::vector<float> readDepthImage(GSVulkanBackend::Impl& impl, VulkanImage& image) {
  EXPECT_TRUE(impl.beginFrameCommands());
  impl.transitionImage(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
  copy.imageExtent = {image.width, image.height, 1};
  impl.device.vk.vkCmdCopyImageToBuffer(impl.currentSlot().commandBuffer, image.image,
                                        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, impl.readbackBuffer.buffer, 1, &copy);
  impl.submitFrame(true);
  std::vector<float> depths(size_t{image.width} * image.height);
  std::memcpy(depths.data(), impl.readbackBuffer.mapped, depths.size() * 4);
  return depths;
}

class DepthRuleTest : public DrawPathTest {
 protected:
  // A depth-tested sprite over the top half and a triangle over the bottom half, both at z.
  static std::vector<GSPrimitive> depthDraws(uint8_t psm, double z) {
    GSDrawState state = drawState();
    state.context.zbuf = {kDepthPage, psm, 0};
    state.context.test = kDepthAlways;
    GSDrawState triangles = state;
    triangles.prim.type = 3;
    return {sprite(state, 0, 0, 64, 32, 0x80402010, z),
            triangle(triangles, vertex(0, 32, 0x80102040, z), vertex(64, 32, 0x80102040, z),
                     vertex(0, 64, 0x80102040, z))};
  }

  // The depth buffer drawn as a PSM texture, texel for texel, into a frame of the same format.
  static GSPrimitive depthCopy(uint8_t psm) {
    GSDrawState state = drawState(kCopyPage);
    state.context.frame.psm = psm;
    state.context.zbuf = {kDepthPage, psm, 1};
    state.context.tex0.tbp0 = kDepthPage * 32;
    state.context.tex0.tbw = 1;
    state.context.tex0.psm = psm;
    state.context.tex0.tw = 6;
    state.context.tex0.th = 6;
    state.context.tex0.tcc = 1;
    state.context.tex0.tfx = 1;
    state.prim.tme = 1;
    state.prim.fst = 1;
    state.texWidth = 64;
    state.texHeight = 64;
    GSPrimitive copy = sprite(state, 0, 0, 64, 64, 0x80808080);
    copy.vertices[1].u = 64 * 16;
    copy.vertices[1].v = 64 * 16;
    return copy;
  }

  void expectTheSameDepth(const DepthFormatRow& format, double z, uint32_t scale) {
    const std::string row = std::string(format.name) + " z " + std::to_string(z) + " scale " + std::to_string(scale);
    std::fill(vram.begin(), vram.end(), uint8_t{0});
    std::vector<uint8_t> cpuMemory(kGSLocalMemoryBytes, 0);
    GSCpuBackend cpu;
    cpu.attachVram(cpuMemory.data(), kGSLocalMemoryBytes);
    GSVulkanBackend::Impl& impl = start(1, scale);
    std::vector<GSPrimitive> draws = depthDraws(format.psm, z);
    draws.push_back(depthCopy(format.psm));
    for (const GSPrimitive& draw : draws) {
      cpu.drawPrimitive(draw);
      backend->drawPrimitive(draw);
    }
    backend->flush();
    std::lock_guard lock(impl.mutex);
    ASSERT_NE(impl.depthTargetByPage[kDepthPage], nullptr) << row;
    ASSERT_NE(impl.depthTargetByPage[kCopyPage], nullptr) << row << ": the GPU made no depth copy";
    const uint32_t width = impl.depthTargetByPage[kDepthPage]->depthImage.width;
    const std::vector<float> drawn = readDepthImage(impl, impl.depthTargetByPage[kDepthPage]->depthImage);
    const std::vector<float> copied = readDepthImage(impl, impl.depthTargetByPage[kCopyPage]->depthImage);
    const double held = std::min(z, static_cast<double>(format.maximum));
    const double step = format.psm == gs_psm::Z32 && held > 0 ? std::ldexp(1.0, std::ilogb(held) - 23) : 0.0;
    for (const Probe& probe : kProbes) {
      const uint32_t stored = cpu.readPixel(format.psm, kDepthPage * 32, 1, probe.x, probe.y) & format.maximum;
      EXPECT_EQ(stored, held) << row << " at " << probe.x << "," << probe.y;
      EXPECT_EQ(cpu.readPixel(format.psm, kCopyPage * 32, 1, probe.x, probe.y) & format.maximum, stored) << row;
      EXPECT_NEAR(gpuDepth(drawn, width, scale, probe, format.maximum), stored, step) << row << " at " << probe.x;
      EXPECT_NEAR(gpuDepth(copied, width, scale, probe, format.maximum), stored, step) << row << " copied";
    }
  }

  // The depth the GPU holds at a GS pixel, as the format's integer.
  static double gpuDepth(const std::vector<float>& image, uint32_t width, uint32_t scale, const Probe& probe,
                         uint32_t maximum) {
    return std::round(static_cast<double>(image[probe.y * scale * width + probe.x * scale]) * maximum);
  }
};

TEST_F(DepthRuleTest, BothRenderersStoreTheSameDepthInEveryFormatAndScale) {
  for (const uint32_t scale : {1u, 2u}) {
    for (const DepthFormatRow& format : kFormats) {
      for (const double z : depthsFor(format.maximum)) expectTheSameDepth(format, z, scale);
    }
  }
}

TEST_F(DepthRuleTest, AGequalSpriteBeyondTheMaximumDrawsOverAFarHalfAndStoresTheMaximum) {
  std::vector<uint8_t> cpuMemory(kGSLocalMemoryBytes, 0);
  GSCpuBackend cpu;
  cpu.attachVram(cpuMemory.data(), kGSLocalMemoryBytes);
  GSVulkanBackend::Impl& impl = start();
  std::vector<GSPrimitive> draws = depthDraws(gs_psm::Z24, 0x800000);
  GSDrawState gequal = draws[0].drawState;
  gequal.context.test = (uint64_t{1} << 16) | (uint64_t{2} << 17);
  draws.push_back(sprite(gequal, 0, 0, 64, 64, 0x80F0E0D0, 0x1000005));
  for (const GSPrimitive& draw : draws) {
    cpu.drawPrimitive(draw);
    backend->drawPrimitive(draw);
  }
  EXPECT_EQ(cpu.readPixel(gs_psm::CT32, 0, 1, 20, 20), 0x80F0E0D0u);
  EXPECT_EQ(pixel(20, 20), 0x80F0E0D0u) << "the GPU kept the old pixel";
  EXPECT_EQ(cpu.readPixel(gs_psm::Z24, kDepthPage * 32, 1, 20, 20) & 0xFFFFFF, 0xFFFFFFu);
  std::lock_guard lock(impl.mutex);
  ASSERT_NE(impl.depthTargetByPage[kDepthPage], nullptr);
  const std::vector<float> depths = readDepthImage(impl, impl.depthTargetByPage[kDepthPage]->depthImage);
  EXPECT_EQ(gpuDepth(depths, impl.depthTargetByPage[kDepthPage]->depthImage.width, 1, {20, 20}, 0xFFFFFF), 0xFFFFFF);
}

}  // namespace
