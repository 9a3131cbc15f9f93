/*
 * Checks the functions that translate between raw pad reports and the reader's own values, without
 * any device or thread. Input bytes are decoded into buttons, sticks and triggers, output requests
 * are built into the layout of each pad and bus, and light-bar colours are computed for points in
 * a flash. Most tests are tables of rows, and the helpers compare a whole result with the row's
 * expected one.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "input/hid_pad_reports.h"
#include "input/hid_pads.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUsb = kHidPadConnectionUsb;
constexpr uint8_t kBluetooth = kHidPadConnectionBluetooth;

// A report of size bytes, zero but for the given ones.
Bytes report(size_t size, std::map<size_t, uint8_t> bytes) {
  Bytes out(size, 0);
  for (const auto& [at, value] : bytes) out[at] = value;
  return out;
}

// Compares field by field so that a failure names the value that is wrong.
void expectDecoded(const HidDecodedInput& got, const HidDecodedInput& want) {
  EXPECT_EQ(got.buttons, want.buttons);
  EXPECT_EQ(got.lx, want.lx);
  EXPECT_EQ(got.ly, want.ly);
  EXPECT_EQ(got.rx, want.rx);
  EXPECT_EQ(got.ry, want.ry);
  EXPECT_EQ(got.l2, want.l2);
  EXPECT_EQ(got.r2, want.r2);
  EXPECT_EQ(got.psButton, want.psButton);
  EXPECT_EQ(got.touchpadButton, want.touchpadButton);
}

TEST(HidInputReports, EachRowTakesItsBytesAndOtherReportsAreDropped) {
  struct Case {
    const char* name;
    uint8_t type;
    uint8_t connection;
    Bytes report;
    std::optional<HidDecodedInput> expected;
  };
  // Shared by four layouts that carry the same input. 0x18 is Square with the hat at rest, 0x21 is
  // L1 and Options, and the R2 value of 200 presses R2 although its button bit is clear. Those
  // clear 0x8000, 0x0400, 0x0008 and 0x0200 from 0xFFFF, which leaves 0x79F7.
  const HidDecodedInput sticksAndSquare{0x79F7, 0x10, 0x20, 0x30, 0x40, 0, 200, 1, 0};
  // A DualShock 4 has its buttons in bytes 5 to 7 and its triggers in 8 and 9, and its Bluetooth
  // report 0x11 moves everything two bytes on. A DualSense has the triggers in 5 and 6 and the
  // buttons from 8, one byte further in report 0x31. In the first row 0x25 is Cross with hat 5,
  // Down and Left, so 0x4000, 0x40 and 0x80 are cleared and 0xBF3F remains.
  const Case cases[] = {
      {"a DualShock 4 on USB with hat 5 and Cross", kHidPadTypeDualShock4, kUsb,
       report(64, {{0, 0x01}, {1, 0x80}, {2, 0x80}, {3, 0x80}, {4, 0x80}, {5, 0x25}}),
       HidDecodedInput{0xBF3F, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0}},
      {"an analog L2 of 64 presses L2", kHidPadTypeDualShock4, kUsb,
       report(10, {{0, 0x01}, {1, 0x80}, {2, 0x80}, {3, 0x80}, {4, 0x80}, {5, 0x08}, {8, 64}}),
       HidDecodedInput{0xFEFF, 0x80, 0x80, 0x80, 0x80, 64, 0, 0, 0}},
      {"an analog L2 of 63 does not", kHidPadTypeDualShock4, kUsb,
       report(10, {{0, 0x01}, {1, 0x80}, {2, 0x80}, {3, 0x80}, {4, 0x80}, {5, 0x08}, {8, 63}}),
       HidDecodedInput{0xFFFF, 0x80, 0x80, 0x80, 0x80, 63, 0, 0, 0}},
      {"a Bluetooth DualSense's 10-byte report 0x01 reads like a DualShock 4's", kHidPadTypeDualSense, kBluetooth,
       report(10, {{0, 0x01}, {1, 0x10}, {2, 0x20}, {3, 0x30}, {4, 0x40}, {5, 0x18}, {6, 0x21}, {7, 0x01}, {9, 200}}),
       sticksAndSquare},
      {"a DualShock 4's Bluetooth report 0x11", kHidPadTypeDualShock4, kBluetooth,
       report(78, {{0, 0x11}, {3, 0x10}, {4, 0x20}, {5, 0x30}, {6, 0x40}, {7, 0x18}, {8, 0x21}, {9, 0x01}, {11, 200}}),
       sticksAndSquare},
      {"a DualSense's USB report 0x01", kHidPadTypeDualSenseEdge, kUsb,
       report(64, {{0, 0x01}, {1, 0x10}, {2, 0x20}, {3, 0x30}, {4, 0x40}, {6, 200}, {8, 0x18}, {9, 0x21}, {10, 0x01}}),
       sticksAndSquare},
      {"a DualSense's Bluetooth report 0x31", kHidPadTypeDualSense, kBluetooth,
       report(78, {{0, 0x31}, {2, 0x10}, {3, 0x20}, {4, 0x30}, {5, 0x40}, {7, 200}, {9, 0x18}, {10, 0x21}, {11, 0x01}}),
       sticksAndSquare},
      {"every shoulder, system and face button, and the touch pad", kHidPadTypeDualShock4, kUsb,
       report(10, {{0, 0x01}, {1, 0x80}, {2, 0x80}, {3, 0x80}, {4, 0x80}, {5, 0xF8}, {6, 0xFF}, {7, 0x02}}),
       HidDecodedInput{0x00F0, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 1}},
      {"a USB DualSense report 0x01 one byte short", kHidPadTypeDualSense, kUsb, report(10, {{0, 0x01}}),
       std::nullopt},
      {"a DualShock 4 sends no report 0x31", kHidPadTypeDualShock4, kBluetooth, report(78, {{0, 0x31}}), std::nullopt},
      {"an unknown report id", kHidPadTypeDualSense, kUsb, report(64, {{0, 0x05}}), std::nullopt},
      {"an empty read", kHidPadTypeDualSense, kUsb, Bytes{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HidDecodedInput decoded;
    // A marker that no row expects, used to show that a dropped report leaves the caller's values
    // untouched.
    decoded.lx = 0x11;
    const bool recognised = decodeHidInputReport(c.type, c.connection, c.report.data(), c.report.size(), decoded);
    // Has to stop the test on a mismatch, since the expected value is read below whenever the
    // report was recognised.
    ASSERT_EQ(recognised, c.expected.has_value());
    if (recognised) {
      expectDecoded(decoded, *c.expected);
    } else {
      EXPECT_EQ(decoded.lx, 0x11) << "left as it was";
    }
  }
}

TEST(HidInputReports, TheHatPressesOneOrTwoDirectionsAndNoneFromEightOn) {
  // Up, Right, Down, Left are PS2 bits 4-7.
  const uint16_t pressed[16] = {0x10, 0x30, 0x20, 0x60, 0x40, 0xC0, 0x80, 0x90};
  // The directions run clockwise from 0, Up, with odd values pressing two: 1 is Up and Right,
  // 0x30. Entries 8 to 15 of the table aren't listed and are therefore 0, which expects 0xFFFF,
  // nothing pressed. The upper half of buttonsA stays 0, so no face button mixes in.
  for (uint8_t hat = 0; hat < 16; ++hat) {
    HidReportFields fields;
    fields.buttonsA = hat;
    EXPECT_EQ(decodeHidButtons(fields).buttons, 0xFFFF & ~pressed[hat]) << "hat " << int(hat);
  }
}

// The output report, with the CRC-32 that starts from the Bluetooth header
// byte 0xA2 checked against zlib.
void expectOutputReport(uint8_t type, uint8_t connection, const HidOutputRequest& request, const Bytes& expected) {
  // Filled with 0xEE so that a byte the builder doesn't write fails the comparison, where a zeroed
  // buffer would hide it.
  Bytes built(kHidLargestOutputReport, 0xEE);
  const size_t size = buildHidOutputReport(type, connection, request, built.data(), built.size());
  ASSERT_EQ(size, expected.size());
  built.resize(size);
  if (connection == kBluetooth) {
    // The checksum covers the header byte, which isn't part of the report itself, and the first 74
    // bytes of the report: 75 in all. The result is stored in bytes 74 to 77, lowest byte first.
    Bytes signedBytes(75, 0xA2);
    std::copy(built.begin(), built.begin() + 74, signedBytes.begin() + 1);
    const auto crc = static_cast<uint32_t>(crc32(0, signedBytes.data(), static_cast<uInt>(signedBytes.size())));
    EXPECT_EQ(Bytes(built.begin() + 74, built.end()),
              (Bytes{uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)}));
    // The rows leave the checksum bytes at zero, so they are cut off once checked. A USB report
    // has none and is compared in full.
    built.resize(74);
  }
  EXPECT_EQ(built, Bytes(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(built.size())));
}

TEST(HidOutputReports, EachPadAndBusGetsItsOwnLayout) {
  // The values are distinct where it matters, so swapped motors or colours show. In the DualSense
  // rows the 0xFF comes out limited to 0x3F, and the closing 5 appears only over Bluetooth, as
  // 0x50 in byte 1.
  HidOutputRequest everything{0x11, 0x22, 1, {1, 2, 3}, 1, 0xFF, 1, 5};
  HidOutputRequest motorsOnly{0x40, 0x80};
  // A player-light value on its own must not reach the pad: in the motors-only DualSense row bytes
  // 2 and 44 stay 0.
  motorsOnly.playerLights = 0x04;
  struct Case {
    const char* name;
    uint8_t type;
    uint8_t connection;
    const HidOutputRequest& request;
    Bytes expected;
  };
  const Case cases[] = {
      {"DualShock 4, USB", kHidPadTypeDualShock4, kUsb, everything,
       report(32, {{0, 0x05}, {1, 0x03}, {4, 0x11}, {5, 0x22}, {6, 1}, {7, 2}, {8, 3}})},
      {"DualShock 4, USB, motors only", kHidPadTypeDualShock4, kUsb, motorsOnly,
       report(32, {{0, 0x05}, {1, 0x01}, {4, 0x40}, {5, 0x80}})},
      {"DualShock 4, Bluetooth", kHidPadTypeDualShock4, kBluetooth, everything,
       report(78, {{0, 0x11}, {1, 0xC0}, {3, 0x03}, {6, 0x11}, {7, 0x22}, {8, 1}, {9, 2}, {10, 3}})},
      {"DualSense, USB", kHidPadTypeDualSense, kUsb, everything,
       report(48, {{0, 0x02}, {1, 0x03}, {2, 0x14}, {3, 0x11}, {4, 0x22}, {39, 2}, {42, 2}, {43, 1}, {44, 0x3F},
                   {45, 1}, {46, 2}, {47, 3}})},
      {"DualSense, USB, motors only", kHidPadTypeDualSense, kUsb, motorsOnly,
       report(48, {{0, 0x02}, {1, 0x03}, {3, 0x40}, {4, 0x80}})},
      {"DualSense Edge, Bluetooth", kHidPadTypeDualSenseEdge, kBluetooth, everything,
       report(78, {{0, 0x31}, {1, 0x50}, {2, 0x10}, {3, 0x03}, {4, 0x14}, {5, 0x11}, {6, 0x22}, {41, 2}, {44, 2},
                   {45, 1}, {46, 0x3F}, {47, 1}, {48, 2}, {49, 3}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectOutputReport(c.type, c.connection, c.request, c.expected);
  }
}

TEST(HidOutputReports, UnknownPadsAndShortBuffersGetNone) {
  Bytes buffer(kHidLargestOutputReport);
  const HidOutputRequest request;
  EXPECT_EQ(buildHidOutputReport(0, kUsb, request, buffer.data(), buffer.size()), 0u);
  EXPECT_EQ(buildHidOutputReport(kHidPadTypeDualSense, 0, request, buffer.data(), buffer.size()), 0u);
  // One byte less than the 32 this report needs, and below 77 where 78 are needed. The builder
  // returns 0 and doesn't cut the report short.
  EXPECT_EQ(buildHidOutputReport(kHidPadTypeDualShock4, kUsb, request, buffer.data(), 31), 0u);
  EXPECT_EQ(buildHidOutputReport(kHidPadTypeDualSense, kBluetooth, request, buffer.data(), 77), 0u);
}

TEST(LightBarFade, HoldsTheFlashFor55PercentThenEasesToTheBase) {
  const HidLightColor base{0, 32, 112};
  const HidLightColor flash{224, 32, 32};
  struct Case {
    int64_t elapsedMs;
    uint32_t durationMs;
    HidLightColor expected;
    bool fading;
  };
  // For 1000 ms the fade runs from 550 to 1000. At 775 half of it is over, so red is halfway from
  // 224 to 0, 112, and blue halfway from 32 to 112, 72. At 999 the colour already rounds to the
  // base but the fade still counts as running. A negative time gives the plain flash, and a
  // duration of 0 is over at once.
  const Case cases[] = {
      {-5, 1000, flash, true},      {0, 1000, flash, true},  {550, 1000, flash, true},
      {775, 1000, {112, 32, 72}, true}, {999, 1000, {0, 32, 112}, true}, {1000, 1000, base, false},
      {5000, 1000, base, false},    {0, 0, base, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so the check fails if the function leaves it
    // unset.
    bool fading = !c.fading;
    EXPECT_EQ(fadeLightBarColor(base, flash, c.elapsedMs, c.durationMs, fading), c.expected)
        << c.elapsedMs << " of " << c.durationMs;
    EXPECT_EQ(fading, c.fading) << c.elapsedMs << " of " << c.durationMs;
  }
}

}  // namespace
