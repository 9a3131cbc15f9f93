/*
 * Owns the state shared by the capture, the menu code and the mouse camera, as function-local
 * statics built on first use. The readers below take hostInputMutex and return copies, so callers
 * never hold a reference into a snapshot that the next poll replaces.
 */
#include "input/host_input_state.h"

#include "input/hid_pads.h"

std::mutex& hostInputMutex() {
  static std::mutex mutex;
  return mutex;
}

std::mutex& menuNavMutex() {
  static std::mutex mutex;
  return mutex;
}

HostInputState& hostInputState() {
  static HostInputState state;
  return state;
}

std::array<std::atomic<uint8_t>, kXInputUserCount>& xinputVibrating() {
  static std::array<std::atomic<uint8_t>, kXInputUserCount> vibrating{};
  return vibrating;
}

MouseCameraState& mouseCameraState() {
  static MouseCameraState state;
  return state;
}

void resetHostInput() {
  {
    std::lock_guard lock(hostInputMutex());
    hostInputState() = HostInputState{};
  }
  for (std::atomic<uint8_t>& vibrating : xinputVibrating()) vibrating.store(0);
  // The camera state holds atomics and so cannot be assigned as a whole; a field added to it needs
  // its own reset here.
  MouseCameraState& camera = mouseCameraState();
  camera.cursorCaptured = 0;
  camera.smoothX = 0.0f;
  camera.smoothY = 0.0f;
  camera.wheelUpDeadlineMs.store(0);
  camera.wheelDownDeadlineMs.store(0);
  camera.stickWord.store(kMouseStickIdle);
}

HostInputSnapshot copyHostInputSnapshot() {
  std::lock_guard lock(hostInputMutex());
  return hostInputState().snapshot;
}

// Reading and clearing happen under one lock, so a request is handed to a single caller.
bool takePadMenuRequest() {
  std::lock_guard lock(hostInputMutex());
  HostInputState& state = hostInputState();
  const bool requested = state.padMenuRequest != 0;
  state.padMenuRequest = 0;
  return requested;
}

HostControllerInfo getHostControllerInfo(int index) {
  if (index < 0 || index >= kHostControllerCount) return {};
  std::lock_guard lock(hostInputMutex());
  const HostInputSnapshot& snapshot = hostInputState().snapshot;
  const HostControllerState& controller = snapshot.controllers[static_cast<size_t>(index)];
  if (!snapshot.valid || controller.connected == 0) return {};
  return {controller.family, controller.connection, controller.name};
}

bool isHidPadConnected() {
  // Asked before the lock is taken, so the reader is not called with hostInputMutex held. The last
  // snapshot is the fallback and may still show a pad the reader has just lost.
  if (hidPadAnyConnected()) return true;
  std::lock_guard lock(hostInputMutex());
  const HostInputSnapshot& snapshot = hostInputState().snapshot;
  if (!snapshot.valid) return false;
  for (const HostControllerState& controller : snapshot.controllers) {
    if (controller.connected != 0 && controller.hidSlot >= 0) return true;
  }
  return false;
}
