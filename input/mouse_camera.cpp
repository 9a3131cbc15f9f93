/*
 * Turns mouse motion into a right-stick position and wheel steps into short presses, once per call
 * of updateMouseCamera. Focus, menu suppression and camera mode decide whether the cursor is
 * captured and whether the stick follows the mouse or rests. The results are left in the shared
 * camera state, where the pad merge picks up the stick word.
 */
#include <algorithm>
#include <cmath>

#include "input/host_input.h"
#include "input/host_input_sources.h"
#include "input/host_input_state.h"
#include "input/input_settings.h"
#include "input/pad_ports.h"
#include "input/pad_rumble.h"
#include "rl/raylib.h"

namespace {

constexpr float kWheelStep = 0.05f;
constexpr int64_t kWheelPressMs = 85;
constexpr float kPixelsToStick = 0.045f;
constexpr float kNewMotionWeight = 0.65f;
constexpr float kOldMotionWeight = 0.35f;
constexpr float kStickFloor = 0.015f;

void holdWheelSteps(WindowInput& window, MouseCameraState& camera) {
  const float wheel = window.mouseWheelMove();
  if (!std::isfinite(wheel)) return;
  const int64_t now = steadyClockMs();
  // A wheel step has no release, so it counts as held until a deadline; another step within the 85
  // ms moves the deadline on.
  if (wheel > kWheelStep) camera.wheelUpDeadlineMs.store(now + kWheelPressMs);
  if (wheel < -kWheelStep) camera.wheelDownDeadlineMs.store(now + kWheelPressMs);
}

// Locks the cursor to the window or gives it back; true when capture starts now.
bool followCapture(WindowInput& window, MouseCameraState& camera, bool capture) {
  if (capture == (camera.cursorCaptured != 0)) return false;
  if (capture) {
    window.disableCursor();
  } else {
    window.enableCursor();
  }
  camera.cursorCaptured = capture ? 1 : 0;
  return capture;
}

float smoothed(float previous, float motion) {
  const float value = kNewMotionWeight * motion + kOldMotionWeight * previous;
  // The floor ends the decay after the mouse stops: 0.04 without motion becomes 0.35 * 0.04 =
  // 0.014, which snaps to 0.
  return std::fabs(value) < kStickFloor ? 0.0f : value;
}

void moveStick(WindowInput& window, MouseCameraState& camera) {
  MouseMotion delta = window.mouseDelta();
  if (isMouseInvertY()) delta.y = -delta.y;
  const float sensitivity = getMouseSensitivity();
  // At sensitivity 1, 10 pixels give 0.45 and, from rest, 0.65 * 0.45 = 0.2925. The weights add up
  // to 1, so clamped motion keeps the smoothed value within -1 ... 1.
  camera.smoothX = smoothed(camera.smoothX, std::clamp(delta.x * sensitivity * kPixelsToStick, -1.0f, 1.0f));
  camera.smoothY = smoothed(camera.smoothY, std::clamp(delta.y * sensitivity * kPixelsToStick, -1.0f, 1.0f));
  const uint32_t rx = axisToPadByte(camera.smoothX);
  const uint32_t ry = axisToPadByte(camera.smoothY);
  const bool moved = rx != kPadStickCentre || ry != kPadStickCentre;
  // Both bytes and the flag go out in one store, so a reader never pairs x of one frame with y of
  // another.
  camera.stickWord.store(rx + 256 * ry + (moved ? kMouseStickActive : 0));
}

void centreStick(MouseCameraState& camera) {
  camera.smoothX = 0.0f;
  camera.smoothY = 0.0f;
  camera.stickWord.store(kMouseStickIdle);
}

}  // namespace

void updateMouseCamera() {
  WindowInput& window = *hostInputSources().window;
  MouseCameraState& camera = mouseCameraState();
  if (!window.isWindowReady()) {
    camera.stickWord.store(kMouseStickIdle);
    return;
  }
  const bool focused = window.isWindowFocused();
  const bool suppressed = isPadInputSuppressed();
  const bool cameraMode = isMouseCameraEnabled();
  // Stays false without focus or under a host menu, which makes followCapture hand the cursor
  // back.
  bool capture = false;
  if (!focused) {
    stopPadRumble();
    camera.wheelUpDeadlineMs.store(0);
    camera.wheelDownDeadlineMs.store(0);
  } else if (!suppressed) {
    holdWheelSteps(window, camera);
    capture = cameraMode;
  }
  // The frame that captures the cursor moves it to the window centre: no motion.
  const bool captureStarted = followCapture(window, camera, capture);
  const bool rightButtonLook = focused && !suppressed && !cameraMode && window.isMouseButtonDown(MOUSE_BUTTON_RIGHT);
  if ((capture && !captureStarted) || rightButtonLook) {
    moveStick(window, camera);
  } else {
    centreStick(camera);
  }
}
