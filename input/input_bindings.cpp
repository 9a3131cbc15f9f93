// The names of the pad actions and host inputs, and the presets' defaults.
#include <algorithm>
#include <cctype>

#include "common/ascii_text.h"
#include "input/input_bindings.h"
#include "rl/raylib.h"

namespace {

// One pad action: the name written out and the spellings read back. The spellings must be in the
// form normalizeBindingToken produces, lower case without spaces, underscores or hyphens, or they
// can never match; name itself may keep its underscore, as ls_up does with lsup.
struct ActionNames {
  std::string_view name;
  std::array<std::string_view, 3> accepted;  // normalised; empty entries unused
};

// The position is the action number, shared with kDefaults, so both tables must change together. A
// missing row would still compile and leave an empty entry at the end.
constexpr std::array<ActionNames, kPadActionCount> kActions = {{
    {"up", {"up", "dpadup"}},
    {"down", {"down", "dpaddown"}},
    {"left", {"left", "dpadleft"}},
    {"right", {"right", "dpadright"}},
    {"square", {"square"}},
    {"cross", {"cross", "x"}},
    {"circle", {"circle", "o"}},
    {"triangle", {"triangle"}},
    {"l1", {"l1"}},
    {"r1", {"r1"}},
    {"l2", {"l2"}},
    {"r2", {"r2"}},
    {"start", {"start"}},
    {"select", {"select"}},
    {"l3", {"l3"}},
    {"r3", {"r3"}},
    {"ls_up", {"lsup", "leftstickup", "moveup"}},
    {"ls_down", {"lsdown", "leftstickdown", "movedown"}},
    {"ls_left", {"lsleft", "leftstickleft", "moveleft"}},
    {"ls_right", {"lsright", "leftstickright", "moveright"}},
    {"rs_up", {"rsup", "rightstickup", "camup"}},
    {"rs_down", {"rsdown", "rightstickdown", "camdown"}},
    {"rs_left", {"rsleft", "rightstickleft", "camleft"}},
    {"rs_right", {"rsright", "rightstickright", "camright"}},
}};

// The normalised displayName is itself among the accepted spellings, so a displayed name parses
// back to the same binding: LeftCtrl becomes leftctrl. A new row should keep that.
struct NamedInput {
  InputBinding binding;
  std::string_view displayName;
  std::array<std::string_view, 3> accepted;  // normalised; empty entries unused
};

constexpr InputBinding key(int32_t code) { return {kBindKey, code}; }
constexpr InputBinding mouse(int32_t button) { return {kBindMouseButton, button}; }

// Keys other than letters and digits, which are named by themselves.
constexpr NamedInput kNamedKeys[] = {
    {key(KEY_SPACE), "Space", {"space", "spacebar"}},
    {key(KEY_APOSTROPHE), "Apostrophe", {"apostrophe"}},
    {key(KEY_COMMA), "Comma", {"comma"}},
    {key(KEY_MINUS), "Minus", {"minus"}},
    {key(KEY_PERIOD), "Period", {"period"}},
    {key(KEY_SLASH), "Slash", {"slash"}},
    {key(KEY_SEMICOLON), "Semicolon", {"semicolon"}},
    {key(KEY_EQUAL), "Equal", {"equal"}},
    {key(KEY_LEFT_BRACKET), "LeftBracket", {"leftbracket"}},
    {key(KEY_BACKSLASH), "Backslash", {"backslash"}},
    {key(KEY_RIGHT_BRACKET), "RightBracket", {"rightbracket"}},
    {key(KEY_GRAVE), "Grave", {"grave"}},
    {key(KEY_ESCAPE), "Escape", {"escape", "esc"}},
    {key(KEY_ENTER), "Enter", {"enter", "return"}},
    {key(KEY_TAB), "Tab", {"tab"}},
    {key(KEY_BACKSPACE), "Backspace", {"backspace", "bs"}},
    {key(KEY_INSERT), "Insert", {"insert"}},
    {key(KEY_DELETE), "Delete", {"delete", "del"}},
    {key(KEY_RIGHT), "Right", {"right", "arrowright"}},
    {key(KEY_LEFT), "Left", {"left", "arrowleft"}},
    {key(KEY_DOWN), "Down", {"down", "arrowdown"}},
    {key(KEY_UP), "Up", {"up", "arrowup"}},
    {key(KEY_PAGE_UP), "PageUp", {"pageup", "pgup"}},
    {key(KEY_PAGE_DOWN), "PageDown", {"pagedown", "pgdn"}},
    {key(KEY_HOME), "Home", {"home"}},
    {key(KEY_END), "End", {"end"}},
    // Named so that a binding to them is shown and saved, though the host
    // keeps them as hotkeys and rebinding never captures them.
    {key(KEY_F1), "F1", {"f1"}},
    {key(KEY_F2), "F2", {"f2"}},
    {key(KEY_F3), "F3", {"f3"}},
    {key(KEY_F4), "F4", {"f4"}},
    {key(KEY_F5), "F5", {"f5"}},
    {key(KEY_F6), "F6", {"f6"}},
    {key(KEY_F7), "F7", {"f7"}},
    {key(KEY_F8), "F8", {"f8"}},
    {key(KEY_F9), "F9", {"f9"}},
    {key(KEY_F10), "F10", {"f10"}},
    {key(KEY_F11), "F11", {"f11"}},
    {key(KEY_F12), "F12", {"f12"}},
    {key(KEY_KP_0), "KP0", {"kp0"}},
    {key(KEY_KP_1), "KP1", {"kp1"}},
    {key(KEY_KP_2), "KP2", {"kp2"}},
    {key(KEY_KP_3), "KP3", {"kp3"}},
    {key(KEY_KP_4), "KP4", {"kp4"}},
    {key(KEY_KP_5), "KP5", {"kp5"}},
    {key(KEY_KP_6), "KP6", {"kp6"}},
    {key(KEY_KP_7), "KP7", {"kp7"}},
    {key(KEY_KP_8), "KP8", {"kp8"}},
    {key(KEY_KP_9), "KP9", {"kp9"}},
    {key(KEY_KP_ENTER), "KPEnter", {"kpenter"}},
    {key(KEY_LEFT_SHIFT), "LeftShift", {"leftshift", "lshift"}},
    {key(KEY_LEFT_CONTROL), "LeftCtrl", {"leftctrl", "leftcontrol", "lctrl"}},
    {key(KEY_LEFT_ALT), "LeftAlt", {"leftalt", "lalt"}},
    {key(KEY_RIGHT_SHIFT), "RightShift", {"rightshift", "rshift"}},
    {key(KEY_RIGHT_CONTROL), "RightCtrl", {"rightctrl", "rightcontrol", "rctrl"}},
    {key(KEY_RIGHT_ALT), "RightAlt", {"rightalt", "ralt"}},
};

// Mouse buttons 5-7 have no name.
constexpr NamedInput kNamedMouseInputs[] = {
    {mouse(MOUSE_BUTTON_LEFT), "MouseLeft", {"mouseleft", "lmb", "mouse1"}},
    {mouse(MOUSE_BUTTON_RIGHT), "MouseRight", {"mouseright", "rmb", "mouse2"}},
    {mouse(MOUSE_BUTTON_MIDDLE), "MouseMiddle", {"mousemiddle", "mmb", "mouse3"}},
    {mouse(MOUSE_BUTTON_SIDE), "MouseSide", {"mouseside", "mb4", "mouse4"}},
    {mouse(MOUSE_BUTTON_EXTRA), "MouseExtra", {"mouseextra", "mb5", "mouse5"}},
    {{kBindWheelUp, 0}, "WheelUp", {"wheelup", "mousewheelup", "scrollup"}},
    {{kBindWheelDown, 0}, "WheelDown", {"wheeldown", "mousewheeldown", "scrolldown"}},
};

// Comma-separated lists for parseBindingList, which drops names it does not know without a report,
// so a misspelt default simply goes missing.
struct PresetDefaults {
  std::string_view classic;
  std::string_view kbm;
};

// Rows follow kActions. Row 4 is square, for example: Z in the classic preset, and E, MouseSide or
// Z in the other.
constexpr std::array<PresetDefaults, kPadActionCount> kDefaults = {{
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"Z", "E, MouseSide, Z"},
    {"X, Space", "MouseLeft, Space, X"},
    {"C", "F, Backspace, C"},
    {"V", "Q, MouseMiddle, V"},
    {"Q", "WheelUp, LeftShift"},
    {"E", "WheelDown, R"},
    {"1", "1"},
    {"3", "3"},
    {"Enter", "Enter, M"},
    {"RightShift", "Tab, RightShift"},
    {"LeftCtrl", "LeftCtrl"},
    {"RightCtrl", "RightCtrl"},
    {"W", "W"},
    {"S", "S"},
    {"A", "A"},
    {"D", "D"},
    {"I", "I"},
    {"K", "K"},
    {"J", "J"},
    {"L", "L"},
}};

// Unused entries are empty strings, so an empty name would match them. Callers must turn an empty
// name away first.
template <size_t N>
bool isAccepted(const std::array<std::string_view, N>& accepted, std::string_view name) {
  return std::find(accepted.begin(), accepted.end(), name) != accepted.end();
}

// Returns a pointer into the constant table, valid for the whole run, or null when no row accepts
// the name. The name must already be normalised.
template <typename Table>
const NamedInput* findByName(const Table& table, std::string_view name) {
  for (const NamedInput& input : table) {
    if (isAccepted(input.accepted, name)) return &input;
  }
  return nullptr;
}

// Compares the whole binding, so a key and a mouse button with the same code stay apart. The
// result is empty when the table has no such binding.
template <typename Table>
std::string_view displayNameIn(const Table& table, const InputBinding& binding) {
  for (const NamedInput& input : table) {
    if (input.binding == binding) return input.displayName;
  }
  return {};
}

// The preset values serve as indices here, so the two presets must be numbered 0 and 1.
std::array<ActionBindingLists, 2> parsedDefaults() {
  std::array<ActionBindingLists, 2> lists;
  for (int action = 0; action < kPadActionCount; ++action) {
    lists[kControlPresetClassic][action] = parseBindingList(kDefaults[action].classic);
    lists[kControlPresetKbm][action] = parseBindingList(kDefaults[action].kbm);
  }
  return lists;
}

}  // namespace

std::string padActionName(int action) { return isPadAction(action) ? std::string(kActions[action].name) : ""; }

// Spelling variants fall together through normalising: D-Pad_Up becomes dpadup and gives action 0.
// On failure action keeps its old value.
bool parsePadActionName(std::string_view text, int& action) {
  const std::string name = normalizeBindingToken(text);
  for (int index = 0; index < kPadActionCount; ++index) {
    if (!name.empty() && isAccepted(kActions[index].accepted, name)) {
      action = index;
      return true;
    }
  }
  return false;
}

std::string normalizeBindingToken(std::string_view text) {
  std::string normal;
  for (const char c : text) {
    // The cast matters because isspace is undefined for negative char values. Since hyphens are
    // dropped, a lone - becomes empty, and the minus key has to be written as Minus.
    if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-') continue;
    // Only ASCII capitals are lowered, whatever the locale; other bytes pass through unchanged.
    normal += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return normal;
}

// Tries mouse and wheel names, then single letters and digits, then the named keys. Returns false
// and leaves binding alone for empty or unknown text.
bool parseInputBinding(std::string_view text, InputBinding& binding) {
  const std::string name = normalizeBindingToken(text);
  if (name.empty()) return false;
  if (const NamedInput* input = findByName(kNamedMouseInputs, name)) {
    binding = input->binding;
    return true;
  }
  if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) {
    // The key codes of letters and digits are their ASCII capitals and digits: x gives 88, the
    // code of X, and 7 gives 55. Digits sort below a, so one comparison tells the two apart.
    binding = key(name[0] >= 'a' ? name[0] - 'a' + 'A' : name[0]);
    return true;
  }
  if (const NamedInput* input = findByName(kNamedKeys, name)) {
    binding = input->binding;
    return true;
  }
  return false;
}

// Keeps the order of the text and skips pieces that are unknown, empty or already listed: "X,
// Space, x, foo" gives X and Space. As the comma separates entries, the comma key has to be
// written as Comma.
BindingList parseBindingList(std::string_view text) {
  BindingList list;
  for (std::string_view piece : splitAtEvery(text, ',')) {
    InputBinding binding;
    if (parseInputBinding(piece, binding) && std::find(list.begin(), list.end(), binding) == list.end())
      list.push_back(binding);
  }
  return list;
}

// The counterpart of parseInputBinding. Letters and digits are printed from their code, the rest
// comes from the tables, and an input without a name, such as mouse button 5, gives an empty
// string.
std::string inputBindingDisplayName(const InputBinding& binding) {
  if (binding.kind != kBindKey) return std::string(displayNameIn(kNamedMouseInputs, binding));
  const int32_t code = binding.code;
  if ((code >= KEY_ZERO && code <= KEY_NINE) || (code >= KEY_A && code <= KEY_Z))
    return std::string(1, static_cast<char>(code));
  return std::string(displayNameIn(kNamedKeys, binding));
}

BindingList defaultActionBindings(ControlPreset preset, int action) {
  // The lists are parsed once, on the first call, and kept for the rest of the run.
  static const std::array<ActionBindingLists, 2> defaults = parsedDefaults();
  if (!isPadAction(action)) return {};
  // A preset value other than kControlPresetKbm falls back to the classic lists, which keeps the
  // index inside the two entries.
  return defaults[preset == kControlPresetKbm ? kControlPresetKbm : kControlPresetClassic][action];
}
