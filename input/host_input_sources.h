#pragma once
// Where the pad code reads the host: the window's keyboard, mouse and game
// pads, XInput, the Sony HID pad reader and a millisecond clock. The program
// keeps the defaults; tests put fakes in their place before input is read.

#include <cstdint>

#include "input/xinput_table.h"

class HidPadReader;

struct MouseMotion {
  float x = 0.0f;
  float y = 0.0f;
};

// The window library's input queries, with its key codes, mouse buttons and
// game-pad button and axis numbers.
class WindowInput {
 public:
  virtual ~WindowInput() = default;
  virtual bool isWindowReady() = 0;
  virtual bool isWindowFocused() = 0;
  virtual bool isKeyDown(int key) = 0;
  virtual bool isKeyPressed(int key) = 0;
  virtual bool isMouseButtonDown(int button) = 0;
  virtual bool isMouseButtonPressed(int button) = 0;
  virtual float mouseWheelMove() = 0;
  virtual MouseMotion mouseDelta() = 0;
  // Hides the cursor and locks it to the window, or gives it back.
  virtual void disableCursor() = 0;
  virtual void enableCursor() = 0;
  virtual bool isGamepadAvailable(int gamepad) = 0;
  // Null or empty when the pad has no name.
  virtual const char* gamepadName(int gamepad) = 0;
  virtual float gamepadAxis(int gamepad, int axis) = 0;
  virtual bool isGamepadButtonDown(int gamepad, int button) = 0;
};

struct HostInputSources {
  WindowInput* window = nullptr;
  XInputTable xinput;
  // Null: no HID pads.
  HidPadReader* hid = nullptr;
  int64_t (*clockMs)() = nullptr;
};

// The three XInput calls the platform's users answer.
XInputTable xinputTableOf(platform::XInputPads& pads);

// The program's sources: the window through rl/, XInput over the system's
// game controllers, the Sony HID pad reader and the steady clock.
HostInputSources defaultHostInputSources();
void setHostInputSources(HostInputSources sources);
const HostInputSources& hostInputSources();

// Monotonic milliseconds of the sources' clock.
int64_t steadyClockMs();
// The XInput table of the sources.
const XInputTable& loadXInput();
