#pragma once
// The main program as a user runs it under Xvfb: started in a folder of its
// own (its user-data folder too, so save states and screenshots land there),
// its standard output and error kept in "stdout.txt" and "stderr.txt", its
// window read back from the X server and keys typed into it with xdotool.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/png_files.h"
#include "tests/host/command_output.h"
#include "tests/host/test_files.h"
#include "tests/platform/generous_wait.h"
#include "tests/platform/scoped_environment.h"

extern char** environ;

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

using ProgramVariables = std::vector<std::pair<const char*, std::string>>;

// The program started in folder with the variables given and the arguments
// after the ELF; killed when the test ends.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& folder, const ProgramVariables& variables,
                 std::vector<std::string> extraArguments = {})
      : folder_(folder),
        environment_({"VORLANE_HEADLESS", "VORLANE_MAX_VSYNCS", "VORLANE_NO_SAVE_SETTINGS", "LOCALAPPDATA",
                      "VORLANE_GS_BACKEND"}) {
    environment_.unset("VORLANE_HEADLESS");
    // The windows' host features, not the GPU renderer, are under test.
    environment_.set("VORLANE_GS_BACKEND", "cpu");
    // A bound for a program the test fails to end, past the test's own time-out.
    environment_.set("VORLANE_MAX_VSYNCS", "14400");
    environment_.set("VORLANE_NO_SAVE_SETTINGS", "1");
    environment_.set("LOCALAPPDATA", folder.string());
    for (const auto& [name, value] : variables) environment_.set(name, value);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string output = (folder / "stdout.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string errors = (folder / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {PROGRAM, GAME_ELF};
    words.insert(words.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    started_ = posix_spawn(&pid_, words.front().c_str(), &actions, nullptr, arguments.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningProgram() {
    if (!started_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // SIGTERM, which stops the program as closing its window does; then a
  // generous wait for its end. Its wait status, or -1 while it still runs.
  int stop() {
    if (!started_) return -1;
    kill(pid_, SIGTERM);
    int status = -1;
    if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::milliseconds(10))) return -1;
    started_ = false;
    return status;
  }

  // A generous wait for the program to end by itself (at its frame limit):
  // its wait status, or -1 while it still runs.
  int waitForEnd() {
    if (!started_) return -1;
    int status = -1;
    if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::milliseconds(10))) return -1;
    started_ = false;
    return status;
  }

  bool started() const { return started_; }
  bool running() { return started_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string errors() const { return readTextFile(folder_ / "stderr.txt"); }
  std::string output() const { return readTextFile(folder_ / "stdout.txt"); }

  bool hasError(const std::string& text) const { return errors().find(text) != std::string::npos; }

  // Waits, generously, for text on standard error.
  bool waitForError(const std::string& text) const {
    return eventually([&] { return hasError(text); }, std::chrono::milliseconds(50));
  }

 private:
  std::filesystem::path folder_;
  ScopedEnvironment environment_;
  pid_t pid_ = 0;
  bool started_ = false;
};

// Finds, captures and types into the program's window; shots are kept
// beside the test under the fixture's prefix.
class ProgramWindowTest : public ::testing::Test {
 protected:
  explicit ProgramWindowTest(std::string shotPrefix) : shotPrefix_(std::move(shotPrefix)) {}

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
    const std::string id = commandOutput("timeout " + std::to_string(kGenerousWait.count()) +
                                         " xdotool search --sync --onlyvisible --name '^Halvorsund' 2>/dev/null");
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
    for (int row = 0; row < shot.height; ++row) {
      for (int column = 0; column < shot.width; ++column) {
        const unsigned long value = XGetPixel(image, column, row);
        uint8_t* p = &shot.rgba[(static_cast<size_t>(row) * shot.width + column) * 4];
        p[0] = static_cast<uint8_t>((value & image->red_mask) >> 16);
        p[1] = static_cast<uint8_t>((value & image->green_mask) >> 8);
        p[2] = static_cast<uint8_t>(value & image->blue_mask);
        p[3] = 255;
      }
    }
    XDestroyImage(image);
    return shot;
  }

  // Captures until the condition holds or the generous wait ends; the last
  // capture is kept under the name.
  Capture waitFor(Window window, const char* name, const std::function<bool(const Capture&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    Capture shot = capture(window);
    while (!done(shot) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      shot = capture(window);
    }
    if (shot.width > 0) {
      savePngRgba((shotPrefix_ + name + ".png").c_str(), static_cast<uint32_t>(shot.width),
                  static_cast<uint32_t>(shot.height), shot.rgba.data());
    }
    return shot;
  }

  // Holds the keys down until the program shows that it read them, then
  // lets go: the host reads keys once a frame, and a busy machine may take
  // longer between two frames than any fixed hold. keys is an xdotool key
  // list such as "shift+F1"; false when the wait ended first.
  static bool pressKeysUntil(Window window, const std::string& keys, const std::function<bool()>& read) {
    const std::string target = " --window " + std::to_string(window) + " " + keys;
    std::system(("xdotool keydown" + target).c_str());
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    bool seen = read();
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      seen = read();
    }
    std::system(("xdotool keyup" + target).c_str());
    return seen;
  }

  // The same, until a capture of the window shows what the keys do.
  bool pressKeysUntilShown(Window window, const std::string& keys, const std::function<bool(const Capture&)>& shown) {
    return pressKeysUntil(window, keys, [&] { return shown(capture(window)); });
  }

  // The game has drawn its colour bars at the top of the picture.
  static bool showsGamePicture(const Capture& shot) {
    if (shot.width < 400) return false;
    const uint8_t* p = shot.pixel(shot.width / 2, 20);
    return p[0] + p[1] + p[2] > 200;
  }

  Display* display_ = nullptr;

 private:
  std::string shotPrefix_;
};
