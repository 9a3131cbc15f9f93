#pragma once

#include <cstdint>
#include <vector>

// The last guest frame the host loop presented, shared by the loop and the
// frame upload. Reset at the start of the loop and after a state restore.
struct FramePacingState {
  uint64_t tick = ~uint64_t{0};
  uint8_t valid = 0;
  int32_t displayFbp = -1;
  int32_t sourceFbp = -1;
  int32_t preferredSource = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t sizeValid = 0;
  // Rows packed here when the GS's stored pitch differs from the width.
  std::vector<uint8_t> pixels;

  // Keeps the pixel vector's storage for the next frame.
  void reset() {
    tick = ~uint64_t{0};
    valid = 0;
    displayFbp = -1;
    sourceFbp = -1;
    preferredSource = 0;
    width = 0;
    height = 0;
    sizeValid = 0;
    pixels.clear();
  }
};
