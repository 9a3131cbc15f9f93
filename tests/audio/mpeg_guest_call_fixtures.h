#pragma once
// What the tests of the sceMpeg calls made by guest threads share: the guest
// addresses they use, a small decoded picture and byte patterns.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/calls/mpeg_state.h"

inline constexpr uint32_t kMpeg = 0x1A0000;
inline constexpr uint32_t kImage = 0x200000;
inline constexpr uint32_t kRing = 0x400000;
inline constexpr uint32_t kCallbackPc = 0x100100;

// A 16 x 16 picture of one grey.
inline MpegPicture flatPicture(int64_t pts) {
  MpegPicture p;
  p.width = 16;
  p.height = 16;
  p.pts = pts;
  p.pixels.assign(16 * 16 * 4, 0x40);
  return p;
}

inline std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}
