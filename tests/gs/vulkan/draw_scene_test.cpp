// One table of GS scenes, each sent as GIF packets to the CPU backend and to
// the Vulkan backend; the frame the GPU drew, written back into GS memory at
// GS resolution, is compared pixel by pixel with the CPU's. Each row states
// how far a channel may differ and why: 0 where both draw flat colours or
// the shader blends with the GS's own integer equation, 1 where
// fixed-function blending or interpolated colour rounds differently, 2 for
// fog. Which pixels were drawn must always agree, except that upscaled and
// multisampled rows may leave a blend of the two sides on a pixel that an
// edge crosses, which must lie between the colours the CPU drew around it.
// The rows run on Mesa's software device, and again on any other GPU the
// machine has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
#include "tests/gs/vulkan/vulkan_driver_files.h"

namespace {

using namespace gs_scene;

struct SceneRow {
  const char* name;
  uint32_t tolerance;  // per channel
  std::function<void(SceneBuilder&)> draw;
  uint8_t framePsm = gs_psm::CT32;
  std::function<void(GS&)> prepare = [](GS&) {};
  uint32_t scale = 1;  // the Vulkan backend's internal resolution
  uint32_t msaa = 1;
  // An edge pixel may hold any blend of the colours the CPU drew around it.
  bool edgesBlend = false;
  // The GPU samples a texture of its own mip levels.
  bool gpuMipLevels = false;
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

uint64_t rgbaqWithQ(uint32_t r, uint32_t g, uint32_t b, uint32_t a, float q) {
  uint32_t bits = 0;
  std::memcpy(&bits, &q, 4);
  return r | (g << 8) | (b << 16) | (uint64_t{a} << 24) | (uint64_t{bits} << 32);
}

// Flat and Gouraud triangles with slanted edges, a blended sprite and a
// nearest textured sprite whose texels start on pixel edges, over a base:
// what an upscaled or multisampled target draws and writes back.
void smoothEdgesScene(SceneBuilder& s) {
  s.sprite(0, 0, 64, 64, rgbaq(0x20, 0x40, 0x60, 0x80));
  s.ad(0x00, primWord(3)).ad(0x01, rgbaq(0xC0, 0x20, 0x10, 0x80));
  s.vertex(4, 4).vertex(40, 10).vertex(12, 44);
  s.ad(0x00, primWord(3, 1));
  s.ad(0x01, rgbaq(0, 0x20, 0xFF, 0x80)).vertex(30, 20);
  s.ad(0x01, rgbaq(0x80, 0xA0, 0x10, 0x80)).vertex(62, 28);
  s.ad(0x01, rgbaq(0, 0xFF, 0x80, 0x80)).vertex(40, 62);
  s.ad(0x42, alphaReg(0, 1, 0, 1, 0)).sprite(8, 48, 28, 60, rgbaq(0xF0, 0xF0, 0x20, 0x40), 0, kAbe);
  s.ad(0x06, tex0Reg(kTexturePage * 32, 1, gs_psm::CT32, 4, 4, 1, 1)).ad(0x14, 0).ad(0x08, clampReg(1, 1, 0, 0, 0, 0));
  s.ad(0x00, primWord(6, kTme | kFst)).ad(0x01, rgbaq(0x80, 0x80, 0x80, 0x80));
  s.ad(0x03, uvReg(0, 0)).vertex(44, 0).ad(0x03, uvReg(px(8), px(8))).vertex(60, 16);
}

// A 64 x 64 PSMCT32 texture whose channels climb one step per texel, with
// its box-filtered levels 1 to 3 after it, so that a level and the texels
// it stands for hold the same value where they meet.
constexpr uint32_t kRampSize = 64;
constexpr uint32_t kRampLevelBlocks[4] = {kTexturePage * 32, (kTexturePage + 2) * 32, (kTexturePage + 3) * 32,
                                          (kTexturePage + 3) * 32 + 16};

uint32_t rampTexel(uint32_t x, uint32_t y) {
  return (0x40 + x) | ((0x60 + y) << 8) | ((0x50 + (x + y) / 2) << 16) | 0x80u << 24;
}

std::vector<uint8_t> rampLevel(uint32_t level) {
  const uint32_t size = kRampSize >> level;
  const uint32_t span = 1u << level;
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      for (uint32_t shift = 0; shift < 32; shift += 8) {
        uint32_t sum = 0;
        for (uint32_t dy = 0; dy < span; ++dy) {
          for (uint32_t dx = 0; dx < span; ++dx) sum += (rampTexel(x * span + dx, y * span + dy) >> shift) & 0xFF;
        }
        bytes.push_back(static_cast<uint8_t>((sum + span * span / 2) / (span * span)));
      }
    }
  }
  return bytes;
}

void uploadRamp(GS& gs) {
  for (uint32_t level = 0; level < 4; ++level) {
    const uint32_t size = kRampSize >> level;
    uploadImage(gs, kRampLevelBlocks[level], 1, gs_psm::CT32, rampLevel(level), size, size);
  }
}

uint64_t rampTexture() { return tex0Reg(kRampLevelBlocks[0], 1, gs_psm::CT32, 6, 6, 1, 1); }

// MIPTBP1: levels 1 to 3 of the ramp, one buffer width each.
uint64_t rampMipLevels() {
  return kRampLevelBlocks[1] | (uint64_t{1} << 14) | (uint64_t{kRampLevelBlocks[2]} << 20) | (uint64_t{1} << 34) |
         (uint64_t{kRampLevelBlocks[3]} << 40) | (uint64_t{1} << 54);
}

// TEX1 with MXL levels, MMAG linear, MMIN linear between linear levels, LOD
// from Q with L = 0 and K = 0.
uint64_t mipmappedFilter(uint32_t mxl) { return (uint64_t{mxl} << 2) | (1u << 5) | (5u << 6); }

// The whole ramp on a square of 64 / 2^lod pixels in ST mode with Q = 2^-lod:
// 2^lod texels to a pixel, the level the GS's LOD from Q picks.
std::function<void(SceneBuilder&)> mipmappedScene(uint32_t mxl, uint32_t lod) {
  return [=](SceneBuilder& s) {
    const double side = static_cast<double>(kRampSize >> lod);
    const float q = 1.0f / static_cast<float>(1u << lod);
    s.ad(0x06, rampTexture()).ad(0x14, mipmappedFilter(mxl)).ad(0x34, rampMipLevels());
    s.ad(0x08, clampReg(1, 1, 0, 0, 0, 0)).ad(0x00, primWord(4, kTme)).ad(0x01, rgbaqWithQ(0x80, 0x80, 0x80, 0x80, q));
    s.ad(0x02, stReg(0, 0)).vertex(0, 0).ad(0x02, stReg(q, 0)).vertex(side, 0);
    s.ad(0x02, stReg(0, q)).vertex(0, side).ad(0x02, stReg(q, q)).vertex(side, side);
  };
}

// A square whose Q falls from 1 on the left to 0.5 on the right, so that S/Q
// and T/Q bend across each triangle: the left edge shows 16 texels, the
// right edge 32, at most one texel to a pixel.
std::function<void(SceneBuilder&)> perspectiveScene(bool bilinear) {
  return [=](SceneBuilder& s) {
    s.ad(0x06, rampTexture()).ad(0x14, bilinear ? (1u << 5) | (1u << 6) : 0).ad(0x08, clampReg(1, 1, 0, 0, 0, 0));
    s.ad(0x00, primWord(4, kTme));
    s.ad(0x01, rgbaqWithQ(0x80, 0x80, 0x80, 0x80, 1.0f)).ad(0x02, stReg(0.0f, 0.0f)).vertex(0, 0);
    s.ad(0x01, rgbaqWithQ(0x80, 0x80, 0x80, 0x80, 0.5f)).ad(0x02, stReg(0.25f, 0.0f)).vertex(64, 0);
    s.ad(0x01, rgbaqWithQ(0x80, 0x80, 0x80, 0x80, 1.0f)).ad(0x02, stReg(0.0f, 0.25f)).vertex(0, 64);
    s.ad(0x01, rgbaqWithQ(0x80, 0x80, 0x80, 0x80, 0.5f)).ad(0x02, stReg(0.25f, 0.25f)).vertex(64, 64);
  };
}

// 16-bit CLUTs at kClutPage: 256 entries as a 16 x 16 PSMCT16 block for
// CSM1, or a row of a 512-pixel-wide PSMCT16 buffer for CSM2 (TEXCLUT CBW 8,
// COU 2, COV 1: entry i at x = 32 + i, y = 1).
constexpr uint64_t kCsm2Texclut = 8 | (2u << 6) | (1u << 12);

uint16_t clutEntry16(uint32_t i) {
  return static_cast<uint16_t>(((i * 7) & 0x1F) | (((31 - i / 8) & 0x1F) << 5) | (((i * 13) & 0x1F) << 10) |
                               (i % 3 == 0 ? 0x8000 : 0));
}

std::function<void(GS&)> uploadClut16Of(uint32_t texturePsm, bool csm2) {
  return [=](GS& gs) {
    uploadImage(gs, kTexturePage * 32, 1, texturePsm, textureBytes(texturePsm), 16, 16);
    const uint32_t width = csm2 ? 512 : 16;
    const uint32_t height = csm2 ? 2 : 16;
    std::vector<uint8_t> bytes(size_t{width} * height * 2, 0);
    for (uint32_t i = 0; i < 256; ++i) {
      const size_t at = csm2 ? (size_t{width} + 32 + i) * 2 : size_t{i} * 2;
      bytes[at] = static_cast<uint8_t>(clutEntry16(i));
      bytes[at + 1] = static_cast<uint8_t>(clutEntry16(i) >> 8);
    }
    uploadImage(gs, kClutPage * 32, csm2 ? 8 : 1, gs_psm::CT16, std::move(bytes), width, height);
  };
}

// A 16-bit CLUT's alpha comes from TEXA: 0x30 for entries without bit 15, 0xB0 for those with it.
std::function<void(SceneBuilder&)> clut16Scene(uint32_t texturePsm, uint32_t csm, uint32_t csa) {
  return [=](SceneBuilder& s) {
    s.ad(0x3B, 0x30 | (uint64_t{0xB0} << 32)).ad(0x1C, kCsm2Texclut);
    textureScene({.tex0 = textureOf(texturePsm, 1, 0) | tex0Clut(kClutPage * 32, gs_psm::CT16, csm, csa, 1)})(s);
  };
}

// FBA_1 set: every pixel written gets alpha bit 7, blended, textured or not.
void fbaScene(SceneBuilder& s) {
  s.ad(0x4A, 1);
  s.sprite(0, 0, 64, 32, rgbaq(0x40, 0x80, 0xC0, 0x10));
  s.ad(0x00, primWord(3)).ad(0x01, rgbaq(0x80, 0x20, 0x40, 0x7F)).vertex(0, 32).vertex(64, 36).vertex(10, 64);
  s.ad(0x42, alphaReg(0, 1, 0, 1, 0)).sprite(20, 8, 50, 50, rgbaq(0xF0, 0x10, 0x90, 0x40), 0, kAbe);
}

// A depth format's far half stored first, then sprites beyond the maximum:
// GEQUAL draws (the depth is held at the maximum, not wrapped round to a
// few steps), GREATER over the stored maximum fails, and Z = 2^32 - 1 is held too.
std::function<void(SceneBuilder&)> beyondMaximumScene(uint32_t zbufPsm, uint32_t maximum) {
  return [=](SceneBuilder& s) {
    s.ad(0x4E, zbufReg(kDepthPage, zbufPsm, false)).ad(0x47, zTest(1));
    s.sprite(0, 0, 64, 64, rgbaq(0x10, 0x20, 0x30, 0x80), maximum / 2 + 1);
    s.ad(0x47, zTest(2)).sprite(0, 0, 32, 64, rgbaq(0xE0, 0x40, 0x20, 0x80), maximum + 6);
    s.ad(0x47, zTest(3)).sprite(0, 0, 16, 64, rgbaq(0x20, 0xE0, 0x40, 0x80), maximum + 0x100);
    s.sprite(32, 0, 64, 32, rgbaq(0x40, 0x20, 0xE0, 0x80), 0xFFFFFFFFu);
    s.sprite(32, 0, 48, 64, rgbaq(0xF0, 0xF0, 0xF0, 0x80), 0xFFFFFFFFu);
  };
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
      // Upscaled targets written back at GS resolution: the write-back
      // averages the pixels of one GS pixel, so a pixel that a slanted edge
      // crosses holds a blend; inside, 1 for the blend and Gouraud rounding.
      {.name = "scale_2", .tolerance = 1, .draw = smoothEdgesScene, .prepare = uploadTextureOf(gs_psm::CT32),
       .scale = 2, .edgesBlend = true},
      {.name = "scale_3", .tolerance = 1, .draw = smoothEdgesScene, .prepare = uploadTextureOf(gs_psm::CT32),
       .scale = 3, .edgesBlend = true},
      // Four samples resolved into one: the same blend on edges, the same colours inside.
      {.name = "msaa_4", .tolerance = 1, .draw = smoothEdgesScene, .prepare = uploadTextureOf(gs_psm::CT32),
       .msaa = 4, .edgesBlend = true},
      {.name = "scale_2_msaa_4", .tolerance = 1, .draw = smoothEdgesScene, .prepare = uploadTextureOf(gs_psm::CT32),
       .scale = 2, .msaa = 4, .edgesBlend = true},
      // Flat sprites on pixel edges: every sample agrees, 0.
      {.name = "msaa_4_depth_tests", .tolerance = 0, .draw = depthScene(1, 0x900000u, 0x400000u), .msaa = 4},
      // Mipmapped filters (MXL 1 to 3, LOD from Q): the CPU filters the base
      // level whatever MXL says, and the GPU its own box-filtered levels
      // (the game's MIPTBP levels are drawn by neither). On the ramp a level
      // holds what its texels average to, so the two differ only by the
      // levels' rounding and where in the pixel each samples: 2.
      {.name = "mipmaps_mxl_1_lod_1", .tolerance = 2, .draw = mipmappedScene(1, 1), .prepare = uploadRamp,
       .gpuMipLevels = true},
      {.name = "mipmaps_mxl_2_lod_2", .tolerance = 2, .draw = mipmappedScene(2, 2), .prepare = uploadRamp,
       .gpuMipLevels = true},
      {.name = "mipmaps_mxl_3_lod_3", .tolerance = 2, .draw = mipmappedScene(3, 3), .prepare = uploadRamp,
       .gpuMipLevels = true},
      {.name = "mipmaps_mxl_3_lod_1", .tolerance = 2, .draw = mipmappedScene(3, 1), .prepare = uploadRamp,
       .gpuMipLevels = true},
      // True perspective on the ramp, at most a texel to a pixel: the CPU's
      // corner and the GPU's centre sample may fall a texel apart, one step.
      {.name = "perspective_nearest", .tolerance = 1, .draw = perspectiveScene(false), .prepare = uploadRamp},
      {.name = "perspective_bilinear", .tolerance = 1, .draw = perspectiveScene(true), .prepare = uploadRamp,
       .gpuMipLevels = true},
      // Region wraps on both axes, in UV and ST mode, nearest and filtered: as the texture rows above.
      {"texture_region_clamp_nearest", 1,
       textureScene({.tex0 = textureOf(gs_psm::CT32, 1, 0), .clamp = clampReg(2, 2, 3, 12, 2, 9), .pixelsPerTexel = 2}),
       gs_psm::CT32, uploadTextureOf(gs_psm::CT32)},
      {"texture_region_clamp_bilinear", 2,
       textureScene({.tex0 = textureOf(gs_psm::CT32, 1, 1), .clamp = clampReg(2, 2, 4, 11, 5, 13), .bilinear = true,
                     .pixelsPerTexel = 16}),
       gs_psm::CT32, uploadTextureOf(gs_psm::CT32)},
      {"texture_region_repeat_nearest", 1,
       textureScene({.tex0 = textureOf(gs_psm::CT32, 1, 0), .clamp = clampReg(3, 3, 5, 8, 7, 0), .pixelsPerTexel = 1}),
       gs_psm::CT32, uploadTextureOf(gs_psm::CT32)},
      {"texture_region_repeat_bilinear", 2,
       textureScene({.tex0 = textureOf(gs_psm::CT32, 1, 1), .clamp = clampReg(3, 3, 7, 0, 3, 8), .bilinear = true,
                     .pixelsPerTexel = 16}),
       gs_psm::CT32, uploadTextureOf(gs_psm::CT32)},
      // 16-bit CLUTs in both layouts, for 8- and 4-bit texels: flat texels, modulated, 1.
      {"texture_psmt8_clut16_csm1", 1, clut16Scene(gs_psm::T8, 0, 0), gs_psm::CT32,
       uploadClut16Of(gs_psm::T8, false)},
      {"texture_psmt8_clut16_csm2", 1, clut16Scene(gs_psm::T8, 1, 0), gs_psm::CT32,
       uploadClut16Of(gs_psm::T8, true)},
      {"texture_psmt4_clut16_csm1_csa", 1, clut16Scene(gs_psm::T4, 0, 3), gs_psm::CT32,
       uploadClut16Of(gs_psm::T4, false)},
      {"texture_psmt4_clut16_csm2", 1, clut16Scene(gs_psm::T4, 1, 0), gs_psm::CT32,
       uploadClut16Of(gs_psm::T4, true)},
      {"texture_psmt8_clut32_bilinear", 2,
       textureScene({.tex0 = textureOf(gs_psm::T8, 1, 1) | tex0Clut(kClutPage * 32, gs_psm::CT32, 0, 0, 1),
                     .bilinear = true, .pixelsPerTexel = 16}),
       gs_psm::CT32, uploadTextureOf(gs_psm::T8)},
      // FBA under fixed-function blending: 1, as the blend rows.
      {"fba", 1, fbaScene},
      // Flat colours into 16-bit frames and over 16-bit depth: 0.
      {"psmct16s_frame", 0, frameFormatScene(gs_psm::CT16S), gs_psm::CT16S},
      {"depth_tests_psmz16", 0, depthScene(2, 0x9000u, 0x4000u)},
      {"depth_tests_psmz16s", 0, depthScene(0xA, 0x9000u, 0x4000u)},
      // Depths beyond the format's maximum are held at it by both renderers: flat colours, 0.
      {"depth_beyond_the_maximum_psmz24", 0, beyondMaximumScene(1, 0xFFFFFFu)},
      {"depth_beyond_the_maximum_psmz16", 0, beyondMaximumScene(2, 0xFFFFu)},
      {"depth_beyond_the_maximum_psmz16s", 0, beyondMaximumScene(0xA, 0xFFFFu)},
  };
}

std::vector<uint8_t> drawThrough(std::unique_ptr<GSRasterBackend> backend, const SceneRow& row,
                                 const std::vector<uint8_t>& packet,
                                 const std::function<void(GSRasterBackend&)>& afterDrawing = [](GSRasterBackend&) {}) {
  std::vector<uint8_t> vram(kGSLocalMemoryBytes, 0);
  GSPrivilegedRegs privileged{};
  GS gs;
  gs.initialize(vram.data(), kGSLocalMemoryBytes, &privileged);
  gs.setBackend(backend);
  row.prepare(gs);
  sendPacket(gs, packet);
  gs.backend()->flush();
  afterDrawing(*gs.backend());
  std::vector<uint8_t> memory;
  gs.backend()->snapshotVram(memory);
  return memory;
}

uint32_t mostGpuTextureLevels(GSRasterBackend& backend) {
  uint32_t levels = 0;
  for (const TextureEntry& entry : static_cast<GSVulkanBackend&>(backend).impl()->textures.entries) {
    levels = std::max(levels, entry.image.mipLevels);
  }
  return levels;
}

// Per channel, the lowest and highest value the CPU drew on a pixel and its
// eight neighbours, or on the pixel alone.
struct ChannelRange {
  int low[4] = {255, 255, 255, 255};
  int high[4] = {0, 0, 0, 0};
};

ChannelRange rangeAround(GSCpuBackend& frame, const SceneRow& row, uint32_t x, uint32_t y) {
  ChannelRange range;
  const int reach = row.edgesBlend ? 1 : 0;
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const int nx = static_cast<int>(x) + dx;
      const int ny = static_cast<int>(y) + dy;
      if (nx < 0 || ny < 0 || nx >= static_cast<int>(kSize) || ny >= static_cast<int>(kSize)) continue;
      const uint32_t pixel = frame.readPixel(row.framePsm, kFramePage * 32, 1, static_cast<uint32_t>(nx),
                                             static_cast<uint32_t>(ny));
      for (int channel = 0; channel < 4; ++channel) {
        const int value = static_cast<int>((pixel >> (8 * channel)) & 0xFF);
        range.low[channel] = std::min(range.low[channel], value);
        range.high[channel] = std::max(range.high[channel], value);
      }
    }
  }
  return range;
}

// The row drawn by the CPU backend and by the given Vulkan backend, compared.
void expectTheSameFrame(const SceneRow& row, std::unique_ptr<GSVulkanBackend> vulkan) {
  SceneBuilder builder;
  row.draw(builder);
  const std::vector<uint8_t> packet = builder.finish();
  // Anisotropic filtering takes more texels than the GS's bilinear filter.
  vulkan->setAnisotropy(1);
  std::vector<uint8_t> expected = drawThrough(std::make_unique<GSCpuBackend>(), row, packet);
  uint32_t gpuLevels = 0;
  const auto countLevels = [&](GSRasterBackend& backend) { gpuLevels = mostGpuTextureLevels(backend); };
  std::vector<uint8_t> drawn = drawThrough(std::move(vulkan), row, packet, countLevels);
  if (row.gpuMipLevels) {
    EXPECT_GT(gpuLevels, 1u) << "the GPU sampled no mip levels of its own";
  }
  ASSERT_EQ(drawn.size(), expected.size());

  GSCpuBackend cpuFrame;
  GSCpuBackend gpuFrame;
  cpuFrame.attachVram(expected.data(), kGSLocalMemoryBytes);
  gpuFrame.attachVram(drawn.data(), kGSLocalMemoryBytes);
  uint32_t drawnPixels = 0;
  std::ostringstream mismatches;
  uint32_t mismatchCount = 0;
  const int tolerance = static_cast<int>(row.tolerance);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const uint32_t want = cpuFrame.readPixel(row.framePsm, kFramePage * 32, 1, x, y);
      const uint32_t got = gpuFrame.readPixel(row.framePsm, kFramePage * 32, 1, x, y);
      const ChannelRange range = rangeAround(cpuFrame, row, x, y);
      bool close = row.edgesBlend || (want != 0) == (got != 0);
      for (int channel = 0; channel < 4; ++channel) {
        const int value = static_cast<int>((got >> (8 * channel)) & 0xFF);
        close = close && value >= range.low[channel] - tolerance && value <= range.high[channel] + tolerance;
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

class DrawSceneTest : public VulkanBackendTest, public ::testing::WithParamInterface<SceneRow> {};

TEST_P(DrawSceneTest, TheGpuDrawsWhatTheCpuDraws) {
  const SceneRow& row = GetParam();
  auto vulkan = std::make_unique<GSVulkanBackend>(row.scale, row.msaa);
  ASSERT_TRUE(vulkan->isVulkanReady());
  ASSERT_EQ(vulkan->scaleY(), row.scale);
  ASSERT_EQ(vulkan->msaaSamples(), row.msaa);
  expectTheSameFrame(row, std::move(vulkan));
}

// The same table on whatever other Vulkan device the machine has, through
// every installed driver but Mesa's software one.
class OtherGpuSceneTest : public VulkanBackendTest, public ::testing::WithParamInterface<SceneRow> {
 protected:
  void SetUp() override {
    if (otherDriverFiles.empty()) GTEST_SKIP() << "no Vulkan driver besides Mesa's software one is installed";
    useVulkanDriverFiles(environment, otherDriverFiles);
  }

  const std::string otherDriverFiles = vulkanDriverFileList(false);
};

TEST_P(OtherGpuSceneTest, TheGpuDrawsWhatTheCpuDraws) {
  const SceneRow& row = GetParam();
  auto vulkan = std::make_unique<GSVulkanBackend>(row.scale, row.msaa);
  if (!vulkan->isVulkanReady()) GTEST_SKIP() << "no Vulkan device besides Mesa's software one";
  if (vulkan->msaaSamples() != row.msaa) GTEST_SKIP() << vulkan->deviceName() << " has no " << row.msaa << "x MSAA";
  expectTheSameFrame(row, std::move(vulkan));
}

INSTANTIATE_TEST_SUITE_P(Scenes, DrawSceneTest, ::testing::ValuesIn(sceneRows()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Scenes, OtherGpuSceneTest, ::testing::ValuesIn(sceneRows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
