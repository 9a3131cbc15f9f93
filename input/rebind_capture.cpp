// Which host inputs are pressed: a new one for rebinding, and those that hold
// an action in a snapshot.
#include <cmath>

#include "input/host_input.h"
#include "input/host_input_sources.h"
#include "input/host_input_state.h"
#include "input/input_bindings.h"
#include "rl/raylib.h"

namespace {

// Wheel movement up to and including this amount counts as none.
constexpr float kWheelStep = 0.05f;
constexpr int kRebindMouseButtons = 5;

// Capture passes over these keys, so they cannot be bound.
bool isHostHotkey(int key) { return key == KEY_ESCAPE || (key >= KEY_F1 && key <= KEY_F12); }

bool isBindingHeld(const InputBinding& binding, const HostInputSnapshot& snapshot, int64_t nowMs) {
  const MouseCameraState& camera = mouseCameraState();
  switch (binding.kind) {
    case kBindKey:
      // The range test comes before the array access, and code 0 is never a key. Unlike the mouse
      // cases, a key does not depend on the snapshot's focus.
      return binding.code >= 1 && binding.code < kHostKeyCount && snapshot.keyDown[binding.code] != 0;
    case kBindMouseButton:
      return snapshot.focused && binding.code >= 0 && binding.code < kHostMouseButtonCount &&
             snapshot.mouseDown[binding.code] != 0;
    // A wheel has no held state, so a notch counts as held until its deadline: with a deadline of
    // 1200 it is active at 1200 and not at 1201.
    case kBindWheelUp: return snapshot.focused && camera.wheelUpDeadlineMs.load() >= nowMs;
    case kBindWheelDown: return snapshot.focused && camera.wheelDownDeadlineMs.load() >= nowMs;
    default: return false;
  }
}

}  // namespace

bool captureRebindInput(InputBinding& binding, bool& cancelled) {
  cancelled = false;
  WindowInput& window = *hostInputSources().window;
  if (!window.isWindowReady() || !window.isWindowFocused()) return false;
  // Escape is tested before the other inputs, so it cancels even when another key goes down with
  // it. The cancelled flag tells this apart from nothing pressed yet, as both return false.
  if (window.isKeyPressed(KEY_ESCAPE)) {
    cancelled = true;
    return false;
  }
  // With several keys pressed at once the lowest code wins, and any key wins over the mouse.
  for (int key = 1; key < kHostKeyCount; ++key) {
    if (isHostHotkey(key) || !window.isKeyPressed(key)) continue;
    const InputBinding pressed{kBindKey, key};
    // A key without a display name is passed over and the scan goes on.
    if (inputBindingDisplayName(pressed).empty()) continue;
    binding = pressed;
    return true;
  }
  for (int button = 0; button < kRebindMouseButtons; ++button) {
    if (!window.isMouseButtonPressed(button)) continue;
    binding = {kBindMouseButton, button};
    return true;
  }
  const float wheel = window.mouseWheelMove();
  // A NaN would pass the size comparison and then be bound as wheel down, so it is turned away
  // here.
  if (!std::isfinite(wheel) || std::fabs(wheel) <= kWheelStep) return false;
  binding = {wheel > 0 ? kBindWheelUp : kBindWheelDown, 0};
  return true;
}

bool isPadActionActive(int action, const ActionBindingLists& lists, const HostInputSnapshot& snapshot, int64_t nowMs) {
  // Guards the index into the lists; after that one held binding is enough.
  if (!isPadAction(action)) return false;
  for (const InputBinding& binding : lists[action]) {
    if (isBindingHeld(binding, snapshot, nowMs)) return true;
  }
  return false;
}
