/*
 * Turns raw pad bytes into HidDecodedInput and a HidOutputRequest into the bytes a pad expects.
 * Input is table-driven: decodeHidInputReport finds the row for a report, picks nine bytes by
 * offset and hands them to decodeHidButtons, which serves both pad families. For output,
 * outputReportSize decides whether the pad and connection are supported, then one builder per
 * family fills the buffer, and Bluetooth reports are signed last. Nothing is kept between calls,
 * so the caller supplies the sequence number and the elapsed time of a flash.
 */
#include "input/hid_pad_reports.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/crc32.h"
#include "input/hid_pads.h"
#include "input/pad_ports.h"

namespace {

constexpr uint8_t kAnalogTriggerPressed = 64;
constexpr uint8_t kBluetoothOutputHeader = 0xA2;
constexpr size_t kBluetoothCrcOffset = 74;
constexpr uint32_t kFadeHoldPercent = 55;

// Where one kind of input report keeps the nine bytes.
struct InputReportRow {
  uint8_t firstType;
  uint8_t lastType;
  uint8_t connection;  // 0: either
  uint8_t reportId;
  // One more than the largest offset in at, so a report that passes the length check can be read
  // at all nine places. A new row must keep this.
  uint8_t minimumSize;
  std::array<uint8_t, 9> at;  // lx, ly, rx, ry, A, B, C, l2, r2
};

// Report id 0x01 has two DualSense layouts, so those rows name a connection: over USB the triggers
// sit at 5 and 6, over Bluetooth at 8 and 9.
constexpr InputReportRow kInputReports[] = {
    {kHidPadTypeDualShock4, kHidPadTypeDualShock4, 0, 0x01, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {kHidPadTypeDualShock4, kHidPadTypeDualShock4, 0, 0x11, 12, {3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {kHidPadTypeDualSense, kHidPadTypeDualSenseEdge, kHidPadConnectionUsb, 0x01, 11, {1, 2, 3, 4, 8, 9, 10, 5, 6}},
    {kHidPadTypeDualSense, kHidPadTypeDualSenseEdge, kHidPadConnectionBluetooth, 0x01, 10,
     {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {kHidPadTypeDualSense, kHidPadTypeDualSenseEdge, 0, 0x31, 12, {2, 3, 4, 5, 9, 10, 11, 6, 7}},
};

struct ButtonRule {
  PadButtonBit bit;
  uint8_t HidReportFields::*field;
  uint8_t mask;
};

// Rules on buttonsA use only its upper four bits, since the lower four hold the hat.
constexpr ButtonRule kButtonRules[] = {
    {kPadSelect, &HidReportFields::buttonsB, 0x10},   {kPadL3, &HidReportFields::buttonsB, 0x40},
    {kPadR3, &HidReportFields::buttonsB, 0x80},       {kPadStart, &HidReportFields::buttonsB, 0x20},
    {kPadL2, &HidReportFields::buttonsB, 0x04},       {kPadR2, &HidReportFields::buttonsB, 0x08},
    {kPadL1, &HidReportFields::buttonsB, 0x01},       {kPadR1, &HidReportFields::buttonsB, 0x02},
    {kPadTriangle, &HidReportFields::buttonsA, 0x80}, {kPadCircle, &HidReportFields::buttonsA, 0x40},
    {kPadCross, &HidReportFields::buttonsA, 0x20},    {kPadSquare, &HidReportFields::buttonsA, 0x10},
};

// The hat counts clockwise from 0 (up) to 7 (up-left); 8-15 is centred.
bool hatPresses(uint8_t hat, uint8_t first) {
  if (hat > 7) return false;
  // A direction covers three neighbouring hat values, so a diagonal presses two. Hat 1 lies in 7,
  // 0, 1 for up and in 1, 2, 3 for right; the modulo carries 7 over to 0.
  return hat == first || hat == (first + 1) % 8 || hat == (first + 2) % 8;
}

void putLight(uint8_t* at, HidLightColor color) {
  at[0] = color.r;
  at[1] = color.g;
  at[2] = color.b;
}

uint8_t dualSenseFlags(const HidOutputRequest& request) {
  return static_cast<uint8_t>((request.setLight != 0 ? 0x04 : 0) | (request.setPlayerLights != 0 ? 0x10 : 0));
}

// The pad checks a CRC-32 that starts with the Bluetooth header byte.
void signBluetoothReport(uint8_t* report) {
  // Covers the header byte and report bytes 0-73, then stores the sum low byte first at 74-77. It
  // has to run after the last field is written, or the sum no longer matches.
  const uint32_t crc = crc32Update(report, kBluetoothCrcOffset, crc32Update(&kBluetoothOutputHeader, 1, 0));
  for (size_t i = 0; i < 4; ++i) report[kBluetoothCrcOffset + i] = static_cast<uint8_t>(crc >> (8 * i));
}

size_t buildDualShock4Report(uint8_t connection, const HidOutputRequest& request, uint8_t* report) {
  const uint8_t change = request.setLight != 0 ? 0x03 : 0x01;
  if (connection == kHidPadConnectionUsb) {
    report[0] = 0x05;
    report[1] = change;
    report[4] = request.small;
    report[5] = request.large;
    if (request.setLight != 0) putLight(report + 6, request.light);
    return 32;
  }
  report[0] = 0x11;
  report[1] = 0xC0;
  report[3] = change;
  report[6] = request.small;
  report[7] = request.large;
  if (request.setLight != 0) putLight(report + 8, request.light);
  signBluetoothReport(report);
  return 78;
}

// The USB report; over Bluetooth the same fields sit two bytes later.
size_t buildDualSenseReport(uint8_t connection, const HidOutputRequest& request, uint8_t* report) {
  const bool bluetooth = connection == kHidPadConnectionBluetooth;
  uint8_t* fields = report;
  if (bluetooth) {
    report[0] = 0x31;
    // Only the low four bits survive the shift and cast: 3 gives 0x30, and 17 gives 0x10 just as 1
    // does.
    report[1] = static_cast<uint8_t>(request.sequence << 4);
    report[2] = 0x10;
    fields = report + 2;
  } else {
    report[0] = 0x02;
  }
  fields[1] = 0x03;
  fields[2] = dualSenseFlags(request);
  fields[3] = request.small;
  fields[4] = request.large;
  if (request.lightSetup != 0) fields[39] = fields[42] = 0x02;
  if (request.setPlayerLights != 0) {
    fields[43] = 1;
    fields[44] = request.playerLights & 0x3F;
  }
  if (request.setLight != 0) putLight(fields + 45, request.light);
  if (!bluetooth) return 48;
  signBluetoothReport(report);
  return 78;
}

// These lengths must equal what the builders return, since the buffer is checked and cleared by
// them. Other connections stop here, so a builder needs to test for only one of the two.
size_t outputReportSize(uint8_t type, uint8_t connection) {
  if (type != kHidPadTypeDualShock4 && !isDualSensePadType(type)) return 0;
  if (connection == kHidPadConnectionBluetooth) return 78;
  if (connection != kHidPadConnectionUsb) return 0;
  return type == kHidPadTypeDualShock4 ? 32 : 48;
}

}  // namespace

HidDecodedInput decodeHidButtons(const HidReportFields& fields) {
  HidDecodedInput decoded;
  uint16_t buttons = kPadNoButtons;
  auto press = [&](PadButtonBit bit) { pressPadButton(buttons, bit); };
  for (const ButtonRule& rule : kButtonRules) {
    if ((fields.*rule.field & rule.mask) != 0) press(rule.bit);
  }
  const uint8_t hat = fields.buttonsA & 0x0F;
  if (hatPresses(hat, 7)) press(kPadUp);
  if (hatPresses(hat, 1)) press(kPadRight);
  if (hatPresses(hat, 3)) press(kPadDown);
  if (hatPresses(hat, 5)) press(kPadLeft);
  // Either the pad's own L2 bit or enough analog travel presses the button: 64 counts, 63 does
  // not.
  if (fields.l2 >= kAnalogTriggerPressed) press(kPadL2);
  if (fields.r2 >= kAnalogTriggerPressed) press(kPadR2);
  decoded.buttons = buttons;
  decoded.lx = fields.lx;
  decoded.ly = fields.ly;
  decoded.rx = fields.rx;
  decoded.ry = fields.ry;
  decoded.l2 = fields.l2;
  decoded.r2 = fields.r2;
  decoded.psButton = (fields.buttonsC & 0x01) != 0 ? 1 : 0;
  decoded.touchpadButton = (fields.buttonsC & 0x02) != 0 ? 1 : 0;
  return decoded;
}

bool decodeHidInputReport(uint8_t type, uint8_t connection, const uint8_t* report, size_t size,
                          HidDecodedInput& decoded) {
  if (size == 0) return false;
  for (const InputReportRow& row : kInputReports) {
    if (type < row.firstType || type > row.lastType || report[0] != row.reportId || size < row.minimumSize) continue;
    if (row.connection != 0 && row.connection != connection) continue;
    const auto& at = row.at;
    // The braces fill HidReportFields in member order, so the offsets in a row must keep that same
    // order.
    decoded = decodeHidButtons({report[at[0]], report[at[1]], report[at[2]], report[at[3]], report[at[4]],
                                report[at[5]], report[at[6]], report[at[7]], report[at[8]]});
    return true;
  }
  return false;
}

HidLightColor baseLightBarColor(uint8_t type) {
  if (type == kHidPadTypeDualShock4) return kDualShock4LightBar;
  if (isDualSensePadType(type)) return {0x00, 0x20, 0x70};
  return {};
}

size_t buildHidOutputReport(uint8_t type, uint8_t connection, const HidOutputRequest& request, uint8_t* buffer,
                            size_t capacity) {
  const size_t size = outputReportSize(type, connection);
  if (size == 0 || capacity < size) return 0;
  // The builders write only what the request sets; the bytes they skip must already be zero.
  std::memset(buffer, 0, size);
  return type == kHidPadTypeDualShock4 ? buildDualShock4Report(connection, request, buffer)
                                       : buildDualSenseReport(connection, request, buffer);
}

uint32_t lightBarFlashHoldMs(uint32_t durationMs) {
  // Widened because the product leaves 32 bits once durationMs exceeds 78,090,314.
  return static_cast<uint32_t>(uint64_t{durationMs} * kFadeHoldPercent / 100);
}

HidLightColor fadeLightBarColor(HidLightColor base, HidLightColor flash, int64_t elapsedMs, uint32_t durationMs,
                                bool& fading) {
  fading = durationMs != 0 && elapsedMs < static_cast<int64_t>(durationMs);
  if (!fading) return base;
  const uint32_t hold = lightBarFlashHoldMs(durationMs);
  // A negative elapsedMs also shows the flash colour. Past this line durationMs - hold is above
  // zero and can be divided by.
  if (elapsedMs <= static_cast<int64_t>(hold) || hold >= durationMs) return flash;
  const float t = std::clamp(static_cast<float>(elapsedMs - hold) / static_cast<float>(durationMs - hold), 0.0f, 1.0f);
  // Smoothstep, flat at both ends. With durationMs 1000 the hold is 550, so at 775 ms t and s are
  // both 0.5, and a channel going from 200 to 0 gives 100.5, cut to 100.
  const float s = t * t * (3.0f - 2.0f * t);
  auto channel = [s](uint8_t from, uint8_t to) {
    const float value = static_cast<float>(from) + s * (static_cast<float>(to) - static_cast<float>(from)) + 0.5f;
    return static_cast<uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
  };
  return {channel(flash.r, base.r), channel(flash.g, base.g), channel(flash.b, base.b)};
}
