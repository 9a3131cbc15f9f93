#pragma once
// XInput, the game-pad interface the capture reads, as a table of its four
// calls. The program fills it from the platform's XInput users over the
// system's game controllers; tests fill it with fakes. Each call answers
// whether it succeeded.

#include <cstdint>
#include <functional>

#include "platform/xinput_pads.h"

using platform::XInputCapabilities;
using platform::XInputGamepad;
using platform::XInputState;
using platform::XInputVibration;
using platform::kXInputA;
using platform::kXInputB;
using platform::kXInputBack;
using platform::kXInputCapsWireless;
using platform::kXInputDpadDown;
using platform::kXInputDpadLeft;
using platform::kXInputDpadRight;
using platform::kXInputDpadUp;
using platform::kXInputFlagGamepad;
using platform::kXInputGuide;
using platform::kXInputLeftShoulder;
using platform::kXInputLeftThumb;
using platform::kXInputRightShoulder;
using platform::kXInputRightThumb;
using platform::kXInputStart;
using platform::kXInputUserCount;
using platform::kXInputX;
using platform::kXInputY;

// An entry left empty is a call the system does not offer.
struct XInputTable {
  std::function<bool(uint32_t user, XInputState& state)> getState;
  // The same call that also reports the guide button.
  std::function<bool(uint32_t user, XInputState& state)> getStateWithGuide;
  std::function<bool(uint32_t user, const XInputVibration& vibration)> setState;
  std::function<bool(uint32_t user, uint32_t flags, XInputCapabilities& capabilities)> getCapabilities;
};
