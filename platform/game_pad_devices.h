#pragma once
// Game controllers in the standard pad layout as the system's game-controller
// layer reports them: the Xbox-style pads plugged in, their buttons, sticks
// and triggers, and their two rumble motors. Sony pads are left to the HID
// reader. The layer is an interface so that the XInput slots run against
// scripted pads in tests.

#include <array>
#include <cstdint>
#include <vector>

namespace platform {

enum class PadButton : uint8_t {
  a,
  b,
  x,
  y,
  back,
  guide,
  start,
  leftStick,
  rightStick,
  leftShoulder,
  rightShoulder,
  dpadUp,
  dpadDown,
  dpadLeft,
  dpadRight,
  count,
};

enum class PadAxis : uint8_t { leftX, leftY, rightX, rightY, leftTrigger, rightTrigger, count };

struct GamePadReading {
  std::array<bool, static_cast<size_t>(PadButton::count)> buttons{};
  // Sticks from -32768 to 32767, down and right positive; triggers from 0 to 32767.
  std::array<int16_t, static_cast<size_t>(PadAxis::count)> axes{};

  bool pressed(PadButton button) const { return buttons[static_cast<size_t>(button)]; }
  int16_t axis(PadAxis which) const { return axes[static_cast<size_t>(which)]; }
};

class GamePadDevices {
 public:
  virtual ~GamePadDevices() = default;
  // False when this system offers no game controllers; asked once.
  virtual bool load() = 0;
  // Takes in the pads plugged in or pulled out since, and their new state.
  virtual void update() = 0;
  // The pads connected now, by ids never given to another pad, oldest first.
  virtual std::vector<int32_t> connectedPads() = 0;
  // False when the pad is gone.
  virtual bool read(int32_t pad, GamePadReading& reading) = 0;
  // Runs the low- and high-frequency motors at these speeds until the next
  // call; false when the pad has no motors or is gone.
  virtual bool rumble(int32_t pad, uint16_t lowFrequency, uint16_t highFrequency) = 0;
  virtual bool isWireless(int32_t pad) = 0;
};

// The system's game controllers through SDL2's game-controller API, on the
// kernel's event devices.
GamePadDevices& systemGamePads();

}  // namespace platform
