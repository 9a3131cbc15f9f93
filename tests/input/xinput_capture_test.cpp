// The capture's XInput source over the platform's XInput users, with game
// controllers a test plugs in: the pad as the snapshot shows it after the
// deadzone, its triggers, the motors sent to it, and plugging it out.
#include <gtest/gtest.h>

#include <vector>

#include "platform/xinput_pads.h"
#include "tests/input/host_input_fixture.h"
#include "tests/platform/fake_game_pads.h"

namespace {

using platform::GamePadReading;
using platform::PadAxis;
using platform::PadButton;

// The axis enumerators serve as indexes into the reading's array.
void tilt(GamePadReading& reading, PadAxis axis, int16_t value) { reading.axes[static_cast<size_t>(axis)] = value; }

// Puts a fake device layer under the real XInput source. A test changes the devices and polls,
// then looks at the controller snapshot or at the rumble calls the devices recorded.
class XInputCapture : public HostInputTest {
 protected:
  void SetUp() override {
    HostInputTest::SetUp();
    // The base fixture installs its sources first. This copies them and swaps only the XInput
    // table, so the others stay as they were.
    HostInputSources sources = hostInputSources();
    sources.xinput = xinputTableOf(pads);
    setHostInputSources(sources);
  }

  // The motor fields and the refresh share one lock, so no other holder of the mutex sees the new
  // values before they are acted on.
  void sendMotors(int32_t port, uint8_t small, uint8_t large) {
    std::lock_guard lock(padPortMutex());
    padPorts()[static_cast<size_t>(port)].smallMotor = small;
    padPorts()[static_cast<size_t>(port)].largeMotor = large;
    refreshPortRumble(port, false);
  }

  // Declared before pads, which is built on it, so it is also destroyed after it.
  FakeGamePads devices;
  platform::XInputPads pads{devices};
};

TEST_F(XInputCapture, APluggedInPadFeedsPortZeroAsAnXboxPadWithItsMotorsOff) {
  const int32_t wired = devices.plugIn();
  devices.reading(wired).buttons[static_cast<size_t>(PadButton::a)] = true;
  devices.reading(wired).buttons[static_cast<size_t>(PadButton::guide)] = true;
  pollHostInput();
  const HostControllerState first = controller(0);
  EXPECT_EQ(first.connected, 1);
  EXPECT_EQ(first.family, kPadFamilyXbox);
  EXPECT_EQ(first.name, "Xbox Controller");
  EXPECT_EQ(first.connection, kPadConnectionWired);
  EXPECT_EQ(first.xinputIndex, 0);
  // The guide button is held as well but appears only in homePressed, not among the game's
  // buttons.
  EXPECT_EQ(first.buttons, static_cast<uint16_t>(~(1u << kPadCross)));
  EXPECT_EQ(first.homePressed, 1);
  // Exactly one call: a newly found pad is told to stop its motors before the game sends anything.
  EXPECT_EQ(devices.rumbles, (std::vector<SentRumble>{{wired, 0, 0}}));

  const int32_t wireless = devices.plugIn(true);
  pollHostInput();
  const HostControllerState second = controller(1);
  EXPECT_EQ(second.name, "Wireless Xbox Controller");
  EXPECT_EQ(second.connection, kPadConnectionWireless);
  EXPECT_EQ(second.xinputIndex, 1);
  EXPECT_EQ(devices.rumbles.back(), (SentRumble{wireless, 0, 0}));
}

TEST_F(XInputCapture, SticksPassTheDeadzoneAndTriggersPressL2FromAQuarter) {
  const int32_t pad = devices.plugIn();
  struct Row {
    int16_t leftX;
    int16_t leftY;  // down positive, as the device reports it
    int16_t trigger;
    uint8_t lx;
    uint8_t ly;
    uint8_t l2;
    bool l2Pressed;
  };
  // Half travel gives 183 and not 191, because the range outside the deadzone is stretched to
  // start from the centre. Triggers scale to a byte and round: 8000 * 255 / 32767 is 62.3, too
  // little for a press, while 8300 gives 64.6, so 65, and presses L2.
  const Row rows[] = {
      {0, 0, 0, 128, 128, 0, false},
      {3932, 0, 8000, 128, 128, 62, false},         // 0.12: inside the deadzone
      {16384, 0, 8300, 183, 128, 65, true},         // half way right
      {32767, 0, 16384, 255, 128, 128, true},
      {0, -32768, 32767, 128, 0, 255, true},        // fully up
      {0, 32767, 0, 128, 255, 0, false},
      {-32768, 0, 0, 0, 128, 0, false},
  };
  for (const Row& row : rows) {
    GamePadReading& reading = devices.reading(pad);
    reading = GamePadReading{};
    tilt(reading, PadAxis::leftX, row.leftX);
    tilt(reading, PadAxis::leftY, row.leftY);
    tilt(reading, PadAxis::leftTrigger, row.trigger);
    pollHostInput();
    const HostControllerState state = controller(0);
    EXPECT_EQ(state.lx, row.lx) << row.leftX;
    EXPECT_EQ(state.ly, row.ly) << row.leftY;
    EXPECT_EQ(state.l2, row.l2) << row.trigger;
    EXPECT_EQ((state.buttons & (1u << kPadL2)) == 0, row.l2Pressed) << row.trigger;
    EXPECT_EQ(state.hasAnalogTriggers, 1);
  }
  setStickDeadzone(0.0f);
  tilt(devices.reading(pad), PadAxis::leftX, 6553);
  tilt(devices.reading(pad), PadAxis::leftY, 0);
  pollHostInput();
  // With the deadzone at 0 the stretch is gone: 6553 / 32767 is 0.2, and 1.2 * 127.5 rounds to
  // 153.
  EXPECT_EQ(controller(0).lx, 153) << "0.2 with no deadzone";
}

// The large motor drives the low-frequency one, each byte times 257.
TEST_F(XInputCapture, TheGamesMotorsReachThePadOfThePortUntilItIsPulledOut) {
  devices.plugIn();
  const int32_t second = devices.plugIn();
  pollHostInput();
  devices.rumbles.clear();
  sendMotors(1, 255, 128);
  // The large motor comes first: 128 * 257 = 32896, then the small one's 255 * 257 = 65535.
  EXPECT_EQ(devices.rumbles, (std::vector<SentRumble>{{second, 32896, 65535}}));
  EXPECT_EQ(xinputVibrating()[1].load(), 1);
  sendMotors(1, 0, 0);
  EXPECT_EQ(devices.rumbles.back(), (SentRumble{second, 0, 0}));
  EXPECT_EQ(xinputVibrating()[1].load(), 0);

  // The motor is left running, so the pad disappears in the middle of a rumble.
  sendMotors(1, 0, 200);
  devices.pullOut(second);
  pollHostInput();
  EXPECT_EQ(controller(1).connected, 0);
  {
    // The scope frees the lock before sendMotors takes the same mutex.
    std::lock_guard lock(padPortMutex());
    EXPECT_EQ(padPorts()[1].rumbleSent, 0) << "the port starts over";
  }
  devices.rumbles.clear();
  // The same values as before the unplugging. The send record was cleared, so they count as new,
  // and still no device may be called or marked as vibrating.
  sendMotors(1, 0, 200);
  EXPECT_TRUE(devices.rumbles.empty()) << "nothing goes to a pad that is gone";
  EXPECT_EQ(xinputVibrating()[1].load(), 0);
}

}  // namespace
