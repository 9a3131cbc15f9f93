#include "platform/xinput_pads.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

constexpr std::array<std::pair<PadButton, uint16_t>, 15> kButtonBits = {{
    {PadButton::dpadUp, kXInputDpadUp},
    {PadButton::dpadDown, kXInputDpadDown},
    {PadButton::dpadLeft, kXInputDpadLeft},
    {PadButton::dpadRight, kXInputDpadRight},
    {PadButton::start, kXInputStart},
    {PadButton::back, kXInputBack},
    {PadButton::leftStick, kXInputLeftThumb},
    {PadButton::rightStick, kXInputRightThumb},
    {PadButton::leftShoulder, kXInputLeftShoulder},
    {PadButton::rightShoulder, kXInputRightShoulder},
    {PadButton::guide, kXInputGuide},
    {PadButton::a, kXInputA},
    {PadButton::b, kXInputB},
    {PadButton::x, kXInputX},
    {PadButton::y, kXInputY},
}};

constexpr int32_t kTriggerFull = 32767;

uint8_t triggerByte(int16_t value) {
  const int32_t travel = std::clamp<int32_t>(value, 0, kTriggerFull);
  return static_cast<uint8_t>((travel * 255 + kTriggerFull / 2) / kTriggerFull);
}

// XInput's Y axes point up.
int16_t upwards(int16_t downwards) { return static_cast<int16_t>(std::clamp(-int32_t{downwards}, -32768, 32767)); }

XInputGamepad gamepadOf(const GamePadReading& reading) {
  XInputGamepad pad;
  for (const auto& [button, bit] : kButtonBits) {
    if (reading.pressed(button)) pad.wButtons |= bit;
  }
  pad.bLeftTrigger = triggerByte(reading.axis(PadAxis::leftTrigger));
  pad.bRightTrigger = triggerByte(reading.axis(PadAxis::rightTrigger));
  pad.sThumbLX = reading.axis(PadAxis::leftX);
  pad.sThumbLY = upwards(reading.axis(PadAxis::leftY));
  pad.sThumbRX = reading.axis(PadAxis::rightX);
  pad.sThumbRY = upwards(reading.axis(PadAxis::rightY));
  return pad;
}

}  // namespace

// Pads that went away leave their slots; new ones take the lowest free slot.
void XInputPads::refreshLocked() {
  if (!loadAsked_) {
    loadAsked_ = true;
    loaded_ = devices_.load();
  }
  if (!loaded_) return;
  devices_.update();
  const std::vector<int32_t> connected = devices_.connectedPads();
  for (int32_t& pad : seated_) {
    if (pad != kEmpty && std::find(connected.begin(), connected.end(), pad) == connected.end()) pad = kEmpty;
  }
  for (const int32_t pad : connected) {
    if (std::find(seated_.begin(), seated_.end(), pad) != seated_.end()) continue;
    const auto free = std::find(seated_.begin(), seated_.end(), kEmpty);
    if (free == seated_.end()) break;
    *free = pad;
  }
}

int32_t XInputPads::seatedPadLocked(uint32_t user) const { return user < kXInputUserCount ? seated_[user] : kEmpty; }

bool XInputPads::getState(uint32_t user, XInputState& state) {
  std::lock_guard lock(mutex_);
  refreshLocked();
  const int32_t pad = seatedPadLocked(user);
  GamePadReading reading;
  if (pad == kEmpty || !devices_.read(pad, reading)) return false;
  state.Gamepad = gamepadOf(reading);
  return true;
}

bool XInputPads::setState(uint32_t user, const XInputVibration& vibration) {
  std::lock_guard lock(mutex_);
  const int32_t pad = seatedPadLocked(user);
  return pad != kEmpty && devices_.rumble(pad, vibration.wLeftMotorSpeed, vibration.wRightMotorSpeed);
}

bool XInputPads::getCapabilities(uint32_t user, uint32_t, XInputCapabilities& capabilities) {
  std::lock_guard lock(mutex_);
  const int32_t pad = seatedPadLocked(user);
  if (pad == kEmpty) return false;
  capabilities.Flags = devices_.isWireless(pad) ? kXInputCapsWireless : 0;
  return true;
}

XInputPads& systemXInputPads() {
  static XInputPads pads(systemGamePads());
  return pads;
}

}  // namespace platform
