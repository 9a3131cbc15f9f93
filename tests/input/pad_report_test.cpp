/*
 * Covers the pure steps between pad state and bytes, without guest memory or devices: scaling an
 * axis, writing a report's pressure bytes, decoding actuator data into two motor values, and
 * deciding whether those values must be sent. Each test is a table of rows that do not depend on
 * one another.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "input/pad_ports.h"

namespace {

TEST(PadReportTest, AxisToPadByte) {
  struct Case {
    float value;
    uint8_t expected;
  };
  // The rows fit (value + 1) * 127.5, rounded: 0.45 gives 184.875 and so 185, and 0 gives 127.5
  // and so 128. Values beyond -1 and 1, infinity included, are clamped, and NaN counts as centred.
  const Case cases[] = {{-1.0f, 0},   {0.0f, 128}, {1.0f, 255},  {-3.0f, 0},
                        {2.0f, 255},  {0.5f, 191}, {-0.5f, 64},  {0.45f, 185},
                        {NAN, 128},   {INFINITY, 255}};
  for (const Case& c : cases) {
    EXPECT_EQ(axisToPadByte(c.value), c.expected) << c.value;
  }
}

// Analog triggers give their travel as the L2 and R2 pressure, pressed or not.
TEST(PadReportTest, TriggerPressureComesFromAnalogTriggers) {
  struct Case {
    const char* name;
    uint16_t buttons;
    uint8_t l2Analog;
    uint16_t triggersValid;
    uint8_t l2Pressure;
  };
  // Active low: only bit 8, L2, is clear.
  const uint16_t l2Held = 0xFEFF;
  const Case cases[] = {
      {"pressed at 200", l2Held, 200, 1, 200},
      {"released at 30", 0xFFFF, 30, 1, 30},
      {"pressed at 0", l2Held, 0, 1, 0xFF},
      {"no analog triggers", l2Held, 200, 0, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PadInput input;
    input.buttons = c.buttons;
    input.l2Analog = c.l2Analog;
    input.r2Analog = c.l2Analog;
    input.triggersValid = c.triggersValid;
    std::array<uint8_t, kPadReportSize> report{};
    writePadReport(input, PadReportModes{1, 1, 0xFFFF}, report.data());
    EXPECT_EQ(report[17], c.l2Pressure);
    // R2 is held in no row, so its byte can only come from the travel: 200 in the first row, but 0
    // in the last, where the same 200 is not marked valid.
    EXPECT_EQ(report[19], c.triggersValid != 0 && c.l2Analog != 0 ? c.l2Analog : 0) << "R2 released";
  }
}

TEST(PadReportTest, ActuatorBytesDecodeByAlignment) {
  struct Case {
    const char* name;
    std::array<uint8_t, kPadActuatorCount> alignment;
    std::array<uint8_t, kPadActuatorCount> data;
    uint8_t small;
    uint8_t large;
  };
  // Each alignment byte names the motor its data slot drives: 0 the small one, 1 the large one,
  // 0xFF neither. For the small motor a 1 becomes 255 and other values pass as they are. With
  // slots 0 and 5 both on the small motor, the data 1 and then 3 leave 3. Data bytes not written
  // out are zero.
  const Case cases[] = {
      {"1 switches the small motor on", {0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, {1, 200}, 255, 200},
      {"other small values pass", {0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, {2, 7}, 2, 7},
      {"swapped slots", {1, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {9, 1}, 255, 9},
      {"a later slot wins", {0, 0xFF, 0xFF, 0xFF, 0xFF, 0}, {1, 0, 0, 0, 0, 3}, 3, 0},
      {"unaligned slots are ignored", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {1, 200}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PadMotors motors = decodePadMotors(c.alignment, c.data.data());
    EXPECT_EQ(motors.small, c.small);
    EXPECT_EQ(motors.large, c.large);
  }
}

TEST(PadReportTest, MotorValuesAreSentOnlyWhenTheyChange) {
  struct Case {
    const char* name;
    uint8_t rumbleSent;
    PadMotors sent;
    PadMotors motors;
    bool sends;
  };
  const Case cases[] = {
      {"nothing sent yet, motors off", 0, {0, 0}, {0, 0}, false},
      {"nothing sent yet, motors on", 0, {0, 0}, {255, 200}, true},
      {"the same values again", 1, {255, 200}, {255, 200}, false},
      {"off after on", 1, {255, 200}, {0, 0}, true},
      {"off again", 1, {0, 0}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PadPortState port;
    port.rumbleSent = c.rumbleSent;
    // Multiplying by 257 spreads a byte over the full 16 bits: 255 becomes 65535.
    port.sentSmall = c.sent.small * 257;
    port.sentLarge = c.sent.large * 257;
    EXPECT_EQ(recordMotorSend(port, c.motors), c.sends);
    // A send must leave the new values in the record; without one, the old values have to stay
    // untouched.
    const PadMotors recorded = c.sends ? c.motors : c.sent;
    EXPECT_EQ(port.sentSmall, recorded.small * 257);
    EXPECT_EQ(port.sentLarge, recorded.large * 257);
    EXPECT_EQ(port.rumbleSent, c.sends ? 1 : c.rumbleSent);
  }
}

}  // namespace
