#pragma once
// A Vulkan backend (scale 1 unless asked) over a GS memory of the test's own, with
// primitives built in code and pixels read back through the backend, which
// writes GPU results into memory first.

#include <memory>
#include <vector>

#include "gs/gs_local_memory.h"
#include "tests/gs/vulkan/vulkan_backend_fixture.h"

class DrawPathTest : public VulkanBackendTest {
 protected:
  GSVulkanBackend::Impl& start(uint32_t msaa = 1, uint32_t scale = 1) {
    backend = std::make_unique<GSVulkanBackend>(scale, msaa);
    EXPECT_TRUE(backend->isVulkanReady());
    backend->attachVram(vram.data(), kGSLocalMemoryBytes);
    return *backend->impl();
  }

  // Untextured, unblended, no tests, depth masked: a 64 x 64 PSMCT32 frame at framePage.
  static GSDrawState drawState(uint32_t framePage = 0, uint8_t type = 6) {
    GSDrawState state;
    state.context.frame = {framePage, 1, gs_psm::CT32, 0};
    state.context.scissor = {0, 63, 0, 63};
    state.context.zbuf = {100, gs_psm::Z32, 1};
    state.prim.type = type;
    return state;
  }

  static GSVertex vertex(float x, float y, uint32_t rgba, double z = 0.0) {
    GSVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.r = static_cast<uint8_t>(rgba);
    v.g = static_cast<uint8_t>(rgba >> 8);
    v.b = static_cast<uint8_t>(rgba >> 16);
    v.a = static_cast<uint8_t>(rgba >> 24);
    return v;
  }

  static GSPrimitive sprite(const GSDrawState& state, float x0, float y0, float x1, float y1, uint32_t rgba,
                            double z = 0.0) {
    GSPrimitive primitive;
    primitive.drawState = state;
    primitive.vertices[0] = vertex(x0, y0, rgba, z);
    primitive.vertices[1] = vertex(x1, y1, rgba, z);
    primitive.vertexCount = 2;
    return primitive;
  }

  static GSPrimitive triangle(const GSDrawState& state, const GSVertex& a, const GSVertex& b, const GSVertex& c) {
    GSPrimitive primitive;
    primitive.drawState = state;
    primitive.vertices[0] = a;
    primitive.vertices[1] = b;
    primitive.vertices[2] = c;
    primitive.vertexCount = 3;
    return primitive;
  }

  uint32_t pixel(uint32_t x, uint32_t y, uint32_t framePage = 0) {
    return backend->readPixel(gs_psm::CT32, framePage * 32, 1, x, y);
  }

  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes);
  std::unique_ptr<GSVulkanBackend> backend;
};
