// One table of GS scenes, each sent as GIF packets to the CPU backend and to
// the Vulkan backend on the software device at scale 1 without MSAA; the
// frame the GPU drew, written back into GS memory, is compared pixel by pixel
// with the CPU's. Each row states how far a channel may differ: 0 where
// both draw flat colours or the shader blends with the GS's own integer
// equation, 1 where fixed-function blending or interpolated colour rounds
// differently, 2 for fog. Which pixels were drawn must always agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "gs/gs_cpu_backend.h"
#include "gs/gs_local_memory.h"
#include "tests/gs/gs_scene_builder.h"
#include "tests/gs/vulkan/vulkan_backend_fixture.h"

namespace {

using namespace gs_scene;

struct SceneRow {
  const char* name;
  uint32_t tolerance;  // per channel
  std::function<void(SceneBuilder&)> draw;
  uint8_t framePsm = gs_psm::CT32;
  std::function<void(GS&)> prepare = [](GS&) {};
};

void PrintTo(const SceneRow& row, std::ostream* out) { *out << row.name; }

uint64_t testReg(uint32_t atst, uint32_t aref, uint32_t afail, uint32_t ztst) {
  return 1 | (uint64_t{atst} << 1) | (uint64_t{aref} << 4) | (uint64_t{afail} << 12) | zTest(ztst);
}

// A 40 x 40 base in 0x60 0x90 0x30 with alpha 0x50, then the blended sprite
// and triangle over it and over the empty frame.
std::function<void(SceneBuilder&)> blendScene(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fix = 0x50,
                                              bool pabe = false, uint32_t fbmsk = 0, uint32_t sourceAlpha = 0x40) {
  return [=](SceneBuilder& s) {
    s.sprite(0, 0, 40, 40, rgbaq(0x60, 0x90, 0x30, 0x50));
    s.ad(0x42, alphaReg(a, b, c, d, fix)).ad(0x49, pabe ? 1 : 0).ad(0x4C, frameReg(kFramePage, 1, 0) | uint64_t{fbmsk} << 32);
    s.sprite(8, 8, 56, 30, rgbaq(0xC0, 0x40, 0xA0, sourceAlpha), 0, kAbe);
    s.sprite(8, 30, 56, 56, rgbaq(0x30, 0xF0, 0x10, 0xA0), 0, kAbe);
    s.ad(0x00, primWord(3, kAbe)).ad(0x01, rgbaq(0xE0, 0x20, 0x70, sourceAlpha));
    s.vertex(20, 2).vertex(62, 10).vertex(30, 62);
  };
}

// A full-frame quad of two Gouraud triangles whose alpha grows from 0 on the
// left to 0xF0 on the right, drawn at depth 200 under the alpha test; then a
// sprite at depth 100 that only passes where no depth was written.
std::function<void(SceneBuilder&)> alphaFailScene(uint32_t afail) {
  return [=](SceneBuilder& s) {
    s.ad(0x4E, zbufReg(kDepthPage, 0, false)).ad(0x47, testReg(5, 0x80, afail, 1));
    s.ad(0x00, primWord(4, 1));
    s.ad(0x01, rgbaq(0x20, 0x80, 0xE0, 0)).vertex(0, 0, 200);
    s.ad(0x01, rgbaq(0x20, 0x80, 0xE0, 0xF0)).vertex(64, 0, 200);
    s.ad(0x01, rgbaq(0x20, 0x80, 0xE0, 0)).vertex(0, 64, 200);
    s.ad(0x01, rgbaq(0x20, 0x80, 0xE0, 0xF0)).vertex(64, 64, 200);
    s.ad(0x47, zTest(2)).sprite(0, 16, 64, 48, rgbaq(0xF0, 0x10, 0x40, 0x30), 100);
  };
}

std::function<void(SceneBuilder&)> depthScene(uint32_t zbufPsm, uint32_t near, uint32_t far) {
  return [=](SceneBuilder& s) {
    s.ad(0x4E, zbufReg(kDepthPage, zbufPsm, false)).ad(0x47, zTest(1));
    s.sprite(0, 0, 64, 64, rgbaq(0x10, 0x20, 0x30, 0x80), far);
    const uint32_t tests[4] = {0, 1, 2, 3};
    for (uint32_t i = 0; i < 4; ++i) {
      const double x = 16.0 * i;
      s.ad(0x47, zTest(tests[i]));
      s.sprite(x, 0, x + 16, 20, rgbaq(0x40 + 0x30 * i, 0x80, 0x10, 0x80), far);   // equal depth
      s.sprite(x, 20, x + 16, 40, rgbaq(0x50, 0x40 + 0x30 * i, 0x20, 0x80), near);  // nearer
      s.sprite(x, 40, x + 16, 64, rgbaq(0x60, 0x30, 0x40 + 0x30 * i, 0x80), far / 2);  // farther
    }
  };
}

// Sprites and a triangle in a frame of another format.
std::function<void(SceneBuilder&)> frameFormatScene(uint8_t psm) {
  return [=](SceneBuilder& s) {
    s.ad(0x4C, frameReg(kFramePage, 1, psm));
    s.sprite(0, 0, 64, 64, rgbaq(0x18, 0x30, 0xF8, 0x80));
    s.sprite(4, 4, 30, 60, rgbaq(0xF8, 0x08, 0x40, 0x00));
    s.ad(0x00, primWord(3)).ad(0x01, rgbaq(0x88, 0xF0, 0x10, 0x80));
    s.vertex(20, 10).vertex(60, 30).vertex(25, 58);
  };
}

// 16 x 16 textures of every format at kTexturePage and a palette of 256
// PSMCT32 colours at kClutPage, each texel and entry different.
constexpr uint32_t kClutPage = 210;
constexpr uint32_t kTargetTexturePage = 4;

uint32_t texelColour(uint32_t x, uint32_t y) {
  return (x * 16 + 8) | ((y * 16 + 4) << 8) | (((x ^ y) * 15) << 16) | ((x * 5 + y * 11) << 24);
}

std::vector<uint8_t> textureBytes(uint32_t psm) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t colour = texelColour(x, y);
      if (psm == gs_psm::CT32) {
        for (uint32_t shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(colour >> shift));
      } else if (psm == gs_psm::CT16) {
        const uint32_t packed = ((colour >> 3) & 0x1F) | (((colour >> 11) & 0x1F) << 5) |
                                (((colour >> 19) & 0x1F) << 10) | ((x + y) % 3 == 0 ? 0x8000 : 0);
        bytes.push_back(static_cast<uint8_t>(packed));
        bytes.push_back(static_cast<uint8_t>(packed >> 8));
      } else if (psm == gs_psm::T8) {
        bytes.push_back(static_cast<uint8_t>(x * 7 + y * 29));
      } else if (x % 2 == 0) {
        bytes.push_back(static_cast<uint8_t>(((x + y * 3) & 15) | (((x + 1 + y * 3) & 15) << 4)));
      }
    }
  }
  return bytes;
}

std::function<void(GS&)> uploadTextureOf(uint32_t psm) {
  return [psm](GS& gs) {
    uploadImage(gs, kTexturePage * 32, 1, psm, textureBytes(psm), 16, 16);
    std::vector<uint8_t> palette;
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t colour = (i * 37 & 0xFF) | ((255 - i) << 8) | ((i * 91 & 0xFF) << 16) | ((i & 0x7F) + 0x10) << 24;
      for (uint32_t shift = 0; shift < 32; shift += 8) palette.push_back(static_cast<uint8_t>(colour >> shift));
    }
    uploadImage(gs, kClutPage * 32, 1, gs_psm::CT32, std::move(palette), 16, 16);
  };
}

struct TextureDraw {
  uint64_t tex0;
  uint64_t clamp = clampReg(1, 1, 0, 0, 0, 0);
  bool bilinear = false;
  uint32_t pixelsPerTexel = 4;
};

// A textured sprite over the top half of the frame in UV mode, then a
// triangle over the bottom half in ST mode, both at pixelsPerTexel pixels
// per texel. The CPU samples at a pixel's corner and the GPU at its centre:
// nearest rows start an eighth of a texel in, so that both stay inside the
// same texel, and filtered rows at a texel centre, so that none crosses the
// seam of a repeat.
std::function<void(SceneBuilder&)> textureScene(TextureDraw draw) {
  return [=](SceneBuilder& s) {
    const double across = 64.0 / draw.pixelsPerTexel;
    const double down = 32.0 / draw.pixelsPerTexel;
    s.sprite(0, 0, 64, 64, rgbaq(0x20, 0x40, 0x60, 0x30));
    s.ad(0x06, draw.tex0).ad(0x14, draw.bilinear ? (1u << 5) | (1u << 6) : 0).ad(0x08, draw.clamp);
    s.ad(0x00, primWord(6, kTme | kFst)).ad(0x01, rgbaq(0x70, 0x90, 0xB0, 0x60));
    const uint32_t start = draw.bilinear ? 8 : 2;  // in sixteenths of a texel
    s.ad(0x03, uvReg(start, start)).vertex(0, 0);
    s.ad(0x03, uvReg(px(across) + start, px(down) + start)).vertex(64, 32);
    const float first = static_cast<float>(start) / 256.0f;
    const float s1 = static_cast<float>(across / 16.0) + first;
    const float t1 = static_cast<float>(down / 16.0) + first;
    s.ad(0x00, primWord(3, kTme)).ad(0x01, rgbaq(0x80, 0x60, 0x40, 0x80));
    s.ad(0x02, stReg(first, first)).vertex(0, 32);
    s.ad(0x02, stReg(s1, first)).vertex(64, 32);
    s.ad(0x02, stReg(first, t1)).vertex(0, 64);
  };
}

uint64_t textureOf(uint32_t psm, uint32_t tcc, uint32_t tfx) { return tex0Reg(kTexturePage * 32, 1, psm, 4, 4, tcc, tfx); }

// Sprites drawn into a frame at kTargetTexturePage, then sampled from there.
void drawTargetTexture(SceneBuilder& s) {
  s.ad(0x4C, frameReg(kTargetTexturePage, 1, 0));
  s.sprite(0, 0, 64, 64, rgbaq(0x10, 0xE0, 0x40, 0x80));
  s.sprite(8, 4, 40, 30, rgbaq(0xF0, 0x20, 0x90, 0x40));
  s.ad(0x4C, frameReg(kFramePage, 1, 0));
  s.ad(0x06, tex0Reg(kTargetTexturePage * 32, 1, 0, 6, 6, 1, 1)).ad(0x14, 0).ad(0x08, clampReg(1, 1, 0, 0, 0, 0));
  s.ad(0x00, primWord(6, kTme | kFst)).ad(0x01, rgbaq(0x80, 0x80, 0x80, 0x80));
  s.ad(0x03, uvReg(0, 0)).vertex(4, 4).ad(0x03, uvReg(48 * 16, 48 * 16)).vertex(52, 52);
}

std::vector<SceneRow> sceneRows() {
  return {
      {"points", 0,
       [](SceneBuilder& s) {
         s.ad(0x00, primWord(0));
         for (const auto& [x, y] : {std::pair{0, 0}, {3, 3}, {10, 20}, {40, 7}, {63, 63}}) {
           s.ad(0x01, rgbaq(0x10 + x, 0xF0 - y, 0x77, 0x80)).vertex(x, y);
         }
       }},
      // Ends on pixel centres and past the last one, where a one-pixel-wide quad and a stepped line agree.
      {"lines", 0,
       [](SceneBuilder& s) {
         s.ad(0x00, primWord(1)).ad(0x01, rgbaq(0xFF, 0x40, 0x10, 0x80)).vertex(2, 5.5).vertex(20.625, 5.5);
         s.ad(0x01, rgbaq(0x10, 0xFF, 0x40, 0x80)).vertex(30.5, 4).vertex(30.5, 15.625);
         s.ad(0x00, primWord(2)).ad(0x01, rgbaq(0x40, 0x10, 0xFF, 0x80)).vertex(4, 40.5).vertex(50.625, 40.5);
         s.vertex(50.5, 60.625);
       }},
      {"line_of_length_zero", 0,
       [](SceneBuilder& s) {
         s.ad(0x00, primWord(1)).ad(0x01, rgbaq(0xFF, 0xFF, 0x10, 0x80)).vertex(40, 40).vertex(40, 40);
       }},
      {"thin_and_fractional_sprites", 0,
       [](SceneBuilder& s) {
         s.sprite(10.25, 4, 10.5, 12, rgbaq(0xFF, 0, 0, 0x80));
         s.sprite(20, 30.25, 28, 30.5, rgbaq(0, 0xFF, 0, 0x80));
         s.sprite(2.5, 40.25, 9.75, 51.5, rgbaq(0, 0, 0xFF, 0x80));
         s.sprite(60.75, 60.75, 40.25, 50.5, rgbaq(0x80, 0x80, 0, 0x80));
       }},
      {"flat_triangles", 0,
       [](SceneBuilder& s) {
         s.ad(0x00, primWord(3)).ad(0x01, rgbaq(0xC0, 0x20, 0x10, 0x80));
         s.vertex(16, 16).vertex(48, 16).vertex(16, 48);
         s.ad(0x00, primWord(5)).ad(0x01, rgbaq(0x20, 0xC0, 0x10, 0x80));
         s.vertex(60, 2).vertex(63, 40).vertex(36.5, 30.25).vertex(50, 63);
       }},
      {"paired_quad_over_the_whole_frame", 0,
       [](SceneBuilder& s) {
         s.ad(0x00, primWord(3)).ad(0x01, rgbaq(0x35, 0x65, 0x95, 0x40));
         s.vertex(0, 0).vertex(64, 0).vertex(0, 64);
         s.vertex(64, 0).vertex(64, 64).vertex(0, 64);
         s.sprite(8, 8, 24, 24, rgbaq(0xF0, 0xF0, 0x00, 0x80));
       }},
      {"gouraud_triangle", 1,
       [](SceneBuilder& s) {
         s.ad(0x00, primWord(3, 1));
         s.ad(0x01, rgbaq(0, 0x20, 0xFF, 0x80)).vertex(0, 0);
         s.ad(0x01, rgbaq(128, 0xA0, 0x10, 0x40)).vertex(64, 0);
         s.ad(0x01, rgbaq(0, 0xFF, 0x80, 0x10)).vertex(0, 64);
       }},
      {"fog", 2,
       [](SceneBuilder& s) {
         s.ad(0x3D, 0x4080FF);
         s.ad(0x00, primWord(3, 1u << 2)).ad(0x01, rgbaq(0x80, 0x80, 0x80, 0x80));
         s.ad(0x0A, uint64_t{0x80} << 56).vertex(0, 0).ad(0x0A, uint64_t{0x20} << 56).vertex(64, 0);
         s.ad(0x0A, uint64_t{0xF0} << 56).vertex(0, 64);
       }},
      // The fixed-function rows: (A - B) x C + D with A = B, then every other selector triple.
      {"blend_a_equals_b_source", 1, blendScene(0, 0, 0, 0)},
      {"blend_a_equals_b_destination", 1, blendScene(1, 1, 0, 1)},
      {"blend_a_equals_b_zero", 1, blendScene(2, 2, 0, 2)},
      {"blend_a_equals_b_destination_pabe", 1, blendScene(1, 1, 0, 1, 0x50, true)},
      {"blend_a_equals_b_zero_pabe", 1, blendScene(2, 2, 0, 2, 0x50, true)},
      {"blend_cs_cd_cd", 1, blendScene(0, 1, 0, 1)},
      {"blend_cs_cd_zero", 1, blendScene(0, 1, 0, 2)},
      {"blend_cs_zero_cs", 1, blendScene(0, 2, 2, 0)},
      {"blend_cs_zero_cd", 1, blendScene(0, 2, 0, 1)},
      {"blend_cs_zero_zero", 1, blendScene(0, 2, 0, 2)},
      {"blend_cd_cs_cs", 1, blendScene(1, 0, 0, 0)},
      {"blend_cd_cs_zero", 1, blendScene(1, 0, 0, 2)},
      {"blend_cd_zero_cs", 1, blendScene(1, 2, 2, 0)},
      {"blend_cd_zero_zero", 1, blendScene(1, 2, 0, 2)},
      {"blend_zero_cs_cs", 1, blendScene(2, 0, 0, 0)},
      {"blend_zero_cs_cd", 1, blendScene(2, 0, 0, 1)},
      {"blend_zero_cs_zero", 1, blendScene(2, 0, 0, 2)},
      {"blend_zero_cd_cs", 1, blendScene(2, 1, 2, 0)},
      {"blend_zero_cd_cd", 1, blendScene(2, 1, 0, 1)},
      {"blend_zero_cd_zero", 1, blendScene(2, 1, 0, 2)},
      // Rows the fragment shader blends, reading a copy of the target.
      {"shader_blend_cd_cs_cd", 0, blendScene(1, 0, 0, 1)},
      {"shader_blend_cd_zero_cd", 0, blendScene(1, 2, 0, 1)},
      {"shader_blend_cs_cd_cs", 0, blendScene(0, 1, 0, 0)},
      {"shader_blend_destination_alpha", 0, blendScene(0, 1, 1, 1)},
      {"shader_blend_source_alpha_above_128", 0, blendScene(0, 1, 0, 1, 0x50, false, 0, 0xA0)},
      {"shader_blend_fix_above_128", 0, blendScene(0, 1, 2, 1, 0x90)},
      {"shader_blend_pabe_zero_cs_cd", 0, blendScene(2, 0, 0, 1, 0x50, true, 0, 0x90)},
      {"shader_blend_pabe_cd_cs_zero", 0, blendScene(1, 0, 0, 2, 0x50, true, 0, 0x90)},
      {"shader_blend_partial_frame_mask", 0, blendScene(0, 1, 0, 1, 0x50, false, 0x0F0F300Fu)},
      // Per-pixel alpha tests with each AFAIL.
      {"alpha_fail_keep", 1, alphaFailScene(0)},
      {"alpha_fail_frame_only", 1, alphaFailScene(1)},
      {"alpha_fail_depth_only", 1, alphaFailScene(2)},
      {"alpha_fail_rgb_only", 1, alphaFailScene(3)},
      {"depth_tests_psmz32", 0, depthScene(0, 0x90000000u, 0x40000000u)},
      {"depth_tests_psmz24", 0, depthScene(1, 0x900000u, 0x400000u)},
      {"partial_frame_masks", 0,
       [](SceneBuilder& s) {
         s.sprite(0, 0, 64, 64, rgbaq(0x5A, 0xA5, 0x3C, 0xC3));
         s.ad(0x4C, frameReg(kFramePage, 1, 0) | uint64_t{0x00FF0000u} << 32);
         s.sprite(0, 0, 32, 64, rgbaq(0xFF, 0xFF, 0xFF, 0xFF));
         s.ad(0x4C, frameReg(kFramePage, 1, 0) | uint64_t{0xF00FF0F0u} << 32);
         s.sprite(32, 0, 64, 64, rgbaq(0x0F, 0xFF, 0x00, 0x11));
       }},
      {"psmct16_frame", 0, frameFormatScene(gs_psm::CT16), gs_psm::CT16},
      {"psmct24_frame", 0, frameFormatScene(gs_psm::CT24), gs_psm::CT24},
      // Textures decoded from GS memory, by format, function, filter and wrap.
      {"texture_psmct32_modulate_nearest_clamp", 1,
       textureScene({.tex0 = textureOf(gs_psm::CT32, 1, 0), .pixelsPerTexel = 2}), gs_psm::CT32,
       uploadTextureOf(gs_psm::CT32)},
      {"texture_psmct32_decal_bilinear_repeat", 2,
       textureScene({.tex0 = textureOf(gs_psm::CT32, 1, 1), .clamp = clampReg(0, 0, 0, 0, 0, 0), .bilinear = true,
                     .pixelsPerTexel = 16}),
       gs_psm::CT32, uploadTextureOf(gs_psm::CT32)},
      {"texture_psmct32_highlight_repeat", 1,
       textureScene({.tex0 = textureOf(gs_psm::CT32, 1, 2), .clamp = clampReg(0, 0, 0, 0, 0, 0), .pixelsPerTexel = 1}),
       gs_psm::CT32, uploadTextureOf(gs_psm::CT32)},
      {"texture_psmct32_highlight2_region_repeat", 1,
       textureScene({.tex0 = textureOf(gs_psm::CT32, 1, 3), .clamp = clampReg(3, 3, 7, 0, 3, 8), .pixelsPerTexel = 2}),
       gs_psm::CT32, uploadTextureOf(gs_psm::CT32)},
      {"texture_psmct32_without_tcc_bilinear_clamp", 2,
       textureScene({.tex0 = textureOf(gs_psm::CT32, 0, 0), .bilinear = true, .pixelsPerTexel = 16}), gs_psm::CT32,
       uploadTextureOf(gs_psm::CT32)},
      {"texture_psmct16_modulate", 1, textureScene({.tex0 = textureOf(gs_psm::CT16, 1, 0)}), gs_psm::CT32,
       uploadTextureOf(gs_psm::CT16)},
      {"texture_psmt8_clut_csm1", 1,
       textureScene({.tex0 = textureOf(gs_psm::T8, 1, 0) | tex0Clut(kClutPage * 32, gs_psm::CT32, 0, 0, 1)}),
       gs_psm::CT32, uploadTextureOf(gs_psm::T8)},
      {"texture_psmt4_clut_csa_offset", 1,
       textureScene({.tex0 = textureOf(gs_psm::T4, 1, 1) | tex0Clut(kClutPage * 32, gs_psm::CT32, 0, 5, 1)}),
       gs_psm::CT32, uploadTextureOf(gs_psm::T4)},
      {"texture_from_a_render_target", 0, drawTargetTexture},
  };
}

std::vector<uint8_t> drawThrough(std::unique_ptr<GSRasterBackend> backend, const SceneRow& row,
                                 const std::vector<uint8_t>& packet) {
  std::vector<uint8_t> vram(kGSLocalMemoryBytes, 0);
  GSPrivilegedRegs privileged{};
  GS gs;
  gs.initialize(vram.data(), kGSLocalMemoryBytes, &privileged);
  gs.setBackend(backend);
  row.prepare(gs);
  sendPacket(gs, packet);
  gs.backend()->flush();
  std::vector<uint8_t> memory;
  gs.backend()->snapshotVram(memory);
  return memory;
}

class DrawSceneTest : public VulkanBackendTest, public ::testing::WithParamInterface<SceneRow> {};

TEST_P(DrawSceneTest, TheGpuDrawsWhatTheCpuDraws) {
  const SceneRow& row = GetParam();
  SceneBuilder builder;
  row.draw(builder);
  const std::vector<uint8_t> packet = builder.finish();
  auto vulkan = std::make_unique<GSVulkanBackend>(1, 1);
  ASSERT_TRUE(vulkan->isVulkanReady());
  // Anisotropic filtering takes more texels than the GS's bilinear filter.
  vulkan->setAnisotropy(1);
  std::vector<uint8_t> expected = drawThrough(std::make_unique<GSCpuBackend>(), row, packet);
  std::vector<uint8_t> drawn = drawThrough(std::move(vulkan), row, packet);
  ASSERT_EQ(drawn.size(), expected.size());

  GSCpuBackend cpuFrame;
  GSCpuBackend gpuFrame;
  cpuFrame.attachVram(expected.data(), kGSLocalMemoryBytes);
  gpuFrame.attachVram(drawn.data(), kGSLocalMemoryBytes);
  uint32_t drawnPixels = 0;
  std::ostringstream mismatches;
  uint32_t mismatchCount = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const uint32_t want = cpuFrame.readPixel(row.framePsm, kFramePage * 32, 1, x, y);
      const uint32_t got = gpuFrame.readPixel(row.framePsm, kFramePage * 32, 1, x, y);
      bool close = (want != 0) == (got != 0);
      for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int difference = static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF);
        close = close && static_cast<uint32_t>(std::abs(difference)) <= row.tolerance;
      }
      drawnPixels += want != 0 ? 1 : 0;
      if (!close && mismatchCount++ < 8) {
        mismatches << " (" << x << "," << y << ") cpu " << std::hex << want << " gpu " << got << std::dec;
      }
    }
  }
  EXPECT_GT(drawnPixels, 0u);
  EXPECT_EQ(mismatchCount, 0u) << mismatches.str();
}

INSTANTIATE_TEST_SUITE_P(Scenes, DrawSceneTest, ::testing::ValuesIn(sceneRows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
