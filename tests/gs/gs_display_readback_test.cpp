/*
 * Builds display register words by hand, puts known pixels straight into local memory and checks
 * the picture the backend composes from them. The free functions pack registers and colours, the
 * fixture adds a one-circuit display and a rectangle filler, and the tests call composeDisplay or
 * readDisplay and look at single output pixels. Memory has to be filled before the compose call,
 * since the returned image is a snapshot. The cases cover picture size, pixel formats, merging of
 * two circuits, the choice of source buffer, reading from another thread, and the frame rectangle
 * calls.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "tests/gs/gs_cpu_backend_fixture.h"

namespace {

// FBP starts at bit 0, FBW at 9, PSM at 15, DBX at 32 and DBY at 43. Arguments are not masked, so
// a value too wide for its field spills into the next one. FBW counts units of 64 pixels: 10 means
// a 640-pixel buffer.
uint64_t dispfb(uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t dbx = 0, uint32_t dby = 0) {
  return fbp | (uint64_t{fbw} << 9) | (uint64_t{psm} << 15) | (uint64_t{dbx} << 32) | (uint64_t{dby} << 43);
}

// The three fields hold one less than the quantity they stand for. The width is (dw + 1) / (magh +
// 1), so dw 1279 with magh 1 gives 1280 / 2 = 640, and dh 447 gives 448 lines.
uint64_t displayWord(uint32_t magh, uint32_t dw, uint32_t dh) {
  return (uint64_t{magh} << 23) | (uint64_t{dw} << 32) | (uint64_t{dh} << 44);
}

// Member order matters, because the merge cases initialise this by position. The defaults enable
// circuit 1 alone, which is what pmode({}) yields.
struct PmodeFields {
  bool en1 = true;
  bool en2 = false;
  bool mmod = false;
  bool slbg = false;
  uint8_t alp = 0;
};

uint64_t pmode(const PmodeFields& f) {
  return uint64_t{f.en1} | (uint64_t{f.en2} << 1) | (uint64_t{f.mmod} << 5) | (uint64_t{f.slbg} << 7) |
         (uint64_t{f.alp} << 8);
}

using Rgba = std::array<uint8_t, 4>;

// Rows are 2560 bytes apart (640 pixels of 4 bytes) even when the picture is narrower, so
// image.width must not be used as the stride. There is no bounds check: the image must not be
// empty.
Rgba pixelAt(const GSDisplayImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.pixels.data() + size_t{y} * 2560 + size_t{x} * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Red goes in the lowest byte, the layout of a PSMCT32 pixel.
uint32_t word(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return r | (uint32_t{g} << 8) | (uint32_t{b} << 16) | (uint32_t{a} << 24);
}

class GSDisplayReadbackTest : public GSCpuBackendFixture {
 protected:
  // A 640 x 448 display of circuit 1 at fbp, 640 pixels wide.
  static GSDisplayState singleCircuit(uint32_t fbp, uint32_t psm, uint32_t dbx = 0, uint32_t dby = 0) {
    GSDisplayState display;
    display.pmode = pmode({});
    display.dispfb1 = dispfb(fbp, 10, psm, dbx, dby);
    display.display1 = displayWord(0, 639, 447);
    return display;
  }

  void fillWords(uint32_t fbp, uint32_t fbw, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t value) {
    for (uint32_t j = y; j < y + h; ++j) {
      for (uint32_t i = x; i < x + w; ++i) {
        // FBP counts pages while gsWritePixel takes a base in blocks, hence 32 blocks per page.
        // The write goes directly into vram and not through the backend.
        gsWritePixel(vram.data(), gs_psm::CT32, fbp * 32, fbw, i, j, value);
      }
    }
  }
};

struct SizeCase {
  const char* name;
  uint64_t dispfb1;
  uint64_t display1;
  uint32_t width;
  uint32_t height;
};

TEST_F(GSDisplayReadbackTest, PictureSizeComesFromDisplayAndMagnification) {
  // Worked sizes: 640 / (3 + 1) = 160, and 1280 / 2 = 640. Widths stop at 640 and heights at 512.
  // A zero DISPLAY, or a height of only 32 lines, yields 640 x 448 instead of the literal size.
  // With DISPFB zero as well, the circuit counts as off although EN1 is set.
  const SizeCase cases[] = {
      {"quarter magnification", dispfb(0, 10, 0), displayWord(3, 639, 447), 160, 448},
      {"half magnification", dispfb(0, 10, 0), displayWord(1, 1279, 447), 640, 448},
      {"limited to 640", dispfb(0, 10, 0), displayWord(0, 2559, 447), 640, 448},
      {"limited to 512 lines", dispfb(0, 10, 0), displayWord(0, 639, 1023), 640, 512},
      {"DISPLAY zero with a width", dispfb(0, 10, 0), 0, 640, 448},
      {"under 64 lines", dispfb(0, 10, 0), displayWord(0, 255, 31), 640, 448},
      {"nothing set counts as disabled", 0, 0, 0, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    GSDisplayState display;
    display.pmode = pmode({});
    display.dispfb1 = c.dispfb1;
    display.display1 = c.display1;
    const GSDisplayImage image = backend.composeDisplay(display);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    // The buffer is sized for the largest picture, 640 x 512, whatever the reported size; a
    // disabled display leaves it empty.
    EXPECT_EQ(image.pixels.size(), c.width == 0 ? 0u : 640u * 512 * 4);
  }
}

TEST_F(GSDisplayReadbackTest, ReadsEachDisplayableFormat) {
  // With DBX 16 and DBY 8, buffer pixel (17, 9) lands at picture pixel (1, 1). The stored alpha of
  // 7 must not reach the output, which is opaque.
  fillWords(4, 10, 17, 9, 1, 1, word(200, 100, 50, 7));
  GSDisplayImage image = backend.composeDisplay(singleCircuit(4, gs_psm::CT32, 16, 8));
  EXPECT_EQ(pixelAt(image, 1, 1), (Rgba{200, 100, 50, 255})) << "DBX and DBY move the origin";
  EXPECT_EQ(image.displayFbp, 4u);
  EXPECT_EQ(image.sourceFbp, 4u);

  image = backend.composeDisplay(singleCircuit(4, gs_psm::CT24, 16, 8));
  EXPECT_EQ(pixelAt(image, 1, 1), (Rgba{200, 100, 50, 255}));

  // Five-bit channels widen by repeating their top bits, (v << 3) | (v >> 2): 31 becomes 255, 1
  // becomes 8, and 16 becomes 128 + 4 = 132.
  gsWritePixel(vram.data(), gs_psm::CT16, 64 * 32, 10, 5, 3, 31 | (1 << 5) | (16 << 10) | 0x8000);
  image = backend.composeDisplay(singleCircuit(64, gs_psm::CT16));
  EXPECT_EQ(pixelAt(image, 5, 3), (Rgba{255, 8, 132, 255}));

  // An indexed format can't be displayed, so with no other circuit enabled the image is empty.
  EXPECT_TRUE(backend.composeDisplay(singleCircuit(4, gs_psm::T8)).pixels.empty());
}

struct MergeCase {
  const char* name;
  PmodeFields fields;
  uint32_t picture1;
  uint32_t picture2;
  uint64_t bgcolor;
  Rgba expected;
};

TEST_F(GSDisplayReadbackTest, MergesTheTwoCircuits) {
  // The braces fill en1, en2, mmod, slbg, alp in that order. With mmod off, circuit 1's pixel
  // alpha is the weight and 0x80 is full: 200 at 0x40 gives 100, and 51 gives 25, rounded down.
  // With mmod on, ALP is the weight and 0x80 is only about half. BGCOLOR keeps red in the low
  // byte, so 0x1E140A is (10, 20, 30).
  const MergeCase cases[] = {
      {"alpha 0x40 over black", {true, true, false, true, 0}, word(200, 100, 51, 0x40), word(9, 9, 9, 0), 0,
       Rgba{100, 50, 25, 255}},
      {"SLBG shows the background, not circuit 2", {true, true, false, true, 0}, word(0, 0, 0, 0),
       word(90, 90, 90, 0), 0x1E140A, Rgba{10, 20, 30, 255}},
      {"circuit 2 under an opaque circuit 1", {true, true, false, false, 0}, word(1, 2, 3, 0x80),
       word(90, 90, 90, 0), 0, Rgba{1, 2, 3, 255}},
      {"fixed ALP 0 shows circuit 2", {true, true, true, false, 0}, word(1, 2, 3, 0x80), word(90, 80, 70, 0), 0,
       Rgba{90, 80, 70, 255}},
      {"fixed ALP halfway", {true, true, true, false, 0x80}, word(200, 0, 100, 0), word(0, 200, 100, 0), 0,
       Rgba{100, 100, 100, 255}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    fillWords(2, 10, 0, 0, 64, 64, c.picture1);
    fillWords(100, 10, 0, 0, 128, 128, c.picture2);
    GSDisplayState display;
    display.pmode = pmode(c.fields);
    display.dispfb1 = dispfb(2, 10, gs_psm::CT32);
    display.display1 = displayWord(0, 639, 447);
    display.dispfb2 = dispfb(100, 10, gs_psm::CT32);
    display.display2 = displayWord(0, 639, 511);
    display.bgcolor = c.bgcolor;
    const GSDisplayImage image = backend.composeDisplay(display);
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 512u) << "the larger of the two circuits";
    EXPECT_EQ(pixelAt(image, 10, 10), c.expected);
    EXPECT_EQ(image.displayFbp, 2u);
    EXPECT_EQ(image.preferred, 0u);
  }
}

// Circuit 1's pixels have alpha 0, so blending would make them vanish. Seeing them at full
// strength proves that an undisplayable format in circuit 2 turns the merge off, not just circuit
// 2's contribution.
TEST_F(GSDisplayReadbackTest, UnreadableSecondCircuitLeavesTheFirstAlone) {
  fillWords(2, 10, 0, 0, 8, 8, word(40, 50, 60, 0));
  GSDisplayState display;
  display.pmode = pmode({true, true, false, false, 0});
  display.dispfb1 = dispfb(2, 10, gs_psm::CT32);
  display.display1 = displayWord(1, 1279, 447);
  display.dispfb2 = dispfb(100, 10, gs_psm::T4);
  display.display2 = displayWord(0, 639, 447);
  const GSDisplayImage image = backend.composeDisplay(display);
  EXPECT_EQ(pixelAt(image, 3, 3), (Rgba{40, 50, 60, 255})) << "shown unblended";
}

TEST_F(GSDisplayReadbackTest, BlackBufferAtZeroFallsBackToTheDrawnFrame) {
  fillWords(0x70, 10, 0, 0, 16, 16, word(1, 2, 3, 4));
  GSDisplayState display = singleCircuit(0, gs_psm::CT32);
  // 64 lines of a 640-wide buffer take 20 pages. At 448 lines the display would span 140 pages,
  // include page 0x70 and no longer be black, so the fallback would not be tried.
  display.display1 = displayWord(0, 639, 63);  // clear of the frame at 0x70
  display.frame[0] = GSFrame{0x70, 10, gs_psm::CT32, 0};
  const GSDisplayImage image = backend.composeDisplay(display);
  // sourceFbp names the buffer the pixels came from, while displayFbp keeps the one DISPFB asked
  // for.
  EXPECT_EQ(image.sourceFbp, 0x70u);
  EXPECT_EQ(image.displayFbp, 0u);
  EXPECT_EQ(pixelAt(image, 5, 5), (Rgba{1, 2, 3, 255}));

  display.frame[0] = GSFrame{0x90, 10, gs_psm::CT32, 0};
  EXPECT_EQ(backend.composeDisplay(display).sourceFbp, 0u) << "a black frame is no better";
}

TEST_F(GSDisplayReadbackTest, PreferredSourceIsReadFromItsTexture) {
  constexpr uint32_t kTextureBlock = 0x1234;
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      gsWritePixel(vram.data(), gs_psm::CT32, kTextureBlock, 4, x, y, word(7, 8, 9, 0));
    }
  }
  GSDisplayState display = singleCircuit(32, gs_psm::CT32);
  display.preferred.valid = 1;
  display.preferred.destFbp = 32;
  // The preferred frame's fbp is a block number, not a page number. 0x1234 is not a multiple of
  // 32, so treating it as a page would read somewhere else.
  display.preferred.frame = GSFrame{kTextureBlock, 4, gs_psm::CT32, 0};
  GSDisplayImage image = backend.composeDisplay(display);
  EXPECT_EQ(image.preferred, 1u);
  EXPECT_EQ(image.sourceFbp, kTextureBlock);
  EXPECT_EQ(image.displayFbp, 32u);
  EXPECT_EQ(pixelAt(image, 2, 3), (Rgba{7, 8, 9, 255}));

  // The preferred source applies only while destFbp equals the displayed FBP; 33 against 32 sends
  // the read back to the display buffer.
  display.preferred.destFbp = 33;
  image = backend.composeDisplay(display);
  EXPECT_EQ(image.preferred, 0u) << "armed for another buffer";
  EXPECT_EQ(image.sourceFbp, 32u);
}

TEST_F(GSDisplayReadbackTest, ReadDisplayComposesFromAThreadCopy) {
  fillWords(8, 10, 0, 0, 640, 448, word(11, 22, 33, 0));
  const GSDisplayState display = singleCircuit(8, gs_psm::CT32);
  const GSDisplayImage direct = backend.composeDisplay(display);
  EXPECT_EQ(backend.readDisplay(display).pixels, direct.pixels);
  // One pixel changes in vram between two calls with the same registers, so a copy kept from the
  // first call would show the old colour.
  fillWords(8, 10, 0, 0, 1, 1, word(99, 99, 99, 0));
  EXPECT_EQ(pixelAt(backend.readDisplay(display), 0, 0), (Rgba{99, 99, 99, 255})) << "the copy is refreshed";

  GSDisplayImage fromOtherThread;
  std::thread reader([&] { fromOtherThread = backend.readDisplay(display); });
  // The join must come before the checks: the reader assigns fromOtherThread through a reference.
  reader.join();
  EXPECT_EQ(fromOtherThread.width, 640u);
  EXPECT_EQ(pixelAt(fromOtherThread, 1, 1), (Rgba{11, 22, 33, 255}));

  // A backend that was given no memory returns an empty image.
  GSCpuBackend detached;
  EXPECT_TRUE(detached.readDisplay(display).pixels.empty());
}

TEST_F(GSDisplayReadbackTest, FrameRectanglesRoundTrip) {
  const std::vector<uint32_t> pixels = {word(255, 0, 8, 0x80), word(7, 255, 16, 0x7F), word(1, 2, 3, 4),
                                        word(248, 248, 248, 0xFF)};
  backend.writeFrameRect(3, 0, gs_psm::CT16, 2, 2, pixels.data());
  EXPECT_EQ(backend.dirtySets().dirty, 1u);
  std::vector<uint32_t> out(4);
  backend.readFrameRect(3, 0, gs_psm::CT16, 2, 2, out.data());
  // Here 16-bit alpha comes from bit 7: 0x80 sets it and 0x7F does not. Channels return as v << 3,
  // so 255 comes back as 248, unlike the display path, which widens to 255.
  EXPECT_EQ(out, (std::vector<uint32_t>{word(248, 0, 8, 0x80), word(0, 248, 16, 0), 0, word(248, 248, 248, 0x80)}));
  EXPECT_EQ(backend.readPixel(gs_psm::CT16, 3 * 32, 1, 0, 0), 31u | (1u << 10) | 0x8000u);

  backend.writeFrameRect(5, 1, gs_psm::CT32, 2, 2, pixels.data());
  backend.readFrameRect(5, 1, gs_psm::CT32, 2, 2, out.data());
  EXPECT_EQ(out, pixels);

  // Pixel 2 is 0x04030201. Its top byte 4 is not stored; the 0x80 left there by the PSMCT32 write
  // remains.
  backend.writeFrameRect(5, 1, gs_psm::CT24, 1, 1, pixels.data() + 2);
  backend.readFrameRect(5, 1, gs_psm::CT24, 1, 1, out.data());
  EXPECT_EQ(out[0], 0x80030201u) << "bits 24-30 stay as stored, bit 31 set";
}

}  // namespace
