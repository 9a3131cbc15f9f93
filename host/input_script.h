#pragma once
// The scripted pad of unattended runs: VORLANE_INPUT_SCRIPT holds entries
// "first-last:TOKEN+TOKEN,..." that press buttons and set sticks for a range
// of host frames, or of guest vertical blanks when first begins with "v".
// While a script is loaded it answers every pad read.

#include <cstdint>
#include <string_view>
#include <vector>

struct ScriptedPadEvent {
  uint8_t byVsync = 0;
  uint64_t first = 0;
  uint64_t last = 0;
  uint16_t buttons = 0;  // pressed buttons, one bit each; 0 = none
  uint8_t lx = 128;      // 128 leaves the stick alone
  uint8_t ly = 128;
  uint8_t rx = 128;
  uint8_t ry = 128;
};

// The pad of one frame; buttons set here are pressed.
struct ScriptedPadState {
  uint16_t buttons = 0;
  uint8_t lx = 128;
  uint8_t ly = 128;
  uint8_t rx = 128;
  uint8_t ry = 128;
};

// The bit of an upper-case button name ("CROSS" and "X" alike); 0 for others.
uint16_t padButtonBit(std::string_view name);
// Entries without a "-" before their first ":" are skipped.
std::vector<ScriptedPadEvent> parseInputScript(std::string_view text);
// Every event whose range holds its counter adds its buttons; later events'
// sticks win, except where they leave a stick alone.
ScriptedPadState scriptedPadState(const std::vector<ScriptedPadEvent>& script, uint64_t frameCount,
                                  uint64_t vsyncCount);
// Sets the pad override to this frame's state; nothing without a script.
void applyScriptedInput(const std::vector<ScriptedPadEvent>& script, uint64_t frameCount, uint64_t vsyncCount);
