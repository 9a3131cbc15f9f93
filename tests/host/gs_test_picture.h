#pragma once

#include <cstdint>
#include <vector>

#include "runtime/ps2_runtime.h"

// A width x height RGBA8 picture in which the left half is lit and the right
// half black; widths are multiples of 64.
inline std::vector<uint8_t> halfLitPicture(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width / 2; ++x) {
      uint8_t* pixel = &pixels[(size_t{y} * width + x) * 4];
      pixel[0] = static_cast<uint8_t>(x * 4);
      pixel[1] = static_cast<uint8_t>(y * 4);
      pixel[2] = 200;
      pixel[3] = 0x80;
    }
  }
  return pixels;
}

// Writes the picture at a frame-buffer page of GS memory (8 KiB each, the
// bottom by default) and points read circuit 1 at it, as a guest does through
// an image transfer and the display registers.
inline void showPicture(PS2Runtime& runtime, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                        uint32_t framePage = 0) {
  const uint64_t bufferWidth = width / 64;
  const uint64_t blockBase = uint64_t{framePage} * 32;
  runtime.gs.uploadImage((bufferWidth << 48) | (blockBase << 32), 0, uint64_t{width} | (uint64_t{height} << 32), 0,
                         pixels.data(), static_cast<uint32_t>(pixels.size()));
  GSPrivilegedRegs& regs = runtime.memory.gsPrivileged;
  regs.pmode = 1;
  regs.dispfb1 = (bufferWidth << 9) | framePage;
  regs.display1 = (uint64_t{width - 1} << 32) | (uint64_t{height - 1} << 44);
}
