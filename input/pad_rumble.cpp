/*
 * Carries motor values from the port state to a host controller and remembers what is running so
 * that it can be stopped. A refresh passes new values to applyPadRumble, which looks up the
 * controller feeding the port and sends them to the HID reader or to XInput. The port mutex is
 * held first and the host input mutex is taken inside it, so code that needs both must keep that
 * order.
 */
#include "input/pad_rumble.h"

#include <mutex>

#include "input/hid_pads.h"
#include "input/host_input.h"
#include "input/host_input_sources.h"
#include "input/host_input_state.h"
#include "input/input_settings.h"
#include "input/pad_ports.h"

namespace {

// 255 * 257 is 65535, so a motor byte spans the full 16-bit speed range; 0x80 becomes 0x8080.
constexpr uint16_t kByteToMotorSpeed = 257;

struct RumbleTarget {
  int32_t hidSlot = -1;
  int32_t xinputIndex = -1;
};

RumbleTarget rumbleTarget(int32_t port) {
  std::lock_guard lock(hostInputMutex());
  const HostInputSnapshot& snapshot = hostInputState().snapshot;
  const HostControllerState& controller = snapshot.controllers[static_cast<size_t>(port)];
  // The default target has both indexes at -1, which makes applyPadRumble send nothing.
  if (!snapshot.valid || controller.connected == 0) return {};
  return {controller.hidSlot, controller.xinputIndex};
}

}  // namespace

void refreshPortRumble(int32_t port, bool force) {
  PadPortState& state = padPorts()[static_cast<size_t>(port)];
  // Rumble switched off turns into a pair of zero motors, so a pad that is running is sent a stop.
  const PadMotors motors = isRumbleEnabled() ? PadMotors{state.smallMotor, state.largeMotor} : PadMotors{};
  if (recordMotorSend(state, motors, force)) applyPadRumble(port, motors.small, motors.large);
}

void applyPadRumble(int32_t port, uint8_t small, uint8_t large) {
  if (port < 0 || port >= kPadPortCount) return;
  const RumbleTarget target = rumbleTarget(port);
  // The HID slot wins when a controller has both indexes.
  if (target.hidSlot >= 0) {
    hidPadSetRumble(target.hidSlot, small, large);
  } else if (target.xinputIndex >= 0) {
    // The large motor goes first, as the left one, so the order is the reverse of the HID call.
    setXInputRumble(static_cast<uint32_t>(target.xinputIndex), large * kByteToMotorSpeed, small * kByteToMotorSpeed);
  }
}

void setXInputRumble(uint32_t user, uint16_t left, uint16_t right) {
  const XInputTable& xinput = loadXInput();
  if (user >= kXInputUserCount || !xinput.setState) return;
  const bool sent = xinput.setState(user, XInputVibration{left, right});
  // Marks the user as vibrating only after a successful send with a motor on; stopPadRumbleLocked
  // reads the marks.
  xinputVibrating()[user].store(sent && (left != 0 || right != 0) ? 1 : 0);
}

void stopPadRumbleLocked() {
  for (int32_t port = 0; port < kPadPortCount; ++port) {
    PadPortState& state = padPorts()[static_cast<size_t>(port)];
    state.smallMotor = 0;
    state.largeMotor = 0;
    // Ports whose pad was last sent zeros, or nothing, need no stop. For the others the sent
    // values are zeroed too, so they match the stopped pad.
    if (state.rumbleSent == 0 || (state.sentLarge == 0 && state.sentSmall == 0)) continue;
    state.sentLarge = 0;
    state.sentSmall = 0;
    applyPadRumble(port, 0, 0);
  }
  hidPadStopOutputs();
  const XInputTable& xinput = loadXInput();
  for (uint32_t user = 0; user < kXInputUserCount; ++user) {
    // Reaches pads that no longer feed a port, which the loop above cannot find. The exchange
    // reads and clears the mark in one step.
    if (xinputVibrating()[user].exchange(0) != 0 && xinput.setState) xinput.setState(user, XInputVibration{});
  }
}

void stopPadRumble() {
  std::lock_guard lock(padPortMutex());
  stopPadRumbleLocked();
}

void flashPadLightBar(int r, int g, int b, int durationMs) { hidPadSetLightBar(r, g, b, durationMs); }
