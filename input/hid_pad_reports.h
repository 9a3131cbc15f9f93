#pragma once
// The wire side of the Sony pads: input reports decoded into pad state, the
// output reports that carry rumble, light bar and player lights, and the
// light-bar flash with its fade.

#include <cstddef>
#include <cstdint>

#include "input/hid_pads.h"

// The nine bytes a report row takes: A hat and face buttons, B shoulder and
// system buttons, C the PS and touch-pad buttons.
struct HidReportFields {
  uint8_t lx = 0x80;
  uint8_t ly = 0x80;
  uint8_t rx = 0x80;
  uint8_t ry = 0x80;
  uint8_t buttonsA = 0x08;
  uint8_t buttonsB = 0;
  uint8_t buttonsC = 0;
  uint8_t l2 = 0;
  uint8_t r2 = 0;
};

HidDecodedInput decodeHidButtons(const HidReportFields& fields);
// False, and decoded untouched, for a report no row of the pad's type and
// connection matches by id and length.
bool decodeHidInputReport(uint8_t type, uint8_t connection, const uint8_t* report, size_t size,
                          HidDecodedInput& decoded);

struct HidLightColor {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const HidLightColor&) const = default;
};

constexpr HidLightColor kDualShock4LightBar{0x00, 0x24, 0x80};
HidLightColor baseLightBarColor(uint8_t type);

// One output report's content, whatever the pad's report looks like.
struct HidOutputRequest {
  uint8_t small = 0;  // the weak, right motor
  uint8_t large = 0;  // the strong, left motor
  uint8_t setLight = 0;
  HidLightColor light = kDualShock4LightBar;
  uint8_t setPlayerLights = 0;  // DualSense pads only
  uint8_t playerLights = 0;     // low six bits
  uint8_t lightSetup = 0;       // DualSense pads only
  uint8_t sequence = 0;         // DualSense over Bluetooth, 0-15
};

constexpr size_t kHidLargestOutputReport = 78;
// The report's length, or 0 for an unknown pad or too small a buffer.
size_t buildHidOutputReport(uint8_t type, uint8_t connection, const HidOutputRequest& request, uint8_t* buffer,
                            size_t capacity);

// How long a flash of durationMs shows its own colour before it fades.
uint32_t lightBarFlashHoldMs(uint32_t durationMs);
// The light bar elapsedMs into a flash of durationMs: the flash colour for
// the first 55 %, then easing back to base; fading is false once it is over.
HidLightColor fadeLightBarColor(HidLightColor base, HidLightColor flash, int64_t elapsedMs, uint32_t durationMs,
                                bool& fading);
