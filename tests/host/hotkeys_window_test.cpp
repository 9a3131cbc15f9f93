// The hotkeys and the quick settings on the demo as a user runs it, under
// Xvfb: keys typed with xdotool, the window read back from the X server.
// The shots stay beside the test as hotkeys_window_*.png.
#include <regex>
#include <string>
#include <vector>

#include "tests/host/program_window.h"

namespace {

// Where the 960 x 720 window puts the States tab's thumbnail box.
constexpr int kThumbnailLeft = 430;
constexpr int kThumbnailRight = 780;
constexpr int kThumbnailRow = 260;

class HotkeysWindow : public ProgramWindowTest {
 protected:
  HotkeysWindow() : ProgramWindowTest("hotkeys_window_") {}

  // The message box's left edge, in the outline colour of a success.
  static bool showsOkMessage(const Capture& shot) {
    if (shot.width < 100) return false;
    for (int x = 13; x <= 16; ++x) {
      const uint8_t* p = shot.pixel(x, 31);
      if (p[0] < 120 && p[1] > 170 && p[2] > 180) return true;
    }
    return false;
  }

  // The quick settings panel's dark header stands where the bars were.
  static bool showsQuickSettings(const Capture& shot) {
    if (shot.width < 800 || shot.height < 200) return false;
    for (const int x : {420, 560, 700}) {
      const uint8_t* p = shot.pixel(x, 150);
      if (p[0] > 40 || p[1] > 70 || p[2] > 90) return false;
    }
    return true;
  }

  // Most of a row across the thumbnail box is lit: a picture, not the
  // dark placeholder.
  static bool showsThumbnail(const Capture& shot) {
    if (shot.width < kThumbnailRight) return false;
    int lit = 0;
    for (int x = kThumbnailLeft; x < kThumbnailRight; ++x) {
      const uint8_t* p = shot.pixel(x, kThumbnailRow);
      if (p[0] + p[1] + p[2] > 120) ++lit;
    }
    return lit * 10 > (kThumbnailRight - kThumbnailLeft) * 6;
  }

  static std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }
};

TEST_F(HotkeysWindow, F1SavesShiftF1LoadsTheStatesTabShowsTheSlotAndF12KeepsThePicture) {
  TemporaryFolder folder;
  RunningProgram program(folder.path(), {{"ZUNO_DEBUG_UI", "0"}});
  ASSERT_TRUE(program.started());
  const Window window = findProgramWindow();
  ASSERT_NE(window, 0u) << "the program opened no window";
  ASSERT_TRUE(showsGamePicture(waitFor(window, "game", showsGamePicture)));

  ASSERT_TRUE(pressKeysUntil(window, "F1", [&] { return program.hasError("[savestate] saved "); })) << program.errors();
  EXPECT_TRUE(showsOkMessage(waitFor(window, "saved", showsOkMessage))) << "Saved State (Slot 1)";
  const std::vector<std::filesystem::path> states = filesIn(folder / "vorlane-recomp" / "savestates");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states.front().filename(), "slot1.ps2state");

  ASSERT_TRUE(pressKeysUntil(window, "shift+F1", [&] { return program.hasError("[savestate] loaded "); }))
      << program.errors();
  EXPECT_TRUE(showsOkMessage(waitFor(window, "loaded", showsOkMessage))) << "Loaded State (Slot 1)";

  // Q steps back from the Display tab to the States tab.
  ASSERT_TRUE(pressKeysUntilShown(window, "F2", showsQuickSettings)) << "F2 opens the quick settings";
  pressKeysUntilShown(window, "q", showsThumbnail);
  EXPECT_TRUE(showsThumbnail(waitFor(window, "states_tab", showsThumbnail))) << "slot 1 with its thumbnail";

  // The shot is whole once it reads as a PNG.
  const std::filesystem::path shots = folder / "vorlane-recomp" / "screenshots";
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  const auto shotRead = [&] {
    const std::vector<std::filesystem::path> written = filesIn(shots);
    return written.size() == 1 && loadPngRgba(written.front().string().c_str(), width, height, pixels);
  };
  ASSERT_TRUE(pressKeysUntil(window, "F12", shotRead)) << "F12 writes a screenshot";
  const std::vector<std::filesystem::path> written = filesIn(shots);
  ASSERT_EQ(written.size(), 1u) << "F12 writes one PNG under screenshots";
  EXPECT_TRUE(std::regex_match(written.front().filename().string(),
                               std::regex("demo_elf_elf_[0-9]{8}_[0-9]{6}_[0-9]{3}\\.png")))
      << written.front();
  EXPECT_EQ(width, 960u);
  EXPECT_EQ(height, 720u);
  // Under the panel's header the shot shows the yellow bar of the game.
  const uint8_t* bar = &pixels[(size_t{150} * width + 200) * 4];
  EXPECT_TRUE(bar[0] > 100 && bar[1] > 100 && bar[2] < 60) << "the shot is taken before the overlay is drawn";
  waitFor(window, "screenshot_message", showsOkMessage);
  EXPECT_TRUE(program.running());
}

// F9 steps the FPS cap, which writes the settings file with the renderer's
// pack; the next run, started without the option, loads the pack from there.
TEST_F(HotkeysWindow, ATexturePackGivenOnTheCommandLineIsThereOnTheNextRun) {
  TemporaryFolder folder;
  const std::filesystem::path pack = folder / "pack";
  std::filesystem::create_directories(pack);
  const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
  ASSERT_TRUE(savePngRgba((pack / "0123456789abcdef.png").c_str(), 4, 4, pixels.data()));
  const std::filesystem::path settings = folder / "vorlane-recomp" / "settings.ini";
  const ProgramVariables onTheGpu = {{"VORLANE_GS_BACKEND", "vulkan"}, {"VORLANE_GS_SCALE", "1"},
                                     {"VORLANE_GS_MSAA", "1"},          {"VORLANE_NO_SAVE_SETTINGS", "0"},
                                     {"VORLANE_VERBOSE_LOGS", "1"},     {"ZUNO_DEBUG_UI", "0"}};
  {
    RunningProgram program(folder.path(), onTheGpu, {"--texture-pack", pack.string()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForError(", HD Pack 1 pngs)")) << program.errors();
    const Window window = findProgramWindow();
    ASSERT_NE(window, 0u) << "the program opened no window";
    ASSERT_TRUE(showsGamePicture(waitFor(window, "gpu_game", showsGamePicture)));
    ASSERT_TRUE(pressKeysUntil(window, "F9", [&] {
      return readTextFile(settings).find("texture_pack=") != std::string::npos;
    })) << "F9 writes the settings file";
  }
  const std::string text = readTextFile(settings);
  EXPECT_NE(text.find("texture_pack=" + pack.string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("fps=90\n"), std::string::npos) << text;

  RunningProgram again(folder.path(), onTheGpu);
  ASSERT_TRUE(again.started());
  EXPECT_TRUE(again.waitForError(", HD Pack 1 pngs)")) << again.errors();
}

}  // namespace
