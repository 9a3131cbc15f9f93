/*
 * Checks the backend's rectangle fill against a plain pixel-by-pixel model. For each table entry
 * memory gets random bytes, the model is applied to a copy, fillFrame runs on the real memory, and
 * the two are compared whole. The copy has to be taken before the fill. Two smaller tests pin the
 * stored alpha bits and the conditions under which a fill is refused.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/gs/gs_cpu_backend_fixture.h"

namespace {

// Scissor bounds are inclusive and listed x0, x1, y0, y1, the order contextOf passes them on. rgba
// has red in the low byte and alpha in the high byte.
struct FillCase {
  const char* name;
  uint8_t psm;
  uint32_t fbp;
  uint32_t fbw;
  uint32_t fbmsk;
  uint16_t x0, x1, y0, y1;
  uint64_t fba;
  uint32_t rgba;
};

// What one pixel of the buffer holds after the fill, worked out pixel by pixel.
uint32_t expectedPixel(const FillCase& c, uint32_t old) {
  const uint32_t r = c.rgba & 0xFF, g = (c.rgba >> 8) & 0xFF, b = (c.rgba >> 16) & 0xFF;
  uint32_t a = c.rgba >> 24;
  // FBA must be applied before the 16-bit conversion below, since it lifts any alpha over that
  // threshold. PSMCT24 is left out because its top byte is not written.
  if ((c.fba & 1) != 0 && c.psm != gs_psm::CT24) {
    a |= 0x80;
  }
  if (c.psm == gs_psm::CT16 || c.psm == gs_psm::CT16S) {
    // A fill sets the 16-bit alpha bit from 0x40 upwards: 0x40F8F8F8 becomes 0xFFFF, while
    // 0x3F808080 becomes 0x4210. FBMSK is then applied to the packed bits, so 0x801F preserves red
    // and the alpha bit.
    const uint32_t value = (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (a >= 0x40 ? 0x8000u : 0u);
    const uint32_t mask = c.fbmsk & 0xFFFF;
    return (value & ~mask) | (old & mask);
  }
  const uint32_t value = r | g << 8 | b << 16 | a << 24;
  const uint32_t mask = c.fbmsk | (c.psm == gs_psm::CT24 ? 0xFF000000u : 0u);
  return (value & ~mask) | (old & mask);
}

class GSFrameFill : public GSCpuBackendFixture {
 protected:
  static GSContext contextOf(const FillCase& c) {
    GSContext context;
    context.frame.fbp = c.fbp;
    context.frame.fbw = c.fbw;
    context.frame.psm = c.psm;
    context.frame.fbmsk = c.fbmsk;
    context.scissor = {c.x0, c.x1, c.y0, c.y1};
    context.fba = c.fba;
    return context;
  }
};

TEST_F(GSFrameFill, FillsTheScissorRectangleAsThePerPixelRuleSays) {
  const FillCase cases[] = {
      {"whole pages only", gs_psm::CT32, 0, 10, 0, 0, 639, 0, 447, 0, 0x80402010u},
      {"ragged left edge", gs_psm::CT32, 0, 10, 0, 10, 639, 0, 447, 0, 0x11223344u},
      {"ragged on all sides", gs_psm::CT32, 7, 4, 0, 3, 200, 5, 100, 0, 0x01020304u},
      {"zero colour", gs_psm::CT32, 20, 2, 0, 0, 127, 0, 63, 0, 0},
      {"reversed scissor is one column", gs_psm::CT32, 0, 10, 0, 30, 5, 0, 447, 0, 0x55555555u},
      {"smaller than a page", gs_psm::CT32, 1, 1, 0, 2, 50, 3, 20, 0, 0x66666666u},
      {"masked", gs_psm::CT32, 0, 4, 0x00FF00F0u, 0, 255, 0, 63, 0, 0xAABBCCDDu},
      {"PSMCT24 keeps the top byte", gs_psm::CT24, 0, 10, 0, 0, 639, 0, 447, 1, 0xFF112233u},
      {"FBA on PSMCT32", gs_psm::CT32, 0, 2, 0, 0, 127, 0, 63, 1, 0x00123456u},
      {"PSMCT16 alpha 0x40", gs_psm::CT16, 0, 10, 0, 0, 639, 0, 447, 0, 0x40F8F8F8u},
      {"PSMCT16 alpha 0x3F", gs_psm::CT16, 3, 2, 0, 1, 100, 1, 70, 0, 0x3F808080u},
      {"PSMCT16S masked", gs_psm::CT16S, 0, 2, 0x0000801Fu, 0, 127, 0, 127, 0, 0xFFFFFFFFu},
  };
  std::mt19937 random(5);
  for (const FillCase& c : cases) {
    // A random background exposes both stray writes outside the rectangle and masked bits that
    // were not kept.
    for (auto& byte : vram) {
      byte = static_cast<uint8_t>(random());
    }
    std::vector<uint8_t> expected = vram;
    // A reversed scissor collapses to its start: x0 30 with x1 5 fills column 30 only.
    const uint32_t x1 = std::max(c.x0, c.x1), y1 = std::max(c.y0, c.y1);
    // PSMCT24 is read and written as 32 bits here so that the model's mask can preserve the top
    // byte explicitly.
    const uint32_t storedPsm = c.psm == gs_psm::CT24 ? gs_psm::CT32 : c.psm;
    for (uint32_t y = c.y0; y <= y1; ++y) {
      for (uint32_t x = c.x0; x <= x1; ++x) {
        const uint32_t old = gsReadPixel(expected.data(), storedPsm, c.fbp * 32, c.fbw, x, y);
        gsWritePixel(expected.data(), storedPsm, c.fbp * 32, c.fbw, x, y, expectedPixel(c, old));
      }
    }
    EXPECT_TRUE(backend.fillFrame(contextOf(c), c.rgba)) << c.name;
    EXPECT_TRUE(vram == expected) << c.name;
  }
}

// Zero scissor bounds still select one pixel, (0, 0). The 0x3F fill follows the 0x40 fill on that
// pixel, so reading 0 shows that the alpha bit was cleared, not merely never set.
TEST_F(GSFrameFill, AlphaBitsOfTheStoredPixel) {
  const FillCase alpha40{"", gs_psm::CT16, 0, 1, 0, 0, 0, 0, 0, 0, 0x40000000u};
  const FillCase alpha3F{"", gs_psm::CT16, 0, 1, 0, 0, 0, 0, 0, 0, 0x3F000000u};
  const FillCase fba{"", gs_psm::CT32, 0, 1, 0, 0, 0, 0, 0, 1, 0x00000000u};
  backend.fillFrame(contextOf(alpha40), alpha40.rgba);
  EXPECT_EQ(backend.readPixel(gs_psm::CT16, 0, 1, 0, 0), 0x8000u);
  backend.fillFrame(contextOf(alpha3F), alpha3F.rgba);
  EXPECT_EQ(backend.readPixel(gs_psm::CT16, 0, 1, 0, 0), 0u);
  backend.fillFrame(contextOf(fba), fba.rgba);
  EXPECT_EQ(backend.readPixel(gs_psm::CT32, 0, 1, 0, 0), 0x80000000u);
}

TEST_F(GSFrameFill, RefusesWhatItCannotFill) {
  FillCase t8{"", gs_psm::T8, 4, 2, 0, 0, 15, 0, 15, 0, 0xFFFFFFFFu};
  const std::vector<uint8_t> before = vram;
  EXPECT_FALSE(backend.fillFrame(contextOf(t8), t8.rgba));
  EXPECT_TRUE(vram == before);
  EXPECT_TRUE(backend.dirtySets().rects.page(4)) << "the rectangle is marked before the format is checked";

  // The same case is altered step by step: a valid format with zero width is refused, then a valid
  // width with no memory attached. Detaching comes last because later fills would have nothing to
  // write to.
  t8.psm = gs_psm::CT32;
  t8.fbw = 0;
  EXPECT_FALSE(backend.fillFrame(contextOf(t8), t8.rgba));
  backend.attachVram(nullptr, 0);
  t8.fbw = 1;
  EXPECT_FALSE(backend.fillFrame(contextOf(t8), t8.rgba));
}

}  // namespace
