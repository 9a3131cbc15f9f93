// The program with the runtime debugger as a user runs it, under Xvfb: its
// window read back from the X server, F1 typed with xdotool. The shots stay
// beside the test as debugger_window_*.png.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/png_files.h"
#include "tests/platform/scoped_environment.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// ImGui's dark title bar of the focused window.
constexpr uint8_t kTitleRed = 41;
constexpr uint8_t kTitleGreen = 74;
constexpr uint8_t kTitleBlue = 122;
constexpr int kTitleRunPixels = 300;

std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  return output;
}

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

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

// The program started in its own folder with the given debugger switch.
class RunningProgram {
 public:
  RunningProgram(const std::string& debugUi, const std::filesystem::path& folder)
      : environment_({"ZUNO_DEBUG_UI", "VORLANE_HEADLESS", "VORLANE_MAX_VSYNCS", "VORLANE_NO_SAVE_SETTINGS"}) {
    environment_.set("ZUNO_DEBUG_UI", debugUi);
    environment_.unset("VORLANE_HEADLESS");
    environment_.set("VORLANE_MAX_VSYNCS", "3600");
    environment_.set("VORLANE_NO_SAVE_SETTINGS", "1");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string program = PROGRAM;
    std::string elf = GAME_ELF;
    char* arguments[] = {program.data(), elf.data(), nullptr};
    started_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningProgram() {
    if (!started_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return started_; }
  bool running() { return started_ && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  ScopedEnvironment environment_;
  pid_t pid_ = 0;
  bool started_ = false;
};

class DebuggerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "run under xvfb-run";
    // A window that is not mapped yet fails a capture, which is tried again.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  Window findProgramWindow() {
    const std::string id = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name '^Halvorsund' 2>/dev/null");
    return static_cast<Window>(std::strtoul(id.c_str(), nullptr, 10));
  }

  Capture capture(Window window) {
    Capture shot;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable) return shot;
    const Window root = DefaultRootWindow(display_);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child);
    // The part of the window on the screen: the window may reach past its bottom.
    const int width = std::min(attributes.width, DisplayWidth(display_, DefaultScreen(display_)) - x);
    const int height = std::min(attributes.height, DisplayHeight(display_, DefaultScreen(display_)) - y);
    if (x < 0 || y < 0 || width <= 0 || height <= 0) return shot;
    XImage* image = XGetImage(display_, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.width = width;
    shot.height = height;
    shot.rgba.resize(static_cast<size_t>(shot.width) * shot.height * 4);
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        const unsigned long value = XGetPixel(image, x, y);
        uint8_t* p = &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
        p[0] = static_cast<uint8_t>((value & image->red_mask) >> 16);
        p[1] = static_cast<uint8_t>((value & image->green_mask) >> 8);
        p[2] = static_cast<uint8_t>(value & image->blue_mask);
        p[3] = 255;
      }
    }
    XDestroyImage(image);
    return shot;
  }

  // Captures until the condition holds or ten seconds pass; the last capture
  // is kept under the name.
  Capture waitFor(Window window, const char* name, const std::function<bool(const Capture&)>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    Capture shot = capture(window);
    while (!done(shot) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      shot = capture(window);
    }
    if (shot.width > 0) {
      savePngRgba((std::string("debugger_window_") + name + ".png").c_str(), static_cast<uint32_t>(shot.width),
                  static_cast<uint32_t>(shot.height), shot.rgba.data());
    }
    return shot;
  }

  // Held across a few frames: the host reads keys once per frame.
  static void pressF1(Window window) {
    const std::string target = " --window " + std::to_string(window) + " F1";
    std::system(("xdotool keydown" + target + " && sleep 0.15 && xdotool keyup" + target).c_str());
  }

  // The game has drawn its colour bars at the top of the picture.
  static bool showsGamePicture(const Capture& shot) {
    if (shot.width < 400) return false;
    const uint8_t* p = shot.pixel(shot.width / 2, 20);
    return p[0] + p[1] + p[2] > 200;
  }

  Display* display_ = nullptr;
};

TEST_F(DebuggerWindow, F1ClosesTheDebuggerAndOpensItAgainInPlace) {
  TemporaryFolder folder;
  RunningProgram program("1", folder.path());
  ASSERT_TRUE(program.started());
  const Window window = findProgramWindow();
  ASSERT_NE(window, 0u) << "the program opened no window";

  const Capture open = waitFor(window, "open", [](const Capture& shot) { return findTitleBar(shot).found; });
  const TitleBar bar = findTitleBar(open);
  ASSERT_TRUE(bar.found) << "no debugger window over the picture";
  EXPECT_TRUE(showsGamePicture(open)) << "the game picture is under the debugger";

  pressF1(window);
  const Capture closed = waitFor(window, "closed", [](const Capture& shot) { return !findTitleBar(shot).found; });
  EXPECT_FALSE(findTitleBar(closed).found) << "F1 closes the debugger";

  pressF1(window);
  const Capture reopened = waitFor(window, "reopened", [](const Capture& shot) { return findTitleBar(shot).found; });
  EXPECT_EQ(findTitleBar(reopened), bar) << "the window comes back where it was";
  EXPECT_TRUE(program.running());
}

TEST_F(DebuggerWindow, WithTheSwitchAtZeroThereIsNoDebugger) {
  TemporaryFolder folder;
  RunningProgram program("0", folder.path());
  ASSERT_TRUE(program.started());
  const Window window = findProgramWindow();
  ASSERT_NE(window, 0u) << "the program opened no window";
  const Capture before = waitFor(window, "switched_off", showsGamePicture);
  ASSERT_TRUE(showsGamePicture(before));
  pressF1(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Capture after = capture(window);
  EXPECT_FALSE(findTitleBar(after).found);
  EXPECT_TRUE(program.running()) << "F1 does not stop the game";
  EXPECT_FALSE(std::filesystem::exists(folder / "imgui.ini")) << "ImGui never ran";
}

}  // namespace
