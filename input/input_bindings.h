#pragma once
// Keyboard and mouse drive port 0 through 24 bindable pad actions. Each action
// answers to a custom list of host inputs the user set, else to the default
// list of the control preset. The custom lists round-trip through the
// "[controls]" section of "settings.ini" as display names joined by ",".

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_settings.h"

struct HostInputSnapshot;

// In this order; actions 0-15 press a button, 16-23 push a stick.
enum PadAction : int {
  kActionUp, kActionDown, kActionLeft, kActionRight,
  kActionSquare, kActionCross, kActionCircle, kActionTriangle,
  kActionL1, kActionR1, kActionL2, kActionR2,
  kActionStart, kActionSelect, kActionL3, kActionR3,
  kActionLeftStickUp, kActionLeftStickDown, kActionLeftStickLeft, kActionLeftStickRight,
  kActionRightStickUp, kActionRightStickDown, kActionRightStickLeft, kActionRightStickRight,
};
constexpr int kPadActionCount = 24;
constexpr int kPadButtonActionCount = 16;
constexpr bool isPadAction(int action) { return action >= 0 && action < kPadActionCount; }

enum InputBindingKind : uint8_t { kBindKey = 0, kBindMouseButton = 1, kBindWheelUp = 2, kBindWheelDown = 3 };

// A key by its window-library key code, a mouse button 0-7, or a wheel step (code 0).
struct InputBinding {
  uint8_t kind = kBindKey;
  int32_t code = 0;
  bool operator==(const InputBinding&) const = default;
};

using BindingList = std::vector<InputBinding>;
using ActionBindingLists = std::array<BindingList, kPadActionCount>;

// "" outside 0-23.
std::string padActionName(int action);
// Also takes the aliases ("x" for cross, "Left Stick Up" or "move_up" for ls_up).
bool parsePadActionName(std::string_view text, int& action);
// Without whitespace, "_" and "-", lower-cased.
std::string normalizeBindingToken(std::string_view text);
bool parseInputBinding(std::string_view text, InputBinding& binding);
// The pieces between ","s that parse, each once, in order of first appearance.
BindingList parseBindingList(std::string_view text);
// "" for an input without a name; every name parses back to its input.
std::string inputBindingDisplayName(const InputBinding& binding);
BindingList defaultActionBindings(ControlPreset preset, int action);

// The action's list as display names joined by ", ".
std::string describeActionBinding(int action);
// An empty or unparsable text puts the action back on its preset default.
void setActionBinding(int action, std::string_view text);
void clearActionBinding(int action);
void resetControlBindings();
// Replaces every custom list: action name to binding text. Unknown names and
// empty or unparsable texts are dropped; of two names for one action the
// later in key order wins.
void applyControlBindings(const std::map<std::string, std::string>& bindings);
// The custom lists in the form applyControlBindings takes, sorted by action name.
std::map<std::string, std::string> serializeControlBindings();
// Each action's list as a pad read uses it: custom, else the preset default.
ActionBindingLists activeBindingLists();

// Polls once for a new input while the host menu waits for one: the first key
// with a display name (not Escape, not F1-F12, which the host keeps), mouse
// button 0-4 or wheel step pressed in this frame. Escape cancels.
bool captureRebindInput(InputBinding& binding, bool& cancelled);
// Whether any input of the action's list is held in the snapshot at nowMs.
bool isPadActionActive(int action, const ActionBindingLists& lists, const HostInputSnapshot& snapshot, int64_t nowMs);
