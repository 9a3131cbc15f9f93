// Built under ThreadSanitizer: the game thread writes local memory through
// every GS path, and the display registers, while the host thread reads the
// display, as the host loop does.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <thread>
#include <vector>

#include "gs/gs.h"
#include "gs/gs_local_memory.h"
#include "tests/gs/gif_packet_builder.h"

namespace {

constexpr uint8_t kImage = 2;
constexpr uint32_t kUploadWidth = 64;
constexpr uint32_t kUploadHeight = 32;
constexpr uint32_t kPresentations = 4;

uint64_t bitbltbuf(uint32_t sbp, uint32_t dbp, uint32_t bw) {
  return sbp | (uint64_t{bw} << 16) | (uint64_t{dbp} << 32) | (uint64_t{bw} << 48);
}
uint64_t trxreg(uint32_t width, uint32_t height) { return width | (uint64_t{height} << 32); }

std::vector<uint8_t> uploadPixels(uint32_t round) {
  return std::vector<uint8_t>(size_t{kUploadWidth} * kUploadHeight * 4, static_cast<uint8_t>(round * 37 + 1));
}

// BITBLTBUF, TRXPOS, TRXREG and TRXDIR for a host-to-local upload at block 0.
void addTransferSetup(GifPacketBuilder& packet) {
  packet.tag({.nloop = 4, .nreg = 1, .registers = {14}})
      .ad(0x50, bitbltbuf(0, 0, 10))
      .ad(0x51, 0)
      .ad(0x52, trxreg(kUploadWidth, kUploadHeight))
      .ad(0x53, 0);
}

void addImageData(GifPacketBuilder& packet, uint32_t round) {
  const std::vector<uint8_t> pixels = uploadPixels(round);
  packet.tag({.nloop = static_cast<uint32_t>(pixels.size() / 16), .eop = true, .flg = kImage});
  packet.bytes().insert(packet.bytes().end(), pixels.begin(), pixels.end());
}

void send(GS& gs, const GifPacketBuilder& packet) { gs.processGifPacket(packet.data(), packet.size()); }

// Setup and data in one packet: the GS's fast upload form.
void fastUpload(GS& gs, uint32_t round) {
  GifPacketBuilder packet;
  addTransferSetup(packet);
  addImageData(packet, round);
  send(gs, packet);
}

void directUpload(GS& gs, uint32_t round) {
  const std::vector<uint8_t> pixels = uploadPixels(round);
  gs.uploadImage(bitbltbuf(0, 0, 10), 0, trxreg(kUploadWidth, kUploadHeight), 0, pixels.data(),
                 static_cast<uint32_t>(pixels.size()));
}

// Setup and data in separate packets, as a path 3 chain sends them.
void gifImageTransfer(GS& gs, uint32_t round) {
  GifPacketBuilder setup;
  addTransferSetup(setup);
  send(gs, setup);
  GifPacketBuilder data;
  addImageData(data, round);
  send(gs, data);
}

void sprite(GS& gs, uint32_t round) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 4, .eop = true, .nreg = 1, .registers = {14}})
      .ad(0x00, primWord(6))
      .ad(0x01, rgbaq(round * 9, 40, 200, 0x80))
      .ad(0x05, xyz2(px(8), px(8), 0))
      .ad(0x05, xyz2(px(120), px(90), 0));
  send(gs, packet);
}

// PACKED colour and vertex quadwords: the GS hands these to the backend as
// one triangle list.
void triangleList(GS& gs, uint32_t round) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 6, .eop = true, .pre = true, .prim = 3, .nreg = 2, .registers = {1, 5}});
  const uint32_t corners[6][2] = {{10, 10}, {200, 20}, {30, 180}, {220, 30}, {240, 200}, {40, 210}};
  for (const auto& corner : corners) {
    packet.quadword((round * 5 & 0xFF) | (uint64_t{90} << 32), 30 | (uint64_t{0x80} << 32));
    packet.quadword(uint64_t{px(corner[0])} | (uint64_t{px(corner[1])} << 32), 0);
  }
  send(gs, packet);
}

// A band under a page high is filled pixel by pixel; whole pages are copied
// with inlined string moves, which ThreadSanitizer does not see.
void fill(GS& gs, uint32_t round) {
  gs.writeRegisterLocked(0x40, scissorReg(0, 63, 0, 15));
  gs.fillContextFrame(0, 0xFF000000u | round * 0x010203u);
}

void localToLocal(GS& gs, uint32_t) {
  gs.writeRegisterLocked(0x50, bitbltbuf(0x2000, 0, 10));
  gs.writeRegisterLocked(0x51, 0);
  gs.writeRegisterLocked(0x52, trxreg(kUploadWidth, kUploadHeight));
  gs.writeRegisterLocked(0x53, 2);
}

struct WritePath {
  const char* name;
  void (*write)(GS&, uint32_t);
};

void PrintTo(const WritePath& path, std::ostream* out) { *out << path.name; }

class PresentationRace : public ::testing::TestWithParam<WritePath> {
 protected:
  PresentationRace() {
    gs.initialize(vram.data(), static_cast<uint32_t>(vram.size()), &privileged);
    privileged.pmode = 1;
    gs.writeRegisterLocked(0x59, uint64_t{10} << 9);  // FBP 0, 640 pixels wide, PSMCT32
  }

  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
  GSPrivilegedRegs privileged{};
  GS gs;
};

// The game thread keeps writing until the host thread has presented a few
// frames, so every readback overlaps writes; only the locks order the two.
TEST_P(PresentationRace, DisplayReadbackWaitsForLocalMemoryWrites) {
  std::atomic<uint32_t> rounds{0};
  std::atomic<bool> stop{false};
  std::thread game([&] {
    for (uint32_t round = 0; !stop.load(std::memory_order_relaxed); ++round) {
      GetParam().write(gs, round);
      rounds.store(round + 1, std::memory_order_relaxed);
      std::this_thread::yield();
    }
  });
  while (rounds.load(std::memory_order_relaxed) == 0) {
    std::this_thread::yield();
  }
  std::vector<uint8_t> frame;
  uint32_t width = 0;
  uint32_t height = 0;
  for (uint32_t presentation = 0; presentation < kPresentations; ++presentation) {
    gs.updatePresentation();
    gs.copyPresentedFrame(frame, width, height, nullptr, nullptr, nullptr);
  }
  stop.store(true, std::memory_order_relaxed);
  game.join();
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 448u);
}

INSTANTIATE_TEST_SUITE_P(WritePaths, PresentationRace,
                         ::testing::Values(WritePath{"FastImageUpload", fastUpload},
                                           WritePath{"DirectImageUpload", directUpload},
                                           WritePath{"GifImageTransfer", gifImageTransfer},
                                           WritePath{"Sprite", sprite}, WritePath{"TriangleList", triangleList},
                                           WritePath{"Fill", fill},
                                           WritePath{"LocalToLocal", localToLocal}),
                         [](const ::testing::TestParamInfo<WritePath>& info) { return info.param.name; });

// The game thread stores the display registers as guest code does, with no
// GS lock, while the host thread reads them for presentation. Each register
// holds round | round << 32, so a torn read or one going back shows.
TEST(DisplayRegisterRace, PresentationSeesWholeRegistersThatNeverGoBack) {
  std::vector<uint8_t> vram(kGSLocalMemoryBytes, 0);
  GSPrivilegedRegs privileged{};
  GS gs;
  gs.initialize(vram.data(), static_cast<uint32_t>(vram.size()), &privileged);
  uint64_t GSPrivilegedRegs::* const displayRegisters[] = {
      &GSPrivilegedRegs::pmode,   &GSPrivilegedRegs::smode2,   &GSPrivilegedRegs::dispfb1, &GSPrivilegedRegs::display1,
      &GSPrivilegedRegs::dispfb2, &GSPrivilegedRegs::display2, &GSPrivilegedRegs::bgcolor, &GSPrivilegedRegs::tick};
  std::atomic<bool> stop{false};
  std::thread game([&] {
    for (uint64_t round = 1; !stop.load(std::memory_order_relaxed); ++round) {
      for (uint64_t GSPrivilegedRegs::* reg : displayRegisters) {
        gsStorePrivileged(privileged.*reg, round | round << 32);
      }
    }
  });
  uint64_t last[std::size(displayRegisters)] = {};
  for (uint32_t presentation = 0; presentation < 200; ++presentation) {
    GSDisplayState display;
    ASSERT_TRUE(gs.getDisplayState(display));
    const uint64_t seen[] = {display.pmode,   display.smode2,   display.dispfb1, display.display1,
                             display.dispfb2, display.display2, display.bgcolor, display.vblankCount};
    for (size_t index = 0; index < std::size(seen); ++index) {
      EXPECT_EQ(seen[index] >> 32, seen[index] & 0xFFFFFFFFu) << index;
      EXPECT_GE(seen[index], last[index]) << index;
      last[index] = seen[index];
    }
  }
  stop.store(true, std::memory_order_relaxed);
  game.join();
}

}  // namespace
