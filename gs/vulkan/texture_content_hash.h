#pragma once
// The name a decoded texture goes by in texture dumps and packs: a 64-bit
// hash of its size and texels, printed into the file names. The console
// stores alpha as 0..128, files as 0..255; both directions are here.

#include <cstdint>
#include <string>

using TextureContentHash = uint64_t;

// Texels are 32-bit words, red in the low byte; width and height at least 1.
TextureContentHash textureContentHash(uint32_t width, uint32_t height, const uint32_t* texels);

// "<16 lower-case hex digits>_<width>x<height>.png".
std::string textureDumpFileName(TextureContentHash hash, uint32_t width, uint32_t height);

// 0x80 and above are opaque on the console.
inline uint8_t dumpedAlpha(uint8_t alpha) {
  return alpha >= 128 ? 255 : static_cast<uint8_t>((alpha * 255 + 64) >> 7);
}
inline uint8_t replacementAlpha(uint8_t alpha) { return static_cast<uint8_t>((alpha * 128 + 127) / 255); }
