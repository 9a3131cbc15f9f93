#pragma once
// Rumble: the motor values the game sets reach the host controller that
// feeds the port, through the HID reader or XInput; raylib's game pads get
// none. All motors stop when the game pauses, the window loses focus or a
// state is loaded, and stay off until the game sends actuator data again.

#include <cstdint>

// Hands the port's motors (zero while rumble is off) to its pad when they
// differ from what it was last given, or always when forced. The caller
// holds padPortMutex.
void refreshPortRumble(int32_t port, bool force);
void applyPadRumble(int32_t port, uint8_t small, uint8_t large);
// left drives the low-frequency motor, right the high-frequency one.
void setXInputRumble(uint32_t user, uint16_t left, uint16_t right);
// Zeroes both ports' motors and stops every HID and XInput pad. The caller
// of the first holds padPortMutex; the second takes it.
void stopPadRumbleLocked();
void stopPadRumble();
// Lights the Sony pads' light bars for a while; nothing without one.
void flashPadLightBar(int r, int g, int b, int durationMs);
