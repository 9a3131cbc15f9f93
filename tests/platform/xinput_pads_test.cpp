// XInput's four users over scripted game controllers, and the system's own
// game-controller layer as this machine has it.
#include "platform/xinput_pads.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "tests/platform/fake_game_pads.h"

namespace {

using platform::GamePadReading;
using platform::PadAxis;
using platform::PadButton;
using platform::XInputCapabilities;
using platform::XInputState;
using platform::XInputVibration;

void press(GamePadReading& reading, PadButton button) { reading.buttons[static_cast<size_t>(button)] = true; }
// The enum's value is the index into the axes, and the value is stored unscaled, as a device would
// report it.
void tilt(GamePadReading& reading, PadAxis axis, int16_t value) { reading.axes[static_cast<size_t>(axis)] = value; }

class XInputPadsTest : public ::testing::Test {
 protected:
  // Which pad each user reads, -1 for an empty slot; the devices are read anew.
  std::vector<int32_t> seats() {
    // Reading every user also lets the slots catch up with pads that came or went, so some tests
    // call this and ignore the result.
    std::vector<int32_t> seated;
    for (uint32_t user = 0; user < platform::kXInputUserCount; ++user) {
      XInputState state;
      seated.push_back(xinput.getState(user, state) ? padOf(user) : -1);
    }
    return seated;
  }

  // The pad a user reads, told apart by the left stick's X value each pad holds.
  int32_t padOf(uint32_t user) {
    XInputState state;
    if (!xinput.getState(user, state)) return -1;
    return state.Gamepad.sThumbLX;
  }

  // Writes the pad's id into its left stick X, the mark that padOf reads back. A test that resets
  // the reading loses the mark and cannot use seats() to tell pads apart.
  int32_t plugIn(bool wireless = false) {
    const int32_t id = devices.plugIn(wireless);
    tilt(devices.reading(id), PadAxis::leftX, static_cast<int16_t>(id));
    return id;
  }

  // Declared before xinput, which is built on it: members are constructed in this order and
  // destroyed in reverse, so the devices outlive their user.
  FakeGamePads devices;
  platform::XInputPads xinput{devices};
};

TEST_F(XInputPadsTest, PadsTakeTheLowestFreeSlotAndKeepItWhileTheyStay) {
  EXPECT_EQ(seats(), (std::vector<int32_t>{-1, -1, -1, -1}));
  const int32_t first = plugIn();
  const int32_t second = plugIn();
  const int32_t third = plugIn();
  EXPECT_EQ(seats(), (std::vector<int32_t>{first, second, third, -1}));
  devices.pullOut(second);
  EXPECT_EQ(seats(), (std::vector<int32_t>{first, -1, third, -1})) << "the others keep their slots";
  // The fourth pad takes slot 1, which the second one left, and the fifth takes slot 3, the last
  // free one.
  const int32_t fourth = plugIn();
  const int32_t fifth = plugIn();
  EXPECT_EQ(seats(), (std::vector<int32_t>{first, fourth, third, fifth}));
  const int32_t sixth = plugIn();
  EXPECT_EQ(seats(), (std::vector<int32_t>{first, fourth, third, fifth})) << "a fifth pad waits";
  // Slot 0 becomes free and goes to the waiting sixth pad, while the other three do not move up.
  devices.pullOut(first);
  EXPECT_EQ(seats(), (std::vector<int32_t>{sixth, fourth, third, fifth}));
  // Six rounds over four users have read the pads by now, and still the load ran a single time.
  EXPECT_EQ(devices.loads, 1) << "the system is asked once";
}

TEST_F(XInputPadsTest, StateComesInXInputsRecordsWithTheGuideAndUpwardYAxes) {
  const int32_t pad = devices.plugIn();
  // A reference into the fake device, so each change below is what the next getState reads.
  GamePadReading& reading = devices.reading(pad);
  struct ButtonRow {
    PadButton button;
    uint16_t bit;
  };
  const ButtonRow buttons[] = {
      {PadButton::a, 0x1000},           {PadButton::b, 0x2000},         {PadButton::x, 0x4000},
      {PadButton::y, 0x8000},           {PadButton::back, 0x0020},      {PadButton::guide, 0x0400},
      {PadButton::start, 0x0010},       {PadButton::leftStick, 0x0040}, {PadButton::rightStick, 0x0080},
      {PadButton::leftShoulder, 0x0100}, {PadButton::rightShoulder, 0x0200}, {PadButton::dpadUp, 0x0001},
      {PadButton::dpadDown, 0x0002},    {PadButton::dpadLeft, 0x0004},  {PadButton::dpadRight, 0x0008},
  };
  for (const ButtonRow& row : buttons) {
    // Clears the button of the row before, so that comparing the whole word proves that exactly
    // one bit is set.
    reading = GamePadReading{};
    press(reading, row.button);
    XInputState state;
    ASSERT_TRUE(xinput.getState(0, state));
    EXPECT_EQ(state.Gamepad.wButtons, row.bit) << static_cast<int>(row.button);
  }

  struct AxisRow {
    int16_t stick;
    int16_t trigger;
    int16_t thumbY;
    uint8_t triggerByte;
  };
  // Y axes change sign, and -32768, whose negation does not fit 16 bits, becomes 32767. Triggers
  // go from 0 to 32767 down to a byte as if divided by 128: 16384 gives 128, 128 gives 1, and a
  // negative value gives 0.
  const AxisRow axes[] = {{0, 0, 0, 0},           {-32768, 32767, 32767, 255}, {32767, 16384, -32767, 128},
                          {100, 128, -100, 1},    {-1, -5, 1, 0}};
  for (const AxisRow& row : axes) {
    reading = GamePadReading{};
    tilt(reading, PadAxis::leftX, row.stick);
    tilt(reading, PadAxis::leftY, row.stick);
    tilt(reading, PadAxis::rightX, row.stick);
    tilt(reading, PadAxis::rightY, row.stick);
    tilt(reading, PadAxis::leftTrigger, row.trigger);
    tilt(reading, PadAxis::rightTrigger, row.trigger);
    XInputState state;
    ASSERT_TRUE(xinput.getState(0, state));
    EXPECT_EQ(state.Gamepad.sThumbLX, row.stick);
    EXPECT_EQ(state.Gamepad.sThumbRX, row.stick);
    EXPECT_EQ(state.Gamepad.sThumbLY, row.thumbY) << row.stick;
    EXPECT_EQ(state.Gamepad.sThumbRY, row.thumbY) << row.stick;
    EXPECT_EQ(state.Gamepad.bLeftTrigger, row.triggerByte) << row.trigger;
    EXPECT_EQ(state.Gamepad.bRightTrigger, row.triggerByte) << row.trigger;
  }
}

TEST_F(XInputPadsTest, VibrationReachesThePadOfTheUserAndWirelessPadsSaySo) {
  const int32_t wired = plugIn(false);
  const int32_t wireless = plugIn(true);
  // Seats the wired pad as user 0 and the wireless one as user 1 before any vibration is sent.
  seats();
  EXPECT_TRUE(xinput.setState(1, XInputVibration{32896, 65535}));
  EXPECT_TRUE(xinput.setState(0, XInputVibration{0, 0}));
  EXPECT_FALSE(xinput.setState(2, XInputVibration{1, 1})) << "nobody sits there";
  EXPECT_FALSE(xinput.setState(7, XInputVibration{1, 1}));
  // The list is in the order of the calls, user 1 first. It has two entries, so the calls for the
  // empty slot and for user 7, who is out of range, reached no device.
  EXPECT_EQ(devices.rumbles, (std::vector<SentRumble>{{wireless, 32896, 65535}, {wired, 0, 0}}));

  XInputCapabilities capabilities;
  ASSERT_TRUE(xinput.getCapabilities(0, platform::kXInputFlagGamepad, capabilities));
  EXPECT_EQ(capabilities.Flags, 0);
  ASSERT_TRUE(xinput.getCapabilities(1, platform::kXInputFlagGamepad, capabilities));
  EXPECT_EQ(capabilities.Flags, platform::kXInputCapsWireless);
  EXPECT_FALSE(xinput.getCapabilities(2, platform::kXInputFlagGamepad, capabilities));

  devices.pullOut(wireless);
  // Reads the devices again, so that the slot is seen to be empty before the next call.
  seats();
  EXPECT_FALSE(xinput.setState(1, XInputVibration{1, 1})) << "the pad went with its slot";
}

TEST_F(XInputPadsTest, ASystemWithoutGameControllersIsAskedOnceAndGivesNoUser) {
  devices.loadable = false;
  // A pad is plugged in, so the empty slots below come from the failed load and not from a lack of
  // pads.
  plugIn();
  EXPECT_EQ(seats(), (std::vector<int32_t>{-1, -1, -1, -1}));
  // The failure is remembered as well: four users were read after a single try, and no update ran
  // on a layer that never loaded.
  EXPECT_EQ(devices.loads, 1);
  EXPECT_EQ(devices.updates, 0);
  EXPECT_FALSE(xinput.setState(0, XInputVibration{1, 1}));
}

// This machine has no game controller: the system's layer starts, lists
// nothing, and takes over neither SIGINT nor SIGTERM.
TEST(SystemGamePads, StartsWithoutPadsAndLeavesTheSignalsAlone) {
  // Both handlers are noted before this test first touches the system's layer, because starting it
  // is what could replace them.
  struct sigaction before[2] = {};
  sigaction(SIGINT, nullptr, &before[0]);
  sigaction(SIGTERM, nullptr, &before[1]);
  XInputState state;
  EXPECT_FALSE(platform::systemXInputPads().getState(0, state));
  EXPECT_TRUE(platform::systemGamePads().load());
  platform::systemGamePads().update();
  EXPECT_TRUE(platform::systemGamePads().connectedPads().empty());
  struct sigaction after[2] = {};
  sigaction(SIGINT, nullptr, &after[0]);
  sigaction(SIGTERM, nullptr, &after[1]);
  EXPECT_EQ(after[0].sa_handler, before[0].sa_handler);
  EXPECT_EQ(after[1].sa_handler, before[1].sa_handler);
}

}  // namespace
