#pragma once

// The input module's settings: the keyboard-and-mouse layout, the stick
// deadzone, rumble, the mouse camera and whether host menus hold pad input
// back. Each is one value, read and written without a lock.

enum ControlPreset : int { kControlPresetClassic = 0, kControlPresetKbm = 1 };

ControlPreset getControlPreset();
void setControlPreset(ControlPreset preset);

// Non-finite values become 0.12; others are clamped to 0 ... 0.5.
void setStickDeadzone(float deadzone);
float stickDeadzone();

bool isRumbleEnabled();
// Turning rumble off sends zero to both ports' pads; turning it on sends the
// motor values the game last set again.
void setRumbleEnabled(bool on);

bool isMouseCameraEnabled();
void setMouseCameraEnabled(bool on);
float getMouseSensitivity();
bool isMouseInvertY();
// A non-finite sensitivity becomes 1.0, others are clamped to 0.1 ... 5.0.
void setMouseCamera(bool on, float sensitivity, bool invertY);

// While set (host menus are open), the game sees neutral pads and the mouse
// camera does not capture the cursor.
bool isPadInputSuppressed();
void setPadInputSuppressed(bool on);
