#pragma once

#include <cstdint>
#include <string>

#include "host/setting_values.h"
#include "rl/raylib.h"

class PS2Runtime;

// "4:3", "16:10", "16:9", "21:9" or "Auto"; "4:3" for any other value.
const char* aspectModeName(int32_t aspectMode);
// Sharp shows as "Bilinear" when the presenter is not ready to sharpen.
const char* displayFilterName(HostDisplayFilterMode filter, bool presenterReady);

// Horizontal factor for HUD elements drawn by the game hooks: below 1 when
// the picture is wider than 4:3.
float hudAspectScale(const PS2Runtime& runtime);

// Point sampling for Nearest, bilinear otherwise (the presenter sharpens);
// a texture with id 0 is left alone.
void applyDisplayFilter(Texture2D texture, HostDisplayFilterMode filter);

struct WindowTitleInputs {
  std::string baseTitle;
  int32_t fpsCap = 60;
  HostDisplayFilterMode filter = kFilterSharp;
  bool presenterReady = false;
  bool vsync = true;
  int32_t aspectMode = kAspect4x3;
};

// The title with the display state in brackets; a GPU scale of 0 means the
// CPU renderer.
std::string formatWindowTitle(const WindowTitleInputs& inputs, int32_t gpuScale, int32_t msaaSamples);

// Sets the title from the registered renderer's values; nothing without a window.
void updateWindowTitle(const WindowTitleInputs& inputs);

// VORLANE_WINDOW_SIZE when it parses, else a default for the aspect; 4:3
// keeps the caller's size.
void windowSizeFromEnv(int32_t aspectMode, int& width, int& height);

// The size text the resolution item shows and "settings.ini" stores.
std::string windowSizeText(int32_t aspectMode);
