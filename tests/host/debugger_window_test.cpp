// The program with the runtime debugger as a user runs it, under Xvfb: its
// window read back from the X server, F1 typed with xdotool. The shots stay
// beside the test as debugger_window_*.png.
#include <sys/stat.h>

#include "tests/host/program_window.h"

namespace {

// ImGui's dark title bar of the focused window.
constexpr uint8_t kTitleRed = 41;
constexpr uint8_t kTitleGreen = 74;
constexpr uint8_t kTitleBlue = 122;
constexpr int kTitleRunPixels = 300;

struct TitleBar {
  bool found = false;
  int left = 0;
  int top = 0;
  bool operator==(const TitleBar&) const = default;
};

bool isTitleColour(const uint8_t* p) {
  return std::abs(p[0] - kTitleRed) <= 3 && std::abs(p[1] - kTitleGreen) <= 3 && std::abs(p[2] - kTitleBlue) <= 3;
}

// The top row holding a long run of title-bar colour, and where the run starts.
TitleBar findTitleBar(const Capture& capture) {
  for (int y = 0; y < capture.height; ++y) {
    int run = 0;
    for (int x = 0; x < capture.width; ++x) {
      run = isTitleColour(capture.pixel(x, y)) ? run + 1 : 0;
      if (run == kTitleRunPixels) return {true, x - run + 1, y};
    }
  }
  return {};
}

class DebuggerWindow : public ProgramWindowTest {
 protected:
  DebuggerWindow() : ProgramWindowTest("debugger_window_") {}
};

TEST_F(DebuggerWindow, F1ClosesTheDebuggerAndOpensItAgainInPlace) {
  TemporaryFolder folder;
  RunningProgram program(folder.path(), {{"ZUNO_DEBUG_UI", "1"}});
  ASSERT_TRUE(program.started());
  const Window window = findProgramWindow();
  ASSERT_NE(window, 0u) << "the program opened no window";

  // The debugger can draw before the game's first picture; wait for both.
  const Capture open =
      waitFor(window, "open", [](const Capture& shot) { return findTitleBar(shot).found && showsGamePicture(shot); });
  const TitleBar bar = findTitleBar(open);
  ASSERT_TRUE(bar.found) << "no debugger window over the picture";
  EXPECT_TRUE(showsGamePicture(open)) << "the game picture is under the debugger";

  const auto closedShot = [](const Capture& shot) { return shot.width > 0 && !findTitleBar(shot).found; };
  pressKeysUntilShown(window, "F1", closedShot);
  const Capture closed = waitFor(window, "closed", closedShot);
  EXPECT_FALSE(findTitleBar(closed).found) << "F1 closes the debugger";

  const auto openShot = [](const Capture& shot) { return findTitleBar(shot).found; };
  pressKeysUntilShown(window, "F1", openShot);
  const Capture reopened = waitFor(window, "reopened", openShot);
  EXPECT_EQ(findTitleBar(reopened), bar) << "the window comes back where it was";
  EXPECT_TRUE(program.running());
  EXPECT_EQ(program.errors().find("[savestate]"), std::string::npos) << "F1 is the debugger's while it is active";
}

// ImGui would read its layout file itself on the first frame and wait there
// on a FIFO; the debugger names it, opens and never writes it.
TEST_F(DebuggerWindow, AFifoInTheLayoutFilesPlaceIsNamedAndTheDebuggerStillOpens) {
  TemporaryFolder folder;
  const std::filesystem::path layout = folder / "vorlane-recomp" / "imgui.ini";
  std::filesystem::create_directories(layout.parent_path());
  ASSERT_EQ(::mkfifo(layout.c_str(), 0644), 0);
  RunningProgram program(folder.path(), {{"ZUNO_DEBUG_UI", "1"}});
  ASSERT_TRUE(program.started());
  const Window window = findProgramWindow();
  ASSERT_NE(window, 0u) << "the program opened no window";
  const Capture open = waitFor(window, "layout_fifo", [](const Capture& shot) { return findTitleBar(shot).found; });
  EXPECT_TRUE(findTitleBar(open).found) << "no debugger window";
  EXPECT_TRUE(
      program.hasError("[debugger] Layout file '" + layout.string() +
                       "' ignored: it is a FIFO, not a regular file; the window layout of this run is not saved\n"))
      << program.errors();
  EXPECT_EQ(std::filesystem::status(layout).type(), std::filesystem::file_type::fifo);
}

// ImGui would write the layout with a plain open when the debugger ends, and
// wait for ever on a FIFO that took the file's place during the run.
TEST_F(DebuggerWindow, AFifoAppearingAtTheLayoutFileDuringTheRunIsNamedAndNeverOpened) {
  TemporaryFolder folder;
  const std::filesystem::path layout = folder / "vorlane-recomp" / "imgui.ini";
  RunningProgram program(folder.path(), {{"ZUNO_DEBUG_UI", "1"}});
  ASSERT_TRUE(program.started());
  const Window window = findProgramWindow();
  ASSERT_NE(window, 0u) << "the program opened no window";
  const Capture open =
      waitFor(window, "layout_fifo_later", [](const Capture& shot) { return findTitleBar(shot).found; });
  ASSERT_TRUE(findTitleBar(open).found) << "no debugger window";
  std::filesystem::remove(layout);
  ASSERT_EQ(::mkfifo(layout.c_str(), 0644), 0);

  const int status = program.stop();
  ASSERT_NE(status, -1) << "the program still runs a minute after the stop signal\n" << program.errors();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.errors();
  const std::string line =
      "[debugger] Layout file '" + layout.string() + "' not written: it is a FIFO, not a regular file\n";
  const std::string errors = program.errors();
  EXPECT_EQ(errors.find(line), errors.rfind(line)) << errors;
  EXPECT_NE(errors.find(line), std::string::npos) << errors;
  EXPECT_EQ(std::filesystem::symlink_status(layout).type(), std::filesystem::file_type::fifo);
  for (const auto& entry : std::filesystem::directory_iterator(layout.parent_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("imgui.ini.")) << entry.path() << " is left";
  }
}

TEST_F(DebuggerWindow, WithTheSwitchAtZeroThereIsNoDebugger) {
  TemporaryFolder folder;
  RunningProgram program(folder.path(), {{"ZUNO_DEBUG_UI", "0"}});
  ASSERT_TRUE(program.started());
  const Window window = findProgramWindow();
  ASSERT_NE(window, 0u) << "the program opened no window";
  const Capture before = waitFor(window, "switched_off", showsGamePicture);
  ASSERT_TRUE(showsGamePicture(before));
  // Without the debugger F1 is the quick save's.
  EXPECT_TRUE(pressKeysUntil(window, "F1", [&] { return program.hasError("[savestate] saved "); }))
      << program.errors();
  const Capture after = capture(window);
  EXPECT_FALSE(findTitleBar(after).found);
  EXPECT_TRUE(program.running()) << "F1 does not stop the game";
  EXPECT_FALSE(std::filesystem::exists(folder / "imgui.ini")) << "ImGui never ran";
}

}  // namespace
