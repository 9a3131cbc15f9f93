#pragma once
// Small GS scenes as one GIF packet of A+D register writes: a 64 x 64
// PSMCT32 frame at page 0 with its depth buffer at page 100, and helpers that
// draw into it. Later register writes replace the defaults.

#include <cstdint>
#include <cstring>
#include <vector>

#include "gs/gs.h"
#include "tests/gs/gif_packet_builder.h"

namespace gs_scene {

inline constexpr uint32_t kFramePage = 0;
inline constexpr uint32_t kDepthPage = 100;
inline constexpr uint32_t kTexturePage = 200;
inline constexpr uint32_t kSize = 64;

class SceneBuilder {
 public:
  SceneBuilder() {
    packet_.tag({.nloop = 0, .nreg = 1, .registers = {14}});
    ad(0x4C, frameReg(kFramePage, 1, 0));
    ad(0x4E, zbufReg(kDepthPage, 0, true));
    ad(0x18, 0);
    ad(0x40, scissorReg(0, kSize - 1, 0, kSize - 1));
    ad(0x47, 0);
  }
  SceneBuilder& ad(uint8_t id, uint64_t value) {
    packet_.ad(id, value);
    ++count_;
    return *this;
  }
  SceneBuilder& vertex(double x, double y, uint32_t z = 0) { return ad(0x05, xyz2(px(x), px(y), z)); }
  SceneBuilder& sprite(double x0, double y0, double x1, double y1, uint64_t colour, uint32_t z = 0,
                       uint32_t attributes = 0) {
    return ad(0x00, primWord(6, attributes)).ad(0x01, colour).vertex(x0, y0, z).vertex(x1, y1, z);
  }
  // The packet with its tag's NLOOP set to the register writes made.
  std::vector<uint8_t> finish() {
    std::vector<uint8_t> bytes = packet_.bytes();
    const uint64_t tagLow = count_ | (uint64_t{1} << 15) | (uint64_t{1} << 60);
    std::memcpy(bytes.data(), &tagLow, 8);
    return bytes;
  }

 private:
  GifPacketBuilder packet_;
  uint32_t count_ = 0;
};

inline void sendPacket(GS& gs, const std::vector<uint8_t>& bytes) {
  gs.processGifPacket(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Host-to-local image data of a width x height rectangle at (0, 0) of the
// buffer at bp, sent through the GIF IMAGE path.
inline void uploadImage(GS& gs, uint32_t bp, uint32_t bw, uint32_t psm, std::vector<uint8_t> bytes, uint32_t width,
                        uint32_t height) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 4, .nreg = 1, .registers = {14}})
      .ad(0x50, (uint64_t{bp} << 32) | (uint64_t{bw} << 48) | (uint64_t{psm} << 56))
      .ad(0x51, 0)
      .ad(0x52, uint64_t{width} | (uint64_t{height} << 32))
      .ad(0x53, 0);
  bytes.resize((bytes.size() + 15) & ~size_t{15}, 0);
  packet.tag({.nloop = static_cast<uint32_t>(bytes.size() / 16), .eop = true, .flg = 2});
  packet.bytes().insert(packet.bytes().end(), bytes.begin(), bytes.end());
  gs.processGifPacket(packet.data(), packet.size());
}

// A PSMCT32 texture at kTexturePage, row-major texels, uploaded through the GIF IMAGE path.
inline void uploadTexture(GS& gs, const std::vector<uint32_t>& texels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes(texels.size() * 4);
  std::memcpy(bytes.data(), texels.data(), bytes.size());
  uploadImage(gs, kTexturePage * 32, 1, 0, std::move(bytes), width, height);
}

}  // namespace gs_scene
