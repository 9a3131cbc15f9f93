#pragma once
// XInput, the Windows game-pad interface, as a table of its four calls. This
// system has no XInput, so the table the program loads is empty; a filled
// table follows the same rules. Each call answers whether it succeeded.

#include <cstdint>
#include <functional>

struct XInputGamepad {
  uint16_t wButtons = 0;
  uint8_t bLeftTrigger = 0;
  uint8_t bRightTrigger = 0;
  int16_t sThumbLX = 0;
  int16_t sThumbLY = 0;
  int16_t sThumbRX = 0;
  int16_t sThumbRY = 0;
};

struct XInputState {
  uint32_t dwPacketNumber = 0;
  XInputGamepad Gamepad;
};

struct XInputVibration {
  uint16_t wLeftMotorSpeed = 0;   // the low-frequency motor
  uint16_t wRightMotorSpeed = 0;  // the high-frequency motor
};

struct XInputCapabilities {
  uint16_t Flags = 0;
};

constexpr uint16_t kXInputDpadUp = 0x0001;
constexpr uint16_t kXInputDpadDown = 0x0002;
constexpr uint16_t kXInputDpadLeft = 0x0004;
constexpr uint16_t kXInputDpadRight = 0x0008;
constexpr uint16_t kXInputStart = 0x0010;
constexpr uint16_t kXInputBack = 0x0020;
constexpr uint16_t kXInputLeftThumb = 0x0040;
constexpr uint16_t kXInputRightThumb = 0x0080;
constexpr uint16_t kXInputLeftShoulder = 0x0100;
constexpr uint16_t kXInputRightShoulder = 0x0200;
// Reported only by the state call that also reads the guide button.
constexpr uint16_t kXInputGuide = 0x0400;
constexpr uint16_t kXInputA = 0x1000;
constexpr uint16_t kXInputB = 0x2000;
constexpr uint16_t kXInputX = 0x4000;
constexpr uint16_t kXInputY = 0x8000;
constexpr uint32_t kXInputFlagGamepad = 0x00000001;
constexpr uint16_t kXInputCapsWireless = 0x0002;
constexpr uint32_t kXInputUserCount = 4;

// An entry left empty is a call the system does not offer.
struct XInputTable {
  std::function<bool(uint32_t user, XInputState& state)> getState;
  // The same call that also reports the guide button.
  std::function<bool(uint32_t user, XInputState& state)> getStateWithGuide;
  std::function<bool(uint32_t user, const XInputVibration& vibration)> setState;
  std::function<bool(uint32_t user, uint32_t flags, XInputCapabilities& capabilities)> getCapabilities;
};
