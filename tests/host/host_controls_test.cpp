/*
 * Checks the host loop's controls by calling their functions directly, with no loop, game thread
 * or window running. The volume test compares each target volume with the value last applied. The
 * other tests start from a fresh session: they post a status, write a slot file or change a
 * setting, call the function that has to react, and read back the message, the save request, the
 * overlay or the pause flag. Since no game thread runs, a save request stays where it was put and
 * can be inspected.
 */
#include "host/host_controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "host/host_volume.h"
#include "host/quick_settings_items.h"
#include "host/quick_settings_overlay.h"
#include "host/save_state_requests.h"
#include "host/save_slots.h"
#include "tests/host/host_controls_fixture.h"
#include "tests/host/test_files.h"

namespace {

TEST(HostVolume, FocusMuteAndPauseSilenceAndOnlyChangesAreApplied) {
  struct Step {
    const char* name;
    int volume;
    bool muteUnfocused;
    bool focused;
    bool paused;
    std::optional<float> applied;
  };
  // The order of the rows matters, as each is measured against the last value applied before it.
  // "Unfocused without the option" still aims at 1.0, which "focus regained" applied, so nothing
  // is reported; volume 50 gives 0.5 once and nothing when repeated.
  const std::vector<Step> steps = {
      {"start, focused", 100, true, true, false, 1.0f},
      {"unfocused with mute-when-unfocused", 100, true, false, false, 0.0f},
      {"focus regained", 100, true, true, false, 1.0f},
      {"unfocused without the option", 100, false, false, false, std::nullopt},
      {"paused", 100, false, true, true, 0.0f},
      {"down to 50", 50, false, true, false, 0.5f},
      {"50 to 50", 50, false, true, false, std::nullopt},
  };
  // Below every possible volume, so the first step counts as a change and reports its 1.0.
  float lastApplied = -1.0f;
  for (const Step& step : steps) {
    LoopSettings settings;
    settings.volume = step.volume;
    settings.muteUnfocused = step.muteUnfocused;
    const std::optional<float> change =
        masterVolumeChange(hostVolumeTarget(settings, step.paused, step.focused), lastApplied);
    EXPECT_EQ(change, step.applied) << step.name;
    if (change) lastApplied = *change;
  }
  // Mute alone brings the target to 0, even with the window focused and the game running.
  LoopSettings muted;
  muted.muted = true;
  EXPECT_EQ(hostVolumeTarget(muted, false, true), 0.0f);
}

class GameThreadReports : public HostControlsTest {};

TEST_F(GameThreadReports, EachPostedStatusShowsOnceAndAGenerationMarksARescan) {
  noteGameThreadReports(controls());
  followGameThreadReports(controls());
  EXPECT_EQ(message(), "") << "what was posted before the run is not shown";
  // Cleared so that a rescan seen later can only come from the generation, not from one pending
  // since the start.
  controls().slots.browser.refreshPending = 0;
  // The same text is posted twice on purpose: the second post must show too, so comparing texts is
  // not enough to detect a new one.
  for (int post = 0; post < 2; ++post) {
    postStatusMessage(sessionRuntime(), "Saved State (Slot 1)", true);
    followGameThreadReports(controls());
    EXPECT_EQ(message(), "Saved State (Slot 1)") << "post " << post;
    // Emptied by hand, so that a follow call without a new post is caught if it brings the text
    // back.
    controls().message = OsdMessage{};
    followGameThreadReports(controls());
    EXPECT_EQ(message(), "") << "shown once per post";
  }
  postStatusMessage(sessionRuntime(), "Load Failed: bad file", false);
  followGameThreadReports(controls());
  EXPECT_EQ(controls().message.ok, 0);
  EXPECT_EQ(controls().slots.browser.refreshPending, 0);
  sessionRuntime().saveStateGeneration.fetch_add(1);
  followGameThreadReports(controls());
  EXPECT_EQ(controls().slots.browser.refreshPending, 1);
}

class SaveSlotActions : public HostControlsTest {
 protected:
  // A slot file that is there but cannot be loaded: it can be deleted only.
  std::filesystem::path writeBrokenSlot(int32_t slot) {
    const std::filesystem::path path = sessionRuntime().saveStateSlotPath(slot);
    std::filesystem::create_directories(path.parent_path());
    writeTextFile(path, "not a save state");
    return path;
  }
};

TEST_F(SaveSlotActions, DeletingAnAbsentSlotDoesNothingAndAPresentOneIsRemoved) {
  const std::filesystem::path kept = writeBrokenSlot(3);
  openQuickSettingsAt(controls(), 3, false);
  // Reads the slot table now that the file is there; which actions are available depends on this
  // table, not on a fresh look at the disk.
  refreshSaveSlotsIfPending(controls());
  runSaveSlotAction(controls(), 2, kSlotDelete);
  EXPECT_EQ(message(), "");
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_TRUE(controls().overlay.open);

  EXPECT_FALSE(isSlotActionAvailable(controls().slots, 3, kSlotLoad));
  EXPECT_TRUE(isSlotActionAvailable(controls().slots, 3, kSlotDelete));
  runSaveSlotAction(controls(), 3, kSlotDelete);
  EXPECT_EQ(message(), "Deleted Slot 3");
  EXPECT_FALSE(std::filesystem::exists(kept));
  // With the file gone the selection ends on Save, the one action that needs no file.
  EXPECT_EQ(controls().slots.selectedAction, kSlotSave);
  EXPECT_FALSE(isSlotActionAvailable(controls().slots, 3, kSlotDelete)) << "the table was read again";
  EXPECT_TRUE(controls().overlay.open);
}

TEST_F(SaveSlotActions, LoadNeedsAValidFileAndSaveClosesTheOverlay) {
  writeBrokenSlot(4);
  openQuickSettingsAt(controls(), 3, false);
  refreshSaveSlotsIfPending(controls());
  // Load is forced here although slot 4 cannot offer it; selecting the slot has to put the
  // selection back to an action it has.
  controls().slots.selectedAction = kSlotLoad;
  selectSaveSlot(controls().slots, 4);
  EXPECT_EQ(controls().slots.selectedAction, kSlotSave) << "a broken file cannot be loaded";
  runSaveSlotAction(controls(), 4, kSlotLoad);
  EXPECT_EQ(requestedKind(), kSaveStateRequestNone);
  EXPECT_TRUE(controls().overlay.open);
  EXPECT_EQ(controls().slots.current, 4);

  runSaveSlotAction(controls(), 9, kSlotSave);
  EXPECT_EQ(controls().slots.current, 5) << "slots are clamped to 1..5";
  EXPECT_EQ(requestedKind(), kSaveStateRequestSave);
  EXPECT_FALSE(controls().overlay.open);
  EXPECT_EQ(controls().slots.browser.refreshPending, 1);
}

class FocusAndFastForward : public HostControlsTest {};

TEST_F(FocusAndFastForward, PauseFollowsFocusOnlyWhileTheSettingAsksAndPausedGamesDoNotRace) {
  followFocus(controls(), false);
  EXPECT_EQ(sessionRuntime().paused.load(), 0) << "the setting is off";
  settings().pauseUnfocused = true;
  followFocus(controls(), false);
  EXPECT_EQ(sessionRuntime().paused.load(), 1);
  // The toggle stays on through the pause and only the applied flag is held at 0, so fast-forward
  // comes back with the focus, without another key press.
  controls().fastForwardToggle = true;
  applyFastForward(controls());
  EXPECT_EQ(sessionRuntime().fastForward.load(), 0) << "no fast-forward while paused";
  followFocus(controls(), true);
  EXPECT_EQ(sessionRuntime().paused.load(), 0);
  applyFastForward(controls());
  EXPECT_EQ(sessionRuntime().fastForward.load(), 1);

  // Pauses for focus once more, so that the change of the setting has something to undo. The
  // window stays unfocused, so the resume has to come from the change itself.
  followFocus(controls(), false);
  applyMenuItemChange(controls(), kItemPauseUnfocused, 1);
  EXPECT_EQ(sessionRuntime().paused.load(), 0) << "turning the setting off resumes";
  EXPECT_FALSE(controls().pausedForFocus);
  EXPECT_EQ(message(), "Pause Unfocused: Off (Saved)");
}

}  // namespace
