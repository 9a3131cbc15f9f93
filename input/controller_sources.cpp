/*
 * Gathers host controllers from three sources, HID pads, XInput pads and the window library's
 * gamepads, into one common controller state each. Every capture function walks its source, takes
 * the next free slot for a connected pad and lets a fill helper translate buttons, sticks and
 * triggers. The HID and XInput captures must run before the window one, which needs their counts
 * to avoid listing the same pad twice. Flags kept in HostInputState between captures remember
 * which XInput pads were present and whose trigger axes have come alive.
 */
#include "input/controller_sources.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "common/ascii_text.h"
#include "input/hid_pads.h"
#include "input/host_input_sources.h"
#include "input/host_input_state.h"
#include "input/pad_ports.h"
#include "rl/raylib.h"

namespace {

constexpr float kDefaultDeadzone = 0.12f;
constexpr float kMaxDeadzone = 0.5f;
// HID axes are bytes around 128: 255 gives 127 / 127 = 1, while 0 gives -128 / 127, just past -1,
// which hidAxis clamps.
constexpr float kHidAxisScale = 1.0f / 127.0f;
constexpr float kXInputAxisScale = 32767.0f;
// Triggers run from 0 to 255, so the digital L2 and R2 buttons engage at about a quarter of the
// travel.
constexpr uint8_t kXInputTriggerPressed = 64;
constexpr float kTriggerRestBand = 0.1f;
// Window trigger axes run from -1 at rest to 1 when fully pressed, so -0.5 is also a quarter of
// the travel; triggerByte turns it into 64.
constexpr float kTriggerPressedAbove = -0.5f;

// Pairs go by position on the pad, so the bottom face button is Cross. L2 and R2 are missing
// because XInput reports them as analog values, which fillFromXInput compares with a threshold.
constexpr std::array<std::pair<uint16_t, PadButtonBit>, 14> kXInputButtons = {{
    {kXInputBack, kPadSelect},
    {kXInputLeftThumb, kPadL3},
    {kXInputRightThumb, kPadR3},
    {kXInputStart, kPadStart},
    {kXInputDpadUp, kPadUp},
    {kXInputDpadRight, kPadRight},
    {kXInputDpadDown, kPadDown},
    {kXInputDpadLeft, kPadLeft},
    {kXInputLeftShoulder, kPadL1},
    {kXInputRightShoulder, kPadR1},
    {kXInputY, kPadTriangle},
    {kXInputB, kPadCircle},
    {kXInputA, kPadCross},
    {kXInputX, kPadSquare},
}};

constexpr std::array<std::pair<int, PadButtonBit>, 14> kGamepadButtons = {{
    {GAMEPAD_BUTTON_MIDDLE_LEFT, kPadSelect},
    {GAMEPAD_BUTTON_LEFT_THUMB, kPadL3},
    {GAMEPAD_BUTTON_RIGHT_THUMB, kPadR3},
    {GAMEPAD_BUTTON_MIDDLE_RIGHT, kPadStart},
    {GAMEPAD_BUTTON_LEFT_FACE_UP, kPadUp},
    {GAMEPAD_BUTTON_LEFT_FACE_RIGHT, kPadRight},
    {GAMEPAD_BUTTON_LEFT_FACE_DOWN, kPadDown},
    {GAMEPAD_BUTTON_LEFT_FACE_LEFT, kPadLeft},
    {GAMEPAD_BUTTON_LEFT_TRIGGER_1, kPadL1},
    {GAMEPAD_BUTTON_RIGHT_TRIGGER_1, kPadR1},
    {GAMEPAD_BUTTON_RIGHT_FACE_UP, kPadTriangle},
    {GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, kPadCircle},
    {GAMEPAD_BUTTON_RIGHT_FACE_DOWN, kPadCross},
    {GAMEPAD_BUTTON_RIGHT_FACE_LEFT, kPadSquare},
}};

// Only the name is lower-cased, so the words passed in must already be lower case or they never
// match.
bool containsAny(const std::string& name, std::initializer_list<std::string_view> words) {
  const std::string lower = toLowerAscii(name);
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

float hidAxis(uint8_t value) {
  if (value == kPadStickCentre) return 0.0f;
  return std::clamp((static_cast<float>(value) - 128.0f) * kHidAxisScale, -1.0f, 1.0f);
}

// The lowest raw value, -32768, divides to slightly less than -1; the clamp brings it back into
// range.
float xinputAxis(int value) { return std::clamp(static_cast<float>(value) / kXInputAxisScale, -1.0f, 1.0f); }

void setSticks(HostControllerState& controller, StickBytes left, StickBytes right) {
  controller.lx = left.x;
  controller.ly = left.y;
  controller.rx = right.x;
  controller.ry = right.y;
}

uint8_t familyOfHidType(uint8_t type) {
  switch (type) {
    case kHidPadTypeDualShock4: return kPadFamilyDualShock4;
    case kHidPadTypeDualSense: return kPadFamilyDualSense;
    case kHidPadTypeDualSenseEdge: return kPadFamilyDualSenseEdge;
    default: return kPadFamilyUnknown;
  }
}

void fillFromHid(HostControllerState& controller, int slot, const HidPadState& pad, float deadzone) {
  controller.connected = 1;
  controller.family = familyOfHidType(pad.type);
  controller.connection = pad.connection == kHidPadConnectionBluetooth ? kPadConnectionWireless : kPadConnectionWired;
  controller.name = pad.name;
  controller.hidSlot = slot;
  controller.buttons = pad.buttons;
  setSticks(controller, applyStickDeadzone(hidAxis(pad.lx), hidAxis(pad.ly), deadzone),
            applyStickDeadzone(hidAxis(pad.rx), hidAxis(pad.ry), deadzone));
  controller.l2 = pad.l2;
  controller.r2 = pad.r2;
  controller.hasAnalogTriggers = 1;
  controller.homePressed = pad.psButton;
}

void fillFromXInput(HostControllerState& controller, uint32_t user, const XInputGamepad& pad, float deadzone,
                    const XInputTable& xinput) {
  controller.connected = 1;
  controller.family = kPadFamilyXbox;
  controller.connection = kPadConnectionWired;
  controller.name = "Xbox Controller";
  // Capabilities only refine the result: if the function is absent or the query fails, the pad
  // stays listed as wired under the plain name.
  XInputCapabilities capabilities;
  if (xinput.getCapabilities && xinput.getCapabilities(user, kXInputFlagGamepad, capabilities) &&
      (capabilities.Flags & kXInputCapsWireless) != 0) {
    controller.connection = kPadConnectionWireless;
    controller.name = "Wireless Xbox Controller";
  }
  controller.xinputIndex = static_cast<int32_t>(user);
  for (const auto& [mask, bit] : kXInputButtons) {
    if ((pad.wButtons & mask) != 0) pressPadButton(controller.buttons, bit);
  }
  // The button and the analog byte are independent: a raw value of 63 leaves L2 unpressed, but is
  // still stored in l2 below.
  if (pad.bLeftTrigger >= kXInputTriggerPressed) pressPadButton(controller.buttons, kPadL2);
  if (pad.bRightTrigger >= kXInputTriggerPressed) pressPadButton(controller.buttons, kPadR2);
  controller.l2 = pad.bLeftTrigger;
  controller.r2 = pad.bRightTrigger;
  controller.hasAnalogTriggers = 1;
  controller.homePressed = (pad.wButtons & kXInputGuide) != 0 ? 1 : 0;
  // Up is negative on the pad's Y axes and positive in XInput's.
  setSticks(controller, applyStickDeadzone(xinputAxis(pad.sThumbLX), -xinputAxis(pad.sThumbLY), deadzone),
            applyStickDeadzone(xinputAxis(pad.sThumbRX), -xinputAxis(pad.sThumbRY), deadzone));
}

// Maps -1..1 to 0..255: -1 gives 0, 0 gives 127.5 rounded to 128, and 1 gives 255.
uint8_t triggerByte(float axis) { return static_cast<uint8_t>(std::round(255.0f * std::clamp(axis * 0.5f + 0.5f, 0.0f, 1.0f))); }

void fillFromGamepad(HostControllerState& controller, int gamepad, std::string name, float deadzone,
                     WindowInput& window, uint8_t& triggerSeen) {
  controller.connected = 1;
  controller.family = hostPadFamilyFromName(name);
  controller.connection = kPadConnectionUnknown;
  controller.name = std::move(name);
  controller.raylibIndex = gamepad;
  const auto axis = [&](int number) { return window.gamepadAxis(gamepad, number); };
  setSticks(controller, applyStickDeadzone(axis(GAMEPAD_AXIS_LEFT_X), axis(GAMEPAD_AXIS_LEFT_Y), deadzone),
            applyStickDeadzone(axis(GAMEPAD_AXIS_RIGHT_X), axis(GAMEPAD_AXIS_RIGHT_Y), deadzone));
  const float left = axis(GAMEPAD_AXIS_LEFT_TRIGGER);
  const float right = axis(GAMEPAD_AXIS_RIGHT_TRIGGER);
  // An axis that has not reported yet can read 0, which looks like a half-pressed trigger since
  // rest is -1. Values within 0.1 of zero are therefore ignored until either axis has left that
  // band once; the flag then stays set until the gamepad goes away.
  if (triggerSeen == 0 && (std::fabs(left) > kTriggerRestBand || std::fabs(right) > kTriggerRestBand)) triggerSeen = 1;
  for (const auto& [button, bit] : kGamepadButtons) {
    if (window.isGamepadButtonDown(gamepad, button)) pressPadButton(controller.buttons, bit);
  }
  const bool triggersTrusted = triggerSeen != 0;
  // The digital trigger button counts at once; the axis counts only after it has proved live.
  if (window.isGamepadButtonDown(gamepad, GAMEPAD_BUTTON_LEFT_TRIGGER_2) ||
      (triggersTrusted && left > kTriggerPressedAbove))
    pressPadButton(controller.buttons, kPadL2);
  if (window.isGamepadButtonDown(gamepad, GAMEPAD_BUTTON_RIGHT_TRIGGER_2) ||
      (triggersTrusted && right > kTriggerPressedAbove))
    pressPadButton(controller.buttons, kPadR2);
  // Without a live axis no analog values are claimed; triggerByte would turn a silent 0 into 128.
  if (triggersTrusted) {
    controller.l2 = triggerByte(left);
    controller.r2 = triggerByte(right);
    controller.hasAnalogTriggers = 1;
  }
  controller.homePressed = window.isGamepadButtonDown(gamepad, GAMEPAD_BUTTON_MIDDLE) ? 1 : 0;
}

}  // namespace

// The deadzone is radial: the stick's length is tested and rescaled while its direction is kept.
// With a deadzone of 0.12, x = 0.56 and y = 0 give (0.56 - 0.12) / 0.88 = 0.5, so output rises
// from zero at the edge instead of jumping. A full diagonal of (1, 1) has length 1.41, its scale
// is capped at 1, and each axis comes out as about 0.71.
StickBytes applyStickDeadzone(float x, float y, float deadzone) {
  if (!std::isfinite(x) || !std::isfinite(y)) return {};
  // A deadzone that is not finite falls back to the default; any other is held to 0..0.5, so at
  // least half of the travel remains usable.
  const float d = std::isfinite(deadzone) ? std::clamp(deadzone, 0.0f, kMaxDeadzone) : kDefaultDeadzone;
  const float magnitude = std::sqrt(x * x + y * y);
  // The second test matters when the deadzone is 0: it keeps a vanishingly small length from being
  // used as a divisor.
  if (magnitude <= d || magnitude <= 0.000001f) return {};
  const float scale = std::clamp((magnitude - d) / std::max(1.0f - d, 0.0001f), 0.0f, 1.0f);
  return {axisToPadByte(x / magnitude * scale), axisToPadByte(y / magnitude * scale)};
}

bool isSonyPadName(const std::string& name) {
  return containsAny(name, {"dualshock", "dualsense", "ps4", "ps5", "playstation", "sony", "wireless controller"});
}

bool isXboxPadName(const std::string& name) { return containsAny(name, {"xbox", "xinput"}); }

// The narrowest words are tested first. A "DualSense Edge" name also contains "dualsense", so
// swapping the first two tests would hide the Edge family.
uint8_t hostPadFamilyFromName(const std::string& name) {
  if (containsAny(name, {"dualsense edge"})) return kPadFamilyDualSenseEdge;
  if (containsAny(name, {"dualsense", "ps5"})) return kPadFamilyDualSense;
  if (containsAny(name, {"dualshock", "ps4"})) return kPadFamilyDualShock4;
  if (isXboxPadName(name)) return kPadFamilyXbox;
  return kPadFamilyGeneric;
}

// The result counts every connected pad, even those that found no free slot, because
// captureWindowGamepads uses it to tell whether this source already covers such pads.
int captureHidPads(ControllerSlots& slots, float deadzone) {
  int connected = 0;
  for (int slot = 0; slot < kHidPadSlotCount; ++slot) {
    HidPadState pad;
    if (!hidPadGetState(slot, pad)) continue;
    ++connected;
    if (!slots.full()) fillFromHid(slots.takeNext(), slot, pad, deadzone);
  }
  return connected;
}

int captureXInputPads(ControllerSlots& slots, float deadzone, HostInputState& state) {
  const XInputTable& xinput = loadXInput();
  // The variant with the guide button is preferred because the ordinary state call does not report
  // that button, and homePressed would stay 0. With neither function there is no XInput, and the
  // count is 0.
  const auto& readState = xinput.getStateWithGuide ? xinput.getStateWithGuide : xinput.getState;
  if (!readState) return 0;
  int connected = 0;
  for (uint32_t user = 0; user < kXInputUserCount; ++user) {
    XInputState pad;
    if (!readState(user, pad)) {
      // Clearing the seen flag makes a pad that returns under this index count as new, so its
      // motors are stopped again.
      xinputVibrating()[user].store(0);
      state.xinputSeen[user] = 0;
      continue;
    }
    // A newly connected pad starts with its motors off.
    if (state.xinputSeen[user] == 0 && xinput.setState) {
      xinput.setState(user, XInputVibration{});
      xinputVibrating()[user].store(0);
    }
    // Marked as seen even if no slot is free, so the motors are stopped once per connection and
    // not on each capture.
    state.xinputSeen[user] = 1;
    ++connected;
    if (!slots.full()) fillFromXInput(slots.takeNext(), user, pad.Gamepad, deadzone, xinput);
  }
  return connected;
}

void captureWindowGamepads(ControllerSlots& slots, float deadzone, int hidCount, int xinputCount,
                           WindowInput& window, HostInputState& state) {
  for (int gamepad = 0; gamepad < kRaylibGamepadCount; ++gamepad) {
    uint8_t& triggerSeen = state.raylibTriggerSeen[static_cast<size_t>(gamepad)];
    if (!window.isGamepadAvailable(gamepad)) {
      // Another pad may later appear under this index, and its trigger axes have to prove
      // themselves afresh.
      triggerSeen = 0;
      continue;
    }
    // The loop goes on when the slots are full, so later indices still get their trigger flag
    // cleared when their pad is gone.
    if (slots.full()) continue;
    const char* reported = window.gamepadName(gamepad);
    std::string name = reported != nullptr && reported[0] != '\0' ? reported : "Generic Gamepad";
    // The window library may report a pad that HID or XInput has already delivered. Matching is by
    // name only, so a single HID pad is enough to leave out every gamepad with a Sony-like name,
    // and a single XInput pad every Xbox-like one.
    if ((hidCount > 0 && isSonyPadName(name)) || (xinputCount > 0 && isXboxPadName(name))) continue;
    fillFromGamepad(slots.takeNext(), gamepad, std::move(name), deadzone, window, triggerSeen);
  }
}
