/*
 * Checks two outputs of host input: mouse movement and wheel turned into right stick and button
 * values, and motor data from the game sent on to a pad. The camera tests feed one mouse delta per
 * frame and read the shared stick word. The rumble tests open port 0, poll so that a pad is
 * assigned, then send actuator bytes through the pad calls and compare the recorded commands.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "stubs/pad_stubs.h"
#include "rl/raylib.h"
#include "tests/input/host_input_fixture.h"

namespace {

class MouseCameraTest : public HostInputTest {
 protected:
  // Runs one camera frame. In the returned word the low byte is the stick's X, the next byte its
  // Y, and bit 16 marks the stick as active.
  uint32_t frame(float dx, float dy = 0.0f) {
    window.delta = {dx, dy};
    updateMouseCamera();
    return mouseCameraState().stickWord.load();
  }
};

// A frame covers about 65% of the remaining way. Ten pixels aim 57 above centre, so the steps are
// 37, 50, 54, 56 and 57, or bytes 165 to 185. The slow case stays at 128 throughout.
TEST_F(MouseCameraTest, SteadyMotionSmoothsTowardsItsStickValue) {
  struct Case {
    float sensitivity;
    float pixels;
    std::vector<uint32_t> rightStickX;
  };
  const Case cases[] = {
      {1.0f, 10.0f, {128, 165, 178, 182, 184, 185, 185}},
      {1.0f, 23.0f, {128, 210, 239, 250, 253, 254, 255}},
      {0.1f, 1.0f, {128, 128, 128, 128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixels);
    setMouseCamera(true, c.sensitivity, false);
    std::vector<uint32_t> seen;
    for (size_t index = 0; index < c.rightStickX.size(); ++index) seen.push_back(frame(c.pixels) & 0xFF);
    EXPECT_EQ(seen, c.rightStickX) << "the first frame captures the cursor";
    EXPECT_TRUE(window.cursorCaptured);
    setMouseCamera(false, 1.0f, false);
    EXPECT_EQ(frame(0), kMouseStickIdle);
    EXPECT_FALSE(window.cursorCaptured);
  }
  setMouseCamera(true, 0.1f, false);
  frame(1);
  EXPECT_EQ(frame(1), kMouseStickIdle) << "below the floor: centred, not active";
}

TEST_F(MouseCameraTest, DownPushesTheStickDownUnlessInverted) {
  setMouseCamera(true, 5.0f, false);
  frame(0);
  // The 210 is 128 + 82, the same first step as 23 pixels at sensitivity 1, because the target is
  // capped at full deflection.
  EXPECT_EQ(frame(0, 10) >> 8 & 0xFF, 210u);
  setMouseCamera(true, 5.0f, true);
  EXPECT_LT(frame(0, 10) >> 8 & 0xFF, 128u);
}

TEST_F(MouseCameraTest, RightButtonLooksOnlyOutsideCameraModeAndWithoutCapture) {
  window.mouseDown = {MOUSE_BUTTON_RIGHT};
  EXPECT_EQ(frame(10), 0x18080u + 165 - 128) << "moves from the first frame";
  EXPECT_FALSE(window.cursorCaptured);
  setMouseCamera(true, 1.0f, false);
  frame(0);
  window.mouseDown = {};
  // 165 is the first step from centre, so nothing of the earlier look is carried past the capture
  // frame.
  EXPECT_EQ(frame(10) & 0xFF, 165u) << "camera mode moves with or without the button";
  setPadInputSuppressed(true);
  EXPECT_EQ(frame(10), kMouseStickIdle);
  EXPECT_FALSE(window.cursorCaptured) << "host menus give the cursor back";
}

TEST_F(MouseCameraTest, WheelNotchHoldsItsBindingFor85Milliseconds) {
  setActionBinding(kActionL1, "WheelUp");
  const int64_t notch = nowMs;
  window.wheel = 1.0f;
  updateMouseCamera();
  // The wheel reports a notch for a single frame, so it is the stored deadline that keeps L1 down
  // afterwards.
  window.wheel = 0.0f;
  updateMouseCamera();
  pollHostInput();
  struct Step {
    int64_t elapsed;
    bool held;
  };
  for (const Step& step : {Step{0, true}, Step{85, true}, Step{86, false}}) {
    // No poll follows the clock change: the report itself compares the deadline with the current
    // time, and 85 still counts as held.
    nowMs = notch + step.elapsed;
    EXPECT_EQ(isPadButtonPressed(buttonsOf(report()), kPadL1), step.held) << step.elapsed;
  }
  nowMs = notch;
  window.focused = false;
  window.wheel = 1.0f;
  updateMouseCamera();
  EXPECT_EQ(mouseCameraState().wheelUpDeadlineMs.load(), 0);
  EXPECT_EQ(mouseCameraState().wheelDownDeadlineMs.load(), 0);
}

class RumbleTest : public HostInputTest {
 protected:
  void SetUp() override {
    HostInputTest::SetUp();
    setArg(0, 0);
    setArg(1, 0);
    setArg(2, 0);
    call(ps2_stubs::scePadPortOpen);
  }
  // Sends motor data the way a game does, through guest memory. Byte 0 switches the small motor
  // and byte 1 sets the strength of the large one; bytes not given are zero.
  void actuators(std::array<uint8_t, 6> data) {
    putBytes(kActuatorBytes, data.data(), data.size());
    setArg(0, 0);
    setArg(1, 0);
    setArg(2, kActuatorBytes);
    call(ps2_stubs::scePadSetActDirect);
  }
  static constexpr uint32_t kActuatorBytes = 0x00100100;
};

TEST_F(RumbleTest, MotorsReachTheXInputOrHidPadOfThePort) {
  xinputUsers[2].connected = true;
  pollHostInput();
  // Bytes are widened to 16 bits by 257: 128 becomes 32896, and the small motor's 255 becomes
  // 65535.
  actuators({1, 128});
  EXPECT_EQ(xinputRumble, (std::vector<RumbleCall>{{2, 0, 0}, {2, 65535, 32896}}))
      << "after the zero of a new user: left 32896, right 65535";
  EXPECT_EQ(xinputVibrating()[2].load(), 1);
  connectHid(1, kHidPadTypeDualSense, "DualSense");
  pollHostInput();
  // The same motor values go out again because the port now belongs to another pad.
  actuators({1, 128});
  EXPECT_EQ(hid.rumble, (std::vector<RumbleCall>{{1, 255, 128}})) << "the HID pad took port 0";
  window.gamepads = {};
  hid.pads = {};
  xinputUsers = {};
  pollHostInput();
  actuators({0, 9});
  EXPECT_EQ(hid.rumble.size(), 1u) << "no pad, nothing sent";
}

// The game's values are kept while rumble is off, so turning it on restores 255 without new
// actuator data.
TEST_F(RumbleTest, ReenablingSendsTheGamesMotorsAgain) {
  connectHid(0, kHidPadTypeDualSense, "DualSense");
  pollHostInput();
  actuators({1, 0});
  setRumbleEnabled(false);
  setRumbleEnabled(false);
  setRumbleEnabled(true);
  EXPECT_EQ(hid.rumble, (std::vector<RumbleCall>{{0, 255, 0}, {0, 0, 0}, {0, 0, 0}, {0, 255, 0}}))
      << "turning rumble off always sends zero";
}

TEST_F(RumbleTest, PauseStopsTheMotorsUntilTheGameSendsNewData) {
  connectHid(0, kHidPadTypeDualSense, "DualSense");
  xinputUsers[0].connected = true;
  pollHostInput();
  actuators({1, 200});
  const int stopsBefore = hid.stops;
  runtime->setPaused(true);
  EXPECT_EQ(hid.rumble, (std::vector<RumbleCall>{{0, 255, 200}, {0, 0, 0}}));
  EXPECT_EQ(hid.stops, stopsBefore + 1);
  // Resuming sends nothing by itself, as the unchanged count of two below shows.
  runtime->setPaused(false);
  actuators({0, 0});
  EXPECT_EQ(hid.rumble.size(), 2u) << "zeros are already there";
  actuators({1, 200});
  EXPECT_EQ(hid.rumble.back(), (RumbleCall{0, 255, 200}));
}

}  // namespace
