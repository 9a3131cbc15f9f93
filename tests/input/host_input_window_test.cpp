// Host input through a real window under Xvfb: xdotool types and clicks into
// it as a user would, and port 0's report shows what arrived.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "rl/raylib.h"
#include "tests/input/host_input_fixture.h"
#include "tests/platform/generous_wait.h"

namespace {

// Keeps one window open for the whole run: gtest calls SetUp before the first test and TearDown
// after the last.
class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(320, 240, "Halvorsund input window");
  }
  void TearDown() override { CloseWindow(); }
};

// Registration happens during static initialisation, before the tests run. gtest takes ownership
// of the environment and deletes it.
const auto* const kWindow = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

// No runtime here: destroying one closes the window.
class WindowInputTest : public ::testing::Test {
 protected:
  // Window, keys and mouse stay real; just the HID reader is replaced, so rumble can be recorded.
  // The window id comes from the GLFW context that raylib made current, and focus is set
  // explicitly because input without focus does not count.
  void SetUp() override {
    resetPorts();
    ASSERT_TRUE(IsWindowReady()) << "run under xvfb-run";
    HostInputSources sources = defaultHostInputSources();
    sources.hid = &hid;
    setHostInputSources(sources);
    resetHostInput();
    resetControlBindings();
    setControlPreset(kControlPresetClassic);
    window = glfwGetX11Window(glfwGetCurrentContext());
    focusWindow(window);
  }

  // Key and button state lives in the X server and outlasts a test that failed halfway, so the
  // inputs are released here. The default sources return before the hid member they replace is
  // destroyed.
  void TearDown() override {
    resetPorts();
    xdotool("keyup w mouseup 1 mouseup 3");
    setHostInputSources(defaultHostInputSources());
  }

  static void resetPorts() {
    std::lock_guard lock(padPortMutex());
    resetPadPorts();
  }

  // A failed ASSERT returns from this helper alone; the calling test goes on with the failure
  // recorded.
  static void xdotool(const std::string& arguments) {
    const std::string command = std::string(XDOTOOL) + " " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  static void focusWindow(Window id) { xdotool("windowfocus --sync " + std::to_string(id)); }

  // Frames until the condition holds: the X server delivers events a few
  // frames late, and later on a busy machine.
  static bool frameUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (std::chrono::steady_clock::now() < deadline) {
      // Ending the drawing frame is what makes raylib fetch new window events, so it has to come
      // before the poll.
      BeginDrawing();
      EndDrawing();
      pollHostInput();
      updateMouseCamera();
      if (done()) return true;
      WaitTime(0.005);
    }
    return false;
  }

  std::array<uint8_t, kPadReportSize> report() {
    {
      std::lock_guard lock(padPortMutex());
      padPorts()[0].open = 1;
      padPorts()[0].analog = 1;
    }
    std::array<uint8_t, kPadReportSize> bytes{};
    EXPECT_TRUE(buildPadReport(0, 0, bytes.data(), 0x1000));
    return bytes;
  }

  FakeHidReader hid;
  Window window = 0;
};

// Report byte 7 is the left stick's Y, with 0 for up and 0x80 for centre, byte 4 is the right
// stick's X, and bit 0x40 of byte 3 is Cross, clear while pressed. Waiting for a release keeps one
// step from leaking into the next.
TEST_F(WindowInputTest, KeysAndTheMouseReachPortZero) {
  xdotool("keydown w");
  EXPECT_TRUE(frameUntil([&] { return report()[7] == 0; })) << "W pushes the left stick up";
  xdotool("keyup w");
  EXPECT_TRUE(frameUntil([&] { return report()[7] == 0x80; }));

  setControlPreset(kControlPresetKbm);
  xdotool("mousemove --window " + std::to_string(window) + " 160 120 mousedown 1");
  EXPECT_TRUE(frameUntil([&] { return (report()[3] & 0x40) == 0; })) << "the left button is Cross";
  xdotool("mouseup 1");
  EXPECT_TRUE(frameUntil([&] { return (report()[3] & 0x40) != 0; }));

  xdotool("mousedown 3");
  xdotool("mousemove_relative -- 30 0");
  EXPECT_TRUE(frameUntil([&] { return report()[4] > 0x80; })) << "right-button look turns the camera right";
  xdotool("mouseup 3");
}

TEST_F(WindowInputTest, FocusMovingAwayStopsTheRumble) {
  hid.pads[0].connected = 1;
  hid.pads[0].type = kHidPadTypeDualSense;
  // The motor value below needs a pad on port 0 to go to, so the HID pad must be assigned first.
  frameUntil([] { return copyHostInputSnapshot().controllers[0].hidSlot == 0; });
  {
    std::lock_guard lock(padPortMutex());
    padPorts()[0].smallMotor = 255;
    refreshPortRumble(0, false);
  }
  ASSERT_EQ(hid.rumble, (std::vector<RumbleCall>{{0, 255, 0}}));
  Display* display = glfwGetX11Display();
  const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(display, other);
  // xdotool is a separate client, so the server must have handled the mapping before it is asked
  // to focus the window.
  XSync(display, False);
  focusWindow(other);
  EXPECT_TRUE(frameUntil([] { return !IsWindowFocused(); }));
  EXPECT_EQ(hid.rumble, (std::vector<RumbleCall>{{0, 255, 0}, {0, 0, 0}}));
  XDestroyWindow(display, other);
  XSync(display, False);
}

}  // namespace
