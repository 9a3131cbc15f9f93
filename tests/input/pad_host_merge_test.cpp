/*
 * Drives the host side of the pad: a fake XInput user, keys and the mouse go in, and the bytes of
 * the finished report come out. The tests change the fake window or controller and then poll,
 * because the report is built from what the last poll captured. The cases settle who wins when
 * several sources move one stick, and what suppression, lost focus and the override leave of them.
 */
#include <gtest/gtest.h>

#include "rl/raylib.h"
#include "tests/input/host_input_fixture.h"

namespace {

struct Sticks {
  int rx, ry, lx, ly;
  // Lets one EXPECT_EQ compare four axes at once.
  bool operator==(const Sticks&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints the axes by name on a failure,
// where it would otherwise dump raw bytes.
std::ostream& operator<<(std::ostream& out, const Sticks& s) {
  return out << "(rx " << s.rx << ", ry " << s.ry << ", lx " << s.lx << ", ly " << s.ly << ")";
}

// The report stores the right stick before the left, so the members follow byte order 4 to 7.
Sticks sticksOf(const std::array<uint8_t, kPadReportSize>& bytes) { return {bytes[4], bytes[5], bytes[6], bytes[7]}; }

class PortMergeTest : public HostInputTest {
 protected:
  void SetUp() override {
    HostInputTest::SetUp();
    xinputUsers[0].connected = true;
  }
  // Replaces the whole key set, so keys from an earlier call are released, and polls so that the
  // next report sees the change.
  void holdKeys(std::set<int> keys) {
    window.keysDown = std::move(keys);
    pollHostInput();
  }
};

TEST_F(PortMergeTest, KeysAddToTheControllerAndPushTheSticks) {
  constexpr uint16_t kNone = 0;
  struct Case {
    const char* name;
    std::set<int> keys;
    bool analog;
    uint16_t pressed;
    Sticks sticks;
  };
  const int16_t controllerLeftX = 16384;  // the controller's own left stick, right of centre
  // W alone gives lx 128 although the controller holds its stick right: a stick moved by keys
  // replaces the controller's on both axes. W with D scales to the rim, 0.707 * 127.5 + 127.5 =
  // 217.7, so 218, and 37 upwards. Digital mode drops the stick keys but keeps the controller's
  // 183.
  const Case cases[] = {
      {"A and D cancel: the controller's stick stays", {KEY_A, KEY_D}, true, kNone, {128, 128, 183, 128}},
      {"arrows press the d-pad, W pushes the stick up", {KEY_UP, KEY_RIGHT, KEY_W}, true,
       (1u << kPadUp) | (1u << kPadRight), {128, 128, 128, 0}},
      {"W and D reach the rim diagonally", {KEY_W, KEY_D}, true, kNone, {128, 128, 218, 37}},
      {"stick keys need analog mode", {KEY_W, KEY_L}, false, kNone, {128, 128, 183, 128}},
      {"J pushes the right stick", {KEY_J, KEY_X, KEY_SPACE}, true, 1u << kPadCross, {0, 128, 183, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xinputUsers[0].pad.wButtons = kXInputB;
    xinputUsers[0].pad.sThumbLX = controllerLeftX;
    holdKeys(c.keys);
    const std::array<uint8_t, kPadReportSize> bytes = report(0, c.analog);
    // Buttons are active low, so the expected presses are gathered as set bits and then inverted.
    // Circle is in each row because the controller holds B throughout.
    EXPECT_EQ(buttonsOf(bytes), static_cast<uint16_t>(~(c.pressed | (1u << kPadCircle))))
        << "keys never release the controller's buttons";
    EXPECT_EQ(sticksOf(bytes), c.sticks);
  }
  holdKeys({KEY_W});
  EXPECT_EQ(sticksOf(report(1)), (Sticks{128, 128, 128, 128})) << "keys drive port 0 only";
}

TEST_F(PortMergeTest, MouseCameraMovesTheRightStickOnlyWhereNothingElseDoes) {
  setMouseCamera(true, 1.0f, false);
  updateMouseCamera();
  window.delta = {10, 0};
  updateMouseCamera();
  pollHostInput();
  EXPECT_EQ(sticksOf(report()), (Sticks{165, 128, 128, 128}));
  EXPECT_EQ(sticksOf(report(0, false)).rx, 128) << "digital mode ignores the mouse";
  // One key takes the whole right stick: rx falls back from the mouse's 165 to 128 while ry goes
  // to 0.
  holdKeys({KEY_I});
  EXPECT_EQ(sticksOf(report()), (Sticks{128, 0, 128, 128}));
  holdKeys({});
  // XInput counts up as positive, so a negative Y is a pull down and reads 255. The controller's
  // stick also displaces the mouse, which leaves rx at 128.
  xinputUsers[0].pad.sThumbRY = -32767;
  pollHostInput();
  EXPECT_EQ(sticksOf(report()), (Sticks{128, 255, 128, 128}));
}

TEST_F(PortMergeTest, XInputTriggersGiveTheirTravelInPressureMode) {
  struct Case {
    uint8_t trigger;
    bool pressed;
  };
  for (const Case& c : {Case{200, true}, Case{30, false}}) {
    xinputUsers[0].pad.bLeftTrigger = c.trigger;
    pollHostInput();
    {
      // The pressure byte needs the button's mask bit. The scope releases the lock before the
      // report is built.
      std::lock_guard lock(padPortMutex());
      padPorts()[0].buttonMask = 1u << kPadL2;
    }
    const std::array<uint8_t, kPadReportSize> bytes = report(0, true, true);
    // L2 is bit 8 of the buttons, hence bit 0 of byte 3, and clear means pressed. A trigger at 30
    // is no press, yet byte 17 still gives 30.
    EXPECT_EQ((bytes[3] & 1) == 0, c.pressed) << int(c.trigger);
    EXPECT_EQ(bytes[17], c.trigger);
  }
}

TEST_F(PortMergeTest, SelectWithR3IsTheHostsAndTheGameSeesOnlySelect) {
  xinputUsers[0].pad.wButtons = kXInputBack | kXInputRightThumb;
  pollHostInput();
  EXPECT_EQ(buttonsOf(report()), static_cast<uint16_t>(~(1u << kPadSelect)));
}

// Suppression shows in the next report without another poll. The override is set last, with the
// window unfocused and suppression on, and still comes through whole.
TEST_F(PortMergeTest, MenusAndLostFocusLeaveOnlyTheOverride) {
  xinputUsers[0].pad.wButtons = kXInputA;
  holdKeys({KEY_W});
  setPadInputSuppressed(true);
  EXPECT_EQ(buttonsOf(report()), 0xFFFF);
  EXPECT_EQ(sticksOf(report()), (Sticks{128, 128, 128, 128}));
  setPadInputSuppressed(false);
  window.focused = false;
  pollHostInput();
  EXPECT_EQ(buttonsOf(report()), 0xFFFF);
  setPadInputSuppressed(true);
  setPadOverride(0xBFFF, 10, 20, 30, 40);
  const std::array<uint8_t, kPadReportSize> scripted = report();
  EXPECT_EQ(buttonsOf(scripted), 0xBFFF);
  // setPadOverride takes the left stick first, so 10 and 20 come out as lx and ly.
  EXPECT_EQ(sticksOf(scripted), (Sticks{30, 40, 10, 20}));
}

}  // namespace
