/*
 * Sets environment variables, runs initializeRuntime without a window, and checks what reaches the
 * runtime object and the input getters. The fixture clears its listed variables before each test,
 * so a test sets only what it needs, and it must do so before initializeRuntime. The input getters
 * and key bindings are free functions that take no runtime, so their values can carry over from
 * one runtime to the next, and the tests set or reset them explicitly.
 */
#include "host/runtime_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/env_readers.h"
#include "host/setting_values.h"
#include "input/input_bindings.h"
#include "input/input_settings.h"
#include "rl/raylib.h"
#include "runtime/ps2_runtime.h"
#include "tests/platform/scoped_environment.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// This list is both what ScopedEnvironment is given to look after and what the constructor clears,
// so a variable that a new test sets through the fixture belongs here too.
const std::vector<const char*> kVariables = {
    "VORLANE_HEADLESS", "VORLANE_SETTINGS_PATH", "VORLANE_GS_BACKEND", "VORLANE_PROFILE", "VORLANE_VERBOSE_LOGS",
    "VORLANE_DEADZONE", "VORLANE_ASPECT",        "DISPLAY",            "WAYLAND_DISPLAY",
    "VORLANE_RUMBLE",   "VORLANE_MOUSE_CAMERA",  "VORLANE_MOUSE_SENSITIVITY", "VORLANE_MOUSE_INVERT_Y",
    "VORLANE_CONTROL_PRESET", "LOCALAPPDATA"};

// Every run starts from a clean environment and puts it back afterwards.
class RuntimeSettingsFromEnvironment : public ::testing::Test {
 protected:
  // environment_ is built before the body runs, so it receives the names while the variables still
  // have their outside values.
  RuntimeSettingsFromEnvironment() : environment_(kVariables) {
    for (const char* name : kVariables) environment_.unset(name);
  }
  void set(const char* name, const char* value) { environment_.set(name, value); }

 private:
  ScopedEnvironment environment_;
};

TEST(StickDeadzone, ParsedClampedOrDefault) {
  struct Case {
    const char* value;  // null: unset
    float deadzone;
  };
  // Numbers are clamped to 0 to 0.5, so "0.7" gives 0.5 and "-1" gives 0. Text that is no finite
  // float, including "1e99", gives the default 0.12 instead of a limit, and "0.25x" counts as its
  // leading number.
  const std::vector<Case> cases = {{nullptr, 0.12f}, {"", 0.12f},    {"0.7", 0.5f},  {"-1", 0.0f},  {"abc", 0.12f},
                                   {"inf", 0.12f},   {"nan", 0.12f}, {"0.3", 0.3f},  {"1e99", 0.12f}, {"0.25x", 0.25f}};
  ScopedEnvironment environment({"VORLANE_DEADZONE"});
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      environment.set("VORLANE_DEADZONE", c.value);
    } else {
      environment.unset("VORLANE_DEADZONE");
    }
    EXPECT_FLOAT_EQ(stickDeadzoneFromEnv(), c.deadzone) << (c.value ? c.value : "unset");
  }
}

TEST_F(RuntimeSettingsFromEnvironment, HeadlessBringsUpMemoryAndTheGsWithoutAWindow) {
  set("VORLANE_HEADLESS", "1");
  set("VORLANE_GS_BACKEND", "cpu");
  set("VORLANE_ASPECT", "16:9");
  set("VORLANE_DEADZONE", "0.7");
  struct Case {
    const char* title;
    const char* windowTitle;
  };
  // A null title and an empty one must both fall back to the default name.
  for (const Case& c : {Case{nullptr, "Halvorsund"}, Case{"", "Halvorsund"}, Case{"Pellowmire", "Pellowmire"}}) {
    PS2Runtime runtime;
    CaptureStderr();
    ASSERT_TRUE(initializeRuntime(runtime, c.title));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(runtime.windowTitle, c.windowTitle);
    EXPECT_NE(runtime.memory.rdram(), nullptr);
    // 0x2000000 bytes are 32 MiB, the size of the PS2's main memory.
    EXPECT_EQ(runtime.memory.rdramSize(), 0x2000000u);
    EXPECT_EQ(runtime.boundRdram, runtime.memory.rdram());
    EXPECT_EQ(runtime.aspectMode, kAspect16x9);
    // "0.7" arrives clamped to 0.5 in the runtime's field and in the getter alike.
    EXPECT_FLOAT_EQ(runtime.stickDeadzone, 0.5f);
    EXPECT_FLOAT_EQ(stickDeadzone(), 0.5f);
    EXPECT_FALSE(IsWindowReady());
  }
}

TEST_F(RuntimeSettingsFromEnvironment, InputSettingsComeFromTheEnvironment) {
  set("VORLANE_HEADLESS", "1");
  struct Case {
    const char* rumble;
    const char* camera;
    const char* sensitivity;
    const char* invert;
    const char* preset;
    bool rumbleOn;
    bool cameraOn;
    float sensitivityValue;
    bool inverted;
    ControlPreset controlPreset;
  };
  // Empty strings give the defaults. Sensitivity is held between 0.1 and 5, so "9" becomes 5 and
  // "0.01" becomes 0.1, while "abc" gives 1. An unknown word such as "maybe" leaves rumble on, and
  // "modern" selects the same preset as "kbm".
  const std::vector<Case> cases = {
      {"", "", "", "", "", true, false, 1.0f, false, kControlPresetClassic},
      {"off", "yes", "9", "1", "kbm", false, true, 5.0f, true, kControlPresetKbm},
      {"maybe", "on", "0.01", "false", "classic", true, true, 0.1f, false, kControlPresetClassic},
      {"1", "0", "abc", "on", "modern", true, false, 1.0f, true, kControlPresetKbm},
  };
  for (const Case& c : cases) {
    set("VORLANE_RUMBLE", c.rumble);
    set("VORLANE_MOUSE_CAMERA", c.camera);
    set("VORLANE_MOUSE_SENSITIVITY", c.sensitivity);
    set("VORLANE_MOUSE_INVERT_Y", c.invert);
    set("VORLANE_CONTROL_PRESET", c.preset);
    // Neighbouring rows expect different values, so a setting left over from the row before would
    // show: sensitivity must return from 0.1 to 1 in the last row.
    PS2Runtime runtime;
    ASSERT_TRUE(initializeRuntime(runtime, "Game"));
    SCOPED_TRACE(std::string("rumble '") + c.rumble + "' camera '" + c.camera + "' sensitivity '" + c.sensitivity +
                 "'");
    EXPECT_EQ(isRumbleEnabled(), c.rumbleOn);
    EXPECT_EQ(isMouseCameraEnabled(), c.cameraOn);
    EXPECT_FLOAT_EQ(getMouseSensitivity(), c.sensitivityValue);
    EXPECT_EQ(isMouseInvertY(), c.inverted);
    EXPECT_EQ(getControlPreset(), c.controlPreset);
  }
}

TEST_F(RuntimeSettingsFromEnvironment, HeadlessRunsTakeKeyBindingsOnlyFromANamedSettingsFile) {
  TemporaryFolder folder;
  std::filesystem::create_directories(folder / "vorlane-recomp");
  const std::filesystem::path file = folder / "vorlane-recomp" / "settings.ini";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // initializeRuntime can look for it.
  std::ofstream(file) << "[controls]\ncross = Space\nnot_an_action = K\n";
  set("LOCALAPPDATA", folder.path().c_str());
  set("VORLANE_HEADLESS", "1");
  // Drops bindings that an earlier test in this process may have applied, since the first check
  // expects none.
  applyControlBindings({});
  {
    PS2Runtime runtime;
    ASSERT_TRUE(initializeRuntime(runtime, "Game"));
    // The file already exists under LOCALAPPDATA, so an empty result shows that a headless run did
    // not load it.
    EXPECT_TRUE(serializeControlBindings().empty());
  }
  set("VORLANE_SETTINGS_PATH", file.c_str());
  {
    PS2Runtime runtime;
    ASSERT_TRUE(initializeRuntime(runtime, "Game"));
    // The unknown action is skipped without spoiling the valid line before it.
    EXPECT_EQ(serializeControlBindings(), (std::map<std::string, std::string>{{"cross", "Space"}}));
    EXPECT_FALSE(IsWindowReady());
  }
}

}  // namespace
