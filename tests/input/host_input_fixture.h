/*
 * Swaps the sources behind host input for in-memory fakes and puts shared input state back between
 * tests. HostInputTest owns the fakes and installs pointers and callbacks to them, so a test edits
 * plain fields, polls, then reads the snapshot, a port report or the rumble lists. Because the
 * installed sources point into the fixture, TearDown has to bring back the default ones before the
 * fixture is destroyed.
 */
#pragma once
// Host input from fakes: a window whose keys, mouse and game pads a test sets,
// Sony HID pads and XInput users that record what is sent to them, and a
// clock the test moves. Every case starts with nothing connected, a focused
// window, default settings and no custom bindings.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "input/hid_pads.h"
#include "input/host_input.h"
#include "input/host_input_sources.h"
#include "input/host_input_state.h"
#include "input/input_bindings.h"
#include "input/input_settings.h"
#include "input/pad_rumble.h"
#include "tests/input/pad_test_fixture.h"

struct FakeGamepad {
  bool available = false;
  std::string name;
  // The last two axes are the triggers, which rest at -1; the four stick axes rest at 0.
  std::array<float, 6> axes{0, 0, 0, 0, -1, -1};
  std::set<int> buttonsDown;
};

// Presses, wheel and mouse delta stay as set until the test changes them. No frame end clears
// them, so a test has to take back a one-frame event itself.
class FakeWindowInput : public WindowInput {
 public:
  bool isWindowReady() override { return ready; }
  bool isWindowFocused() override { return focused; }
  bool isKeyDown(int key) override { return keysDown.count(key) != 0; }
  bool isKeyPressed(int key) override { return keysPressed.count(key) != 0; }
  bool isMouseButtonDown(int button) override { return mouseDown.count(button) != 0; }
  bool isMouseButtonPressed(int button) override { return mousePressed.count(button) != 0; }
  float mouseWheelMove() override { return wheel; }
  MouseMotion mouseDelta() override { return delta; }
  void disableCursor() override { cursorCaptured = true; }
  void enableCursor() override { cursorCaptured = false; }
  // The range check is made here; the other gamepad calls index the array directly and need 0 to
  // 3.
  bool isGamepadAvailable(int gamepad) override { return gamepad >= 0 && gamepad < 4 && gamepads[gamepad].available; }
  const char* gamepadName(int gamepad) override { return gamepads[gamepad].name.c_str(); }
  float gamepadAxis(int gamepad, int axis) override { return gamepads[gamepad].axes[axis]; }
  bool isGamepadButtonDown(int gamepad, int button) override { return gamepads[gamepad].buttonsDown.count(button) != 0; }

  bool ready = true;
  bool focused = true;
  std::set<int> keysDown;
  std::set<int> keysPressed;
  std::set<int> mouseDown;
  std::set<int> mousePressed;
  float wheel = 0.0f;
  MouseMotion delta;
  bool cursorCaptured = false;
  std::array<FakeGamepad, 4> gamepads;
};

// One motor command as a fake received it. The comparison lets tests match whole lists, so an
// extra or repeated command fails just as a missing one does.
struct RumbleCall {
  int target;  // HID slot or XInput user
  int small;   // XInput: right motor
  int large;   // XInput: left motor
  bool operator==(const RumbleCall&) const = default;
};

class FakeHidReader final : public HidPadReader {
 public:
  void start() override { ++starts; }
  // Copies the state even for a disconnected slot and tells the two apart by the result. A slot
  // out of range leaves the caller's state untouched.
  bool getState(int slot, HidPadState& state) override {
    if (slot < 0 || slot >= kHidPadSlotCount) return false;
    state = pads[slot];
    return state.connected != 0;
  }
  bool anyConnected() override { return pads[0].connected != 0 || pads[1].connected != 0; }
  void setRumble(int slot, uint8_t small, uint8_t large) override { rumble.push_back({slot, small, large}); }
  void setLightBar(int, int, int, int) override {}
  void stopOutputs() override { ++stops; }

  std::array<HidPadState, kHidPadSlotCount> pads{};
  std::vector<RumbleCall> rumble;
  int starts = 0;
  int stops = 0;
};

struct FakeXInputUser {
  bool connected = false;
  bool wireless = false;
  XInputGamepad pad;
};

class HostInputTest : public PadTest {
 protected:
  // The sources go in before the resets, so these run against the fakes. nowMs is static and keeps
  // the value of the test before, so it is set again too.
  void SetUp() override {
    PadTest::SetUp();
    nowMs = 100000;
    HostInputSources sources;
    sources.window = &window;
    sources.hid = &hid;
    sources.clockMs = [] { return nowMs; };
    sources.xinput.getStateWithGuide = [this](uint32_t user, XInputState& state) {
      if (!xinputUsers[user].connected) return false;
      state.Gamepad = xinputUsers[user].pad;
      return true;
    };
    // Records the call before looking at the connection, so a command to an absent user shows up
    // as well. The right motor comes first to match the small, large order of RumbleCall.
    sources.xinput.setState = [this](uint32_t user, const XInputVibration& vibration) {
      xinputRumble.push_back({static_cast<int>(user), vibration.wRightMotorSpeed, vibration.wLeftMotorSpeed});
      return xinputUsers[user].connected;
    };
    sources.xinput.getCapabilities = [this](uint32_t user, uint32_t, XInputCapabilities& capabilities) {
      capabilities.Flags = xinputUsers[user].wireless ? kXInputCapsWireless : 0;
      return xinputUsers[user].connected;
    };
    setHostInputSources(sources);
    resetHostInput();
    resetControlBindings();
    setControlPreset(kControlPresetClassic);
    setStickDeadzone(0.12f);
    setMouseCamera(false, 1.0f, false);
    setPadInputSuppressed(false);
  }

  // The default sources come back last, so whatever the earlier steps call still reaches the
  // fakes.
  void TearDown() override {
    PadTest::TearDown();
    resetHostInput();
    resetControlBindings();
    setPadInputSuppressed(false);
    setHostInputSources(defaultHostInputSources());
  }

  // Starts from a fresh state, so buttons set by an earlier step are gone. Host input notices the
  // pad at the next pollHostInput.
  void connectHid(int slot, uint8_t type, const std::string& name) {
    HidPadState& pad = hid.pads[slot];
    pad = HidPadState{};
    pad.connected = 1;
    pad.type = type;
    pad.connection = 1;
    pad.name = name;
  }

  HostControllerState controller(int index) { return copyHostInputSnapshot().controllers[index]; }

  // Opens the port in analog mode and reads one report of it through buildPadReport.
  std::array<uint8_t, kPadReportSize> report(int32_t port = 0, bool analog = true, bool pressure = false) {
    {
      // The inner block releases the mutex before buildPadReport is called.
      std::lock_guard lock(padPortMutex());
      PadPortState& state = padPorts()[port];
      state.open = 1;
      state.analog = analog ? 1 : 0;
      state.pressureMode = pressure ? 1 : 0;
    }
    std::array<uint8_t, kPadReportSize> bytes{};
    EXPECT_TRUE(buildPadReport(port, 0, bytes.data(), 0x1000));
    return bytes;
  }

  // Bytes 2 and 3 hold the active-low buttons, low byte first: 0xFF, 0xBF gives 0xBFFF, where the
  // clear bit 14 is Cross.
  static uint16_t buttonsOf(const std::array<uint8_t, kPadReportSize>& bytes) {
    return static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
  }

  // Static because the clock lambda captures nothing.
  static inline int64_t nowMs = 0;
  FakeWindowInput window;
  FakeHidReader hid;
  std::array<FakeXInputUser, 4> xinputUsers;
  std::vector<RumbleCall> xinputRumble;
};
