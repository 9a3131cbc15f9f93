/*
 * Fits the guest picture into the window and derives the automatic aspect from the window's shape,
 * using functions that keep no state.
 */
#include "host/frame_layout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kNarrowestAutoRatio = 1.3333334f;
constexpr float kWidestAutoRatio = 3.5555556f;
constexpr float kAspectMoveThreshold = 0.01f;

}  // namespace

Rectangle pictureDestination(uint32_t sourceWidth, float displayRatio, int screenWidth, int screenHeight) {
  const float width = static_cast<float>(std::max<uint32_t>(sourceWidth, 1));
  const float screenW = static_cast<float>(std::max(screenWidth, 1));
  const float screenH = static_cast<float>(std::max(screenHeight, 1));
  // The test also turns away NaN and infinity, which would spoil the division below.
  const float ratio = displayRatio > 0.0f && std::isfinite(displayRatio) ? displayRatio : kNarrowestAutoRatio;
  // A 640 wide picture at 4:3 is 480 high; in a 1920x1080 window the smaller scale, 2.25, gives
  // 1440x1080 at x 240.
  const float virtualHeight = width / ratio;
  const float scale = std::min(screenW / width, screenH / virtualHeight);
  const float destW = width * scale;
  const float destH = virtualHeight * scale;
  return Rectangle{(screenW - destW) * 0.5f, (screenH - destH) * 0.5f, destW, destH};
}

float automaticWindowAspect(int screenWidth, int screenHeight) {
  const float ratio = static_cast<float>(std::max(screenWidth, 1)) / static_cast<float>(std::max(screenHeight, 1));
  return std::clamp(ratio, kNarrowestAutoRatio, kWidestAutoRatio);
}

// Resizing 1280x720 to 1284x720 changes the ratio by about 0.006, so the aspect stays.
bool automaticAspectMoves(float current, float wanted) { return std::fabs(wanted - current) > kAspectMoveThreshold; }
