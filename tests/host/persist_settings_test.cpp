/*
 * Checks what persistLiveSettings writes to the settings file and when it must leave that file
 * alone. Each test fills a LiveSettings, saves it to a file in a temporary folder named by an
 * environment variable, and reads the result back through readSettingsFile. Values thus make the
 * full trip from live mode to text and back. A save also draws on the file already there, so what
 * earlier steps left in it matters.
 */
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/persist_settings.h"
#include "host/settings_file.h"
#include "tests/host/test_files.h"
#include "tests/platform/scoped_environment.h"
#include "tests/platform/unreadable_files.h"

namespace {

class PersistLiveSettings : public ::testing::Test {
 protected:
  // The variables are cleared first, so that a headless or no-save setting in the caller's
  // environment cannot turn saving off for the tests.
  PersistLiveSettings() {
    environment_.unsetAll();
    environment_.set("VORLANE_SETTINGS_PATH", path().string());
  }

  std::filesystem::path path() const { return folder_ / "settings.ini"; }

  // A failed read is reported with EXPECT, since gtest's ASSERT macros need a function returning
  // void; the caller then goes on with whatever settings holds.
  PersistentSettings saved() const {
    PersistentSettings settings;
    EXPECT_TRUE(readSettingsFile(path(), settings));
    return settings;
  }

  // The order of these two members matters: environment_ is destroyed first, while the folder that
  // its path variable points into still exists.
  TemporaryFolder folder_;
  ScopedEnvironment environment_{"VORLANE_SETTINGS_PATH", "VORLANE_HEADLESS", "VORLANE_NO_SAVE_SETTINGS"};
};

TEST_F(PersistLiveSettings, SavingOffLeavesTheFileAlone) {
  struct Case {
    bool loopHeadless;
    const char* headless;
    const char* noSave;
    bool expectSaved;
  };
  // Any one of the three switches is enough to stop the save, and a variable set to "0" counts as
  // off.
  const Case cases[] = {
      {false, "1", nullptr, false}, {false, nullptr, "1", false}, {true, nullptr, nullptr, false},
      {false, "0", "0", true},      {false, nullptr, nullptr, true},
  };
  for (const Case& row : cases) {
    writeTextFile(path(), "untouched\n");
    // Both variables are set or unset for every row, because a value left by the row before would
    // decide the result of this one.
    if (row.headless) environment_.set("VORLANE_HEADLESS", row.headless);
    else environment_.unset("VORLANE_HEADLESS");
    if (row.noSave) environment_.set("VORLANE_NO_SAVE_SETTINGS", row.noSave);
    else environment_.unset("VORLANE_NO_SAVE_SETTINGS");
    LiveSettings live;
    live.headless = row.loopHeadless;
    EXPECT_EQ(persistLiveSettings(live), row.expectSaved);
    // Compares two truths in one line: the text is untouched exactly when no save was expected.
    EXPECT_EQ(readTextFile(path()) == "untouched\n", !row.expectSaved);
  }
}

// A file that was read at the start may be one that cannot be read by the
// time a setting changes (replaced by another user's): it is left as it is.
TEST_F(PersistLiveSettings, AFileThatCannotBeReadIsNotWrittenOver) {
  for (const UnreadableFile& unreadable : kUnreadableFiles) {
    SCOPED_TRACE(unreadable.kind);
    // Clears what the previous kind left at the path; on the first turn there is nothing to
    // remove, which is not an error.
    std::filesystem::remove(path());
    // A kind that cannot be made on this system is skipped, not failed.
    if (!unreadable.make(path())) continue;
    const std::string before = unreadableFileState(path());
    LiveSettings live;
    EXPECT_FALSE(persistLiveSettings(live));
    EXPECT_EQ(unreadableFileState(path()), before);
    EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{"settings.ini"}) << "no file beside it";
  }
}

TEST_F(PersistLiveSettings, RendererValuesComeFromTheFileWhenNoRendererIsActive) {
  writeTextFile(path(), "gs_scale=3\nmsaa=2\naniso=4\ntexture_pack=/packs/old\nunknown=kept?\n# note\n");
  LiveSettings live;
  ASSERT_TRUE(persistLiveSettings(live));
  const PersistentSettings withoutRenderer = saved();
  EXPECT_EQ(withoutRenderer.gs_scale, 3);
  EXPECT_EQ(withoutRenderer.msaa, 2);
  EXPECT_EQ(withoutRenderer.aniso, 4);
  EXPECT_EQ(withoutRenderer.texture_pack, "/packs/old");
  // The file is written anew from the settings the program knows, so an unknown key does not
  // survive a save.
  EXPECT_EQ(readTextFile(path()).find("unknown"), std::string::npos);

  // This save starts from the file the first one left. The renderer's scale, msaa and aniso
  // replace the file's, while the pack stays /packs/old until the step below gives a new
  // directory.
  live.vulkan = VulkanLiveSettings{1, 1, 8, ""};
  ASSERT_TRUE(persistLiveSettings(live));
  const PersistentSettings withRenderer = saved();
  EXPECT_EQ(withRenderer.gs_scale, 1);
  EXPECT_EQ(withRenderer.msaa, 1);
  EXPECT_EQ(withRenderer.aniso, 8);
  EXPECT_EQ(withRenderer.texture_pack, "/packs/old");

  live.vulkan->texturePackDirectory = "/packs/new";
  ASSERT_TRUE(persistLiveSettings(live));
  EXPECT_EQ(saved().texture_pack, "/packs/new");
}

TEST_F(PersistLiveSettings, WindowSizeFollowsTheWindowOnlyWithinLimits) {
  struct Case {
    bool fullscreen;
    std::optional<WindowClientSize> client;
    const char* expected;
  };
  // A client size outside the limits is dropped whole, not clamped: 600x900 keeps 1280x720 and
  // does not borrow the valid height. Fullscreen and a missing client size keep the old value too.
  const Case cases[] = {
      {false, WindowClientSize{1600, 900}, "1600x900"},
      {false, WindowClientSize{600, 900}, "1280x720"},
      {false, WindowClientSize{1600, 4321}, "1280x720"},
      {true, WindowClientSize{1600, 900}, "1280x720"},
      {false, std::nullopt, "1280x720"},
  };
  for (const Case& row : cases) {
    LiveSettings live;
    live.windowSize = "1280x720";
    live.fullscreen = row.fullscreen;
    live.windowClient = row.client;
    ASSERT_TRUE(persistLiveSettings(live));
    // The call updates the caller's LiveSettings as well as the file, so both must agree.
    EXPECT_EQ(live.windowSize, row.expected);
    EXPECT_EQ(saved().window_size, row.expected);
  }
}

TEST_F(PersistLiveSettings, LiveModesBecomeTheirSettingsWords) {
  LiveSettings live;
  live.aspect = kAspect21x9;
  live.hudAspect4x3 = false;
  live.mipmaps = false;
  live.filter = kFilterNearest;
  live.frameInterp = kFrameInterpAuto;
  // Some values here are out of range on purpose: sharpness 150 is saved as 100, fast-forward
  // speed 5 as 2, and a NaN gamma as 0.8, so that the file holds a usable number. A maxFps of 0 is
  // kept as it is.
  live.sharpness = 150;
  live.gamma = std::numeric_limits<float>::quiet_NaN();
  live.postFx = kPostFxCrt;
  live.fastForwardSpeed = 5;
  live.maxFps = 0;
  live.vsyncHz = 50;
  live.muted = true;
  live.controlPreset = 1;
  live.rumble = false;
  live.mouseSensitivity = 2.0f;
  live.deadzone = 0.3f;
  live.changedBindings = {{"up", "I"}};
  ASSERT_TRUE(persistLiveSettings(live));

  const PersistentSettings settings = saved();
  EXPECT_EQ(settings.aspect, "21:9");
  EXPECT_EQ(settings.hud_aspect, "stretch");
  EXPECT_FALSE(settings.mipmaps);
  EXPECT_EQ(settings.filter, "nearest");
  EXPECT_EQ(settings.frame_interp, "auto");
  EXPECT_EQ(settings.sharpness, 100);
  EXPECT_FLOAT_EQ(settings.gamma, 0.8f);
  EXPECT_EQ(settings.post_fx, "crt");
  EXPECT_EQ(settings.fast_forward_speed, 2);
  EXPECT_EQ(settings.fps, 0);
  EXPECT_EQ(settings.vsync_hz, 50);
  EXPECT_TRUE(settings.muted);
  EXPECT_EQ(settings.control_preset, "kbm");
  EXPECT_FALSE(settings.rumble);
  EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 2.0f);
  EXPECT_FLOAT_EQ(settings.deadzone, 0.3f);
  EXPECT_EQ(settings.controls, (std::map<std::string, std::string>{{"up", "I"}}));
}

}  // namespace
