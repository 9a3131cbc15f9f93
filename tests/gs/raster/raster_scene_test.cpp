// Small scenes drawn through GIF packets and the CPU backend, compared with
// pixels worked out by hand from the drawing rules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "gs/gs_local_memory.h"
#include "tests/gs/gs_scene_builder.h"
#include "tests/gs/png_image_writer.h"

namespace {

using namespace gs_scene;

// Draws small scenes through GIF packets on a GS object and checks chosen pixels against
// hand-computed values. Each scene pairs a callback that builds and sends packets with one that
// inspects the frame through a pixel reader. The parameterised test runs every scene on its own
// fixture, with zeroed memory, so scenes cannot affect one another. Within a scene, register
// writes persist, so attributes have to be set before the vertices that use them.
struct Scene {
  const char* name;
  std::function<void(GS&)> draw;
  std::function<void(const std::function<uint32_t(uint32_t, uint32_t)>&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the scene's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

uint32_t red(uint32_t pixel) { return pixel & 0xFF; }

std::vector<Scene> scenes() {
  return {
      {"flat_triangle",
       [](GS& gs) {
         SceneBuilder s;
         s.ad(0x00, primWord(3)).ad(0x01, rgbaq(0xC0, 0x20, 0x10, 0x80));
         s.vertex(16, 16).vertex(48, 16).vertex(16, 48);
         sendPacket(gs, s.finish());
       },
       [](const auto& pixel) {
         EXPECT_EQ(pixel(20, 20), 0x801020C0u);
         EXPECT_EQ(pixel(16, 16), 0x801020C0u);
         // The sloping edge is x + y = 64. The centre of (46, 16) gives 46.5 + 16.5 = 63 and is
         // inside, while (40, 40) gives 81 and is outside. Pixel (47, 16) would fall exactly on
         // the edge and is not checked.
         EXPECT_EQ(pixel(46, 16), 0x801020C0u);
         EXPECT_EQ(pixel(48, 16), 0u);
         EXPECT_EQ(pixel(40, 40), 0u);
         EXPECT_EQ(pixel(15, 20), 0u);
       }},
      {"gouraud_triangle",
       [](GS& gs) {
         SceneBuilder s;
         s.ad(0x00, primWord(3, 1));
         s.ad(0x01, rgbaq(0, 0, 0, 0x80)).vertex(0, 0);
         s.ad(0x01, rgbaq(128, 0, 0, 0x80)).vertex(64, 0);
         s.ad(0x01, rgbaq(0, 0, 0, 0x80)).vertex(0, 64);
         sendPacket(gs, s.finish());
       },
       [](const auto& pixel) {
         // Red grows by 2 per pixel and is sampled at pixel centres.
         for (uint32_t x = 0; x < 40; ++x) {
           // At x = 5 the centre is 5.5, and 5.5 * 2 = 11. The 40 columns stay clear of the
           // sloping edge, which row 10 meets near x = 53.
           EXPECT_EQ(red(pixel(x, 10)), 2 * x + 1) << "x " << x;
         }
       }},
      {"textured_sprite_point",
       [](GS& gs) {
         uploadTexture(gs, {0xFF000011, 0xFF000022, 0xFF000033, 0xFF000044}, 2, 2);
         SceneBuilder s;
         s.ad(0x06, tex0Reg(kTexturePage * 32, 1, 0, 1, 1, 1, 1)).ad(0x14, 0).ad(0x08, 1);
         s.ad(0x00, primWord(6, kTme | kFst)).ad(0x01, rgbaq(0x80, 0x80, 0x80, 0x80));
         // Texture coordinates count sixteenths of a texel, so 0 to 32 spans two texels over four
         // pixels and each texel fills a 2 by 2 block.
         s.ad(0x03, uvReg(0, 0)).vertex(0, 0).ad(0x03, uvReg(32, 32)).vertex(4, 4);
         sendPacket(gs, s.finish());
       },
       [](const auto& pixel) {
         EXPECT_EQ(pixel(0, 0), 0xFF000011u);
         EXPECT_EQ(pixel(1, 1), 0xFF000011u);
         EXPECT_EQ(pixel(2, 0), 0xFF000022u);
         EXPECT_EQ(pixel(1, 3), 0xFF000033u);
         EXPECT_EQ(pixel(3, 3), 0xFF000044u);
         EXPECT_EQ(pixel(4, 4), 0u);
       }},
      {"textured_sprite_bilinear",
       [](GS& gs) {
         // Both rows are the same, black then red, so only the horizontal weights affect the
         // result. Sampling is centred on texels: u = 0 falls at -0.5, where CLAMP keeps it black
         // but REPEAT would mix in red, and u = 1 falls halfway between the two texels.
         uploadTexture(gs, {0xFF000000, 0xFF0000FF, 0xFF000000, 0xFF0000FF}, 2, 2);
         SceneBuilder s;
         // MMAG linear; CLAMP on both axes.
         s.ad(0x06, tex0Reg(kTexturePage * 32, 1, 0, 1, 1, 1, 1)).ad(0x14, 1u << 5).ad(0x08, 1 | (1 << 2));
         s.ad(0x00, primWord(6, kTme | kFst)).ad(0x01, rgbaq(0x80, 0x80, 0x80, 0x80));
         s.ad(0x03, uvReg(0, 16)).vertex(0, 0).ad(0x03, uvReg(32, 16)).vertex(4, 1);
         sendPacket(gs, s.finish());
       },
       [](const auto& pixel) {
         // u = 0, 0.5, 1, 1.5 at the columns' left edges; the in-place sampler rounds 127.5 up.
         EXPECT_EQ(red(pixel(0, 0)), 0u);
         EXPECT_EQ(red(pixel(1, 0)), 0u);
         EXPECT_EQ(red(pixel(2, 0)), 128u);
         EXPECT_EQ(red(pixel(3, 0)), 255u);
       }},
      {"textured_triangle",
       [](GS& gs) {
         uploadTexture(gs, {0xFF000011, 0xFF000022, 0xFF000033, 0xFF000044}, 2, 2);
         SceneBuilder s;
         s.ad(0x06, tex0Reg(kTexturePage * 32, 1, 0, 1, 1, 1, 0)).ad(0x14, 0).ad(0x08, 0);
         // A colour of 0x80 is the neutral factor for texture modulation: (0x22 * 0x80) >> 7 =
         // 0x22.
         s.ad(0x00, primWord(3, kTme | kFst)).ad(0x01, rgbaq(0x80, 0x80, 0x80, 0x80));
         s.ad(0x03, uvReg(0, 0)).vertex(0, 0).ad(0x03, uvReg(32, 0)).vertex(8, 0);
         s.ad(0x03, uvReg(0, 32)).vertex(0, 8);
         sendPacket(gs, s.finish());
       },
       [](const auto& pixel) {
         // Two texels across eight pixels, sampled at pixel centres.
         EXPECT_EQ(pixel(1, 1), 0xFF000011u);
         EXPECT_EQ(pixel(4, 1), 0xFF000022u);
         // The centre 5.5 gives v = 5.5 / 4 = 1.375, which is the second texel row. The fourth
         // texel would begin at (4, 4), beyond the edge x + y = 8, so it cannot be checked here.
         EXPECT_EQ(pixel(1, 5), 0xFF000033u);
       }},
      {"alpha_blend",
       [](GS& gs) {
         SceneBuilder s;
         // Lays down the unblended background that the next sprite blends with.
         s.sprite(0, 0, 8, 8, rgbaq(0x10, 0x10, 0x10, 0x80));
         // (Cs - Cd) * As + Cd.
         s.ad(0x42, alphaReg(0, 1, 0, 1, 0)).sprite(0, 0, 8, 8, rgbaq(0xFF, 0x00, 0x10, 0x40), 0, kAbe);
         // The blend equation set for the sprite still applies. The triangle stands apart from the
         // sprite, so it blends over an empty frame.
         s.ad(0x00, primWord(3, kAbe)).ad(0x01, rgbaq(0xFF, 0x00, 0x10, 0x40));
         s.vertex(16, 0).vertex(24, 0).vertex(16, 8);
         sendPacket(gs, s.finish());
       },
       [](const auto& pixel) {
         // ((255 - 16) * 64 >> 7) + 16 = 135; ((0 - 16) * 64 >> 7) + 16 = 8.
         EXPECT_EQ(pixel(3, 3), 0x40100887u);
         // Over a zero frame: (255 * 64) >> 7 = 127, (16 * 64) >> 7 = 8.
         EXPECT_EQ(pixel(17, 1), 0x4008007Fu);
       }},
      {"depth_test",
       [](GS& gs) {
         SceneBuilder s;
         s.ad(0x4E, zbufReg(kDepthPage, 0, false)).ad(0x47, zTest(2));
         s.sprite(0, 0, 8, 8, rgbaq(0x11, 0, 0, 0x80), 100);
         // Depth 50 is behind the 100 already stored, so this sprite must leave no trace; (2, 6),
         // which the later triangle misses, shows that.
         s.sprite(0, 0, 4, 8, rgbaq(0x22, 0, 0, 0x80), 50);
         s.sprite(4, 0, 8, 8, rgbaq(0x33, 0, 0, 0x80), 200);
         // Depth 150 lies between the two stored depths. The triangle replaces the left half at
         // 100 but loses to the right half at 200, so at (5, 1), inside the triangle, 0x33 stays.
         s.ad(0x00, primWord(3)).ad(0x01, rgbaq(0x44, 0, 0, 0x80));
         s.vertex(0, 0, 150).vertex(8, 0, 150).vertex(0, 8, 150);
         sendPacket(gs, s.finish());
       },
       [](const auto& pixel) {
         EXPECT_EQ(red(pixel(1, 1)), 0x44u);
         EXPECT_EQ(red(pixel(2, 6)), 0x11u);
         EXPECT_EQ(red(pixel(5, 1)), 0x33u);
         EXPECT_EQ(red(pixel(6, 6)), 0x33u);
       }},
      {"fog",
       [](GS& gs) {
         SceneBuilder s;
         // The fog value sits in the top byte. Here 128 weights the surface colour and 255 - 128 =
         // 127 weights the fog colour, which has only red.
         s.ad(0x3D, 0xFF).ad(0x0A, uint64_t{0x80} << 56);
         s.ad(0x00, primWord(3, 1u << 2)).ad(0x01, rgbaq(0x80, 0x80, 0x80, 0x80));
         s.vertex(0, 0).vertex(16, 0).vertex(0, 16);
         sendPacket(gs, s.finish());
       },
       [](const auto& pixel) {
         // ((128 * 128) >> 8) + ((255 * 127) >> 8) = 190 for red, 64 for the rest.
         EXPECT_EQ(pixel(2, 2), 0x804040BEu);
       }},
      {"scissored_line",
       [](GS& gs) {
         SceneBuilder s;
         // Both limits are inclusive, so columns 4 and 10 are drawn while 3 and 11, also on the
         // line, are not.
         s.ad(0x40, scissorReg(4, 10, 0, kSize - 1));
         s.ad(0x00, primWord(1)).ad(0x01, rgbaq(0xFF, 0xFF, 0xFF, 0x80)).vertex(0, 5).vertex(20, 5);
         sendPacket(gs, s.finish());
       },
       [](const auto& pixel) {
         EXPECT_EQ(pixel(3, 5), 0u);
         for (uint32_t x = 4; x <= 10; ++x) {
           EXPECT_EQ(pixel(x, 5), 0x80FFFFFFu) << "x " << x;
         }
         EXPECT_EQ(pixel(11, 5), 0u);
       }},
  };
}

class RasterSceneTest : public ::testing::TestWithParam<Scene> {
 protected:
  RasterSceneTest() { gs.initialize(vram.data(), static_cast<uint32_t>(vram.size()), &privileged); }

  // Memory and registers are declared before gs, so they are constructed before it and destroyed
  // after it. They must stay in that order because gs is initialised with pointers to them.
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
  GSPrivilegedRegs privileged{};
  GS gs;
};

TEST_P(RasterSceneTest, DrawsExpectedPixels) {
  const Scene& scene = GetParam();
  scene.draw(gs);
  const auto pixel = [this](uint32_t x, uint32_t y) { return gs.backend()->readPixel(0, kFramePage * 32, 1, x, y); };
  std::vector<uint8_t> image(size_t{kSize} * kSize * 4);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      // Alpha is forced to opaque for the image only, since a stored 0x80 would show as half
      // transparent. The check below reads the unchanged words.
      const uint32_t value = pixel(x, y) | 0xFF000000u;
      std::memcpy(&image[(size_t{y} * kSize + x) * 4], &value, 4);
    }
  }
  // The image is written before the check so that a failing scene can still be looked at.
  writeRgbaPng(std::string(RASTER_TEST_OUTPUT_DIR) + "/" + scene.name + ".png", image.data(), kSize, kSize);
  scene.check(pixel);
}

// Scene names become part of the test names, so they must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, RasterSceneTest, ::testing::ValuesIn(scenes()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
