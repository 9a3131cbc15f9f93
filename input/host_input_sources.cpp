/*
 * Holds the program's one HostInputSources table and supplies its default contents. The table is
 * built on first use; the accessors then read from it, and setHostInputSources overwrites it in
 * place. Its pointers are not owned, so whatever is installed has to outlive its use.
 */
#include "input/host_input_sources.h"

#include "input/hid_pad_manager.h"
#include "kernel/host_clock.h"
#include "rl/raylib.h"

namespace {

class RaylibWindowInput final : public WindowInput {
 public:
  bool isWindowReady() override { return IsWindowReady(); }
  bool isWindowFocused() override { return IsWindowFocused(); }
  bool isKeyDown(int key) override { return IsKeyDown(key); }
  bool isKeyPressed(int key) override { return IsKeyPressed(key); }
  bool isMouseButtonDown(int button) override { return IsMouseButtonDown(button); }
  bool isMouseButtonPressed(int button) override { return IsMouseButtonPressed(button); }
  float mouseWheelMove() override { return GetMouseWheelMove(); }
  MouseMotion mouseDelta() override {
    const Vector2 delta = GetMouseDelta();
    return {delta.x, delta.y};
  }
  void disableCursor() override { DisableCursor(); }
  void enableCursor() override { EnableCursor(); }
  bool isGamepadAvailable(int gamepad) override { return IsGamepadAvailable(gamepad); }
  const char* gamepadName(int gamepad) override { return GetGamepadName(gamepad); }
  float gamepadAxis(int gamepad, int axis) override { return GetGamepadAxisMovement(gamepad, axis); }
  bool isGamepadButtonDown(int gamepad, int button) override { return IsGamepadButtonDown(gamepad, button); }
};

// A first call from setHostInputSources still builds the defaults, the HID manager's instance
// included, before they are overwritten.
HostInputSources& currentSources() {
  static HostInputSources sources = defaultHostInputSources();
  return sources;
}

}  // namespace

// The lambdas keep a reference to pads, so pads must outlive the table and its copies.
XInputTable xinputTableOf(platform::XInputPads& pads) {
  XInputTable table;
  table.getStateWithGuide = [&pads](uint32_t user, XInputState& state) { return pads.getState(user, state); };
  table.setState = [&pads](uint32_t user, const XInputVibration& vibration) { return pads.setState(user, vibration); };
  table.getCapabilities = [&pads](uint32_t user, uint32_t flags, XInputCapabilities& capabilities) {
    return pads.getCapabilities(user, flags, capabilities);
  };
  return table;
}

HostInputSources defaultHostInputSources() {
  // Static because copies of the sources carry its bare address.
  static RaylibWindowInput window;
  HostInputSources sources;
  sources.window = &window;
  sources.xinput = xinputTableOf(platform::systemXInputPads());
  sources.hid = &HidPadManager::instance();
  sources.clockMs = steadyNowMs;
  return sources;
}

// No lock guards the assignment, and references handed out earlier see the new contents, so it
// must not overlap with readers on other threads. A replacement needs window and clockMs set, as
// both are used without a null check; hid may be null.
void setHostInputSources(HostInputSources sources) { currentSources() = std::move(sources); }

const HostInputSources& hostInputSources() { return currentSources(); }

int64_t steadyClockMs() { return currentSources().clockMs(); }

const XInputTable& loadXInput() { return currentSources().xinput; }
