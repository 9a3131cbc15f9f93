#include "host/input_script.h"

#include <array>
#include <charconv>
#include <utility>

#include "common/ascii_text.h"
#include "input/pad_ports.h"

namespace {

constexpr uint8_t kLeaveStick = 128;

constexpr std::array<std::pair<std::string_view, PadButtonBit>, 17> kButtonNames = {{
    {"SELECT", kPadSelect},
    {"L3", kPadL3},
    {"R3", kPadR3},
    {"START", kPadStart},
    {"UP", kPadUp},
    {"RIGHT", kPadRight},
    {"DOWN", kPadDown},
    {"LEFT", kPadLeft},
    {"L2", kPadL2},
    {"R2", kPadR2},
    {"L1", kPadL1},
    {"R1", kPadR1},
    {"TRIANGLE", kPadTriangle},
    {"CIRCLE", kPadCircle},
    {"CROSS", kPadCross},
    {"X", kPadCross},
    {"SQUARE", kPadSquare},
}};

// The decimal number the text starts with; 0 when it starts with none.
template <typename Number>
Number leadingNumber(std::string_view text) {
  Number value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return 0;
  return value;
}

constexpr std::array<std::pair<std::string_view, uint8_t ScriptedPadEvent::*>, 4> kStickTokens = {{
    {"LX=", &ScriptedPadEvent::lx},
    {"LY=", &ScriptedPadEvent::ly},
    {"RX=", &ScriptedPadEvent::rx},
    {"RY=", &ScriptedPadEvent::ry},
}};

// A stick token sets the stick to the low 8 bits of its value; others name buttons.
void applyToken(std::string_view token, ScriptedPadEvent& event) {
  for (const auto& [prefix, stick] : kStickTokens) {
    if (token.substr(0, prefix.size()) != prefix) continue;
    event.*stick = static_cast<uint8_t>(leadingNumber<int64_t>(token.substr(prefix.size())));
    return;
  }
  event.buttons = static_cast<uint16_t>(event.buttons | padButtonBit(token));
}

bool parseEntry(std::string_view entry, ScriptedPadEvent& event) {
  const size_t dash = entry.find('-');
  const size_t colon = entry.find(':');
  if (dash == std::string_view::npos || colon == std::string_view::npos || dash > colon) return false;
  std::string_view start = entry.substr(0, dash);
  if (!start.empty() && (start[0] == 'v' || start[0] == 'V')) {
    event.byVsync = 1;
    start.remove_prefix(1);
  }
  event.first = leadingNumber<uint64_t>(start);
  event.last = leadingNumber<uint64_t>(entry.substr(dash + 1, colon - dash - 1));
  for (std::string_view token : splitAtEvery(entry.substr(colon + 1), '+')) applyToken(token, event);
  return true;
}

void takeStick(uint8_t value, uint8_t& stick) {
  if (value != kLeaveStick) stick = value;
}

}  // namespace

uint16_t padButtonBit(std::string_view name) {
  for (const auto& [buttonName, bit] : kButtonNames) {
    if (buttonName == name) return static_cast<uint16_t>(1u << bit);
  }
  return 0;
}

std::vector<ScriptedPadEvent> parseInputScript(std::string_view text) {
  std::vector<ScriptedPadEvent> script;
  for (std::string_view entry : splitAtEvery(text, ',')) {
    ScriptedPadEvent event;
    if (parseEntry(entry, event)) script.push_back(event);
  }
  return script;
}

ScriptedPadState scriptedPadState(const std::vector<ScriptedPadEvent>& script, uint64_t frameCount,
                                  uint64_t vsyncCount) {
  ScriptedPadState state;
  for (const ScriptedPadEvent& event : script) {
    const uint64_t counter = event.byVsync != 0 ? vsyncCount : frameCount;
    if (counter < event.first || counter > event.last) continue;
    state.buttons = static_cast<uint16_t>(state.buttons | event.buttons);
    takeStick(event.lx, state.lx);
    takeStick(event.ly, state.ly);
    takeStick(event.rx, state.rx);
    takeStick(event.ry, state.ry);
  }
  return state;
}

void applyScriptedInput(const std::vector<ScriptedPadEvent>& script, uint64_t frameCount, uint64_t vsyncCount) {
  if (script.empty()) return;
  const ScriptedPadState state = scriptedPadState(script, frameCount, vsyncCount);
  // The pad reports pressed buttons as clear bits.
  setPadOverride(static_cast<uint16_t>(~state.buttons), state.lx, state.ly, state.rx, state.ry);
}
