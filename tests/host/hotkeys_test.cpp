/*
 * Plays simulated key frames against a host session and checks the on-screen message after every
 * frame, then the state the keys left behind. The table test gives each row its own session, lets
 * it prepare state, plays its frames and hands over to a closing check, which may press further
 * keys. Capturing a key for an action is tested apart, because keys must then reach the binding
 * and not the hotkeys. Settings, environment variables and the settings file are real inputs here,
 * so a row that changes them has to mind the rows that follow.
 */
#include "host/hotkeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/quick_settings_overlay.h"
#include "host/settings_file.h"
#include "tests/host/host_controls_fixture.h"

namespace {

using Check = std::function<void(HostControlsTest&)>;

// Key frames, the message after each of them ("" for none yet), and what the
// run holds after the last one.
struct HotkeyCase {
  const char* name;
  // May be null, as may check; run() tests both before calling them. It runs after the session has
  // started, so it can change settings and runtime state directly.
  Check prepare;
  // Each frame lists the keys that go down in it first and the keys held during it second, so
  // {{KEY_F1}, {kShift}} is Shift+F1.
  std::vector<KeyFrame> frames;
  std::vector<std::string> messages;
  Check check;
};

class Hotkeys : public HostControlsTest {
 protected:
  // An ASSERT that fails here leaves run() and skips the remaining rows, while a failed EXPECT
  // lets them go on. The trace adds the row's name to either failure.
  void run(const std::vector<HotkeyCase>& cases) {
    for (const HotkeyCase& row : cases) {
      SCOPED_TRACE(row.name);
      startSession();
      if (row.prepare) row.prepare(*this);
      // Checked before the loop, which indexes messages by the frame number and would read past
      // its end if a row listed fewer messages than frames.
      ASSERT_EQ(row.frames.size(), row.messages.size());
      for (size_t frame = 0; frame < row.frames.size(); ++frame) {
        press(row.frames[frame]);
        // The message is read after every frame, so an unchanged text is expected again: in the F1
        // row the slot message still stands after the second frame.
        EXPECT_EQ(message(), row.messages[frame]) << "after frame " << frame;
      }
      if (row.check) row.check(*this);
    }
  }
};

constexpr int kCtrl = KEY_LEFT_CONTROL;
constexpr int kShift = KEY_RIGHT_SHIFT;

void expectNoRequest(HostControlsTest& test) { EXPECT_EQ(test.requestedKind(), kSaveStateRequestNone); }

TEST_F(Hotkeys, KeySequencesGiveTheirStateAndMessage) {
  // The first row presses two digits at once and expects slot 3, so one frame selects one slot and
  // the 3 wins over the 4. The row after it expects slot 1, the slot a session starts with.
  run({
      {"Ctrl+3 and Ctrl+4 in one frame", nullptr, {{{KEY_THREE, KEY_FOUR}, {kCtrl}}}, {"Save State Slot: 3"},
       [](HostControlsTest& test) { EXPECT_EQ(test.controls().slots.current, 3); }},
      {"a digit without Ctrl", nullptr, {{{KEY_FIVE}, {}}}, {""},
       [](HostControlsTest& test) { EXPECT_EQ(test.controls().slots.current, 1); }},
      {"F4 twice at speed 2", nullptr, {{{KEY_F4}, {}}, {{KEY_F4}, {}}},
       {"Fast-Forward: 2x [F4]", "Fast-Forward: Off"},
       [](HostControlsTest& test) { EXPECT_EQ(test.sessionRuntime().fastForward.load(), 0); }},
      {"F4 at speed 3 runs the game at 3x", [](HostControlsTest& test) { test.settings().fastForwardSpeed = 3; },
       {{{KEY_F4}, {}}}, {"Fast-Forward: 3x [F4]"},
       [](HostControlsTest& test) {
         // Both values matter: the switch alone would not show that the speed from the settings
         // reached the runtime.
         EXPECT_EQ(test.sessionRuntime().fastForward.load(), 1);
         EXPECT_EQ(test.sessionRuntime().fastForwardSpeed, 3);
       }},
      {"the grave key held fast-forwards only while held", nullptr, {{{}, {KEY_GRAVE}}}, {""},
       [](HostControlsTest& test) {
         // The row's only frame still counts as holding the key here. The empty frame that follows
         // is the release, and it must stop fast-forwarding at once.
         EXPECT_EQ(test.sessionRuntime().fastForward.load(), 1);
         test.press({});
         EXPECT_EQ(test.sessionRuntime().fastForward.load(), 0);
       }},
      {"F3 mutes and unmutes, written to the file", nullptr, {{{KEY_F3}, {}}, {{KEY_F3}, {}}},
       {"Audio: Muted [F3] (Saved)", "Audio: Unmuted (100%) (Saved)"},
       [](HostControlsTest& test) { EXPECT_FALSE(test.settings().muted); }},
      {"F3 with saving off",
       [](HostControlsTest& test) {
         // Removed after the session start, so a file found at the end could only have been
         // written by the F3 press.
         std::filesystem::remove(test.folder_ / "settings.ini");
         test.environment_.set("VORLANE_NO_SAVE_SETTINGS", "1");
       },
       {{{KEY_F3}, {}}}, {"Audio: Muted [F3]"},
       [](HostControlsTest& test) {
         // Unset before the expectation so that the variable does not outlast this row; later rows
         // expect "(Saved)" in their messages.
         test.environment_.unset("VORLANE_NO_SAVE_SETTINGS");
         EXPECT_FALSE(std::filesystem::exists(test.folder_ / "settings.ini"));
       }},
      {"F1 saves the current slot", nullptr, {{{KEY_TWO}, {kCtrl}}, {{KEY_F1}, {}}},
       {"Save State Slot: 2", "Save State Slot: 2"},
       [](HostControlsTest& test) {
         // The slot chosen in the first frame has to carry over to F1, hence the comparison with
         // the path of slot 2 and not of the starting slot 1.
         EXPECT_EQ(test.requestedKind(), kSaveStateRequestSave);
         EXPECT_EQ(test.sessionRuntime().saveStateRequest.path, test.sessionRuntime().saveStateSlotPath(2));
       }},
      {"Shift+F1 loads it", nullptr, {{{KEY_F1}, {kShift}}}, {""},
       [](HostControlsTest& test) { EXPECT_EQ(test.requestedKind(), kSaveStateRequestLoad); }},
      {"F1 and Shift+F1 with the overlay open", [](HostControlsTest& test) { openQuickSettings(test.controls()); },
       {{{KEY_F1}, {}}, {{KEY_F1}, {kShift}}}, {"", ""}, expectNoRequest},
      {"F1 and Shift+F1 with the debugger active", [](HostControlsTest& test) { test.sessionRuntime().debugActive = 1; },
       {{{KEY_F1}, {}}, {{KEY_F1}, {kShift}}, {{KEY_F4}, {}}}, {"", "", ""},
       [](HostControlsTest& test) {
         // The third frame presses F4, so this row also shows that fast-forward cannot be toggled
         // while the debugger is active.
         expectNoRequest(test);
         EXPECT_FALSE(test.controls().fastForwardToggle);
       }},
      {"Escape releases the mouse camera", [](HostControlsTest&) { setMouseCameraEnabled(true); },
       {{{KEY_ESCAPE}, {}}}, {"Mouse Camera: Released (RMB Hold active) (Saved)"},
       [](HostControlsTest& test) {
         EXPECT_FALSE(isMouseCameraEnabled());
         PersistentSettings saved;
         // Preset to the opposite of the expected value: false can then only come from the file,
         // not from a default.
         saved.mouse_camera = true;
         ASSERT_TRUE(readSettingsFile(test.folder_ / "settings.ini", saved));
         EXPECT_FALSE(saved.mouse_camera) << "the next start is not captured again";
       }},
      {"Escape leaves the controls screen, then closes the overlay",
       [](HostControlsTest& test) { openQuickSettingsAt(test.controls(), 2, true); },
       {{{KEY_ESCAPE}, {}}, {{KEY_ESCAPE}, {}}}, {"", ""},
       [](HostControlsTest& test) {
         // Two presses are needed because the overlay was opened on its controls screen. Pad input
         // is let through again once the overlay is closed.
         EXPECT_FALSE(test.controls().overlay.open);
         EXPECT_FALSE(isPadInputSuppressed());
       }},
      {"F2 opens and holds the pads back, F2 closes", nullptr, {{{KEY_F2}, {}}}, {""},
       [](HostControlsTest& test) {
         EXPECT_TRUE(test.controls().overlay.open);
         EXPECT_TRUE(isPadInputSuppressed());
         test.press({{KEY_F2}, {}});
         EXPECT_FALSE(test.controls().overlay.open);
         EXPECT_FALSE(isPadInputSuppressed());
       }},
      {"F9 and Ctrl+F4 step their items", nullptr, {{{KEY_F9}, {}}, {{KEY_F4}, {kCtrl}}},
       {"FPS Cap: 90 (Saved)", "Frame Interp: 60 FPS (3D) (Saved)"},
       [](HostControlsTest& test) {
         // Ctrl+F4 shares its key with the fast-forward toggle, so the toggle must stay untouched
         // when Ctrl is held.
         EXPECT_FALSE(test.controls().fastForwardToggle);
         EXPECT_EQ(test.settings().frameInterp, kFrameInterpOn);
       }},
      {"F12 asks for a screenshot later in the frame", nullptr, {{{KEY_F12}, {}}}, {""},
       [](HostControlsTest& test) { EXPECT_TRUE(test.controls().screenshotRequested); }},
      {"an unfocused window takes no hotkey", [](HostControlsTest& test) { test.setFocused(false); },
       {{{KEY_F2}, {}}, {{KEY_F3}, {}}, {{KEY_F1}, {}}}, {"", "", ""},
       [](HostControlsTest& test) {
         expectNoRequest(test);
         EXPECT_FALSE(test.controls().overlay.open);
       }},
  });
}

// Sets the capture state directly instead of clicking through the overlay, then sends frames that
// must be ignored, taken as the binding, or treated as a cancel.
TEST_F(Hotkeys, ACaptureTakesTheNextKeyAndNothingElseActs) {
  openQuickSettingsAt(controls(), 2, true);
  QuickSettingsOverlay& overlay = controls().overlay;
  overlay.capturing = true;
  overlay.captureAction = kActionCross;
  // F2 would normally close the overlay and F3 would mute. During a capture neither acts, and
  // neither becomes the binding.
  press({{KEY_F2, KEY_F3}, {}});
  EXPECT_TRUE(overlay.capturing) << "F keys are the host's";
  EXPECT_TRUE(overlay.open);
  EXPECT_EQ(message(), "");

  press({{KEY_K}, {}});
  EXPECT_FALSE(overlay.capturing);
  EXPECT_EQ(describeActionBinding(kActionCross), "K");
  EXPECT_EQ(message(), "Cross -> K (Saved)");
  EXPECT_TRUE(overlay.capturingAtFrameStart) << "a click of this frame belongs to the capture";

  // A capture can be cancelled by Escape, by the pad's back button, or by the window losing focus.
  // Each way starts a new capture on the same overlay.
  for (const auto& cancel : std::vector<std::function<void()>>{
           [&] { press({{KEY_ESCAPE}, {}}); },
           [&] {
             PadMenuNavigation pad;
             pad.back = true;
             press({}, pad);
           },
           [&] {
             // J goes down in the very frame that has no focus; it must not be bound. Focus is
             // given back afterwards because the window belongs to the whole fixture.
             window.focused = false;
             press({{KEY_J}, {}});
             window.focused = true;
           }}) {
    overlay.capturing = true;
    cancel();
    EXPECT_FALSE(overlay.capturing);
    // Cancelling ends only the capture. The same Escape must not also leave the controls screen,
    // and the binding stays at the K set above.
    EXPECT_TRUE(overlay.controlsScreen);
    EXPECT_EQ(describeActionBinding(kActionCross), "K");
  }
}

}  // namespace
