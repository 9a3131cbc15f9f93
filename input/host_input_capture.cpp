/*
 * Builds one input snapshot per poll, publishes it and deals with what changed since the last one.
 * The devices are read into a local snapshot without a lock; hostInputMutex is then held just to
 * compare it with the old one, swap it in and update the menu request. Port cleanup and the rumble
 * stop follow under padPortMutex, after the first lock is released, so the two are not held
 * together here.
 */
#include <array>

#include "input/controller_sources.h"
#include "input/hid_pads.h"
#include "input/host_input.h"
#include "input/host_input_sources.h"
#include "input/host_input_state.h"
#include "input/input_settings.h"
#include "input/pad_ports.h"
#include "input/pad_rumble.h"

namespace {

using ControllerChanges = std::array<bool, kHostControllerCount>;

HostInputSnapshot captureSnapshot(WindowInput& window, HostInputState& state) {
  HostInputSnapshot snapshot;
  snapshot.valid = true;
  snapshot.windowReady = window.isWindowReady();
  // Without a ready window focus is false, which also lets pollHostInput stop the motors.
  snapshot.focused = snapshot.windowReady && window.isWindowFocused();
  const float deadzone = stickDeadzone();
  if (snapshot.windowReady) {
    hidPadStart();
    for (int key = 1; key < kHostKeyCount; ++key) snapshot.keyDown[static_cast<size_t>(key)] = window.isKeyDown(key);
    for (int button = 0; button < kHostMouseButtonCount; ++button)
      snapshot.mouseDown[static_cast<size_t>(button)] = window.isMouseButtonDown(button);
  }
  // The order of the three captures sets the priority for the two controller places: HID pads,
  // then XInput, then the window's game pads, which are told how many the earlier two found.
  ControllerSlots slots(snapshot.controllers);
  const int hidCount = captureHidPads(slots, deadzone);
  if (snapshot.windowReady) {
    const int xinputCount = captureXInputPads(slots, deadzone, state);
    captureWindowGamepads(slots, deadzone, hidCount, xinputCount, window, state);
  }
  return snapshot;
}

// Name and connection are left out: a pad that keeps its family and indices counts as the same
// source.
bool sameSource(const HostControllerState& a, const HostControllerState& b) {
  return a.family == b.family && a.hidSlot == b.hidSlot && a.xinputIndex == b.xinputIndex &&
         a.raylibIndex == b.raylibIndex;
}

ControllerChanges changedControllers(const HostInputSnapshot& before, const HostInputSnapshot& after) {
  ControllerChanges changed{};
  // The first poll has nothing to compare with, so it reports no change and leaves the ports
  // alone.
  if (!before.valid) return changed;
  for (size_t index = 0; index < changed.size(); ++index) {
    const HostControllerState& old = before.controllers[index];
    const HostControllerState& now = after.controllers[index];
    changed[index] = (old.connected != 0) != (now.connected != 0) ||
                     (old.connected != 0 && now.connected != 0 && !sameSource(old, now));
  }
  return changed;
}

bool asksForMenu(const HostControllerState& controller) {
  return controller.connected != 0 &&
         (controller.homePressed != 0 ||
          (isPadButtonPressed(controller.buttons, kPadSelect) && isPadButtonPressed(controller.buttons, kPadR3)));
}

// The request stands for the one poll in which the button or pair went down.
void updateMenuRequest(HostInputState& state) {
  const HostInputSnapshot& snapshot = state.snapshot;
  bool asked = false;
  if (snapshot.valid && snapshot.windowReady && snapshot.focused) {
    for (const HostControllerState& controller : snapshot.controllers) asked = asked || asksForMenu(controller);
  }
  // Edge detection over all controllers together: a pair held for three polls gives 1, 0, 0, and a
  // second controller joining while the first still holds gives no new request.
  state.padMenuRequest = asked && state.menuComboHeld == 0 ? 1 : 0;
  state.menuComboHeld = asked ? 1 : 0;
}

// A port whose controller changed starts neutral, and its next rumble
// request is sent whatever the old pad had.
void neutralizeChangedPorts(const ControllerChanges& changed) {
  if (changed == ControllerChanges{}) return;
  std::lock_guard lock(padPortMutex());
  for (size_t port = 0; port < changed.size(); ++port) {
    if (!changed[port]) continue;
    PadPortState& state = padPorts()[port];
    state.buttonsRaw = kPadNoButtons;
    state.rx = state.ry = state.lx = state.ly = kPadStickCentre;
    state.l2Analog = state.r2Analog = 0;
    state.triggersValid = 0;
    state.smallMotor = state.largeMotor = 0;
    state.sentLarge = state.sentSmall = 0;
    state.rumbleSent = 0;
  }
}

}  // namespace

void pollHostInput() {
  HostInputState& state = hostInputState();
  HostInputSnapshot snapshot = captureSnapshot(*hostInputSources().window, state);
  // Read before the snapshot is moved away below.
  const bool focused = snapshot.focused;
  ControllerChanges changed{};
  bool controllerZeroLeft = false;
  {
    std::lock_guard lock(hostInputMutex());
    changed = changedControllers(state.snapshot, snapshot);
    controllerZeroLeft = state.snapshot.valid && state.snapshot.controllers[0].connected != 0 &&
                         snapshot.controllers[0].connected == 0;
    state.snapshot = std::move(snapshot);
    updateMenuRequest(state);
  }
  neutralizeChangedPorts(changed);
  if (controllerZeroLeft) resetPadMenuNavigation();
  // Acts only on the poll in which focus goes from held to lost, so the stop is not repeated while
  // the window stays in the background.
  if (!focused && state.lastFocused != 0) {
    std::lock_guard lock(padPortMutex());
    stopPadRumbleLocked();
  }
  state.lastFocused = focused ? 1 : 0;
}
