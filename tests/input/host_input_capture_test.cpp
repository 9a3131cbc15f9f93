/*
 * Drives host input polling with fake HID, XInput and window pads and checks what it publishes:
 * which pad becomes which controller, how buttons, triggers and sticks turn into pad bytes, and
 * when motor commands go out. Apart from the direct stick arithmetic, a test changes the fakes,
 * calls pollHostInput, then reads the controller snapshot, the port state or the recorded rumble
 * calls. Port state is touched under padPortMutex, and the lock is dropped before the next poll or
 * report.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rl/raylib.h"
#include "tests/input/host_input_fixture.h"

namespace {

// Checks the claim order and the removal of duplicates. In the third case the HID pad takes
// controller 0 and XInput user 0 takes controller 1, so neither the second user nor the window pad
// shows up in the first two places.
TEST_F(HostInputTest, ControllersComeFromHidThenXInputThenTheWindowEachPadOnce) {
  struct Case {
    const char* name;
    bool hidPad;
    int xinputCount;
    const char* gamepadName;
    int family0;
    int hidSlot0;
    int xinput0;
    int raylib0;
    bool second;
    int xinput1;
  };
  const Case cases[] = {
      {"a DualSense listed by the window too", true, 0, "Sony DUALSENSE Wireless Controller", kPadFamilyDualSense, 0,
       -1, -1, false, -1},
      {"an Xbox pad listed by the window too", false, 1, "Xbox Series Controller", kPadFamilyXbox, -1, 0, -1, false,
       -1},
      {"HID, two XInput users and a window pad", true, 2, "Logitech Gamepad", kPadFamilyDualSense, 0, -1, -1, true, 0},
      {"a window pad without a name", false, 0, "", kPadFamilyGeneric, -1, -1, 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the pads of the previous case are cleared or overwritten
    // before the poll.
    hid.pads = {};
    if (c.hidPad) connectHid(0, kHidPadTypeDualSense, "DualSense");
    for (int user = 0; user < 4; ++user) xinputUsers[user].connected = user < c.xinputCount;
    window.gamepads[0].available = true;
    window.gamepads[0].name = c.gamepadName;
    pollHostInput();
    const HostControllerState first = controller(0);
    EXPECT_EQ(first.family, c.family0);
    EXPECT_EQ(first.hidSlot, c.hidSlot0);
    EXPECT_EQ(first.xinputIndex, c.xinput0);
    EXPECT_EQ(first.raylibIndex, c.raylib0);
    const HostControllerState second = controller(1);
    EXPECT_EQ(second.connected != 0, c.second);
    EXPECT_EQ(second.xinputIndex, c.xinput1);
  }
  // The nameless pad of the last case is still controller 0 here, so a fixed name stands in for
  // its empty one.
  const HostControllerInfo info = getHostControllerInfo(0);
  EXPECT_EQ(info.name, "Generic Gamepad");
  EXPECT_EQ(info.connection, kPadConnectionUnknown);
}

TEST_F(HostInputTest, XInputPadsMapButtonsTriggersAndFlippedSticks) {
  FakeXInputUser& user = xinputUsers[0];
  user.connected = true;
  user.wireless = true;
  user.pad.wButtons = kXInputA | kXInputDpadLeft | kXInputBack | kXInputGuide;
  user.pad.bLeftTrigger = 64;
  user.pad.bRightTrigger = 63;
  user.pad.sThumbLY = 32767;
  user.pad.sThumbRX = -32768;
  pollHostInput();
  const HostControllerState pad = controller(0);
  EXPECT_EQ(pad.name, "Wireless Xbox Controller");
  EXPECT_EQ(pad.connection, kPadConnectionWireless);
  // Buttons are active low: the pressed set is built from ones, then inverted, and the cast cuts
  // the int that ~ yields back to 16 bits.
  const uint16_t pressed = (1u << kPadCross) | (1u << kPadLeft) | (1u << kPadSelect) | (1u << kPadL2);
  EXPECT_EQ(pad.buttons, static_cast<uint16_t>(~pressed)) << "R2 needs 64";
  EXPECT_EQ(pad.l2, 64);
  EXPECT_EQ(pad.r2, 63);
  EXPECT_EQ(pad.homePressed, 1);
  // XInput counts up as positive while the pad byte for up is 0, so Y is flipped and 32767 becomes
  // 0. X keeps its direction, so -32768 becomes 0 as well.
  EXPECT_EQ(pad.ly, 0) << "pushed up";
  EXPECT_EQ(pad.rx, 0);
  EXPECT_EQ(xinputRumble, (std::vector<RumbleCall>{{0, 0, 0}})) << "a new user starts with its motors off";
}

// The deadzone is cut from the length of the stick vector and the rest is stretched to the full
// range. With 0.12, a push of 0.5 gives (0.5 - 0.12) / 0.88 = 0.43, byte 183. At (0.1, 0.1) both
// axes are below 0.12, but the length is 0.141, so both move to 130. The 0.9 case fits a deadzone
// limited to 0.5: (0.6 - 0.5) / 0.5 = 0.2, the same 153 as a 0.2 push without a deadzone.
TEST_F(HostInputTest, StickDeadzoneIsRadial) {
  struct Case {
    float deadzone;
    float x;
    float y;
    StickBytes expected;
  };
  const Case cases[] = {
      {0.12f, 1.0f, 0.0f, {255, 128}},   {0.12f, 0.5f, 0.0f, {183, 128}}, {0.12f, 0.12f, 0.0f, {128, 128}},
      {0.12f, -1.0f, 0.0f, {0, 128}},    {0.0f, 0.2f, 0.0f, {153, 128}},  {NAN, 0.1f, 0.0f, {128, 128}},
      {0.12f, 0.1f, 0.1f, {130, 130}},   {0.12f, NAN, 0.0f, {128, 128}},  {0.9f, 0.6f, 0.0f, {153, 128}},
  };
  for (const Case& c : cases) {
    const StickBytes bytes = applyStickDeadzone(c.x, c.y, c.deadzone);
    EXPECT_EQ(bytes.x, c.expected.x) << c.deadzone << " " << c.x << "," << c.y;
    EXPECT_EQ(bytes.y, c.expected.y) << c.deadzone << " " << c.x << "," << c.y;
  }
}

TEST_F(HostInputTest, WindowPadTriggerAxesCountOnlyOnceTheyLeftTheirRest) {
  FakeGamepad& gamepad = window.gamepads[0];
  gamepad.available = true;
  gamepad.name = "Generic USB Pad";
  // Some pads report 0 for their triggers until they are first moved.
  gamepad.axes[GAMEPAD_AXIS_LEFT_TRIGGER] = 0.0f;
  gamepad.axes[GAMEPAD_AXIS_RIGHT_TRIGGER] = 0.0f;
  pollHostInput();
  EXPECT_EQ(controller(0).hasAnalogTriggers, 0);
  EXPECT_FALSE(isPadButtonPressed(controller(0).buttons, kPadL2));
  struct Step {
    float axis;
    uint8_t byte;
  };
  // The order matters: 1.0 shows that the axis is live, after which 0.0 reads as a half pull, byte
  // 128, though the same 0.0 was ignored before. At -0.5 the byte is 64 yet L2 stays released,
  // because the axis has to be above -0.5.
  for (const Step& step : {Step{1.0f, 255}, Step{-0.5f, 64}, Step{0.0f, 128}}) {
    gamepad.axes[GAMEPAD_AXIS_LEFT_TRIGGER] = step.axis;
    pollHostInput();
    EXPECT_EQ(controller(0).hasAnalogTriggers, 1) << step.axis;
    EXPECT_EQ(controller(0).l2, step.byte) << step.axis;
    EXPECT_EQ(isPadButtonPressed(controller(0).buttons, kPadL2), step.axis > -0.5f) << step.axis;
  }
  // A poll has to see the pad absent, or the remembered trigger movement would survive.
  gamepad.available = false;
  pollHostInput();
  gamepad.available = true;
  pollHostInput();
  EXPECT_EQ(controller(0).hasAnalogTriggers, 0) << "a pad plugged in again is not trusted yet";
}

TEST_F(HostInputTest, MenuButtonsRequestTheMenuForOnePollPerPress) {
  struct Case {
    const char* name;
    int index;
    uint16_t buttons;
    uint8_t psButton;
  };
  const uint16_t selectAndR3 = static_cast<uint16_t>(~((1u << kPadSelect) | (1u << kPadR3)));
  for (const Case& c : {Case{"PS button", 0, 0xFFFF, 1}, Case{"Select+R3 on controller 1", 1, selectAndR3, 0}}) {
    SCOPED_TRACE(c.name);
    connectHid(0, kHidPadTypeDualShock4, "DualShock 4");
    connectHid(1, kHidPadTypeDualShock4, "DualShock 4");
    // Records the released state, so that the next poll sees a fresh press.
    pollHostInput();
    hid.pads[c.index].buttons = c.buttons;
    hid.pads[c.index].psButton = c.psButton;
    const bool expected[] = {true, false, false};
    for (bool request : expected) {
      pollHostInput();
      EXPECT_EQ(takePadMenuRequest(), request);
    }
    // Releases the button by copying the other pad, which was connected with the same values and
    // left alone in this case.
    hid.pads[c.index] = hid.pads[1 - c.index];
    pollHostInput();
    EXPECT_FALSE(takePadMenuRequest());
    hid.pads[c.index].buttons = c.buttons;
    hid.pads[c.index].psButton = c.psButton;
    pollHostInput();
    EXPECT_TRUE(takePadMenuRequest()) << "pressed again";
  }
}

TEST_F(HostInputTest, UnpluggedPortIsNeutralAndItsRumbleIsSentAgainLater) {
  xinputUsers[0].connected = true;
  xinputUsers[0].pad.wButtons = kXInputA;
  pollHostInput();
  report();
  {
    std::lock_guard lock(padPortMutex());
    padPorts()[0].smallMotor = 255;
    refreshPortRumble(0, false);
  }
  xinputUsers[0].connected = false;
  pollHostInput();
  {
    std::lock_guard lock(padPortMutex());
    const PadPortState& port = padPorts()[0];
    EXPECT_EQ(port.buttonsRaw, 0xFFFF);
    // If the sent values outlived the unplugging, a later 255 would look already delivered and be
    // skipped.
    EXPECT_EQ(port.rumbleSent | port.sentSmall | port.smallMotor, 0);
  }
  EXPECT_EQ(buttonsOf(report()), 0xFFFF);
  xinputUsers[0].connected = true;
  pollHostInput();
  // Discards whatever unplugging and reconnecting sent, so the list holds just the call made
  // below.
  xinputRumble.clear();
  {
    std::lock_guard lock(padPortMutex());
    padPorts()[0].smallMotor = 255;
    refreshPortRumble(0, false);
  }
  EXPECT_EQ(xinputRumble, (std::vector<RumbleCall>{{0, 65535, 0}})) << "the same motor value goes out again";
}

// Port 0 is the HID pad and port 1 is XInput user 0, so both expected calls name target 0.
TEST_F(HostInputTest, LosingFocusStopsTheMotorsOnceAndRegainingItRestartsNothing) {
  connectHid(0, kHidPadTypeDualSense, "DualSense");
  xinputUsers[0].connected = true;
  pollHostInput();
  {
    std::lock_guard lock(padPortMutex());
    padPorts()[0].largeMotor = 128;
    refreshPortRumble(0, false);
    padPorts()[1].smallMotor = 255;
    refreshPortRumble(1, false);
  }
  hid.rumble.clear();
  xinputRumble.clear();
  window.focused = false;
  for (int frame = 0; frame < 3; ++frame) {
    pollHostInput();
    updateMouseCamera();
  }
  EXPECT_EQ(hid.rumble, (std::vector<RumbleCall>{{0, 0, 0}}));
  EXPECT_EQ(xinputRumble, (std::vector<RumbleCall>{{0, 0, 0}}));
  window.focused = true;
  pollHostInput();
  updateMouseCamera();
  EXPECT_EQ(hid.rumble.size(), 1u);
  EXPECT_EQ(xinputRumble.size(), 1u);
  std::lock_guard lock(padPortMutex());
  EXPECT_EQ(padPorts()[0].largeMotor | padPorts()[1].smallMotor, 0);
}

TEST_F(HostInputTest, HeldDpadPulsesAtOnceThenAfter350ThenEvery110Milliseconds) {
  xinputUsers[0].connected = true;
  pollHostInput();
  const int64_t start = nowMs;
  std::vector<int64_t> pulses;
  xinputUsers[0].pad.wButtons = kXInputDpadDown;
  pollHostInput();
  // Only the clock moves in this loop, without another pad poll: repeats are timed when the
  // navigation is read. After 350 come 460 and 570; the next, 680, lies past the end.
  for (int64_t elapsed = 0; elapsed <= 600; elapsed += 10) {
    nowMs = start + elapsed;
    if (pollPadMenuNavigation().down) pulses.push_back(elapsed);
  }
  EXPECT_EQ(pulses, (std::vector<int64_t>{0, 350, 460, 570}));
  xinputUsers[0].pad.wButtons = kXInputA;
  pollHostInput();
  EXPECT_TRUE(pollPadMenuNavigation().confirm);
  EXPECT_FALSE(pollPadMenuNavigation().confirm) << "buttons pulse once per press";
  window.focused = false;
  pollHostInput();
  EXPECT_FALSE(pollPadMenuNavigation().confirm);
}

}  // namespace
