// What host input adds to a pad report: the port's controller, and on port 0
// the keyboard and mouse bindings and the mouse-camera stick on top of it.
#include <cmath>

#include "input/host_input.h"
#include "input/host_input_sources.h"
#include "input/host_input_state.h"
#include "input/input_bindings.h"
#include "input/input_settings.h"
#include "input/pad_ports.h"

namespace {

// Indexed by PadAction, so the order must match the first 16 enumerators.
constexpr std::array<PadButtonBit, kPadButtonActionCount> kActionButtons = {
    kPadUp, kPadDown, kPadLeft, kPadRight, kPadSquare, kPadCross, kPadCircle, kPadTriangle,
    kPadL1, kPadR1, kPadL2, kPadR2, kPadStart, kPadSelect, kPadL3, kPadR3};

struct StickActions {
  int up;
  int down;
  int left;
  int right;
};

constexpr StickActions kLeftStickActions{kActionLeftStickUp, kActionLeftStickDown, kActionLeftStickLeft,
                                         kActionLeftStickRight};
constexpr StickActions kRightStickActions{kActionRightStickUp, kActionRightStickDown, kActionRightStickLeft,
                                          kActionRightStickRight};

// Overwrites the buttons and sticks, so it has to run before the bindings and the mouse are merged
// on top.
void takeController(const HostControllerState& controller, PadInput& input) {
  input.buttons = controller.buttons;
  // Select+R3 opens the host menu; the game does not see R3 in it.
  if (isPadButtonPressed(input.buttons, kPadSelect) && isPadButtonPressed(input.buttons, kPadR3))
    input.buttons = static_cast<uint16_t>(input.buttons | (1u << kPadR3));
  input.lx = controller.lx;
  input.ly = controller.ly;
  input.rx = controller.rx;
  input.ry = controller.ry;
  // Without analog triggers the trigger fields and triggersValid keep the values they came in
  // with.
  if (controller.hasAnalogTriggers == 0) return;
  input.l2Analog = controller.l2;
  input.r2Analog = controller.r2;
  input.triggersValid = 1;
}

// Copies the binding lists once, so one report is built from one set of bindings even if they are
// changed meanwhile. The snapshot is only referenced and must outlive this object.
class HeldActions {
 public:
  HeldActions(const HostInputSnapshot& snapshot, int64_t nowMs)
      : lists_(activeBindingLists()), snapshot_(snapshot), nowMs_(nowMs) {}
  bool held(int action) const { return isPadActionActive(action, lists_, snapshot_, nowMs_); }
  // Opposite inputs held together cancel to 0.
  float axis(int negative, int positive) const { return (held(positive) ? 1.0f : 0.0f) - (held(negative) ? 1.0f : 0.0f); }

 private:
  ActionBindingLists lists_;
  const HostInputSnapshot& snapshot_;
  int64_t nowMs_;
};

// Keys push the stick to the rim, diagonals included; no key leaves it as it was.
void pushStick(const HeldActions& actions, const StickActions& stick, uint8_t& x, uint8_t& y) {
  float dx = actions.axis(stick.left, stick.right);
  float dy = actions.axis(stick.up, stick.down);
  if (dx == 0.0f && dy == 0.0f) return;
  // Up and right together give (1, -1) with length 1.414, scaled to about (0.707, -0.707); a
  // single direction has length 1 and stays as it is.
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length > 1.0f) {
    dx /= length;
    dy /= length;
  }
  // Both axes are replaced: holding only up also centres x, even if the controller was pushing it.
  x = axisToPadByte(dx);
  y = axisToPadByte(dy);
}

void mergeBindings(const HostInputSnapshot& snapshot, uint8_t analog, PadInput& input) {
  const HeldActions actions(snapshot, steadyClockMs());
  for (int action = 0; action < kPadButtonActionCount; ++action) {
    // Only clears bits, so a key adds to the controller's buttons and never releases one.
    if (actions.held(action)) pressPadButton(input.buttons, kActionButtons[action]);
  }
  // A pad in digital mode has no sticks to push; its button actions are already merged by now.
  if (analog == 0) return;
  pushStick(actions, kLeftStickActions, input.lx, input.ly);
  pushStick(actions, kRightStickActions, input.rx, input.ry);
}

// The mouse moves the right stick only where nothing else did.
void mergeMouseStick(PadInput& input) {
  const uint32_t word = mouseCameraState().stickWord.load();
  // A controller stick even one step off centre on either axis keeps the mouse out.
  if ((word & kMouseStickActive) == 0 || input.rx != kPadStickCentre || input.ry != kPadStickCentre) return;
  input.rx = static_cast<uint8_t>(word);
  // The cast drops the flag and leaves the y byte that moveStick placed above x.
  input.ry = static_cast<uint8_t>(word >> 8);
}

}  // namespace

void mergeHostInput(int32_t port, uint8_t analog, PadInput& input) {
  if (isPadInputSuppressed()) return;
  const HostInputSnapshot snapshot = copyHostInputSnapshot();
  if (!snapshot.valid) return;
  const bool live = snapshot.windowReady && snapshot.focused;
  // The index is not checked here, so the caller must pass a valid port.
  const HostControllerState& controller = snapshot.controllers[static_cast<size_t>(port)];
  if (live && controller.connected != 0) takeController(controller, input);
  if (port != 0) return;
  if (live) mergeBindings(snapshot, analog, input);
  // Needs no focus test of its own, since updateMouseCamera centres the stick word while the
  // window is unfocused.
  if (analog != 0) mergeMouseStick(input);
}
