#pragma once
// The host loop's controls without a window: a fresh runtime and loop
// settings per session, keys from the input module's fake window, and a
// folder of the test's own for "settings.ini", the save states and the
// user-data folder. The session writes settings as a windowed loop would.

#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "host/frame_interpolator.h"
#include "host/frame_pacing.h"
#include "host/frame_presenter.h"
#include "host/host_controls.h"
#include "host/hotkeys.h"
#include "host/loop_settings.h"
#include "input/input_bindings.h"
#include "input/input_settings.h"
#include "runtime/ps2_runtime.h"
#include "tests/input/host_input_fixture.h"
#include "tests/platform/scoped_environment.h"

struct ControlsSession {
  ControlsSession()
      : interpolator(presenter, false, steadyPacingClock(), log),
        controls(*runtime, settings, presenter, interpolator, frameTexture, steadyPacingClock()) {
    controls.headless = false;
  }

  std::unique_ptr<PS2Runtime> runtime = std::make_unique<PS2Runtime>();
  LoopSettings settings;
  ps2_present::FrameInterpPresenter presenter;
  std::ostringstream log;
  FrameInterpolator interpolator;
  Texture2D frameTexture{};
  HostControls controls;
};

// One frame of keys: those pressed in it and those held down.
struct KeyFrame {
  std::set<int> pressed;
  std::set<int> held;
};

// Public, so the cases' tables can reach it.
class HostControlsTest : public HostInputTest {
 public:
  void SetUp() override {
    HostInputTest::SetUp();
    environment_.set("VORLANE_SETTINGS_PATH", (folder_ / "settings.ini").string());
    environment_.set("VORLANE_SAVESTATE_DIR", (folder_ / "states").string());
    environment_.set("LOCALAPPDATA", folder_.path().string());
    environment_.unset("VORLANE_HEADLESS");
    environment_.unset("VORLANE_NO_SAVE_SETTINGS");
    startSession();
  }

  // A new run: fresh controls, and the input module's settings as they start.
  void startSession() {
    session_ = std::make_unique<ControlsSession>();
    resetControlBindings();
    setControlPreset(kControlPresetClassic);
    setMouseCamera(false, 1.0f, false);
    setRumbleEnabled(true);
    setPadInputSuppressed(false);
    window = FakeWindowInput{};
  }

  // The session's runtime with its GS drawn by a registered Vulkan renderer,
  // at scale 1 without MSAA so that the software device keeps up.
  bool startVulkanRenderer() {
    environment_.set("VORLANE_GS_SCALE", "1");
    environment_.set("VORLANE_GS_MSAA", "1");
    PS2Runtime& runtime = sessionRuntime();
    runtime.gsBackend = kGsBackendVulkan;
    return runtime.memory.initialize() && runtime.syncCoreSubsystems();
  }

  void setFocused(bool focused) { window.focused = focused; }
  HostControls& controls() { return session_->controls; }
  LoopSettings& settings() { return session_->settings; }
  PS2Runtime& sessionRuntime() { return *session_->runtime; }
  const std::string& message() { return session_->controls.message.text; }

  // What the host loop does with one frame's keys.
  void press(const KeyFrame& keys, const PadMenuNavigation& pad = {}) {
    HostControls& state = controls();
    state.previousFastForwardToggle = state.fastForwardToggle;
    window.keysPressed = keys.pressed;
    window.keysDown = keys.held;
    window.keysDown.insert(keys.pressed.begin(), keys.pressed.end());
    handleHostKeys(state, window, pad, false);
    applyFastForward(state);
  }

  int32_t requestedKind() {
    std::lock_guard<std::mutex> lock(sessionRuntime().saveStateRequest.mutex);
    return sessionRuntime().saveStateRequest.kind;
  }

  TemporaryFolder folder_;
  ScopedEnvironment environment_{"VORLANE_SETTINGS_PATH", "VORLANE_SAVESTATE_DIR", "LOCALAPPDATA", "VORLANE_HEADLESS",
                                 "VORLANE_NO_SAVE_SETTINGS", "VORLANE_GS_SCALE", "VORLANE_GS_MSAA",
                                 "VORLANE_TEXTURE_PACK"};
  std::unique_ptr<ControlsSession> session_;
};
