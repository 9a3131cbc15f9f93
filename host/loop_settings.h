#pragma once

#include <cstdint>
#include <string>

#include "host/setting_values.h"

// The host loop's own settings: read from the environment once at start,
// changed afterwards only by the hotkeys and the quick settings.
struct LoopSettings {
  int32_t fpsCap = 60;
  HostDisplayFilterMode filter = kFilterSharp;
  bool vsync = true;
  FrameInterpMode frameInterp = kFrameInterpOff;
  int sharpness = 28;
  bool dither = true;
  float gamma = 1.0f;
  PostFxMode postFx = kPostFxOff;
  bool pauseUnfocused = false;
  int fastForwardSpeed = 2;
  int volume = 100;  // 0..100
  bool muted = false;
  bool muteUnfocused = false;
  bool fullscreen = false;
  std::string windowSize;  // the windowed size the resolution item shows and the file stores

  // Fixed at start.
  uint64_t guestVsyncHz = 60;
  bool fastHeadless = false;
  bool turbo = false;
};
