// The system's Xbox-style game controllers through SDL2's game-controller
// API. SDL reads the kernel's event devices: its own HID drivers stay off, so
// that it never talks to the Sony pads the HID reader owns, and it installs
// no signal handlers of its own. The pads' state is read on demand, with the
// event queue left out.

#include <SDL.h>

#include <chrono>
#include <map>

#include "platform/game_pad_devices.h"

namespace platform {
namespace {

constexpr uint16_t kBusBluetooth = 0x05;
// SDL stops a rumble after at most this long; a motor still asked for is started again before.
constexpr uint32_t kRumbleMilliseconds = 0xFFFF;
constexpr std::chrono::seconds kRumbleRenewal{30};

constexpr std::pair<PadButton, SDL_GameControllerButton> kButtons[] = {
    {PadButton::a, SDL_CONTROLLER_BUTTON_A},
    {PadButton::b, SDL_CONTROLLER_BUTTON_B},
    {PadButton::x, SDL_CONTROLLER_BUTTON_X},
    {PadButton::y, SDL_CONTROLLER_BUTTON_Y},
    {PadButton::back, SDL_CONTROLLER_BUTTON_BACK},
    {PadButton::guide, SDL_CONTROLLER_BUTTON_GUIDE},
    {PadButton::start, SDL_CONTROLLER_BUTTON_START},
    {PadButton::leftStick, SDL_CONTROLLER_BUTTON_LEFTSTICK},
    {PadButton::rightStick, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {PadButton::leftShoulder, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {PadButton::rightShoulder, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {PadButton::dpadUp, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {PadButton::dpadDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {PadButton::dpadLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {PadButton::dpadRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
};

constexpr std::pair<PadAxis, SDL_GameControllerAxis> kAxes[] = {
    {PadAxis::leftX, SDL_CONTROLLER_AXIS_LEFTX},
    {PadAxis::leftY, SDL_CONTROLLER_AXIS_LEFTY},
    {PadAxis::rightX, SDL_CONTROLLER_AXIS_RIGHTX},
    {PadAxis::rightY, SDL_CONTROLLER_AXIS_RIGHTY},
    {PadAxis::leftTrigger, SDL_CONTROLLER_AXIS_TRIGGERLEFT},
    {PadAxis::rightTrigger, SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
};

bool isXboxStyle(int index) {
  if (!SDL_IsGameController(index)) return false;
  const SDL_GameControllerType type = SDL_GameControllerTypeForIndex(index);
  return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

struct OpenPad {
  SDL_GameController* controller = nullptr;
  uint16_t lowFrequency = 0;
  uint16_t highFrequency = 0;
  std::chrono::steady_clock::time_point rumbleSent;
};

class SdlGamePads final : public GamePadDevices {
 public:
  bool load() override {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    return true;
  }

  void update() override {
    SDL_GameControllerUpdate();
    closeDetached();
    openNew();
    renewRumbles();
  }

  std::vector<int32_t> connectedPads() override {
    std::vector<int32_t> pads;
    for (const auto& [id, pad] : pads_) pads.push_back(id);
    return pads;
  }

  bool read(int32_t id, GamePadReading& reading) override {
    SDL_GameController* controller = attached(id);
    if (controller == nullptr) return false;
    for (const auto& [button, sdlButton] : kButtons) {
      reading.buttons[static_cast<size_t>(button)] = SDL_GameControllerGetButton(controller, sdlButton) != 0;
    }
    for (const auto& [axis, sdlAxis] : kAxes) {
      reading.axes[static_cast<size_t>(axis)] = SDL_GameControllerGetAxis(controller, sdlAxis);
    }
    return true;
  }

  bool rumble(int32_t id, uint16_t lowFrequency, uint16_t highFrequency) override {
    const auto found = pads_.find(id);
    if (found == pads_.end()) return false;
    OpenPad& pad = found->second;
    pad.lowFrequency = lowFrequency;
    pad.highFrequency = highFrequency;
    pad.rumbleSent = std::chrono::steady_clock::now();
    return SDL_GameControllerRumble(pad.controller, lowFrequency, highFrequency, kRumbleMilliseconds) == 0;
  }

  bool isWireless(int32_t id) override {
    SDL_GameController* controller = attached(id);
    if (controller == nullptr) return false;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
    const uint16_t bus = static_cast<uint16_t>(guid.data[0] | guid.data[1] << 8);
    const SDL_JoystickPowerLevel power = SDL_JoystickCurrentPowerLevel(joystick);
    const bool onBattery = power >= SDL_JOYSTICK_POWER_EMPTY && power <= SDL_JOYSTICK_POWER_FULL;
    return bus == kBusBluetooth || onBattery;
  }

 private:
  SDL_GameController* attached(int32_t id) {
    const auto found = pads_.find(id);
    if (found == pads_.end() || !SDL_GameControllerGetAttached(found->second.controller)) return nullptr;
    return found->second.controller;
  }

  void closeDetached() {
    for (auto pad = pads_.begin(); pad != pads_.end();) {
      if (SDL_GameControllerGetAttached(pad->second.controller)) {
        ++pad;
        continue;
      }
      SDL_GameControllerClose(pad->second.controller);
      pad = pads_.erase(pad);
    }
  }

  void openNew() {
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
      if (id < 0 || pads_.count(id) != 0 || !isXboxStyle(index)) continue;
      if (SDL_GameController* controller = SDL_GameControllerOpen(index)) pads_[id].controller = controller;
    }
  }

  void renewRumbles() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, pad] : pads_) {
      if ((pad.lowFrequency != 0 || pad.highFrequency != 0) && now - pad.rumbleSent >= kRumbleRenewal) {
        rumble(id, pad.lowFrequency, pad.highFrequency);
      }
    }
  }

  // Instance ids grow with every pad SDL opens, so the map keeps them oldest first.
  std::map<int32_t, OpenPad> pads_;
};

}  // namespace

GamePadDevices& systemGamePads() {
  static SdlGamePads pads;
  return pads;
}

}  // namespace platform
