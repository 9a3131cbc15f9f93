#pragma once

#include <cstdint>

#include "host/setting_values.h"
#include "rl/raylib.h"

class PS2Runtime;

namespace ps2_present {
class FrameInterpPresenter;
}

inline constexpr uint32_t kBlankFrameWidth = 640;
inline constexpr uint32_t kBlankFrameHeight = 448;
inline constexpr uint32_t kMaxUploadWidth = 8192;
inline constexpr uint32_t kMaxUploadHeight = 4096;

// FNV-1a over about 256 evenly spaced 64-bit words of a packed RGBA8 picture,
// seeded with its size; 0 below 8 bytes.
uint64_t frameSampleHash(const uint8_t* pixels, uint32_t width, uint32_t height);

struct FrameUploadResult {
  uint32_t width = kBlankFrameWidth;
  uint32_t height = kBlankFrameHeight;
  bool changed = false;  // the picture differs from the last one uploaded
};

// Brings the GS's presented picture into the frame texture, refreshing the GS
// at most once per guest vertical blank; the texture is recreated when the
// size changes, and shows magenta while the GS presents nothing. With
// keepHistory, a changed picture first copies the old one into the
// presenter's history; a new size drops the history. presenter may be null.
// lastHash is the loop's memory of the last picture. Main thread, with the
// window's context.
FrameUploadResult UploadFrame(Texture2D& texture, PS2Runtime& runtime, HostDisplayFilterMode filter,
                              ps2_present::FrameInterpPresenter* presenter, bool keepHistory, uint64_t& lastHash);
