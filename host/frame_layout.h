#pragma once

#include <cstdint>

#include "rl/raylib.h"

// Where the guest picture lands in the window: width W shown at the display
// ratio R (virtual height W / R), scaled to fit and centred. Sizes below 1
// count as 1.
Rectangle pictureDestination(uint32_t sourceWidth, float displayRatio, int screenWidth, int screenHeight);

// The window's own ratio clamped to the range the automatic aspect follows.
float automaticWindowAspect(int screenWidth, int screenHeight);

// True when an automatic aspect of `current` should move to `wanted`.
bool automaticAspectMoves(float current, float wanted);
