/*
 * Checks how a text script of pad input turns into pad state. expectFrames parses a script once
 * and asks for the state at chosen frame and vsync pairs, so ranges and overlaps are judged by
 * their result. The last test follows the path from environment variable through the autotest
 * configuration to the shared pad override.
 */
#include "host/input_script.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "host/test_automation.h"
#include "input/pad_ports.h"
#include "tests/platform/scoped_environment.h"

namespace {

struct Frame {
  uint64_t frame;
  uint64_t vsync;
  uint16_t buttons;
  uint8_t lx;
  uint8_t ly;
};

void expectFrames(const char* script, const std::vector<Frame>& frames) {
  const std::vector<ScriptedPadEvent> events = parseInputScript(script);
  for (const Frame& f : frames) {
    const ScriptedPadState state = scriptedPadState(events, f.frame, f.vsync);
    EXPECT_EQ(state.buttons, f.buttons) << script << " frame " << f.frame << " vsync " << f.vsync;
    EXPECT_EQ(state.lx, f.lx) << script << " frame " << f.frame;
    EXPECT_EQ(state.ly, f.ly) << script << " frame " << f.frame;
    EXPECT_EQ(state.rx, 128);
  }
}

TEST(InputScript, RangesPressButtonsAndHoldSticks) {
  const uint16_t circle = padButtonBit("CIRCLE");
  expectFrames("10-20:CIRCLE,15-30:LY=0", {{9, 0, 0, 128, 128},
                                          {10, 0, circle, 128, 128},
                                          {15, 0, circle, 128, 0},
                                          {21, 0, 0, 128, 0},
                                          {31, 0, 0, 128, 128}});
  // A leading v counts the range in vsyncs. At frame 300, vsync 120 both entries apply, and 0x4000
  // | 0x0008 gives 0x4008.
  expectFrames("v120-180:CROSS+LX=255,300-300:START", {{300, 120, 0x4008, 255, 128}, {299, 181, 0, 128, 128}});
  // An entry whose dash comes after the colon, or whose button is in lower case, does nothing.
  // Stick values keep their low eight bits: 300 - 256 = 44.
  expectFrames("v5:UP-9,3-4:up,1-1:LX=300", {{5, 5, 0, 128, 128}, {3, 0, 0, 128, 128}, {1, 0, 0, 44, 128}});
  // A later entry wins, except with the centre value: at frame 2 LX=128 leaves the 10 in place.
  expectFrames("1-9:LX=10,2-3:LX=128+LY=7,3-3:LX=20", {{2, 0, 0, 10, 7}, {3, 0, 0, 20, 7}});
}

TEST(InputScript, ButtonNamesAreUpperCaseAndExact) {
  struct Case {
    const char* name;
    uint16_t bit;
  };
  const Case cases[] = {{"SELECT", 0x0001}, {"R3", 0x0004}, {"L2", 0x0100}, {"R1", 0x0800}, {"X", 0x4000},
                        {"CROSS", 0x4000},  {"SQUARE", 0x8000}, {"cross", 0},  {"CROSS ", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(padButtonBit(c.name), c.bit) << "'" << c.name << "'";
}

TEST(InputScript, ALoadedScriptSetsTheOverrideEveryFrame) {
  ScopedEnvironment environment({"VORLANE_INPUT_SCRIPT"});
  environment.set("VORLANE_INPUT_SCRIPT", "2-2:CROSS+RY=9");
  const AutotestConfig config = readAutotestConfig();
  applyScriptedInput(config.inputScript, 2, 0);
  std::lock_guard lock(padOverrideMutex());
  EXPECT_TRUE(padOverride().active);
  // Pressed buttons are cleared bits here, unlike in ScriptedPadState: 0xFFFF without 0x4000 is
  // 0xBFFF.
  EXPECT_EQ(padOverride().input.buttons, 0xBFFF);
  EXPECT_EQ(padOverride().input.ry, 9);
}

}  // namespace
