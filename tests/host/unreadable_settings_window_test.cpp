// A settings.ini in the data folder that the program cannot read, as a file
// a `sudo` run left to root with mode 0600 is for its user, or as one on a
// failing disk: a preloaded open or read stands for either, so that the test
// holds when it runs as root too. The start names the file in one line, and
// a settings key pressed in the window (F9, the FPS cap) changes the run
// alone: the file keeps every byte.
#include <sys/wait.h>

#include <string>

#include "tests/host/program_window.h"
#include "tests/platform/text_occurrences.h"

namespace {

struct Unreadable {
  const char* at;      // where the preload makes it fail
  const char* reason;  // what the program names
};

void PrintTo(const Unreadable& row, std::ostream* out) { *out << row.at; }

class UnreadableSettingsWindow : public ProgramWindowTest, public ::testing::WithParamInterface<Unreadable> {
 protected:
  UnreadableSettingsWindow() : ProgramWindowTest(std::string("unreadable_settings_") + GetParam().at + "_") {}

  static std::string title(Window window) {
    return commandOutput("xdotool getwindowname " + std::to_string(window) + " 2>/dev/null");
  }
};

TEST_P(UnreadableSettingsWindow, IsNamedOnceAndKeepsEveryByteThroughASettingsChange) {
  TemporaryFolder folder;
  const std::filesystem::path settings = folder / "vorlane-recomp" / "settings.ini";
  std::filesystem::create_directories(settings.parent_path());
  const std::string usersFile = "# mine, by hand\n[display]\nfps=30\nmsaa=2\n\n[audio]\nvolume=42\n";
  writeTextFile(settings, usersFile);

  RunningProgram program(folder.path(), {{"VORLANE_NO_SAVE_SETTINGS", "0"},
                                         {"ZUNO_DEBUG_UI", "0"},
                                         {"LD_PRELOAD", UNREADABLE_FILE_PRELOAD},
                                         {"HALVORSUND_UNREADABLE_FILE", settings.string()},
                                         {"HALVORSUND_UNREADABLE_AT", GetParam().at}});
  ASSERT_TRUE(program.started());
  const Window window = findProgramWindow();
  ASSERT_NE(window, 0u) << "the program opened no window";
  ASSERT_TRUE(showsGamePicture(waitFor(window, "game", showsGamePicture)));
  // Said before the window opens.
  const std::string line = "[settings] " + settings.string() + " ignored: " + GetParam().reason +
                           "; settings changed in this run are not saved\n";
  EXPECT_TRUE(program.hasError(line)) << program.errors();
  ASSERT_NE(title(window).find(" 60 FPS "), std::string::npos) << title(window) << " (the defaults, not fps=30)";

  ASSERT_TRUE(pressKeysUntil(window, "F9", [&] { return title(window).find(" 60 FPS ") == std::string::npos; }))
      << "F9 steps the FPS cap: " << title(window);
  // The key's change is saved, or not, before the frame that took it ends.
  const int status = program.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.errors();

  EXPECT_EQ(readTextFile(settings), usersFile);
  for (const std::string& name : folderEntries(settings.parent_path())) {
    EXPECT_FALSE(name.starts_with("settings.ini.")) << name << " was to replace it";
  }
  EXPECT_EQ(occurrences(program.errors(), "[settings]"), 1u) << program.errors();
}

INSTANTIATE_TEST_SUITE_P(OpenAndRead, UnreadableSettingsWindow,
                         ::testing::Values(Unreadable{"open", "Permission denied"},
                                           Unreadable{"read", "Input/output error"}),
                         [](const auto& info) { return std::string(info.param.at); });

}  // namespace
