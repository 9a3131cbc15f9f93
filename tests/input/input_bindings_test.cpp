/*
 * Checks the path of a control binding from text to use: names are parsed into inputs, stored per
 * action over the defaults of a preset, shown, and written out again. It also checks which input a
 * rebind capture picks. The name tests call the parsers directly, while the HostInputTest cases
 * share the stored bindings that the fixture resets around them. Text that cannot be parsed does
 * not raise an error; it is dropped, and an action left without inputs uses its preset.
 */
#include <gtest/gtest.h>

#include "rl/raylib.h"
#include "tests/input/host_input_fixture.h"

namespace {

std::vector<std::string> displayNames(const BindingList& list) {
  std::vector<std::string> names;
  for (const InputBinding& binding : list) names.push_back(inputBindingDisplayName(binding));
  return names;
}

// Parsing trims blanks, ignores case, accepts aliases and keeps the first of two equal inputs, so
// left_ctrl and L-Ctrl become one LeftCtrl. Mouse numbers in text start at 1 while codes start at
// 0: MB5 is code 4, MouseExtra. Empty and unknown entries vanish without spoiling the rest of the
// list.
TEST(InputBindingNames, ParseAndPrint) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"Space, Mouse 1 ,space", {"Space", "MouseLeft"}},
      {"x", {"X"}},
      {"left_ctrl,L-Ctrl,kp_enter,Return", {"LeftCtrl", "KPEnter", "Enter"}},
      {"scroll-up,MB5,arrow up,7", {"WheelUp", "MouseExtra", "Up", "7"}},
      {"F13,,bogus", {}},
      {"f5", {"F5"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayNames(parseBindingList(c.text)), c.names) << c.text;
  }
  EXPECT_EQ(inputBindingDisplayName({kBindMouseButton, 6}), "") << "buttons 5-7 have no name";
  EXPECT_EQ(inputBindingDisplayName({kBindKey, KEY_CAPS_LOCK}), "");
  InputBinding binding;
  EXPECT_TRUE(parseInputBinding("x", binding));
  EXPECT_EQ(binding, (InputBinding{kBindKey, KEY_X})) << "as an input, x is the X key";
}

TEST(InputBindingNames, EveryDisplayNameParsesBack) {
  // Walks the key codes and skips those without a name. A name that did not parse back would lose
  // its binding once the settings are written and read.
  for (int code = 1; code < kHostKeyCount; ++code) {
    const InputBinding key{kBindKey, code};
    const std::string name = inputBindingDisplayName(key);
    if (name.empty()) continue;
    InputBinding parsed;
    EXPECT_TRUE(parseInputBinding(name, parsed) && parsed == key) << name;
  }
  for (const InputBinding& other : {InputBinding{kBindMouseButton, 4}, InputBinding{kBindWheelDown, 0}}) {
    InputBinding parsed;
    EXPECT_TRUE(parseInputBinding(inputBindingDisplayName(other), parsed) && parsed == other);
  }
}

// The same text can mean two things: x is Cross as an action but the X key as an input. A failed
// parse leaves the output alone, which is why action still holds -1.
TEST(InputBindingNames, ActionNamesAndAliases) {
  struct Case {
    const char* text;
    int action;  // -1: not an action
  };
  const Case cases[] = {{"ls_up", kActionLeftStickUp}, {"LS-Up", kActionLeftStickUp},
                        {"Left Stick Up", kActionLeftStickUp}, {"move_up", kActionLeftStickUp},
                        {"x", kActionCross}, {"O", kActionCircle}, {"cam_right", kActionRightStickRight},
                        {"DPad Down", kActionDown}, {"", -1}, {"jump", -1}};
  for (const Case& c : cases) {
    int action = -1;
    EXPECT_EQ(parsePadActionName(c.text, action), c.action >= 0) << c.text;
    EXPECT_EQ(action, c.action) << c.text;
  }
  EXPECT_EQ(padActionName(kActionRightStickRight), "rs_right");
  EXPECT_EQ(padActionName(24), "");
}

TEST_F(HostInputTest, ControlsSectionRoundTripsAndLaterKeysWin) {
  // The pairs are applied in order. circle and o name the same action, so N replaces B, and the
  // unknown jump is ignored.
  applyControlBindings({{"cross", "Space, Mouse 1 ,space"},
                        {"triangle", "F13"},
                        {"square", ""},
                        {"jump", "K"},
                        {"LS-Up", "I"},
                        {"circle", "B"},
                        {"o", "N"},
                        {"l1", "F5"}});
  const std::map<std::string, std::string> written = serializeControlBindings();
  // Just custom lists are written, under the canonical action name and with cleaned values: LS-Up
  // becomes ls_up, and triangle and square are absent because they kept their defaults.
  EXPECT_EQ(written, (std::map<std::string, std::string>{
                         {"circle", "N"}, {"cross", "Space,MouseLeft"}, {"l1", "F5"}, {"ls_up", "I"}}));
  EXPECT_EQ(describeActionBinding(kActionTriangle), "V") << "F13 leaves the preset default";
  EXPECT_EQ(describeActionBinding(kActionSquare), "Z") << "an empty value too";
  EXPECT_EQ(describeActionBinding(kActionL1), "F5") << "F1-F12 are shown";
  applyControlBindings(written);
  EXPECT_EQ(serializeControlBindings(), written) << "read back unchanged, as after a restart";
}

TEST_F(HostInputTest, MenuChangesAndPresetSwitch) {
  setActionBinding(kActionCross, "Enter");
  EXPECT_EQ(describeActionBinding(kActionCross), "Enter");
  setActionBinding(kActionCross, "nothing");
  EXPECT_EQ(describeActionBinding(kActionCross), "X, Space") << "an unparsable text falls back to the preset";
  setActionBinding(kActionStart, "M");
  setControlPreset(kControlPresetKbm);
  EXPECT_EQ(describeActionBinding(kActionCross), "MouseLeft, Space, X");
  EXPECT_EQ(describeActionBinding(kActionStart), "M") << "custom lists stay";
  // Clearing falls back to the preset active now, so Start gets the list of the preset chosen
  // above and not the one in force when M was set.
  clearActionBinding(kActionStart);
  EXPECT_EQ(describeActionBinding(kActionStart), "Enter, M");
  // Gives the reset a custom list to remove, so the empty result below means something.
  setActionBinding(kActionL2, "K");
  resetControlBindings();
  EXPECT_TRUE(serializeControlBindings().empty());
  EXPECT_EQ(describeActionBinding(24), "");
}

// Keys are tried before mouse buttons and those before the wheel, and the lowest named code wins:
// A is 65, Z is 90 and F5 is 294, so A is taken although button 1 and the wheel are active too. Of
// buttons 5 and 3, 3 is taken. A wheel step of 0.04 is too small and 0.06 is enough. Escape beats
// the A pressed with it.
TEST_F(HostInputTest, RebindCaptureTakesTheFirstNamedInputAndEscapeCancels) {
  struct Case {
    const char* name;
    std::set<int> keys;
    std::set<int> buttons;
    float wheel;
    bool focused;
    bool captured;
    bool cancelled;
    InputBinding binding;
  };
  const Case cases[] = {
      {"F1 to F12 are the host's", {KEY_F1, KEY_F12}, {}, 0.0f, true, false, false, {}},
      {"a key without a name", {KEY_CAPS_LOCK}, {}, 0.0f, true, false, false, {}},
      {"the lowest named key", {KEY_F5, KEY_Z, KEY_A}, {1}, 1.0f, true, true, false, {kBindKey, KEY_A}},
      {"a mouse button", {}, {5, 3}, 0.0f, true, true, false, {kBindMouseButton, 3}},
      {"a small wheel step", {}, {}, 0.04f, true, false, false, {}},
      {"a wheel step down", {}, {}, -0.06f, true, true, false, {kBindWheelDown, 0}},
      {"Escape", {KEY_ESCAPE, KEY_A}, {}, 0.0f, true, false, true, {}},
      {"no focus", {KEY_A}, {}, 0.0f, false, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.keysPressed = c.keys;
    window.mousePressed = c.buttons;
    window.wheel = c.wheel;
    window.focused = c.focused;
    InputBinding binding;
    // Starts as true so that the call has to clear it when nothing was cancelled.
    bool cancelled = true;
    EXPECT_EQ(captureRebindInput(binding, cancelled), c.captured);
    EXPECT_EQ(cancelled, c.cancelled);
    EXPECT_EQ(binding, c.binding);
  }
}

}  // namespace
