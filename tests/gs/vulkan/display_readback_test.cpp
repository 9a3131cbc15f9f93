// The display circuits as both display paths decode them, and readDisplay on
// the software device: straight from a target at the upscaled size, merged
// on the GPU, composed on the CPU from memory, and answered from its cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gs/gs_local_memory.h"
#include "gs/vulkan/display_circuits.h"
#include "tests/gs/vulkan/draw_path_fixture.h"
#include "tests/gs/vulkan/vulkan_call_counter.h"

namespace {

// Packs DISPFB: FBP from bit 0 in pages, FBW from bit 9 in units of 64 pixels, PSM from bit 15,
// DBX and DBY from bits 32 and 43. Nothing is masked, so a value too wide for its field spills
// into the next one.
uint64_t dispfb(uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t dbx = 0, uint32_t dby = 0) {
  return fbp | (uint64_t{fbw} << 9) | (uint64_t{psm} << 15) | (uint64_t{dbx} << 32) | (uint64_t{dby} << 43);
}

// DW, DH and MAGH are each stored as one less than they mean, so displayReg(2559, 447, 3) stands
// for 2560 / 4 = 640 by 448 pixels.
uint64_t displayReg(uint32_t dw, uint32_t dh, uint32_t magh = 0) {
  return (uint64_t{magh} << 23) | (uint64_t{dw} << 32) | (uint64_t{dh} << 44);
}

// EN1 and EN2 are bits 0 and 1, MMOD is bit 5, SLBG bit 7 and ALP starts at bit 8.
uint64_t pmode(bool en1, bool en2, bool mmod, bool slbg, uint32_t alp) {
  return (en1 ? 1u : 0u) | (en2 ? 2u : 0u) | (mmod ? 1u << 5 : 0u) | (slbg ? 1u << 7 : 0u) | (uint64_t{alp} << 8);
}

TEST(DisplayCircuits, SizesFollowTheDisplayRegistersWithinTheirLimits) {
  struct Row {
    uint64_t display;
    uint32_t width;
    uint32_t height;
  };
  // By row: 2560 / 4 = 640 fits as it is; 11 / 4 leaves 2 pixels, too narrow to use, and 640 is
  // expected instead; 2560 / 2 = 1280 is held at 640; 600 lines are held at 512.
  const Row rows[] = {{displayReg(2559, 447, 3), 640, 448},
                      {displayReg(10, 447, 3), 640, 448},
                      {displayReg(2559, 447, 1), 640, 448},
                      {displayReg(2559, 599, 3), 640, 512}};
  for (const Row& row : rows) {
    GSDisplayState display;
    display.pmode = pmode(true, false, false, false, 0);
    display.display1 = row.display;
    const GSDisplayCircuit circuit = gsDisplayCircuit(display, 0);
    EXPECT_TRUE(circuit.enabled);
    EXPECT_EQ(circuit.width, row.width) << std::hex << row.display;
    EXPECT_EQ(circuit.height, row.height) << std::hex << row.display;
  }
}

TEST(DisplayCircuits, TheModeChoosesOneCircuitOrAMerge) {
  struct Row {
    const char* name;
    uint64_t pmode;
    uint64_t dispfb2;
    uint64_t display2;
    DisplayLayout layout;
    uint32_t single;
    // Compared for Single rows alone, like single; in the other rows both are placeholders.
    bool allowPreferred;
  };
  const uint64_t frame = dispfb(0, 10, 0);
  const uint64_t size = displayReg(2559, 447, 3);
  // Circuit 1's registers are filled in every row, so the first row also shows that a circuit
  // without its enable bit is not picked up. With MMOD set, ALP 255 leaves circuit 1 alone and ALP
  // 0 circuit 2 alone. Without MMOD the weight is the pixel's own alpha, so ALP 0 decides nothing,
  // and with SLBG the background takes circuit 2's place, so both cases stay a merge.
  const Row rows[] = {
      {"only EN2, its registers zero", pmode(false, true, false, false, 0), 0, 0, DisplayLayout::Nothing, 0, false},
      {"only circuit 2", pmode(false, true, false, false, 0), frame, size, DisplayLayout::Single, 1, true},
      {"first rows 0 and 1", pmode(true, true, false, false, 0), dispfb(0, 10, 0, 0, 1), size, DisplayLayout::Single,
       0, true},
      {"ALP 255", pmode(true, true, true, false, 255), dispfb(50, 10, 0), size, DisplayLayout::Single, 0, true},
      {"ALP 0", pmode(true, true, true, false, 0), dispfb(50, 10, 0), size, DisplayLayout::Single, 1, false},
      {"ALP 128", pmode(true, true, true, false, 128), dispfb(50, 10, 0), size, DisplayLayout::Merge, 0, false},
      {"own alpha", pmode(true, true, false, false, 0), dispfb(50, 10, 0), size, DisplayLayout::Merge, 0, false},
      {"SLBG", pmode(true, true, true, true, 0), frame, size, DisplayLayout::Merge, 0, false},
  };
  for (const Row& row : rows) {
    GSDisplayState display;
    display.pmode = row.pmode;
    display.dispfb1 = frame;
    display.display1 = size;
    display.dispfb2 = row.dispfb2;
    display.display2 = row.display2;
    const DisplayPlan plan = planDisplay(display);
    EXPECT_EQ(plan.layout, row.layout) << row.name;
    if (row.layout != DisplayLayout::Single) continue;
    EXPECT_EQ(plan.single, row.single) << row.name;
    EXPECT_EQ(plan.allowPreferred, row.allowPreferred) << row.name;
  }
}

constexpr uint32_t kCircuitSize = 64;

// Supplies a two-circuit display state, a frame with two colours and a CPU reference picture. A
// test has to call start() first, since drawFrame and cpuPicture use the backend it creates.
class DisplayReadbackTest : public DrawPathTest {
 protected:
  // Circuit 1 shows the 64 x 64 frame at page 0 unless told otherwise.
  static GSDisplayState display(uint64_t mode = pmode(true, false, false, false, 0)) {
    GSDisplayState state;
    state.pmode = mode;
    state.dispfb1 = dispfb(0, 1, gs_psm::CT32);
    state.display1 = displayReg(kCircuitSize - 1, kCircuitSize - 1);
    // A 64 x 64 PSMCT32 frame fills two pages of 64 x 32, so circuit 2 at page 8 shares no memory
    // with circuit 1 at page 0.
    state.dispfb2 = dispfb(8, 1, gs_psm::CT32);
    state.display2 = displayReg(kCircuitSize - 1, kCircuitSize - 1);
    state.bgcolor = 0x204060;
    return state;
  }

  void drawFrame(uint32_t page, uint32_t rgba) {
    backend->drawPrimitive(sprite(drawState(page), 0, 0, 64, 64, rgba));
    // The XOR flips green and blue and keeps red and alpha: 0x40305070 becomes 0x40CFAF70. The
    // inner sprite covers x 16 to 39 and y 8 to 47, so (20, 20) has the second colour and (2, 2)
    // the first.
    backend->drawPrimitive(sprite(drawState(page), 16, 8, 40, 48, rgba ^ 0x00FFFF00u));
  }

  // The CPU backend's picture of the same memory, after every GPU draw was written back.
  GSDisplayImage cpuPicture(const GSDisplayState& state) {
    // Declared before the CPU backend, which works on this buffer, and so destroyed after it.
    std::vector<uint8_t> memory;
    backend->snapshotVram(memory);
    GSCpuBackend cpu;
    cpu.attachVram(memory.data(), kGSLocalMemoryBytes);
    return cpu.composeDisplay(state);
  }
};

uint32_t pixelOf(const GSDisplayImage& image, uint32_t x, uint32_t y) {
  // Rows are tightly packed when the buffer holds exactly width x height pixels; any other size is
  // read as rows of 640 pixels, 2560 bytes. Pixel (20, 20) of a 64 x 64 picture is then at byte
  // 5200 or at byte 51280.
  const size_t pitch = image.pixels.size() == size_t{image.width} * image.height * 4 ? image.width * 4 : 2560;
  const uint8_t* p = image.pixels.data() + y * pitch + x * 4;
  // Red ends up in the low byte. The fourth byte is widened first, because as an int its top bit
  // would be shifted into the sign.
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}

// The largest difference in any one of red, green and blue; alpha is left out. Both pictures must
// be at least width x height.
uint32_t largestDifference(const GSDisplayImage& a, const GSDisplayImage& b, uint32_t width, uint32_t height) {
  uint32_t largest = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = pixelOf(a, x, y);
      const uint32_t q = pixelOf(b, x, y);
      for (uint32_t shift = 0; shift < 24; shift += 8) {
        // Subtracted as signed values, since an unsigned difference would wrap when the second
        // channel is larger.
        largest = std::max<uint32_t>(largest, std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                                        static_cast<int>((q >> shift) & 0xFF)));
      }
    }
  }
  return largest;
}

TEST_F(DisplayReadbackTest, AGpuFrameAtScale2IsReadAtTwiceItsSizeAndOpaque) {
  // The sample count comes first in start(): one sample, scale 2.
  start(1, 2);
  drawFrame(0, 0x40305070u);
  const GSDisplayImage image = backend->readDisplay(display());
  ASSERT_EQ(image.width, 2 * kCircuitSize);
  ASSERT_EQ(image.height, 2 * kCircuitSize);
  for (uint32_t y = 0; y < image.height; ++y) {
    // The frame was drawn with alpha 0x40, so 0xFF here has to come from the display path.
    for (uint32_t x = 0; x < image.width; ++x) ASSERT_EQ(pixelOf(image, x, y) >> 24, 0xFFu) << x << "," << y;
  }
  EXPECT_EQ(pixelOf(image, 2, 2), 0xFF305070u);
  // At scale 2 GS pixel (20, 20) begins at (40, 40), inside the inner sprite.
  EXPECT_EQ(pixelOf(image, 2 * 20, 2 * 20), 0xFFCFAF70u);
}

TEST_F(DisplayReadbackTest, AStaleTargetIsComposedFromMemoryAtTheCircuitsSize) {
  start(1, 2);
  drawFrame(0, 0x40305070u);
  // Written after the draw, so memory is newer than the GPU target at (60, 60) and the target
  // alone can no longer supply the picture.
  backend->writePixel(gs_psm::CT32, 0, 1, 60, 60, 0x80FF0000u);
  const GSDisplayImage image = backend->readDisplay(display());
  ASSERT_EQ(image.width, kCircuitSize);
  ASSERT_EQ(image.height, kCircuitSize);
  EXPECT_EQ(pixelOf(image, 60, 60), 0xFFFF0000u);
  // The inner sprite was drawn by the GPU, so its colour here shows that the draw reached memory
  // before the picture was composed.
  EXPECT_EQ(pixelOf(image, 20, 20), 0xFFCFAF70u);
}

TEST_F(DisplayReadbackTest, ASecondIdenticalCallIsAnsweredFromTheCache) {
  GSVulkanBackend::Impl& impl = start(1, 2);
  drawFrame(0, 0x40305070u);
  const GSDisplayImage first = backend->readDisplay(display());
  // Created after the first read, so that read's own download and submission are not counted.
  VulkanCallCounter counter(impl.device.vk);
  const GSDisplayImage second = backend->readDisplay(display());
  EXPECT_EQ(counter.downloads, 0u);
  EXPECT_EQ(counter.submissions, 0u);
  EXPECT_EQ(second.pixels, first.pixels);
  // The same page in another colour: an answer still taken from the cache would equal the first
  // picture.
  drawFrame(0, 0x40102030u);
  EXPECT_NE(backend->readDisplay(display()).pixels, first.pixels) << "a draw makes it miss";
}

TEST_F(DisplayReadbackTest, BothCircuitsMergeOnTheGpuAsTheCpuMergesThem) {
  struct Row {
    const char* name;
    uint64_t mode;
    // Circuit 2 has circuit 1's size unless a row says otherwise; the SLBG row makes it 128 x 96.
    uint64_t display2 = displayReg(kCircuitSize - 1, kCircuitSize - 1);
  };
  // With SLBG the picture keeps circuit 1's size whatever circuit 2's is.
  const Row rows[] = {{"MMOD, ALP 0", pmode(true, true, true, false, 0)},
                      {"MMOD, ALP 128", pmode(true, true, true, false, 128)},
                      {"own alpha", pmode(true, true, false, false, 0)},
                      {"SLBG over BGCOLOR", pmode(true, true, true, true, 128), displayReg(127, 95)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new backend for each row, so no target or cached picture carries over. Scale 1 gives the
    // GPU picture the CPU's size, which the pixel by pixel comparison needs.
    GSVulkanBackend::Impl& impl = start();
    drawFrame(0, 0x60305070u);
    drawFrame(8, 0x20C08010u);
    GSDisplayState state = display(row.mode);
    state.display2 = row.display2;
    uint64_t downloads = 0;
    GSDisplayImage gpu;
    {
      // Counts readDisplay alone; cpuPicture further down has the backend write its draws back,
      // which is not part of the claim.
      VulkanCallCounter counter(impl.device.vk);
      gpu = backend->readDisplay(state);
      downloads = counter.downloads;
    }
    EXPECT_EQ(downloads, 1u) << "one readback of the picture, no target written back";
    ASSERT_EQ(gpu.width, kCircuitSize);
    ASSERT_EQ(gpu.height, kCircuitSize);
    const GSDisplayImage cpu = cpuPicture(state);
    // One step per channel is allowed for rounding in the blend.
    EXPECT_LE(largestDifference(gpu, cpu, kCircuitSize, kCircuitSize), 1u);
  }
}

TEST_F(DisplayReadbackTest, ATargetFoundThroughThePageTableServesAFrameWidthOf0) {
  start(1, 2);
  drawFrame(0, 0x40305070u);
  GSDisplayState state = display();
  // FBW 0 gives no usable row length, so the frame has to be found by its page.
  state.dispfb1 = dispfb(0, 0, gs_psm::CT32);
  const GSDisplayImage image = backend->readDisplay(state);
  // Composing from memory would give a width of 64, so 128 proves that the upscaled target was
  // used.
  EXPECT_EQ(image.width, 2 * kCircuitSize) << "read from the target";
  EXPECT_EQ(pixelOf(image, 2, 2), 0xFF305070u);
}

}  // namespace
