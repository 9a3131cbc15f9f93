#pragma once
// XInput, the game-pad interface the pad code is written against, over the
// system's game controllers: four user slots, a pad keeping its slot while it
// stays plugged in and a new pad taking the lowest free one; the state in
// XInput's records (Y up positive, triggers 0-255, the guide button at
// 0x0400) and the vibration passed to the pad's motors. Safe to call from
// any thread.

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/game_pad_devices.h"

namespace platform {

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

class XInputPads {
 public:
  explicit XInputPads(GamePadDevices& devices) : devices_(devices) {}
  XInputPads(const XInputPads&) = delete;
  XInputPads& operator=(const XInputPads&) = delete;

  // Reads the devices anew; false when no pad sits in the user's slot.
  bool getState(uint32_t user, XInputState& state);
  bool setState(uint32_t user, const XInputVibration& vibration);
  bool getCapabilities(uint32_t user, uint32_t flags, XInputCapabilities& capabilities);

 private:
  static constexpr int32_t kEmpty = -1;

  void refreshLocked();
  int32_t seatedPadLocked(uint32_t user) const;

  GamePadDevices& devices_;
  std::mutex mutex_;
  bool loadAsked_ = false;
  bool loaded_ = false;
  std::array<int32_t, kXInputUserCount> seated_{kEmpty, kEmpty, kEmpty, kEmpty};
};

// XInput over the system's game controllers.
XInputPads& systemXInputPads();

}  // namespace platform
