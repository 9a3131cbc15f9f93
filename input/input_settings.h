#pragma once

#include <map>
#include <string>

// The input module's settings: the keyboard-and-mouse layout, the stick
// deadzone, rumble, the mouse camera and the user's key bindings.

enum ControlPreset : int { kControlPresetClassic = 0, kControlPresetKbm = 1 };

ControlPreset getControlPreset();
void setControlPreset(ControlPreset preset);

// Non-finite values become 0.12; others are clamped to 0 ... 0.5.
void setStickDeadzone(float deadzone);
float stickDeadzone();

bool isRumbleEnabled();
void setRumbleEnabled(bool on);

bool isMouseCameraEnabled();
float getMouseSensitivity();
bool isMouseInvertY();
// A non-finite sensitivity becomes 1.0, others are clamped to 0.1 ... 5.0.
void setMouseCamera(bool on, float sensitivity, bool invertY);

// Replaces every custom binding: action name to key names joined by ",".
// Unknown actions and empty key lists are dropped.
void applyControlBindings(const std::map<std::string, std::string>& bindings);
// The custom bindings in the form applyControlBindings takes, sorted by action.
std::map<std::string, std::string> serializeControlBindings();
