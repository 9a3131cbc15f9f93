/*
 * Checks how the CPU backend loads its colour table (CLUT) from local memory and looks colours up
 * in it. The tests place recognisable colours in memory, call loadClut with a chosen TEX0, then
 * inspect the table's entries, its version and the remembered base pointers, or the result of
 * clutLookup. A load copies colours into the table, so later lookups depend on the last load and
 * not on the current memory. The last test covers the alpha expansion helper by itself.
 */
#include <gtest/gtest.h>

#include "gs/raster/expand_texa_alpha.h"
#include "tests/gs/gs_cpu_backend_fixture.h"

namespace {

class GSClut : public GSCpuBackendFixture {
 protected:
  // Counted in blocks of 256 bytes, so the colours start at byte 16384, the start of page 2.
  static constexpr uint32_t kCbp = 64;

  // A 16 x 16 CT32 block of colours where pixel (x, y) holds 0xC0000000 | y << 8 | x.
  void storeColourGrid() {
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        gsWritePixel(vram.data(), gs_psm::CT32, kCbp, 1, x, y, 0xC0000000u | y << 8 | x);
      }
    }
  }

  // Fields not listed here keep the defaults of GSTex0.
  static GSTex0 tex0(uint8_t psm, uint8_t cpsm, uint8_t csm, uint8_t csa, uint8_t cld, uint32_t cbp = kCbp) {
    GSTex0 t;
    t.psm = psm;
    t.cpsm = cpsm;
    t.csm = csm;
    t.csa = csa;
    t.cld = cld;
    t.cbp = cbp;
    return t;
  }

  // A 32-bit colour is split over two 16-bit entries, the low half at the slot and the high half
  // 256 further on. Slot 16 therefore uses entries 16 and 272.
  uint32_t slot32(uint32_t slot) const { return backend.clut().entries[slot] | uint32_t{backend.clut().entries[slot + 256]} << 16; }
};

// CLD 4 and 5 compare the new base with CBP0 and CBP1 and load only on a difference. With CBP0 =
// 100, CLD 4 skips base 100 but loads base 64 and remembers it in CBP0.
TEST_F(GSClut, LoadControlDecidesWhetherToLoadAndWhatToRemember) {
  struct Case {
    uint8_t cld;
    uint32_t cbp;
    bool loads;
    uint32_t cbp0;
    uint32_t cbp1;
  };
  // Starting from CBP0 = 100 and CBP1 = 200.
  const Case cases[] = {
      {0, kCbp, false, 100, 200}, {1, kCbp, true, 100, 200},  {2, kCbp, true, kCbp, 200}, {3, kCbp, true, 100, kCbp},
      {4, 100, false, 100, 200},  {4, kCbp, true, kCbp, 200}, {5, 200, false, 100, 200},  {5, kCbp, true, 100, kCbp},
      {6, kCbp, false, 100, 200}, {7, kCbp, false, 100, 200},
  };
  storeColourGrid();
  for (const Case& c : cases) {
    backend.reset();
    // The two seeding loads read untouched zero memory. The version moves only when colours
    // change, so a later load from the grid is sure to show up as a new version.
    backend.loadClut(tex0(gs_psm::T8, gs_psm::CT32, 0, 0, 2, 100), {});
    backend.loadClut(tex0(gs_psm::T8, gs_psm::CT32, 0, 0, 3, 200), {});
    const uint64_t version = backend.clut().version;
    backend.loadClut(tex0(gs_psm::T8, gs_psm::CT32, 0, 0, c.cld, c.cbp), {});
    EXPECT_EQ(backend.clut().version != version, c.loads) << "CLD " << int(c.cld);
    EXPECT_EQ(backend.clut().cbp0, c.cbp0) << "CLD " << int(c.cld);
    EXPECT_EQ(backend.clut().cbp1, c.cbp1) << "CLD " << int(c.cld);
  }
}

TEST_F(GSClut, CompareModeLoadsOnceAndIdenticalColoursKeepTheVersion) {
  storeColourGrid();
  backend.loadClut(tex0(gs_psm::T8, gs_psm::CT32, 0, 0, 4), {});
  const uint64_t afterFirst = backend.clut().version;
  // The first load stored the base in CBP0, so this one compares equal and is skipped. The CLD 1
  // load below does run, but finds the same colours.
  backend.loadClut(tex0(gs_psm::T8, gs_psm::CT32, 0, 0, 4), {});
  EXPECT_EQ(backend.clut().version, afterFirst);
  backend.loadClut(tex0(gs_psm::T8, gs_psm::CT32, 0, 0, 1), {});
  EXPECT_EQ(backend.clut().version, afterFirst) << "the same colours change nothing";
}

TEST_F(GSClut, Csm1SwapsTheMiddleColumnsOfA256ColourClut) {
  storeColourGrid();
  backend.loadClut(tex0(gs_psm::T8, gs_psm::CT32, 0, 0, 1), {});
  // CSM1 exchanges bits 3 and 4 of the index to find the pixel. Index 16 becomes 8, which is pixel
  // (8, 0), and index 8 becomes 16, which is pixel (0, 1). Indices 0 and 255 map to themselves.
  EXPECT_EQ(slot32(16), 0xC0000008u) << "pixel (8, 0)";
  EXPECT_EQ(slot32(8), 0xC0000100u) << "pixel (0, 1)";
  EXPECT_EQ(slot32(0), 0xC0000000u);
  EXPECT_EQ(slot32(255), 0xC0000F0Fu);
}

TEST_F(GSClut, Csm1ThirtyTwoBitWithCsaLoadsOnlyTheUpperSlots) {
  storeColourGrid();
  backend.loadClut(tex0(gs_psm::T8, gs_psm::CT32, 0, 0, 1), {});
  // CSA counts in steps of 16 slots, so 2 starts the load at slot 32.
  backend.loadClut(tex0(gs_psm::T8, gs_psm::CT32, 0, 2, 1, kCbp + 32), {});  // an empty page: zeros
  EXPECT_EQ(slot32(31), 0xC000010Fu) << "slots below the offset keep their colours";
  EXPECT_EQ(slot32(32), 0u);
  EXPECT_EQ(slot32(255), 0u);

  GSDrawState state;
  // TA0 must not affect 32-bit colours: the zero colour in slot 0xF3 has to keep alpha 0 and not
  // gain 0x11.
  state.texa.ta0 = 0x11;
  // Index 0xF3 already contains the offset bit 0x20 and stays in slot 0xF3. Adding 32 and wrapping
  // at 256 would lead to slot 0x13, which still holds a grid colour.
  EXPECT_EQ(backend.clutLookup(state, 0xF3, gs_psm::CT32, 0, 2, gs_psm::T8), slot32(0xF3));
  EXPECT_EQ(backend.clutLookup(state, 0x13, gs_psm::CT32, 0, 2, gs_psm::T8), slot32(0x33));
}

TEST_F(GSClut, SixteenBitClutOfAFourBitTextureAtCsa31) {
  for (uint32_t i = 0; i < 16; ++i) {
    gsWritePixel(vram.data(), gs_psm::CT16, kCbp, 1, i % 8, i / 8, 0x8000u | i);  // 8 x 2 pixels
  }
  backend.loadClut(tex0(gs_psm::T4, gs_psm::CT16, 0, 31, 1), {});
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(backend.clut().entries[496 + i], 0x8000u | i);
  }
  GSDrawState state;
  state.texa.ta1 = 0x80;
  // A 4-bit texture uses the low nibble of the index, here 5, and CSA 31 adds 31 * 16 = 496. The
  // entry 0x8005 has its top bit set, so alpha is TA1, and red 5 expands to 5 << 3 = 0x28.
  EXPECT_EQ(backend.clutLookup(state, 0x25, gs_psm::CT16, 0, 31, gs_psm::T4), 0x80000028u) << "slot 501 = colour 5";
}

TEST_F(GSClut, Csm2ReadsARowOfTheClutBuffer) {
  for (uint32_t x = 0; x < 64; ++x) {
    gsWritePixel(vram.data(), gs_psm::CT32, kCbp, 2, x, 5, 0x01000000u | x);
  }
  GSTexClut texclut;
  texclut.cbw = 2;
  // COU counts in steps of 16 pixels, so the row is read from x = 32 and slot 15 comes from x =
  // 47. CBW must match the width of 2 used to write the pixels.
  texclut.cou = 2;
  texclut.cov = 5;
  backend.loadClut(tex0(gs_psm::T4, gs_psm::CT32, 1, 0, 1), texclut);
  EXPECT_EQ(slot32(0), 0x01000020u);
  EXPECT_EQ(slot32(15), 0x0100002Fu);
}

TEST_F(GSClut, ALoadSeesColoursUploadedSinceThePreviousLoad) {
  for (const uint8_t colour : {0x11, 0x22}) {
    // The upload covers 8 x 2 pixels of 4 bytes, exactly the 16 colours of a 4-bit CLUT.
    upload(uploadRegs(gs_psm::CT32, kCbp, 1, 0, 0, 8, 2), std::vector<uint8_t>(64, colour));
    backend.loadClut(tex0(gs_psm::T4, gs_psm::CT32, 0, 0, 1), {});
    EXPECT_EQ(slot32(15), 0x01010101u * colour);
  }
}

TEST_F(GSClut, UnsupportedFormatsLoadNothing) {
  storeColourGrid();
  const uint64_t version = backend.clut().version;
  backend.loadClut(tex0(gs_psm::CT32, gs_psm::CT32, 0, 0, 1), {});
  backend.loadClut(tex0(gs_psm::T8, 0x13, 0, 0, 1), {});
  EXPECT_EQ(backend.clut().version, version);
  // A lookup with an unsupported CLUT format returns opaque magenta instead of a table colour.
  EXPECT_EQ(backend.clutLookup(GSDrawState{}, 3, 0x13, 0, 0, gs_psm::T8), 0xFFFF00FFu);
}

TEST_F(GSClut, SixteenBitColoursExpandBeforeTexa) {
  struct Case {
    uint16_t colour;
    GSTexa texa;
    uint32_t rgba;
  };
  // Each five-bit channel is shifted left by three, so 31 becomes 0xF8. The top bit selects TA1
  // over TA0, and with AEM set an all-zero colour gets alpha 0 while 0x0001 still gets TA0.
  const Case cases[] = {
      {0x8000, {0x10, 0, 0x80}, 0x80000000u},
      {0x8000, {0x10, 0, 0x33}, 0x33000000u},
      {0x7FFF, {0x10, 0, 0x33}, 0x10F8F8F8u},
      {0x0000, {0x10, 1, 0x33}, 0x00000000u},
      {0x0001, {0x10, 1, 0x33}, 0x10000008u},
  };
  for (const Case& c : cases) {
    gsWritePixel(vram.data(), gs_psm::CT16, kCbp, 1, 0, 0, c.colour);
    backend.loadClut(tex0(gs_psm::T4, gs_psm::CT16, 0, 0, 1), {});
    GSDrawState state;
    state.texa = c.texa;
    EXPECT_EQ(backend.clutLookup(state, 0, gs_psm::CT16, 0, 0, gs_psm::T4), c.rgba) << std::hex << c.colour;
  }
}

TEST(GSExpandTexaAlpha, AlphaByFormat) {
  const GSTexa texa{0x20, 1, 0x70};
  EXPECT_EQ(expandTexaAlpha(texa, gs_psm::CT32, 0x12345678u), 0x12345678u);
  EXPECT_EQ(expandTexaAlpha(texa, gs_psm::CT24, 0x00000000u), 0x00000000u);
  // For CT24 the incoming top byte is replaced by TA0. For the 16-bit formats bit 31 of the
  // already expanded colour selects TA1.
  EXPECT_EQ(expandTexaAlpha(texa, gs_psm::CT24, 0xFF000001u), 0x20000001u);
  EXPECT_EQ(expandTexaAlpha(texa, gs_psm::CT16S, 0x80000001u), 0x70000001u);
  EXPECT_EQ(expandTexaAlpha(GSTexa{0x20, 0, 0x70}, gs_psm::CT16, 0x00000000u), 0x20000000u);
  EXPECT_EQ(expandTexaAlpha(texa, gs_psm::T8, 0x00000000u), 0x00000000u);
}

}  // namespace
