/*
 * Drives a GS through register writes, image transfers and fills, calls updatePresentation, and
 * checks the picture that copyPresentedFrame and withPresentedFrame then hand out. The
 * still-picture tests fill local memory with colours computed from the coordinates, so the
 * expected value can be worked out again for each pixel. One test has a second thread draw and
 * swap buffers while the first one presents. The remaining tests cover the copied display state, a
 * reset, and a GS that has no picture to give.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "gs/gs.h"
#include "gs/gs_local_memory.h"
#include "tests/gs/gif_packet_builder.h"
#include "tests/gs/png_image_writer.h"
#include "tests/gs/recording_backend.h"

namespace {

// The tests pass a buffer width of 8, in units of 64 pixels, as a literal, so changing this width
// means changing those calls too.
constexpr uint32_t kWidth = 512;
constexpr uint32_t kHeight = 448;

// The fields are not masked, so fbp has to stay below 512 or it spills into the width. With fbp
// 256 and fbw 8 the two lower fields give 256 + 4096 = 4352.
uint64_t dispfb(uint32_t fbp, uint32_t fbw, uint32_t psm) {
  return fbp | (uint64_t{fbw} << 9) | (uint64_t{psm} << 15);
}

// 512 pixels from a DW of 2559 at magnification 5, 448 lines.
constexpr uint64_t kDisplay512x448 = (uint64_t{4} << 23) | (uint64_t{2559} << 32) | (uint64_t{447} << 44);

// Alpha is x / 4, which runs from 0 to 127 across the 512 pixels, so the blend factor of twice
// alpha changes along a line and peaks at 254. Pixel (300, 100) gets red 44, green 100, blue 72
// and alpha 75.
uint32_t syntheticColour(uint32_t x, uint32_t y) {
  return (x & 0xFF) | ((y & 0xFF) << 8) | (((x ^ y) & 0xFF) << 16) | ((x / 4 & 0xFF) << 24);
}

// The divisors keep each channel within its five bits over the whole picture: the third reaches at
// most (511 + 447) / 32 = 29. Bit 15 stays clear.
uint16_t syntheticColour16(uint32_t x, uint32_t y) {
  return static_cast<uint16_t>((x / 16 & 31) | ((y / 16 & 31) << 5) | (((x + y) / 32 & 31) << 10));
}

class GSPresentationTest : public ::testing::Test {
 protected:
  GSPresentationTest() { gs.initialize(vram.data(), static_cast<uint32_t>(vram.size()), &privileged); }

  // Host-to-local image transfer of a whole buffer through a GIF packet.
  void sendImage(uint32_t fbp, uint32_t fbw, uint8_t psm, const std::vector<uint8_t>& pixels) {
    // CT16 is the one format taken as two bytes wide and others count as four, so narrower formats
    // would get a wrong height here. The pixel data must hold whole rows: 917504 bytes at fbw 8 in
    // CT32 give 448 lines.
    const uint32_t bytesPerPixel = psm == gs_psm::CT16 ? 2 : 4;
    const uint32_t height = static_cast<uint32_t>(pixels.size() / (fbw * 64 * bytesPerPixel));
    GifPacketBuilder packet;
    // The transfer destination counts blocks while fbp counts pages of 32 blocks, so fbp 256
    // becomes block 8192.
    packet.tag({.nloop = 4, .nreg = 1, .registers = {14}})
        .ad(0x50, (uint64_t{fbp * 32} << 32) | (uint64_t{fbw} << 48) | (uint64_t{psm} << 56))
        .ad(0x51, 0)
        .ad(0x52, uint64_t{fbw * 64} | (uint64_t{height} << 32))
        .ad(0x53, 0);
    // NLOOP holds at most 32767 quadwords, so a large image takes several tags.
    constexpr size_t kChunkBytes = 16384 * 16;
    // A 512 x 448 CT32 image is 917504 bytes, which makes three tags of 16384 quadwords and a last
    // one of 8192. Only the last tag carries EOP, so the packet does not end early. The size must
    // be a multiple of 16, because the division for NLOOP drops a remainder.
    for (size_t at = 0; at < pixels.size(); at += kChunkBytes) {
      const size_t bytes = std::min(kChunkBytes, pixels.size() - at);
      packet.tag({.nloop = static_cast<uint32_t>(bytes / 16), .eop = at + bytes == pixels.size(), .flg = 2});
      packet.bytes().insert(packet.bytes().end(), pixels.begin() + at, pixels.begin() + at + bytes);
    }
    gs.processGifPacket(packet.data(), packet.size());
  }

  std::vector<uint8_t> presented(uint32_t& width, uint32_t& height) {
    std::vector<uint8_t> out;
    // A fatal assertion cannot be used in a function that returns a value, so callers check the
    // size themselves before they index the result.
    EXPECT_TRUE(gs.copyPresentedFrame(out, width, height, nullptr, nullptr, nullptr));
    return out;
  }

  // The GS works on this memory and on the privileged block through the pointers given to
  // initialize. Both are declared before gs, so they are constructed earlier and destroyed later
  // than it.
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
  GSPrivilegedRegs privileged{};
  GS gs;
};

std::vector<uint8_t> syntheticFrame32() {
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t c = syntheticColour(x, y);
      std::memcpy(&pixels[(size_t{y} * kWidth + x) * 4], &c, 4);
    }
  }
  return pixels;
}

TEST_F(GSPresentationTest, TransferredFrameComesBackPacked) {
  sendImage(0, 8, gs_psm::CT32, syntheticFrame32());
  privileged.pmode = 1;
  gs.writeRegisterLocked(0x59, dispfb(0, 8, gs_psm::CT32));
  gs.writeRegisterLocked(0x5A, kDisplay512x448);
  gs.updatePresentation();

  uint32_t width = 0;
  uint32_t height = 0;
  const std::vector<uint8_t> frame = presented(width, height);
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  ASSERT_EQ(frame.size(), size_t{kWidth} * kHeight * 4);
  writeRgbaPng("presented_frame.png", frame.data(), width, height);
  size_t mismatches = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint32_t actual;
      std::memcpy(&actual, &frame[(size_t{y} * kWidth + x) * 4], 4);
      // The presented alpha is 255 whatever alpha was stored. The counter rises only on a
      // mismatch, so the first three are reported one by one and the rest are just counted.
      if (actual != (syntheticColour(x, y) | 0xFF000000u) && ++mismatches <= 3) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << std::hex << actual;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);

  std::vector<uint8_t> scratch;
  // The checks inside the callback prove nothing if it never runs, so this flag records that it
  // did.
  bool called = false;
  EXPECT_TRUE(gs.withPresentedFrame(scratch, [&](const uint8_t* pixels, uint32_t w, uint32_t h, uint32_t displayFbp,
                                                 uint32_t sourceFbp, bool preferred) {
    called = true;
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + size_t{w} * h * 4), frame);
    EXPECT_EQ(displayFbp, 0u);
    EXPECT_EQ(sourceFbp, 0u);
    EXPECT_FALSE(preferred);
  }));
  EXPECT_TRUE(called);
}

TEST_F(GSPresentationTest, BothCircuitsMergeThroughTheHandOff) {
  // The first buffer fills pages 0 to 111, so the second one at page 256 does not overlap it.
  constexpr uint32_t kSecondFbp = 256;
  sendImage(0, 8, gs_psm::CT32, syntheticFrame32());
  std::vector<uint8_t> second(size_t{kWidth} * kHeight * 2);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint16_t c = syntheticColour16(x, y);
      std::memcpy(&second[(size_t{y} * kWidth + x) * 2], &c, 2);
    }
  }
  sendImage(kSecondFbp, 8, gs_psm::CT16, second);
  privileged.pmode = 3;  // both circuits, alpha from circuit 1, circuit 2 as background
  gs.writeRegisterLocked(0x59, dispfb(0, 8, gs_psm::CT32));
  gs.writeRegisterLocked(0x5A, kDisplay512x448);
  gs.writeRegisterLocked(0x5B, dispfb(kSecondFbp, 8, gs_psm::CT16));
  gs.writeRegisterLocked(0x5C, kDisplay512x448);
  gs.updatePresentation();

  uint32_t width = 0;
  uint32_t height = 0;
  const std::vector<uint8_t> frame = presented(width, height);
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  writeRgbaPng("merged_frame.png", frame.data(), width, height);
  size_t mismatches = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t top = syntheticColour(x, y);
      const uint16_t under = syntheticColour16(x, y);
      // The colour difference can be negative, hence the signed arithmetic. At (100, 0) alpha is
      // 25, so the factor is 50; red is 100 over a background of 6 * 8 + 6 / 4 = 49, and 49 + 51 *
      // 50 / 255 gives 59.
      const int32_t factor = std::min<int32_t>(2 * static_cast<int32_t>(top >> 24), 255);
      for (uint32_t c = 0; c < 3; ++c) {
        const int32_t five = (under >> (5 * c)) & 31;
        const int32_t background = five * 8 + five / 4;
        const int32_t colour = static_cast<int32_t>((top >> (8 * c)) & 0xFF);
        const int32_t expected = background + (colour - background) * factor / 255;
        if (frame[(size_t{y} * kWidth + x) * 4 + c] != expected && ++mismatches <= 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c;
        }
      }
      EXPECT_EQ(frame[(size_t{y} * kWidth + x) * 4 + 3], 255);
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(GSPresentationTest, DisplayStateCopiesTheRegisters) {
  privileged.pmode = 0x8001;
  privileged.smode2 = 2;
  privileged.bgcolor = 0x123456;
  privileged.tick = 77;
  // DISPFB1 and FRAME_1 arrive through GS register writes, whereas the values above are stored
  // straight into the privileged block; getDisplayState has to gather both kinds.
  gs.writeRegisterLocked(0x59, dispfb(5, 10, gs_psm::CT16));
  gs.writeRegisterLocked(0x4C, 0x70 | (uint64_t{10} << 16));  // FRAME_1
  GSDisplayState display;
  ASSERT_TRUE(gs.getDisplayState(display));
  EXPECT_EQ(display.pmode, 0x8001u);
  EXPECT_EQ(display.smode2, 2u);
  EXPECT_EQ(display.bgcolor, 0x123456u);
  EXPECT_EQ(display.vblankCount, 77u);
  EXPECT_EQ(display.dispfb1, dispfb(5, 10, gs_psm::CT16));
  EXPECT_EQ(display.frame[0].fbp, 0x70u);
  EXPECT_EQ(display.frame[0].fbw, 10u);
}

// A double-buffering game shows the buffer it finished and at once draws the
// next frame into the other, band by band; a picture taken meanwhile is one
// whole frame, never the shown buffer half drawn over.
TEST_F(GSPresentationTest, ASwapDuringTheReadbackNeverShowsAHalfDrawnFrame) {
  constexpr uint32_t kBuffers[2] = {0, 112};  // 512 x 448 PSMCT32 takes 112 pages
  constexpr uint32_t kBands = 8;
  auto drawFrame = [this](uint32_t buffer, uint32_t colour) {
    gs.writeRegisterLocked(0x4C, frameReg(buffer, 8, gs_psm::CT32));
    for (uint32_t band = 0; band < kBands; ++band) {
      const uint32_t top = band * kHeight / kBands;
      gs.writeRegisterLocked(0x40, scissorReg(0, kWidth - 1, top, top + kHeight / kBands - 1));
      gs.fillContextFrame(0, colour);
    }
  };
  privileged.pmode = 1;
  privileged.display1 = kDisplay512x448;
  // Page 112 is drawn and shown first because round 0 of the thread draws into page 0, the hidden
  // buffer.
  drawFrame(kBuffers[1], 0xFF0000FFu);
  privileged.dispfb1 = dispfb(kBuffers[1], 8, gs_psm::CT32);
  std::atomic<bool> stop{false};
  std::thread game([&] {
    for (uint32_t round = 0; !stop.load(std::memory_order_relaxed); ++round) {
      const uint32_t buffer = kBuffers[round % 2];
      // Neighbouring rounds get different colours, such as 0x010307 and 0x02060E for rounds 1 and
      // 2, so a picture mixing them cannot pass as uniform.
      drawFrame(buffer, 0xFF000000u | (round * 0x00010307u & 0xFFFFFFu));
      gsStorePrivileged(privileged.dispfb1, dispfb(buffer, 8, gs_psm::CT32));
    }
  });
  uint32_t torn = 0;
  for (int presentation = 0; presentation < 40; ++presentation) {
    gs.updatePresentation();
    uint32_t width = 0;
    uint32_t height = 0;
    const std::vector<uint8_t> frame = presented(width, height);
    ASSERT_EQ(frame.size(), size_t{kWidth} * kHeight * 4);
    for (size_t at = 0; at < frame.size(); at += 4) {
      // A whole frame has a single colour, so comparing each pixel with the first one is enough.
      // Alpha is left out, and the break counts a torn picture once.
      if (std::memcmp(&frame[at], &frame[0], 3) != 0) {
        ++torn;
        break;
      }
    }
  }
  stop.store(true, std::memory_order_relaxed);
  game.join();
  EXPECT_EQ(torn, 0u) << "pictures with two frames in them";
}

TEST_F(GSPresentationTest, ResetDropsThePresentedFrame) {
  privileged.pmode = 1;
  gs.writeRegisterLocked(0x59, dispfb(0, 10, gs_psm::CT32));
  gs.updatePresentation();
  std::vector<uint8_t> out;
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(gs.copyPresentedFrame(out, width, height, nullptr, nullptr, nullptr));
  // The first copy proves that a frame existed, so the failure afterwards can only come from the
  // reset.
  gs.reset();
  EXPECT_FALSE(gs.copyPresentedFrame(out, width, height, nullptr, nullptr, nullptr));
}

TEST(GSPresentationWithoutFrame, ReadersReportNoFrame) {
  GS uninitialised;
  GSDisplayState display;
  display.pmode = 99;
  EXPECT_FALSE(uninitialised.getDisplayState(display));
  EXPECT_EQ(display.pmode, 99u) << "left untouched";
  uninitialised.updatePresentation();

  // A backend whose picture has no size leaves no frame either.
  std::vector<uint8_t> vram(kGSLocalMemoryBytes);
  GSPrivilegedRegs privileged{};
  GS recording;
  std::unique_ptr<GSRasterBackend> backend = std::make_unique<RecordingBackend>();
  recording.setBackend(backend);
  recording.initialize(vram.data(), static_cast<uint32_t>(vram.size()), &privileged);
  recording.updatePresentation();

  for (GS* gs : {&uninitialised, &recording}) {
    // The outputs start out non-empty and non-zero so that the checks below can tell a cleared
    // value from an untouched one. Unlike getDisplayState, a failed copy must clear them.
    std::vector<uint8_t> out(3);
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t displayFbp = 1;
    bool preferred = true;
    EXPECT_FALSE(gs->copyPresentedFrame(out, width, height, &displayFbp, nullptr, &preferred));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(displayFbp, 0u);
    EXPECT_FALSE(preferred);
    std::vector<uint8_t> scratch;
    // The callback is null, so the call has to report the absent frame before it would invoke it.
    EXPECT_FALSE(gs->withPresentedFrame(scratch, nullptr));
  }
}

}  // namespace
